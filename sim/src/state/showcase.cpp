// The showcase: one controller whose texts have blanks, the core's own
// record, disks of every kind and state, and arrays of every layout,
// including a RAIDTIER pair, a transform with its destination layout and a
// create in progress, all within one configuration reply.
#include "state/preset_parts.h"
#include "zrsim/machine.h"

namespace zrsim::detail {

namespace {

constexpr uint64_t kSeed = 0x73686F77636173ull;
constexpr uint16_t kCoreRoute = 0xFFFF;

// Disks by route, in groups of one model.
struct DiskGroup {
    const DiskModel* model;
    uint16_t count;
};

constexpr DiskGroup kDisks[] = {
    {&kEvo500, 2},      // 0-1    RAID0 Scratch and VOLUME Spanned, side by side
    {&kWdRed4, 3},      // 2-4    RAID1 System, spare 4
    {&kPro1T, 4},       // 5-8    RAID1N, spare 8
    {&kSeagate8, 5},    // 9-13   RAID10, spare 13
    {&kIronWolf1T, 7},  // 14-20  RAID10N, spare 20
    {&kToshiba3, 4},    // 21-24  RAID5 "A&B <x>", spare 24
    {&kWdRed4, 7},      // 25-31  RAID50, spare 31
    {&kSeagate8, 5},    // 32-36  RAID6 being created, spare 36
    {&kIronWolf1T, 9},  // 37-45  RAID60, spare 45
    {&kSeagate2, 1},    // 46     RAIDABLE
    {&kToshiba3, 1},    // 47     LEGACY
    {&kWdRed4, 3},      // 48-50  cold tier (RAID5)
    {&kSn850, 2},       // 51-52  hot tier (RAID1)
    {&kCaret2T, 3},     // 53-55  RAID1 on 53-54 becoming RAID5 on 53-55
    {&kSeagate2, 1},    // 56     SMART error
    {&kToshiba3, 1},    // 57     offline
    {&kSeagate8, 1},    // 58     global spare
    {&kPro1T, 1},       // 59     free
};

constexpr uint16_t kSmartErrorDisk = 56;
constexpr uint16_t kOfflineDisk = 57;
constexpr uint16_t kGlobalSpareDisk = 58;
constexpr uint16_t kErrorsDisk = 46;
constexpr uint64_t kReadErrorLba = 0x1A2B3C4D;

// The SSDs carry two arrays: Scratch first, Spanned after it.
constexpr uint64_t kScratchExtent = 300000000;
constexpr uint64_t kSpannedExtent = 200000000;

// Arrays in route order: layout, counts, first member disk (members follow in
// route order), extent on each (0: the whole disk), dedicated spare, name.
constexpr uint16_t kNoSpare = 0xFFFF;
struct ArrayPlan {
    uint32_t type;
    uint32_t first;
    uint32_t second;
    uint16_t first_disk;
    uint64_t offset;
    uint64_t extent;
    uint16_t spare;
    const char* name;
};

constexpr ArrayPlan kArrays[] = {
    {ZR_LD_TYPE_STRIPE_MIRROR, 2, 1, 0, 0, kScratchExtent, kNoSpare, "Scratch"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, 2, 0, 0, 4, "System"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 1, 3, 5, 0, 0, 8, "Triple Mirror"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 2, 2, 9, 0, 0, 13, "Database"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 2, 3, 14, 0, 0, 20, "Media Mirror"},
    {ZR_LD_TYPE_PARITY, 1, 3, 21, 0, 0, 24, "A&B <x>"},
    {ZR_LD_TYPE_PARITY, 2, 3, 25, 0, 0, 31, "Backups"},
    {ZR_LD_TYPE_DUAL_PARITY, 1, 4, 32, 0, 0, 36, "Archive"},
    {ZR_LD_TYPE_DUAL_PARITY, 2, 4, 37, 0, 0, 45, "Thirty-two characters, no more!!"},
    {ZR_LD_TYPE_VOLUME, 2, 1, 0, kScratchExtent, kSpannedExtent, kNoSpare, "Spanned"},
    {ZR_LD_TYPE_RAIDABLE, 1, 1, 46, 0, 0, kNoSpare, "Raidable"},
    {ZR_LD_TYPE_LEGACY, 1, 1, 47, 0, 0, kNoSpare, "Legacy"},
    {ZR_LD_TYPE_PARITY, 1, 3, 48, 0, 0, kNoSpare, "Cold Tier"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, 51, 0, 0, kNoSpare, "Hot Tier"},
};

// A mirror on two disks on its way to RAID5 over three.
constexpr ArrayPlan kTransformSource = {
    ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, 53, 0, 0, kNoSpare, "Growing"};
constexpr ArrayPlan kTransformTarget = {ZR_LD_TYPE_PARITY, 1, 3, 53, 0, 0, kNoSpare, "Growing"};

// Arrays are listed by position here; users number them from 1.
constexpr uint16_t route_of(uint16_t position)
{
    return static_cast<uint16_t>(position + 1);
}
constexpr uint16_t kSystemArray = 1;
constexpr uint16_t kCreatingArray = 7;
constexpr uint16_t kColdArray = 12;
constexpr uint16_t kHotArray = 13;
constexpr uint16_t kTierArray = 14;
constexpr uint16_t kTransformArray = 15;

// Arrays present the drive of their position, except the tier's members,
// which only the tier presents; the drives after them move up by two.
constexpr int kTierDrive = 12;
constexpr int kTransformDrive = 13;

constexpr uint32_t kCreateProgress = 12345;  // thousandths of a percent
constexpr uint32_t kTransformProgress = 42345;

// How many of an array's member extents hold data rather than copies or
// parity: one per row of a stripe or mirror set.
uint64_t data_extents(uint32_t type, uint32_t first, uint32_t second)
{
    switch (type) {
    case ZR_LD_TYPE_STRIPE_MIRROR: return first;
    case ZR_LD_TYPE_PARITY: return uint64_t{first} * (second - 1);
    case ZR_LD_TYPE_DUAL_PARITY: return uint64_t{first} * (second - 2);
    default: return uint64_t{first} * second;
    }
}

Array planned_array(const Config& c, uint16_t position, const ArrayPlan& plan)
{
    const uint16_t route = route_of(position);
    Array a = make_array(kSeed, route, plan.type, plan.first, plan.second, plan.name);
    for (uint32_t i = 0; i < plan.first * plan.second; ++i) {
        const Disk& d = *find_disk(c, static_cast<uint16_t>(plan.first_disk + i));
        a.elements.push_back(
            element_on(d, plan.offset, plan.extent != 0 ? plan.extent : usable(d)));
    }
    a.capacity = data_extents(plan.type, plan.first, plan.second) * a.elements.front().size;
    if (plan.spare != kNoSpare)
        a.spares = {reference_to(*find_disk(c, plan.spare))};
    a.cache = route % 3 == 0 ? ZR_CACHE_READ | ZR_CACHE_WRITE : ZR_CACHE_READ;
    a.cache_tag_size = 1 + route % 3;
    a.os_drive = position;
    return a;
}

DeviceRef reference_to(const Array& a)
{
    return {a.id, a.device_route, a.core_route, 0};
}

Element element_of(const Array& a)
{
    Element e;
    e.id = a.id;
    e.device_route = a.device_route;
    e.core_route = a.core_route;
    e.size = a.capacity;
    e.data_size = a.capacity;
    return e;
}

Disk core_record()
{
    Disk core;
    core.id = make_id(kSeed, kIdDisk, kCoreRoute);
    core.device_route = kCoreRoute;
    core.type = ZR_PD_TYPE_CORE;
    return core;
}

Config hardware()
{
    Config c;
    Controller controller = make_controller(kSeed, 0, 64);
    controller.name = "ZR SATA / NVMe";
    controller.bios_build = "9.3.2-00162 (showcase build)";
    c.controllers.push_back(controller);
    c.disks.push_back(core_record());
    uint16_t route = 0;
    for (const DiskGroup& group : kDisks) {
        for (uint16_t i = 0; i < group.count; ++i, ++route) {
            c.disks.push_back(
                make_disk(kSeed, route, *group.model, 0, static_cast<uint8_t>(route)));
        }
    }
    find_disk(c, kSmartErrorDisk)->state = ZR_PD_STATE_SMART_ERROR;
    find_disk(c, kOfflineDisk)->state = ZR_PD_STATE_OFFLINE;
    find_disk(c, kGlobalSpareDisk)->global_spare = ZR_PD_GLOBAL_SPARE;
    c.seps.push_back(make_sep(kSeed, route, 0));
    return c;
}

// A tier joins its cold and hot arrays: its elements are the two arrays, and
// each of them names the tier as its parent.
Array tier_over(Array& cold, Array& hot)
{
    Array tier = make_array(kSeed, route_of(kTierArray), ZR_LD_TYPE_RAIDTIER, 1, 2, "Tiered");
    tier.elements = {element_of(cold), element_of(hot)};
    tier.capacity = cold.capacity + hot.capacity;
    for (Array* member : {&cold, &hot}) {
        member->parents = {reference_to(tier)};
        member->reference_count = 1;
        member->os_drive = kNoDrive;
    }
    tier.os_drive = kTierDrive;
    return tier;
}

Array transforming(const Config& c)
{
    Array source = planned_array(c, kTransformArray, kTransformSource);
    Array target = planned_array(c, kTransformArray, kTransformTarget);
    for (Array* a : {&source, &target}) {
        a->task_type = ZR_TASK_TRANSFORM;
        a->task_state = ZR_TASK_STATE_STARTED;
        a->progress = kTransformProgress;
        a->protect_start = source.capacity / 100000 * kTransformProgress;
        a->protect_size = 2048;
    }
    source.os_drive = kTransformDrive;
    target.os_drive = kNoDrive;
    source.destination = {target};
    return source;
}

// The SMART-error disk has run out of spare sectors; another disk has
// logged read errors and failed its last self-test but still passes.
void show_health(Machine& m)
{
    SmartChange worn{SmartChangeKind::Attribute};
    worn.attribute_id = 5;
    worn.current = 138;
    worn.raw = 1848;
    SmartChange pending{SmartChangeKind::Pending, 24};
    SmartChange read_error{SmartChangeKind::LogError};
    read_error.lba = kReadErrorLba;
    SmartChange failed_test{SmartChangeKind::SelfTest, kSelfTestReadFailure};
    failed_test.lba = kReadErrorLba;
    failed_test.test = kExtendedOffline;
    const std::pair<uint16_t, const SmartChange*> changes[] = {
        {kSmartErrorDisk, &worn},   {kSmartErrorDisk, &pending}, {kErrorsDisk, &read_error},
        {kErrorsDisk, &read_error}, {kErrorsDisk, &failed_test},
    };
    for (const auto& [route, change] : changes)
        apply_smart_change(m, route, *change);
}

}  // namespace

Machine preset_showcase()
{
    Machine m = blank_machine();
    Config& c = m.current;
    c = hardware();
    for (uint16_t i = 0; i < std::size(kArrays); ++i)
        c.arrays.push_back(planned_array(c, i, kArrays[i]));
    Array& creating = c.arrays[kCreatingArray];
    creating.task_type = ZR_TASK_CREATE;
    creating.task_state = ZR_TASK_STATE_STARTED;
    creating.progress = kCreateProgress;
    creating.attributes = ZR_LD_ATTR_BACKGROUND_SCAN;
    c.arrays.push_back(tier_over(c.arrays[kColdArray], c.arrays[kHotArray]));
    c.arrays.push_back(transforming(c));
    show_health(m);
    m.previous = m.current;
    install_system(m, on_array(route_of(kSystemArray)), {}, ZR_SERVICE_RUNNING);
    return m;
}

}  // namespace zrsim::detail
