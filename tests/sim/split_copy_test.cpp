// Function 14 (split a mirror) and Function 35 (copy an array onto another).
#include "sim/lifecycle_fixture.h"

using namespace simtest;

namespace {

// A MiB counted in the units the copy command takes, so 3 * kMiB is 6144, the start the copy test
// reads back.
constexpr uint64_t kMiB = 2048;

class SplitTest : public LifecycleTest {};

// The default machine's array 1 mirrors disks 10 and 11.
TEST_F(SplitTest, ARaid1SplitsIntoTwoArraysHiddenWhenAsked)
{
    // Runs the whole split twice, once visible and once hidden. use_preset restores the default
    // machine each time, so the second pass starts from the same state as the first.
    for (const uint32_t hide : {0u, 1u}) {
        SCOPED_TRACE(hide);
        use_preset("default");
        // Snapshot of the mirror before the split, used for the capacity, element-size and id
        // comparisons below.
        const Bytes before = array_record(client().config(), 1);
        const uint64_t generation_before = generation();
        ASSERT_EQ(send(split_packet(1, ZR_LD_TYPE_VOLUME, 1, 1, {11}, hide)), ZR_STS_SUCCESS);
        const Bytes reply = client().config();
        // The split array takes route 4, the next one after the existing arrays 1 to 3.
        EXPECT_EQ(array_routes(reply), (std::vector<uint16_t>{1, 2, 3, 4}));
        const Bytes kept = array_record(reply, 1);
        const Bytes split = array_record(reply, 4);
        EXPECT_EQ(element_routes(kept), (std::vector<uint16_t>{10}));
        EXPECT_EQ(u32(kept, kLdType), ZR_LD_TYPE_VOLUME) << "one member is no mirror";
        EXPECT_EQ(u64(kept, kLdCapacity), u64(before, kLdCapacity));
        EXPECT_EQ(element_routes(split), (std::vector<uint16_t>{11}));
        EXPECT_EQ(u32(split, kLdType), ZR_LD_TYPE_VOLUME);
        EXPECT_EQ(u64(split, kLdCapacity), u64(before, kLdCapacity)) << "the member's whole copy";
        // Disk 11 was the mirror's second element (kLdElements + kElementSize). Its size carries
        // over as the first element of the split array.
        EXPECT_EQ(u64(split, kLdElements + kElSize),
                  u64(before, kLdElements + kElementSize + kElSize));
        EXPECT_EQ(text(split, kLdName, 32), "System");
        // The split array gets a fresh id, not the mirror's.
        EXPECT_NE(u64(split, kLdId), u64(before, kLdId));
        EXPECT_EQ(u32(split, kLdAttributes) & ZR_LD_ATTR_NO_OS_NAME,
                  hide ? ZR_LD_ATTR_NO_OS_NAME : 0u);
        // One split raises the generation by exactly one. The record holds only its low 32 bits.
        EXPECT_EQ(u32(split, kLdGeneration), static_cast<uint32_t>(generation_before + 1));
        // Reads the saved machine directly, not through the wire. A visible split array gets drive
        // 3, a hidden one kNoDrive.
        zrsim::Machine m = zrsim::load_machine();
        EXPECT_EQ(zrsim::find_array(m.current, 4)->os_drive, hide ? zrsim::kNoDrive : 3)
            << "a hidden array presents no drive";
        // The driver's record of the command is compared word for word, including the hide flag.
        EXPECT_EQ(last_command_detail(),
                  "layout=7159 shape=1x1 array=1 disks=11 hide=" + std::to_string(hide));
    }
}

// Naming one member of a two-disk mirror as a striped mirror of one span
// and one member is how the split command asks; it gets a one-disk volume.
TEST_F(SplitTest, OneNamedMemberOfAMirrorAsAStripedMirrorBecomesAVolume)
{
    use_preset("default");
    // Asks with the striped-mirror layout; the result checked below is still a plain volume.
    ASSERT_EQ(send(split_packet(1, ZR_LD_TYPE_STRIPE_MIRROR, 1, 1, {11}, 1)), ZR_STS_SUCCESS);
    const Bytes reply = client().config();
    EXPECT_EQ(element_routes(array_record(reply, 1)), (std::vector<uint16_t>{10}));
    const Bytes split = array_record(reply, 4);
    EXPECT_EQ(element_routes(split), (std::vector<uint16_t>{11}));
    EXPECT_EQ(u32(split, kLdType), ZR_LD_TYPE_VOLUME);
}

// A RAID10N of two spans of three on the empty machine: disks 0-2, 3-5.
TEST_F(SplitTest, WithoutCountsTheDriverSplitsOffTheLastMemberOfEachSpan)
{
    use_preset("empty");
    NewArray mirror;
    mirror.first = 2;
    mirror.second = 3;
    // Two spans of three disks: 0 to 2 and 3 to 5, with disk 6 as the spare.
    mirror.elements = {0, 1, 2, 3, 4, 5};
    mirror.spares = {6};
    mirror.flags = 0x1000;
    ASSERT_EQ(send(create_packet(mirror)), ZR_STS_SUCCESS);
    // The counts are zero here, so the result depends on the driver's choice: disks 2 and 5 are
    // split off even though 0 and 3 are named.
    ASSERT_EQ(send(split_packet(1, ZR_LD_TYPE_STRIPE_MIRROR, 0, 0, {0, 3}, 1)), ZR_STS_SUCCESS);
    const Bytes reply = client().config();
    const Bytes kept = array_record(reply, 1);
    EXPECT_EQ(element_routes(kept), (std::vector<uint16_t>{0, 1, 3, 4}));
    // Each span of the kept array now has two members.
    EXPECT_EQ(u32(kept, kLdSecond), 2u);
    EXPECT_EQ(u32(kept, kLdSpareCount), 1u) << "still a mirror, still with its spare";
    const Bytes split = array_record(reply, 2);
    EXPECT_EQ(element_routes(split), (std::vector<uint16_t>{2, 5}));
    EXPECT_EQ(u32(split, kLdType), ZR_LD_TYPE_STRIPE_MIRROR);
    EXPECT_EQ(u32(split, kLdFirst), 2u);
    EXPECT_EQ(u32(split, kLdSecond), 1u);
    // Two spans of one member each, striped together: 2 × 500 MiB.
    EXPECT_EQ(u64(split, kLdCapacity), 2 * 500 * kMiB);
}

// Default array 1 mirrors disks 10 and 11, array 2 is a RAID5; the
// showcase has a tier member (14), a transform under way (16) and more
// arrays than a split may add to.
TEST_F(SplitTest, RefusalsLeaveTheMirrorWhole)
{
    struct Case {
        const char* preset;
        const char* what;
        uint32_t status;
        uint16_t array;
        uint32_t layout;
        uint32_t first;
        std::vector<uint16_t> disks;
        // When set, the packet is altered below so that it names an array that is not found.
        bool unknown = false;
    };
    const Case cases[] = {
        {"default", "no mirror", ZR_STS_NOT_SUPPORT, 2, ZR_LD_TYPE_VOLUME, 1, {3}},
        {"default",
         "an array that is not there",
         ZR_STS_LOGICAL_DEVICE_NOT_FOUND,
         1,
         ZR_LD_TYPE_VOLUME,
         1,
         {11},
         true},
        {"default",
         "a disk of another array",
         ZR_STS_INVALID_DEVICE_LIST,
         1,
         ZR_LD_TYPE_VOLUME,
         1,
         {0}},
        {"default",
         "every member",
         ZR_STS_INVALID_DEVICE_LIST,
         1,
         ZR_LD_TYPE_STRIPE_MIRROR,
         2,
         {10, 11}},
        {"default", "a parity layout", ZR_STS_UNSUPPORT_FEATURE_SET, 1, ZR_LD_TYPE_PARITY, 1, {11}},
        {"default",
         "a disk listed twice",
         ZR_STS_DUPLICATE_DEVICES,
         1,
         ZR_LD_TYPE_STRIPE_MIRROR,
         2,
         {11, 11}},
        {"showcase", "a tier member", ZR_STS_LOGICAL_DEVICE_IN_USE, 14, ZR_LD_TYPE_VOLUME, 1, {52}},
        {"showcase",
         "a transform under way",
         ZR_STS_DEVICE_IS_BUSY,
         16,
         ZR_LD_TYPE_VOLUME,
         1,
         {54}},
        {"showcase",
         "twelve arrays and more",
         ZR_STS_NO_RESOURCE_AVAILABLE,
         3,
         ZR_LD_TYPE_VOLUME,
         1,
         {7}},
    };
    // Each case starts from a freshly loaded preset, so an earlier case that was wrongly accepted
    // cannot change a later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_preset(c.preset);
        const uint64_t before = generation();
        // Every case asks for one member per span and a hidden result.
        Bytes packet = split_packet(c.array, c.layout, c.first, 1, c.disks, 1);
        // Flips the low bit of the byte at kArgument0 (36), so the array id no longer matches any
        // array.
        if (c.unknown)
            packet[36] ^= 1;
        EXPECT_EQ(send(packet), c.status) << last_command_detail();
        // A refused split must not raise the generation.
        EXPECT_EQ(generation(), before);
    }
}

