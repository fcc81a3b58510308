// Function 17 (prepare to remove): arrays and their disks leave the
// configuration until a rescan (here `zrsim rescan`) brings them back.
#include "sim/lifecycle_fixture.h"
#include "zrsim/wire.h"

using namespace simtest;

namespace {

class TakeOutTest : public LifecycleTest {};

// Default array 3 is a RAID0 on disks 8 and 9 and the tail of volume F:.
TEST_F(TakeOutTest, ArraysAndTheirDisksLeaveUntilARescan)
{
    // The generation is taken first so that each later reply can be checked to have moved by an
    // exact count.
    const uint64_t before = generation();
    ASSERT_EQ(send(take_out_packet({3})), ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "arrays=3");
    Bytes reply = client().config();
    // Array 3 is gone from the routes, and disks 8 and 9 go with it, while disk 7 of another array
    // stays listed.
    EXPECT_EQ(array_routes(reply), (std::vector<uint16_t>{1, 2}));
    EXPECT_TRUE(disk_record(reply, 8).empty());
    EXPECT_TRUE(disk_record(reply, 9).empty());
    EXPECT_FALSE(disk_record(reply, 7).empty());
    EXPECT_EQ(reply_generation(reply), before + 1);
    // F: ends on array 3, so with that array gone the volume can no longer be opened.
    EXPECT_FALSE(volume_opens('F'));
    const auto shown = run_zrsim("show").output;
    EXPECT_NE(shown.find("taken out for removal until a rescan: arrays 3 on disks 8,9"),
              std::string::npos)
        << shown;

    // Meanwhile a new array takes neither the absent array's route nor its ID.
    NewArray mirror;
    mirror.elements = {6, 7};
    mirror.size_mib = 100;
    // The taken-out array keeps its ID reserved: a create that reuses it is refused with
    // DEVICE_ID_MISMATCH.
    mirror.id = zrsim::load_machine().taken_out.arrays.at(0).id;
    EXPECT_EQ(send(create_packet(mirror)), ZR_STS_DEVICE_ID_MISMATCH);
    mirror.id = NewArray{}.id;
    ASSERT_EQ(send(create_packet(mirror)), ZR_STS_SUCCESS);
    // The new mirror gets route 4, not the absent array's route 3.
    EXPECT_EQ(array_routes(client().config()), (std::vector<uint16_t>{1, 2, 4}));

    // The state file keeps them across processes.
    zrsim::Machine parsed;
    std::string error;
    const zrsim::Machine m = zrsim::load_machine();
    // The taken-out list is written to the state file and read back, so another process still sees
    // one array and its two disks.
    ASSERT_TRUE(zrsim::parse_machine(zrsim::format_machine(m), parsed, error)) << error;
    ASSERT_EQ(parsed.taken_out.arrays.size(), 1u);
    EXPECT_EQ(parsed.taken_out.disks.size(), 2u);

    const auto rescan = run_zrsim("rescan");
    EXPECT_EQ(rescan.exit_status, 0);
    EXPECT_EQ(rescan.output, "array 3: back\n");
    reply = client().config();
    EXPECT_EQ(array_routes(reply), (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_FALSE(disk_record(reply, 8).empty());
    EXPECT_TRUE(volume_opens('F'));
    // The generation moved three times: once for the take-out, once for the mirror's create and
    // once for the rescan.
    EXPECT_EQ(reply_generation(reply), before + 3);
    // With nothing taken out, a second rescan has nothing to bring back; an extra argument makes
    // the tool exit with status 2.
    EXPECT_EQ(run_zrsim("rescan").output, "no arrays taken out\n");
    EXPECT_EQ(run_zrsim("rescan now").exit_status, 2);
}

// Showcase: arrays 1 and 10 share disks 0 and 1; 13 and 14 form the tier
// 15; array 8 is being created.
TEST_F(TakeOutTest, ATierLeavesWithItsMembers)
{
    use_preset("showcase");
    // Taking out tier 15 also takes out its members 13 and 14, so none of the three routes is
    // left.
    ASSERT_EQ(send(take_out_packet({15})), ZR_STS_SUCCESS);
    const std::vector<uint16_t> routes = array_routes(client().config());
    for (uint16_t gone : {13, 14, 15})
        EXPECT_EQ(std::count(routes.begin(), routes.end(), gone), 0) << gone;
    const zrsim::Machine m = zrsim::load_machine();
    std::vector<uint16_t> disks;
    for (const zrsim::Disk& d : m.taken_out.disks)
        disks.push_back(d.device_route);
    // The taken-out disks are stored in route order, 48 to 52.
    EXPECT_EQ(disks, (std::vector<uint16_t>{48, 49, 50, 51, 52}));
}

TEST_F(TakeOutTest, RefusalsKeepEverything)
{
    use_preset("showcase");
    struct Case {
        const char* what;
        uint32_t status;
        Bytes packet;
    };
    Bytes unknown = take_out_packet({2});
    // Flipping one bit at byte 36 of a valid packet makes it list an array that is not present,
    // which gives the not-found case below.
    unknown[36] ^= 1;
    const Case cases[] = {
        {"disks another array uses", ZR_STS_DEVICE_IS_BUSY, take_out_packet({1})},
        {"a tier member alone", ZR_STS_LOGICAL_DEVICE_IN_USE, take_out_packet({13})},
        {"an array with a running task", ZR_STS_DEVICE_IS_BUSY, take_out_packet({8})},
        {"no arrays", ZR_STS_INVALID_DEVICE_LIST, take_out_packet({})},
        {"an array that is not there", ZR_STS_LOGICAL_DEVICE_NOT_FOUND, unknown},
        {"an array listed twice", ZR_STS_DUPLICATE_DEVICES, take_out_packet({2, 2})},
    };
    // Every case below must be refused without touching the configuration, so the generation must
    // not move.
    const uint64_t before = generation();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.packet), c.status) << last_command_detail();
    }
    EXPECT_EQ(generation(), before);
    EXPECT_TRUE(zrsim::load_machine().taken_out.arrays.empty());
    // Arrays 1 and 10 share disks 0 and 1, so array 1 alone is busy, but listing both in one
    // packet is accepted.
    ASSERT_EQ(send(take_out_packet({1, 10})), ZR_STS_SUCCESS) << "together they may leave";
}

}  // namespace
