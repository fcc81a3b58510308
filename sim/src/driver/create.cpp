#include "driver/create.h"

#include <algorithm>

#include "os/drives.h"
#include "zrsim/wire.h"

namespace zrsim::detail {

namespace {

// What a create without a priority runs its initialisation at, as the
// presets' arrays do.
constexpr uint32_t kDefaultPriority = 50;

Verdict refuse(uint32_t status, std::string reason)
{
    return {status, std::move(reason)};
}

std::string shape_text(const ArrayRequest& r)
{
    return std::to_string(r.first) + "x" + std::to_string(r.second);
}

}  // namespace

// Spans × members each layout can be built as: a volume and a stripe set
// have one member per span, a mirror at least two, parity three and dual
// parity four; RAIDAble is one disk and a tier joins two arrays.
bool shape_fits(uint32_t layout, uint32_t first, uint32_t second)
{
    switch (layout) {
    case ZR_LD_TYPE_VOLUME: return second == 1;
    case ZR_LD_TYPE_RAIDABLE: return first == 1 && second == 1;
    case ZR_LD_TYPE_STRIPE_MIRROR: return first >= 2 || second >= 2;
    case ZR_LD_TYPE_PARITY: return second >= 3;
    case ZR_LD_TYPE_DUAL_PARITY: return second >= 4;
    case ZR_LD_TYPE_RAIDTIER: return first == 1 && second == 2;
    default: return false;
    }
}

bool redundant(uint32_t layout, uint32_t second)
{
    return (layout == ZR_LD_TYPE_STRIPE_MIRROR && second >= 2) || layout == ZR_LD_TYPE_PARITY ||
           layout == ZR_LD_TYPE_DUAL_PARITY;
}

// Members whose extent holds data rather than a copy or parity.
uint64_t data_members(uint32_t layout, uint32_t first, uint32_t second)
{
    switch (layout) {
    case ZR_LD_TYPE_STRIPE_MIRROR: return first;
    case ZR_LD_TYPE_PARITY: return uint64_t{first} * (second - 1);
    case ZR_LD_TYPE_DUAL_PARITY: return uint64_t{first} * (second - 2);
    default: return uint64_t{first} * second;
    }
}

const Array* array_at(const Config& c, uint16_t route)
{
    for (const Array& a : c.arrays) {
        if (a.device_route == route)
            return &a;
    }
    return nullptr;
}

Verdict check_disk(const Config& c, const DeviceRef& ref)
{
    const Disk* d = find_disk(c, ref.device_route);
    const std::string name = "disk " + std::to_string(ref.device_route);
    if (!d || d->id != ref.id || d->removed || d->type != ZR_PD_TYPE_DISK)
        return refuse(ZR_STS_DEVICE_NOT_FOUND, name + " is not present");
    if (d->state == ZR_PD_STATE_SMART_ERROR)
        return refuse(ZR_STS_DEVICE_SMART_ERROR, name + " reports SMART errors");
    if (d->state != ZR_PD_STATE_ONLINE)
        return refuse(ZR_STS_DEVICE_NOT_FOUND, name + " is not usable");
    return {};
}

namespace {

Verdict check_tier_member(const Config& c, const DeviceRef& ref)
{
    const Array* a = array_at(c, ref.device_route);
    const std::string name = "array " + std::to_string(ref.device_route);
    if (!a || a->id != ref.id)
        return refuse(ZR_STS_LOGICAL_DEVICE_NOT_FOUND, "no " + name);
    if (a->type == ZR_LD_TYPE_RAIDTIER)
        return refuse(ZR_STS_INVALID_DEVICE_LIST, name + " is a tier itself");
    if (!a->parents.empty() || a->reference_count != 0) {
        return refuse(ZR_STS_LOGICAL_DEVICE_IN_USE, name + " already belongs to a tier");
    }
    return {};
}

}  // namespace

// A dedicated spare stands by for one array: it holds no extent of any
// array and is neither another array's spare nor every array's.
Verdict check_spare_role(const Config& c, const DeviceRef& ref)
{
    const std::string name = "spare disk " + std::to_string(ref.device_route);
    for (const Array& array : c.arrays) {
        bool member = false;
        bool spare = false;
        for_each_layout(array, [&](const Array& a) {
            member = member || (elements_are_disks(a) &&
                                std::ranges::any_of(a.elements, [&ref](const Element& e) {
                                    return e.id == ref.id;
                                }));
            spare = spare || std::ranges::any_of(
                                 a.spares, [&ref](const DeviceRef& s) { return s.id == ref.id; });
        });
        const std::string of = " of array " + std::to_string(array.device_route);
        if (member)
            return refuse(ZR_STS_DEVICE_IS_BUSY, name + " is a member" + of);
        if (spare)
            return refuse(ZR_STS_DEVICE_RESERVED, name + " is the spare" + of);
    }
    if (find_disk(c, ref.device_route)->global_spare == ZR_PD_GLOBAL_SPARE)
        return refuse(ZR_STS_DEVICE_RESERVED, name + " is a global spare");
    return {};
}

namespace {

// Arrays and disks are numbered apart: only another array's ID collides.
bool id_in_use(const Config& c, uint64_t id)
{
    return std::ranges::any_of(c.arrays, [id](const Array& a) { return a.id == id; });
}

}  // namespace

uint16_t free_route(const Machine& m)
{
    auto taken = [&m](uint16_t route) {
        return array_at(m.current, route) || array_at(m.taken_out, route);
    };
    uint16_t route = 1;
    while (taken(route))
        ++route;
    return route;
}

int free_os_drive(const Config& c)
{
    for (int drive = 0; drive < ZR_PHYSICAL_DRIVE_COUNT; ++drive) {
        if (std::ranges::none_of(c.arrays, [drive](const Array& a) { return a.os_drive == drive; }))
            return drive;
    }
    return kNoDrive;
}

namespace {

void note(std::vector<uint16_t>& changed, uint16_t route)
{
    if (std::ranges::find(changed, route) == changed.end())
        changed.push_back(route);
}

// A tier's elements are its member arrays; each names the tier as its
// parent and gives up its own OS drive, which the tier presents instead.
void join_tier(Config& c, Array& tier, const ArrayRequest& r, std::vector<uint16_t>& changed)
{
    for (const DeviceRef& ref : r.elements) {
        Array& member = *find_array(c, ref.device_route);
        Element e;
        e.id = member.id;
        e.device_route = member.device_route;
        e.core_route = member.core_route;
        e.size = member.capacity;
        e.data_size = member.capacity;
        tier.elements.push_back(e);
        tier.capacity += member.capacity;
        member.parents = {DeviceRef{tier.id, tier.device_route, tier.core_route, 0}};
        member.reference_count = 1;
        member.os_drive = kNoDrive;
        note(changed, member.device_route);
    }
}

uint64_t free_mib(const Config& c, const DeviceRef& ref)
{
    return disk_free_space(c, *find_disk(c, ref.device_route)).largest / kSectorsPerMiB;
}

// The extent of each member in whole MiB. Striped, mirrored and parity
// layouts take the same extent on every member: the size over the members
// that hold data, rounded up. A volume concatenates its members, so they may
// differ: every member takes the same share, or its whole largest free
// extent when that is less, at the smallest share that holds the size; on
// members alike that is the even share the other layouts take.
std::vector<uint64_t> member_extents_mib(const Config& c, const ArrayRequest& r)
{
    if (r.layout != ZR_LD_TYPE_VOLUME) {
        const uint64_t members = data_members(r.layout, r.first, r.second);
        return std::vector<uint64_t>(r.elements.size(), (r.size_mib + members - 1) / members);
    }
    std::vector<uint64_t> room;
    for (const DeviceRef& ref : r.elements)
        room.push_back(free_mib(c, ref));
    const auto held = [&room](uint64_t share) {
        uint64_t total = 0;
        for (const uint64_t mib : room)
            total += std::min(share, mib);
        return total;
    };
    uint64_t low = 1;
    uint64_t high = std::ranges::max(room);
    while (low < high) {
        const uint64_t mid = low + (high - low) / 2;
        if (held(mid) >= r.size_mib) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    for (uint64_t& mib : room)
        mib = std::min(mib, low);
    return room;
}

// A spare must be able to take over the largest member extent.
Verdict check_spare_room(const Config& c, const ArrayRequest& r)
{
    if (r.spares.empty())
        return {};
    const uint64_t extent = std::ranges::max(member_extents_mib(c, r)) * kSectorsPerMiB;
    for (const DeviceRef& ref : r.spares) {
        const uint64_t room = disk_free_space(c, *find_disk(c, ref.device_route)).largest;
        if (room < extent) {
            return refuse(ZR_STS_NO_SPACE_AVAILABLE,
                          "spare disk " + std::to_string(ref.device_route) + " holds " +
                              std::to_string(room / kSectorsPerMiB) + " MiB, a member " +
                              std::to_string(extent / kSectorsPerMiB) + " MiB");
        }
    }
    return {};
}

// Every member's extent starts at its disk's largest free extent. A disk
// that becomes a member is no spare any more.
void lay_out_on_disks(Config& c, Array& a, const ArrayRequest& r, std::vector<uint16_t>& changed)
{
    const std::vector<uint64_t> extents = member_extents_mib(c, r);
    uint64_t total = 0;
    for (size_t i = 0; i < r.elements.size(); ++i) {
        Disk& d = *find_disk(c, r.elements[i].device_route);
        const uint64_t sectors = extents[i] * kSectorsPerMiB;
        a.elements.push_back(member_extent(d, disk_free_space(c, d).largest_start, sectors));
        total += sectors;
        stop_sparing(c, d, changed);
    }
    // A volume holds data on all of its members' extents; the other layouts'
    // extents are alike, and only the data members' count.
    a.capacity = r.layout == ZR_LD_TYPE_VOLUME
                     ? total
                     : extents.front() * kSectorsPerMiB * data_members(r.layout, r.first, r.second);
}

}  // namespace

Element member_extent(const Disk& d, uint64_t start, uint64_t sectors)
{
    Element e;
    e.id = d.id;
    e.device_route = d.device_route;
    e.core_route = d.core_route;
    e.device_word = d.device_word;
    e.offset = start;
    e.size = sectors;
    e.data_offset = start;
    e.data_size = sectors;
    return e;
}

void stop_sparing(Config& c, Disk& d, std::vector<uint16_t>& changed)
{
    d.global_spare = 0;
    for (Array& other : c.arrays) {
        if (std::erase_if(other.spares, [&d](const DeviceRef& s) { return s.id == d.id; }) != 0)
            note(changed, other.device_route);
    }
}

Verdict check_array_request(const Machine& m, const ArrayRequest& r)
{
    const Config& c = m.current;
    const std::string layout = "layout " + std::to_string(r.layout);
    if (std::ranges::find(kCreatableLayouts, r.layout) == std::end(kCreatableLayouts)) {
        return refuse(ZR_STS_UNSUPPORT_FEATURE_SET, layout + " is not supported");
    }
    if (std::ranges::find(m.disabled_layouts, r.layout) != m.disabled_layouts.end()) {
        return refuse(ZR_STS_UNSUPPORT_FEATURE_SET, layout + " is disabled");
    }
    if (c.arrays.size() >= ZR_MAX_CORE_ARRAYS) {
        return refuse(ZR_STS_NO_RESOURCE_AVAILABLE,
                      "already " + std::to_string(c.arrays.size()) + " arrays");
    }
    if (r.first == 0 || r.second == 0 || uint64_t{r.first} * r.second != r.element_count) {
        return refuse(ZR_STS_INVALID_DEVICE_LIST, "shape " + shape_text(r) + " does not match " +
                                                      std::to_string(r.element_count) +
                                                      " elements");
    }
    if (!shape_fits(r.layout, r.first, r.second)) {
        return refuse(ZR_STS_INVALID_DEVICE_LIST,
                      "shape " + shape_text(r) + " does not fit " + layout);
    }
    if (r.spare_count > ZR_CREATE_MAX_SPARES) {
        return refuse(ZR_STS_INVALID_DEVICE_LIST,
                      std::to_string(r.spare_count) + " spares, at most 4");
    }
    if (!r.spares.empty() && !redundant(r.layout, r.second)) {
        return refuse(ZR_STS_INVALID_DEVICE_LIST, "spares for an array without redundancy");
    }
    if (r.chunk < ZR_CHUNK_64K || r.chunk > ZR_CHUNK_256K) {
        return refuse(ZR_STS_NOT_SUPPORT, "chunk code " + std::to_string(r.chunk));
    }
    std::vector<uint64_t> seen;
    auto once = [&seen](const DeviceRef& ref, const char* what) -> Verdict {
        if (std::ranges::find(seen, ref.id) != seen.end()) {
            return refuse(ZR_STS_DUPLICATE_DEVICES, std::string(what) + " " +
                                                        std::to_string(ref.device_route) +
                                                        " listed twice");
        }
        seen.push_back(ref.id);
        return {};
    };
    const bool tier = r.layout == ZR_LD_TYPE_RAIDTIER;
    for (const DeviceRef& ref : r.elements) {
        if (Verdict v = tier ? check_tier_member(c, ref) : check_disk(c, ref); !v.ok())
            return v;
        if (Verdict v = once(ref, tier ? "array" : "disk"); !v.ok())
            return v;
    }
    for (const DeviceRef& ref : r.spares) {
        if (Verdict v = check_disk(c, ref); !v.ok())
            return v;
        if (Verdict v = once(ref, "disk"); !v.ok())
            return v;
        if (Verdict v = check_spare_role(c, ref); !v.ok())
            return v;
    }
    return {};
}

uint64_t largest_size_mib(const Config& c, const ArrayRequest& r)
{
    if (r.layout == ZR_LD_TYPE_RAIDTIER) {
        uint64_t sectors = 0;
        for (const DeviceRef& ref : r.elements)
            sectors += array_at(c, ref.device_route)->capacity;
        return sectors / kSectorsPerMiB;
    }
    uint64_t smallest = UINT64_MAX;
    uint64_t sum = 0;
    for (const DeviceRef& ref : r.elements) {
        const uint64_t mib = free_mib(c, ref);
        smallest = std::min(smallest, mib);
        sum += mib;
    }
    // A volume's members each hold their own extent, but every one holds some.
    if (r.layout == ZR_LD_TYPE_VOLUME)
        return smallest == 0 ? 0 : sum;
    return smallest * data_members(r.layout, r.first, r.second);
}

Verdict create_array(Machine& m, const ArrayRequest& r, int64_t now_ms,
                     std::vector<uint16_t>& changed)
{
    if (Verdict v = check_array_request(m, r); !v.ok())
        return v;
    Config& c = m.current;
    if (r.id == 0)
        return refuse(ZR_STS_DEVICE_ID_MISMATCH, "array ID 0");
    if (id_in_use(c, r.id) || id_in_use(m.taken_out, r.id))
        return refuse(ZR_STS_DEVICE_ID_MISMATCH, "array ID in use");
    const uint64_t largest = largest_size_mib(c, r);
    if (r.size_mib == 0 || r.size_mib > largest) {
        return refuse(ZR_STS_NO_SPACE_AVAILABLE, "size " + std::to_string(r.size_mib) +
                                                     " MiB, at most " + std::to_string(largest) +
                                                     " MiB");
    }
    if (Verdict v = check_spare_room(c, r); !v.ok())
        return v;

    Array a;
    a.id = r.id;
    a.device_route = free_route(m);
    a.type = r.layout;
    a.first_count = r.first;
    a.second_count = r.second;
    a.cache = r.cache;
    a.cache_tag_size = r.chunk;
    a.attributes = (r.flags & ZR_CREATE_BACKGROUND_SCAN) ? ZR_LD_ATTR_BACKGROUND_SCAN : 0;
    a.task_priority = r.priority != 0 ? r.priority : kDefaultPriority;
    a.device_name = r.name;
    // The whole configuration must still fit one reply.
    const size_t record = kArrayHeaderSize + kElementEntrySize * r.elements.size() +
                          kReferenceEntrySize * r.spares.size();
    if (config_reply_size(c, false) + record > ZR_CONFIG_REPLY_SIZE) {
        return refuse(ZR_STS_NO_RESOURCE_AVAILABLE, "the configuration would not fit one reply");
    }
    for (const DeviceRef& ref : r.spares) {
        const Disk& d = *find_disk(c, ref.device_route);
        a.spares.push_back(DeviceRef{d.id, d.device_route, d.core_route, 0});
    }

    changed = {a.device_route};
    if (r.layout == ZR_LD_TYPE_RAIDTIER) {
        join_tier(c, a, r, changed);
    } else {
        lay_out_on_disks(c, a, r, changed);
    }
    a.os_drive = free_os_drive(c);
    if (r.layout == ZR_LD_TYPE_RAIDABLE)
        move_volumes_into_array(m, a);
    if (redundant(r.layout, r.second) && !(r.flags & ZR_CREATE_NO_SYNC)) {
        start_task(m, a, ZR_TASK_CREATE, now_ms);
    }
    const auto at = std::ranges::upper_bound(c.arrays, a.device_route, {}, &Array::device_route);
    c.arrays.insert(at, std::move(a));
    return {};
}

}  // namespace zrsim::detail