// Two idle mirrors of 1000 MiB on the empty machine: arrays 1 and 2.
class CopyTest : public LifecycleTest {
protected:
    // The constructor runs before SetUp, so preset_ already holds "empty" when
    // LifecycleTest::SetUp runs.
    CopyTest() { preset_ = "empty"; }
    void SetUp() override
    {
        LifecycleTest::SetUp();
        // Disks 0 and 1 become array 1 and disks 2 and 3 become array 2. The fixed ids let the
        // test check kLdCopyTo and kLdCopyFrom.
        create_idle_mirror(0, 1, kSourceId);
        create_idle_mirror(2, 3, kTargetId);
    }
    static constexpr uint64_t kSourceId = 0x5A5A000000000001ull;
    static constexpr uint64_t kTargetId = 0x5A5A000000000002ull;
};

TEST_F(CopyTest, TheCopyRunsOnTheSourceAndLeavesTheTargetHoldingIt)
{
    // Arguments: source 1, target 2, start 3 MiB, 0 sectors and priority 80. The detail string
    // shows the start as 6144.
    ASSERT_EQ(send(copy_packet(1, 2, 3 * kMiB, 0, 80)), ZR_STS_SUCCESS);
    Bytes source = array_record(client().config(), 1);
    Bytes target = array_record(client().config(), 2);
    EXPECT_EQ(u32(source, kLdTaskType), ZR_TASK_COPY);
    EXPECT_EQ(u32(source, kLdTaskState), ZR_TASK_STATE_STARTED);
    EXPECT_EQ(u32(source, kLdPriority), 80u);
    EXPECT_EQ(u64(source, kLdCopyTo), kTargetId);
    EXPECT_EQ(u64(target, kLdCopyFrom), kSourceId);
    EXPECT_EQ(u32(target, kLdTaskType), ZR_TASK_NONE);
    EXPECT_EQ(last_command_detail(), "source=1 target=2 start=6144 sectors=0");

    // At 150 clock units the source reports 75000. After 50 more, 200 in all, the copy has ended.
    zrsim::clock_advance(150);
    EXPECT_EQ(u32(array_record(client().config(), 1), kLdProgress), 75000u);
    zrsim::clock_advance(50);
    source = array_record(client().config(), 1);
    target = array_record(client().config(), 2);
    EXPECT_EQ(u32(source, kLdTaskType), ZR_TASK_NONE);
    // The finished copy clears the source's kLdCopyTo, while the target keeps kLdCopyFrom.
    EXPECT_EQ(u64(source, kLdCopyTo), 0u);
    EXPECT_EQ(u64(target, kLdCopyFrom), kSourceId) << "the target holds the source's copy";
}

