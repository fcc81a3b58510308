// Function 8 (transform) and read 4108 (transform information): the array
// runs as itself with a destination layout beside it while the TRANSFORM
// task advances with the clock, and is the destination once it ends.
#include "sim/lifecycle_fixture.h"

using namespace simtest;

namespace {

constexpr uint64_t kMirrorId = 0x5A5A000000000001ull;
constexpr uint64_t kMiB = 2048;

// An idle RAID1 of 1000 MiB on disks 0 and 1 of the empty machine: array 1.
class TransformTest : public LifecycleTest {
protected:
    TransformTest() { preset_ = "empty"; }
    void SetUp() override
    {
        LifecycleTest::SetUp();
        create_idle_mirror(0, 1, kMirrorId);
    }
};

TEST_F(TransformTest, InformationAnswersTheLargestSizeTheMembersHold)
{
    // On the mirror's disks the destination reuses the mirror's extent and
    // grows into the free space behind it; disk 2 gives its largest extent.
    const TransformInfo info = transform_info(client(), Transform{});
    EXPECT_EQ(info.read_completion, 0u);
    EXPECT_EQ(info.largest_mib, usable_sectors(0) * 2 / kMiB);
    const auto entries = journal();
    EXPECT_EQ(entries.back().detail,
              "layout=7157 shape=1x3 size_mib=2000 source=1 elements=0,1,2 spares=-; largest_mib=" +
                  std::to_string(info.largest_mib));

    // Disks 8 and 9 (500 GB) as RAID0 hold less than the mirror with a
    // whole 4 TB disk each would; a set that cannot hold the array is
    // refused with 4.
    NewArray big;
    big.elements = {2, 3};
    big.id = kMirrorId + 1;
    big.size_mib = usable_sectors(2) / kMiB;
    big.flags = 0x1000;
    ASSERT_EQ(send(create_packet(big)), ZR_STS_SUCCESS);
    Transform small;
    small.source = 2;
    small.layout = ZR_LD_TYPE_STRIPE_MIRROR;
    small.first = 2;
    small.second = 1;
    small.elements = {8, 9};
    const TransformInfo refused = transform_info(client(), small);
    EXPECT_EQ(refused.read_completion, static_cast<uint32_t>(ZR_WIN_ERROR_GEN_FAILURE));
    EXPECT_EQ(client().status_query(), ZR_STS_ARRAY_TOO_SMALL);
}

TEST_F(TransformTest, ARaid1BecomesRaid5AsTheClockRuns)
{
    const uint64_t before = generation();
    const uint64_t disk2_free = free_sectors(2);
    Transform t;
    t.priority = 70;
    ASSERT_EQ(send(transform_packet(t)), ZR_STS_SUCCESS);
    EXPECT_EQ(generation(), before + 1);

    // Two records with one route: the mirror, then its destination.
    std::vector<Bytes> records = array_records(client().config(), 1);
    ASSERT_EQ(records.size(), 2u);
    const Bytes& source = records[0];
    const Bytes& destination = records[1];
    EXPECT_EQ(u32(source, kLdType), ZR_LD_TYPE_STRIPE_MIRROR);
    EXPECT_EQ(element_routes(source), (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(u32(destination, kLdType), ZR_LD_TYPE_PARITY);
    EXPECT_EQ(u32(destination, kLdFirst), 1u);
    EXPECT_EQ(u32(destination, kLdSecond), 3u);
    EXPECT_EQ(u64(destination, kLdId), kMirrorId);
    EXPECT_EQ(element_routes(destination), (std::vector<uint16_t>{0, 1, 2}));
    for (const Bytes* r : {&source, &destination}) {
        EXPECT_EQ(u32(*r, kLdTaskType), ZR_TASK_TRANSFORM);
        EXPECT_EQ(u32(*r, kLdTaskState), ZR_TASK_STATE_STARTED);
        EXPECT_EQ(u32(*r, kLdPriority), 70u);
    }
    EXPECT_EQ(u64(destination, kLdElements + kElOffset), 0u) << "grown in place";
    EXPECT_EQ(u64(destination, kLdElements + kElSize), 1000 * kMiB);
    EXPECT_EQ(free_sectors(2), disk2_free - 1000 * kMiB) << "the new member's extent is taken";
    EXPECT_EQ(last_command_detail(),
              "layout=7157 shape=1x3 size_mib=2000 source=1 elements=0,1,2 spares=-");

    zrsim::clock_advance(100);
    records = array_records(client().config(), 1);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(u32(records[0], kLdProgress), 50000u);
    EXPECT_EQ(u32(records[1], kLdProgress), 50000u);
    EXPECT_NE(run_zrsim("show").output.find("TRANSFORM 50.000% STARTED"), std::string::npos);

    zrsim::clock_advance(100);
    records = array_records(client().config(), 1);
    ASSERT_EQ(records.size(), 1u);
    const Bytes& done = records[0];
    EXPECT_EQ(u32(done, kLdType), ZR_LD_TYPE_PARITY);
    EXPECT_EQ(u32(done, kLdSecond), 3u);
    EXPECT_EQ(element_routes(done), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(u64(done, kLdCapacity), 2000 * kMiB);
    EXPECT_EQ(u32(done, kLdTaskType), ZR_TASK_NONE);
    EXPECT_EQ(text(done, kLdName, 32), "New");
    EXPECT_EQ(free_sectors(0), usable_sectors(0) - 1000 * kMiB);
    zrsim::Machine m = zrsim::load_machine();
    EXPECT_EQ(zrsim::find_array(m.current, 1)->os_drive, 0) << "the array keeps its drive";
}

// A query meets the tasks as the clock has them: a transform the clock has
// ended holds its array no more, though no change has stored it as ended.
TEST_F(TransformTest, QueriesMeetTheTasksTheClockHasEnded)
{
    ASSERT_EQ(send(transform_packet(Transform{})), ZR_STS_SUCCESS);
    zrsim::clock_virtual();
    zrsim::clock_sleep(201 * 1000);
    Transform grow;
    grow.second = 4;
    grow.elements = {0, 1, 2, 3};
    const TransformInfo info = transform_info(client(), grow);
    EXPECT_EQ(info.read_completion, 0u) << journal().back().detail;
    EXPECT_GT(info.largest_mib, 0u);
}

TEST_F(TransformTest, RefusalsLeaveTheArrayAsItWas)
{
    NewArray busy;
    busy.elements = {4, 5};
    busy.id = kMirrorId + 1;
    ASSERT_EQ(send(create_packet(busy)), ZR_STS_SUCCESS);
    struct Case {
        const char* what;
        uint32_t status;
        std::function<void(Transform&)> change;
        std::function<void(Bytes&)> spoil = [](Bytes&) {};
    };
    const uint64_t largest = usable_sectors(0) * 2 / kMiB;
    const Case cases[] = {
        {"size 0", ZR_STS_NO_SPACE_AVAILABLE, [](Transform& t) { t.size_mib = 0; }},
        {"above the largest size", ZR_STS_NO_SPACE_AVAILABLE,
         [&](Transform& t) { t.size_mib = largest + 1; }},
        {"below the array's size", ZR_STS_ARRAY_TOO_SMALL, [](Transform& t) { t.size_mib = 999; }},
        {"an array that is not there", ZR_STS_LOGICAL_DEVICE_NOT_FOUND, [](Transform&) {},
         [](Bytes& p) { p[36] ^= 1; }},
        {"an array with a running task", ZR_STS_DEVICE_IS_BUSY,
         [](Transform& t) {
             t.source = 2;
             t.elements = {4, 5, 6};
         }},
        {"a tier as target", ZR_STS_UNSUPPORT_FEATURE_SET,
         [](Transform& t) { t.layout = ZR_LD_TYPE_RAIDTIER; }},
        {"counts that miss the elements", ZR_STS_INVALID_DEVICE_LIST,
         [](Transform& t) { t.second = 4; }},
        {"a shape the layout cannot take", ZR_STS_INVALID_DEVICE_LIST,
         [](Transform& t) {
             t.second = 2;
             t.elements = {0, 1};
         }},
        {"a disk listed twice", ZR_STS_DUPLICATE_DEVICES,
         [](Transform& t) {
             t.elements = {0, 1, 0};
         }},
        {"a spare among the members", ZR_STS_DUPLICATE_DEVICES,
         [](Transform& t) { t.spares = {2}; }},
        {"a disk that is not there", ZR_STS_DEVICE_NOT_FOUND, [](Transform&) {},
         [](Bytes& p) { p[156 + 32] ^= 1; }},
        {"five spares", ZR_STS_INVALID_DEVICE_LIST,
         [](Transform& t) {
             t.spares = {3, 6, 7, 8};
         },
         [](Bytes& p) { put32(p, 56, 5); }},
    };
    const uint64_t before = generation();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transform t;
        c.change(t);
        Bytes packet = transform_packet(t);
        c.spoil(packet);
        EXPECT_EQ(send(packet), c.status) << last_command_detail();
        EXPECT_EQ(array_records(client().config(), 1).size(), 1u);
    }
    EXPECT_EQ(generation(), before);
}

// Showcase array 13 belongs to the tier 15; a tier is no layout to
// transform from.
TEST_F(TransformTest, TiersAndTheirMembersKeepTheirLayout)
{
    use_preset("showcase");
    Transform member;
    member.source = 13;
    member.elements = {48, 49, 50, 56};
    member.second = 4;
    member.size_mib = 8000000;
    EXPECT_EQ(send(transform_packet(member)), ZR_STS_LOGICAL_DEVICE_IN_USE);
    Transform tier = member;
    tier.source = 15;
    EXPECT_EQ(send(transform_packet(tier)), ZR_STS_NOT_SUPPORT);
}

// The default machine: the RAID5 "Storage" (array 2) on the whole of disks
// 0-3, whose usable 7814035120 sectors are no whole number of MiB, with
// disk 4 as its spare; the RAID0 "Scratch" (array 3) on the first 600000000
// sectors of disks 8 and 9; the mirror (array 1) on disks 10 and 11; disk 5
// the global spare; disks 6 and 7 free.
class DefaultTransformTest : public LifecycleTest {
protected:
    static Transform raid5(uint16_t source, std::vector<uint16_t> elements,
                           std::vector<uint16_t> spares = {})
    {
        Transform t;
        t.source = source;
        t.second = static_cast<uint32_t>(elements.size());
        t.elements = std::move(elements);
        t.spares = std::move(spares);
        t.size_mib = capacity(source) / kMiB;
        return t;
    }
    static uint64_t capacity(uint16_t array)
    {
        zrsim::Machine m = zrsim::load_machine();
        return zrsim::find_array(m.current, array)->capacity;
    }
    static std::vector<uint16_t> spare_routes(const zrsim::Array& a)
    {
        std::vector<uint16_t> routes;
        for (const zrsim::DeviceRef& s : a.spares)
            routes.push_back(s.device_route);
        return routes;
    }
    // Lets the running transform of `array` end.
    void finish(uint16_t array)
    {
        zrsim::clock_advance(200);
        ASSERT_EQ(array_records(client().config(), array).size(), 1u);
    }
};

// A disk that joins the array as a member no longer stands by for it, even
// when the transform keeps the array's spares; a spare left out of the
// members stays the array's spare.
TEST_F(DefaultTransformTest, AMemberIsNoSpareOfItsOwnArray)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> elements;
        std::vector<uint16_t> spares_after;
    };
    const Case cases[] = {
        {"the spare becomes the fifth member", {0, 1, 2, 3, 4}, {}},
        {"the global spare becomes the fifth member", {0, 1, 2, 3, 5}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_preset("default");
        ASSERT_EQ(send(transform_packet(raid5(2, c.elements))), ZR_STS_SUCCESS)
            << last_command_detail();
        zrsim::Machine m = zrsim::load_machine();
        const zrsim::Array& running = *zrsim::find_array(m.current, 2);
        ASSERT_EQ(running.destination.size(), 1u);
        EXPECT_EQ(spare_routes(running), c.spares_after);
        EXPECT_EQ(spare_routes(running.destination.front()), c.spares_after);

        finish(2);
        m = zrsim::load_machine();
        const zrsim::Array& done = *zrsim::find_array(m.current, 2);
        EXPECT_EQ(done.elements.size(), 5u);
        EXPECT_EQ(spare_routes(done), c.spares_after);
        EXPECT_EQ(u32(array_records(client().config(), 2)[0], kLdSpareCount),
                  c.spares_after.size());
    }
}

// A transform's spares pass the checks a create's spares do, except that
// the roles the array itself gives a disk leave it free to stand by for the
// array's new layout: its own spare, or a member it leaves behind.
TEST_F(DefaultTransformTest, SparesStandByForTheTransformedArrayAlone)
{
    struct Case {
        const char* what;
        Transform transform;
        uint32_t status;
    };
    const Case cases[] = {
        {"a member of another array", raid5(3, {6, 8, 9}, {10}), ZR_STS_DEVICE_IS_BUSY},
        {"a member of a RAID5 whose spare stays", raid5(3, {6, 8, 9}, {0}), ZR_STS_DEVICE_IS_BUSY},
        {"another array's spare", raid5(3, {6, 8, 9}, {4}), ZR_STS_DEVICE_RESERVED},
        {"the global spare", raid5(3, {6, 8, 9}, {5}), ZR_STS_DEVICE_RESERVED},
        {"a free disk", raid5(3, {6, 8, 9}, {7}), ZR_STS_SUCCESS},
        {"the array's own spare again", raid5(2, {0, 1, 2, 3, 5}, {4}), ZR_STS_SUCCESS},
        {"a member the array leaves", raid5(3, {6, 7, 9}, {8}), ZR_STS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_preset("default");
        const uint64_t before = generation();
        EXPECT_EQ(send(transform_packet(c.transform)), c.status) << last_command_detail();
        zrsim::Machine m = zrsim::load_machine();
        const zrsim::Array& a = *zrsim::find_array(m.current, c.transform.source);
        if (c.status != ZR_STS_SUCCESS) {
            EXPECT_EQ(generation(), before);
            EXPECT_TRUE(a.destination.empty());
            continue;
        }
        ASSERT_EQ(a.destination.size(), 1u);
        EXPECT_EQ(spare_routes(a.destination.front()), c.transform.spares);
    }
}

// Storage's members are not a whole number of MiB long: a layout of the
// same capacity must be answered and accepted at the array's size, with
// every member extent still on its disk.
TEST_F(DefaultTransformTest, ALayoutOfTheSameCapacityIsNoShrink)
{
    struct Case {
        const char* what;
        uint32_t layout;
        std::vector<uint16_t> elements;
    };
    const Case cases[] = {
        {"RAID5 over the same disks", ZR_LD_TYPE_PARITY, {0, 1, 2, 3}},
        {"RAID6 with the spare as fifth member", ZR_LD_TYPE_DUAL_PARITY, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_preset("default");
        const uint64_t storage = capacity(2);
        Transform t = raid5(2, c.elements);
        t.layout = c.layout;
        const TransformInfo info = transform_info(client(), t);
        EXPECT_EQ(info.read_completion, 0u) << client().status_query();
        EXPECT_EQ(info.largest_mib, storage / kMiB);

        t.size_mib = info.largest_mib;
        ASSERT_EQ(send(transform_packet(t)), ZR_STS_SUCCESS) << last_command_detail();
        finish(2);
        EXPECT_EQ(capacity(2), storage);
        for (const uint16_t disk : c.elements)
            EXPECT_EQ(free_sectors(disk), 0u) << "disk " << disk;
    }
}

}  // namespace
