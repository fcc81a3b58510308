// Function 3 (delete) and the legacy disk's initialisation after it
// (Function 4; the other disk maintenance is in disk_maintenance_test).
#include "sim/lifecycle_fixture.h"

using namespace simtest;

namespace {

// Drives the simulated core's delete command, and then the legacy disk's initialisation, through
// the lifecycle fixture. Each test sends packets with send and checks the results in the config
// reply, the disks' free sectors, the generation counter, the volumes the machine still opens and
// the last journal detail. Tests run on the default machine or on a named preset. A refused
// command must leave the generation as it was, and each single delete checked here moves it by
// exactly one. The legacy disk is refused initialisation while an array sits on it, so its test
// deletes that array first.
class DeleteTest : public LifecycleTest {};

// Array 3 of the default machine: RAID0 on parts of disks 8 and 9, the
// tail of the spanned volume F:.
TEST_F(DeleteTest, DeletedArraysGiveTheirSpaceBackAndLeaveTheirVolumes)
{
    // Taken before the delete so that the reply's generation can be checked to have moved by
    // exactly one.
    const uint64_t before = generation();
    // Disk 8 must start partly used, or the later equality would pass without the delete freeing
    // anything.
    ASSERT_LT(free_sectors(8), usable_sectors(8));
    ASSERT_TRUE(volume_opens('F'));
    EXPECT_EQ(send(delete_packet({3})), ZR_STS_SUCCESS);
    const Bytes reply = client().config();
    EXPECT_EQ(array_routes(reply), (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(free_sectors(8), usable_sectors(8));
    EXPECT_EQ(free_sectors(9), usable_sectors(9));
    EXPECT_EQ(reply_generation(reply), before + 1);
    EXPECT_FALSE(volume_opens('F')) << "the spanned volume lost its tail";
    EXPECT_TRUE(volume_opens('D'));
    // The previous-configuration read still lists array 3, so config(true) reports the layout as
    // it was before this delete.
    EXPECT_EQ(array_routes(client().config(true)), (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(last_command_detail(), "list arrays=3");

    // Its disks and the spare of a deleted array are free for a new one.
    EXPECT_EQ(send(delete_packet({2})), ZR_STS_SUCCESS);
    EXPECT_EQ(free_sectors(4), usable_sectors(4));
    // The machine is reloaded from its state after both deletes, so the count covers what the
    // state file keeps and not only what the reply shows.
    const zrsim::Machine m = zrsim::load_machine();
    EXPECT_EQ(m.volumes.size(), 2u) << "C: and the optical drive stay";
}

// The showcase's cold tier (array 13) belongs to the tier 15 with the hot
// tier (14).
TEST_F(DeleteTest, AnArrayInATierNeedsForceAndTakesItsTierAlong)
{
    use_preset("showcase");
    const uint64_t before = generation();
    // Without force the delete is refused as in use, and the unchanged generation shows that
    // nothing was applied.
    EXPECT_EQ(send(delete_packet({13})), ZR_STS_LOGICAL_DEVICE_IN_USE);
    EXPECT_EQ(generation(), before);
    EXPECT_EQ(last_command_detail(), "list arrays=13; array 13 belongs to a tier");

    // The third argument forces the delete; the second stays false so that only the listed array
    // goes, and its tier with it.
    EXPECT_EQ(send(delete_packet({13}, false, true)), ZR_STS_SUCCESS);
    const Bytes reply = client().config();
    const std::vector<uint16_t> routes = array_routes(reply);
    EXPECT_EQ(std::count(routes.begin(), routes.end(), 13), 0);
    EXPECT_EQ(std::count(routes.begin(), routes.end(), 15), 0) << "the tier goes along";
    const Bytes hot = array_record(reply, 14);
    // With its tier gone, the hot member has no reference or parent left, so it stands alone
    // again.
    EXPECT_EQ(u32(hot, kLdReferenceCount), 0u);
    EXPECT_EQ(u32(hot, kLdParentCount), 0u);
    zrsim::Machine m = zrsim::load_machine();
    EXPECT_NE(zrsim::find_array(m.current, 14)->os_drive, zrsim::kNoDrive)
        << "a released member presents its own drive again";
    EXPECT_EQ(u32(hot, kLdGeneration), static_cast<uint32_t>(before + 1));
}

TEST_F(DeleteTest, AllModeDeletesEveryArrayAndNothingOnAnEmptyCore)
{
    use_preset("showcase");
    // In all mode the listed entry does not limit the delete: every array of the showcase must go.
    EXPECT_EQ(send(delete_packet({1}, true)), ZR_STS_SUCCESS);
    EXPECT_TRUE(array_routes(client().config()).empty());
    for (const zrsim::Disk& d : zrsim::load_machine().current.disks) {
        // Only plain disks with a capacity above 2048 are checked; other types and smaller disks
        // are skipped.
        if (d.type == ZR_PD_TYPE_DISK && d.capacity > 2048) {
            EXPECT_EQ(free_sectors(d.device_route), usable_sectors(d.device_route));
        }
    }

    use_preset("empty");
    const uint64_t before = generation();
    // All mode with an empty list still succeeds on the empty preset, and since nothing is deleted
    // the generation must not move.
    EXPECT_EQ(send(delete_packet({}, true)), ZR_STS_SUCCESS);
    EXPECT_EQ(generation(), before) << "nothing to delete changes nothing";
}

TEST_F(DeleteTest, RefusalsChangeNothing)
{
    struct Case {
        const char* what;
        uint32_t status;
        Bytes packet;
    };
    Bytes unknown = delete_packet({3});
    // Flipping the low bit of byte 40, inside the first entry, makes that entry name no array.
    unknown[40] ^= 1;
    Bytes outside = delete_packet({3});
    // Setting word 36 to 1000 claims more entries than the packet holds.
    put32(outside, 36, 1000);
    const Case cases[] = {
        {"an array that is not there", ZR_STS_LOGICAL_DEVICE_NOT_FOUND, unknown},
        {"an array listed twice", ZR_STS_DUPLICATE_DEVICES, delete_packet({3, 3})},
        {"no array listed", ZR_STS_INVALID_DEVICE_LIST, delete_packet({})},
        {"entries past the packet", ZR_STS_INVALID_BUFFER, outside},
    };
    // Taken once before every case, so the final check proves that no refusal, alone or in
    // sequence, moved the generation.
    const uint64_t before = generation();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.packet), c.status);
        // After each refusal, all three arrays must still be listed.
        EXPECT_EQ(array_routes(client().config()), (std::vector<uint16_t>{1, 2, 3}));
    }
    EXPECT_EQ(generation(), before);
}

// Showcase array 12 is a legacy array on disk 47; here the disk is a
// legacy disk, as a legacy array's disk reports itself.
TEST_F(DeleteTest, TheLegacyDiskIsInitialisedOnceItsArrayIsGone)
{
    use_preset("showcase");
    zrsim::with_machine([](zrsim::Machine& m) {
        // Disk 47 is marked legacy directly in the machine state before any command is sent.
        zrsim::find_disk(m.current, 47)->type = ZR_PD_TYPE_LEGACY;
        return true;
    });
    // While array 12 still lives on disk 47, initialising that disk is refused as in use.
    EXPECT_EQ(send(initialise_packet(47)), ZR_STS_LOGICAL_DEVICE_IN_USE);
    EXPECT_EQ(send(initialise_packet(46)), ZR_STS_LOGICAL_DEVICE_IN_USE)
        << "disk 46 carries an array too";
    ASSERT_EQ(send(delete_packet({12})), ZR_STS_SUCCESS);
    EXPECT_EQ(send(initialise_packet(47, 2)), ZR_STS_NOT_SUPPORT)
        << "mode 0 initialises, 1 clears the metadata";
    Bytes unknown = initialise_packet(47);
    // Byte 44 starts the first disk entry; flipping its low bit gives a disk the core cannot find.
    unknown[44] ^= 1;
    EXPECT_EQ(send(unknown), ZR_STS_DEVICE_NOT_FOUND);

    const uint64_t before = generation();
    // The accepted initialisation turns the legacy disk back into a plain disk and moves the
    // generation by exactly one.
    EXPECT_EQ(send(initialise_packet(47)), ZR_STS_SUCCESS);
    EXPECT_EQ(u32(disk_record(client().config(), 47), kPdType), ZR_PD_TYPE_DISK);
    EXPECT_EQ(generation(), before + 1);
    EXPECT_EQ(last_command_detail(), "all=0 mode=0 disks=47");
}

}  // namespace