TEST_F(CopyTest, RefusalsStartNothing)
{
    NewArray small;
    small.elements = {4, 5};
    // A 500 MiB mirror on disks 4 and 5 becomes array 3, smaller than the 1000 MiB source.
    small.id = kTargetId + 1;
    small.size_mib = 500;
    small.flags = 0x1000;
    ASSERT_EQ(send(create_packet(small)), ZR_STS_SUCCESS);
    struct Case {
        const char* what;
        uint32_t status;
        Bytes packet;
    };
    Bytes unknown_target = copy_packet(1, 2);
    // Flips a bit of byte 48 of the copy packet, so that the packet names a target that is not
    // found.
    unknown_target[48] ^= 1;
    const Case cases[] = {
        {"a target too small", ZR_STS_ARRAY_TOO_SMALL, copy_packet(1, 3)},
        {"a start past the source", ZR_STS_OUT_OF_BOUNDS, copy_packet(1, 2, 1000 * kMiB)},
        {"more sectors than the source has", ZR_STS_OUT_OF_BOUNDS,
         copy_packet(1, 2, 1, 1000 * kMiB)},
        {"onto itself", ZR_STS_DUPLICATE_DEVICES, copy_packet(1, 1)},
        {"a target that is not there", ZR_STS_LOGICAL_DEVICE_NOT_FOUND, unknown_target},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.packet), c.status) << last_command_detail();
        // After each refusal, the source must have no task running.
        EXPECT_EQ(u32(array_record(client().config(), 1), kLdTaskType), ZR_TASK_NONE);
    }
    // A copy under way keeps both arrays busy.
    ASSERT_EQ(send(copy_packet(1, 2, 0, 100 * kMiB)), ZR_STS_SUCCESS);
    EXPECT_EQ(send(copy_packet(3, 2)), ZR_STS_DEVICE_IS_BUSY) << "the target is being written";
    EXPECT_EQ(send(copy_packet(1, 3)), ZR_STS_DEVICE_IS_BUSY) << "the source runs its copy";
}

}  // namespace
