// Array management commands (Function 7) beyond single fields: dedicated and
// global spares, the removal of every spare and the recovery of an offline
// array, with the journal's detail of each; and the core-wide commands:
// rescan (16), the buzzer (45, 46) and the commit of the previous
// configuration (36).
#include <functional>

#include "sim/lifecycle_fixture.h"
#include "zrsim/wire.h"

using namespace simtest;

namespace {

// Disk record fields and the element entry's error flags.
constexpr size_t kPdState = 44;
// In a disk record, this word equals ZR_PD_GLOBAL_SPARE while the disk is a global spare and 0
// otherwise.
constexpr size_t kPdGlobalSpare = 48;
constexpr size_t kLdState = 8;
// Offset of the error flags inside each element entry. They are zero for every member after a
// successful recovery.
constexpr size_t kElErrorFlags = 48;
// Offset of the route inside a 16-byte reference entry of an array record.
constexpr size_t kRefRoute = 8;

// Manage-array spare packet: the count word at 52, disk entries from 92.
constexpr size_t kCount = 52;
// With the count at 52 and the entries from 92, entry i starts at 92 + 16 × i.
constexpr size_t kSpareEntries = 92;

// Searches the current configuration by route and returns 0 when no array has that route.
// spare_packet passes 0 deliberately for global spares.
uint64_t array_id(uint16_t route)
{
    for (const zrsim::Array& a : zrsim::load_machine().current.arrays) {
        if (a.device_route == route)
            return a.id;
    }
    return 0;
}

// The spare form of the manage-array command: the array by route (0 for
// none, as global spares are sent), the disks by route, the count word as
// given or the list's size, one 512-byte block more than the entries need.
Bytes spare_packet(uint32_t sub_function, uint16_t array, const std::vector<uint16_t>& disks,
                   std::optional<uint32_t> count = std::nullopt)
{
    // The packet size is rounded to 512-byte blocks. With 2 disks, (32 + 1535) / 512 = 3 blocks,
    // so 1536 bytes. With no disks it is 1024 bytes. An overridden count of 100 then reaches past
    // the packet's end.
    Bytes p = manage_packet(sub_function, array != 0 ? array_id(array) : 0, array, 0, 0);
    p.resize((disks.size() * 16 + 1535) / 512 * 512, 0);
    // Because the count can be overridden, a test can claim more entries than the packet holds.
    put32(p, kCount, count.value_or(static_cast<uint32_t>(disks.size())));
    // Disk references are built from the configuration current at build time.
    const zrsim::Machine m = zrsim::load_machine();
    for (size_t i = 0; i < disks.size(); ++i)
        put_reference(p, kSpareEntries + 16 * i, m.current, false, disks[i]);
    return p;
}

// An array record's references list its parents first and its spares after them. Spare i is
// therefore reference parents + i, and its route is read from that entry.
std::vector<uint16_t> spare_routes(const Bytes& record)
{
    std::vector<uint16_t> routes;
    const uint32_t parents = u32(record, kLdParentCount);
    for (uint32_t i = 0; i < u32(record, kLdSpareCount); ++i)
        routes.push_back(u16(record, reference_offset(record, parents + i) + kRefRoute));
    return routes;
}

class ManageTest : public LifecycleTest {
protected:
    // Reads the live configuration on every call and takes the first record for the route. While a
    // transform or rebuild runs, that is the array's own layout.
    Bytes record(uint16_t route) { return array_records(client().config(), route).at(0); }
    std::vector<uint16_t> spares_of(uint16_t route) { return spare_routes(record(route)); }
    uint32_t global_word(uint16_t disk)
    {
        return u32(disk_record(client().config(), disk), kPdGlobalSpare);
    }
};

// The default preset: array 1 a RAID1 of the 1 TB disks 10 and 11, array 2 a
// RAID5 of the 4 TB disks 0-3 with spare 4, array 3 a RAID0 on disks 8 and 9;
// disk 5 (8 TB) a global spare, disks 6 (2 TB) and 7 (3 TB) free.
TEST_F(ManageTest, DedicatedSparesAreAddedAndRemovedAsAChange)
{
    // Adding two spares is one change: the machine generation and the array record's generation
    // both move up by 1.
    const uint64_t before = generation();
    ASSERT_EQ(send(spare_packet(ZR_MANAGE_ADD_DEDICATED_SPARE, 1, {6, 7})), ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "array=1 disks=6,7");
    Bytes mirror = record(1);
    EXPECT_EQ(spare_routes(mirror), (std::vector<uint16_t>{6, 7}));
    EXPECT_EQ(u32(mirror, kLdGeneration), static_cast<uint32_t>(before + 1));
    EXPECT_EQ(generation(), before + 1);
    EXPECT_NE(run_zrsim("show").output.find("spare of 1"), std::string::npos)
        << run_zrsim("show").output;

    ASSERT_EQ(send(spare_packet(ZR_MANAGE_REMOVE_DEDICATED_SPARE, 1, {6})), ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "array=1 disks=6");
    EXPECT_EQ(spares_of(1), std::vector<uint16_t>{7});
    EXPECT_EQ(generation(), before + 2);
    // config(true) reads the previous configuration, which is the state before the last change.
    // After the removal, it still holds spares 6 and 7.
    EXPECT_EQ(spare_routes(array_records(client().config(true), 1).at(0)),
              (std::vector<uint16_t>{6, 7}))
        << "the previous configuration keeps the spares before the change";

    // A spare taken back is a free disk again: another array may have it.
    ASSERT_EQ(send(spare_packet(ZR_MANAGE_REMOVE_DEDICATED_SPARE, 2, {4})), ZR_STS_SUCCESS);
    // Spares are appended in the order added, so disk 4 follows 7.
    ASSERT_EQ(send(spare_packet(ZR_MANAGE_ADD_DEDICATED_SPARE, 1, {4})), ZR_STS_SUCCESS);
    EXPECT_EQ(spares_of(1), (std::vector<uint16_t>{7, 4}));
    EXPECT_EQ(spares_of(2), std::vector<uint16_t>{});
}

// One refusal row: a label, a builder called only when its row runs (so the packet uses the
// machine state at that moment), the expected status, and the journal detail.
struct SpareRefusal {
    const char* what;
    std::function<Bytes()> packet;
    uint32_t status;
    std::string detail;
};

// Every refusal changes nothing: the same machine serves the whole table.
void expect_refusals(const std::vector<SpareRefusal>& cases,
                     const std::function<uint32_t(const Bytes&)>& send,
                     const std::function<std::string()>& detail, uint64_t generation)
{
    // All rows run against one machine. The final generation check shows that no row, accepted by
    // mistake or refused, changed the configuration.
    for (const SpareRefusal& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.packet()), c.status);
        EXPECT_EQ(detail(), c.detail);
    }
    EXPECT_EQ(zrsim::load_machine().generation, generation);
}

TEST_F(ManageTest, DedicatedSpareRefusals)
{
    const uint32_t add = ZR_MANAGE_ADD_DEDICATED_SPARE;
    const uint32_t remove = ZR_MANAGE_REMOVE_DEDICATED_SPARE;
    // Each detail starts with what was decoded (array, then disks or "-" when the entries were not
    // read), followed by "; " and the reason.
    const std::vector<SpareRefusal> cases = {
        {"entries past the packet", [&] { return spare_packet(add, 1, {6}, 100); }, 21,
         "array=1 disks=-; entries outside the packet"},
        {"no disks", [&] { return spare_packet(add, 1, {}); }, 63,
         "array=1 disks=-; no disks listed"},
        {"no array with the ID",
         [&] {
             Bytes p = spare_packet(add, 1, {6});
             // Flipping the ID's low bit makes the ID match no array, while the route in the
             // packet is still 1.
             put32(p, kArgument0, u32(p, kArgument0) ^ 1);
             return p;
         },
         10, "array=1 disks=6; no array with this ID"},
        {"an array without redundancy", [&] { return spare_packet(add, 3, {6}); }, 63,
         "array=3 disks=6; array 3 has no redundancy"},
        {"a disk that is not there", [&] { return spare_packet(add, 1, {40}); }, 29,
         "array=1 disks=40; disk 40 is not present"},
        {"a disk listed twice",
         [&] {
             return spare_packet(add, 1, {6, 6});
         },
         44, "array=1 disks=6,6; disk 6 listed twice"},
        {"a member of another array", [&] { return spare_packet(add, 2, {10}); }, 40,
         "array=2 disks=10; spare disk 10 is a member of array 1"},
        {"another array's spare", [&] { return spare_packet(add, 1, {4}); }, 50,
         "array=1 disks=4; spare disk 4 is the spare of array 2"},
        {"its own spare again", [&] { return spare_packet(add, 2, {4}); }, 50,
         "array=2 disks=4; spare disk 4 is the spare of array 2"},
        {"a global spare", [&] { return spare_packet(add, 1, {5}); }, 50,
         "array=1 disks=5; spare disk 5 is a global spare"},
        {"too small for a member",
         [&] {
             // Disk 7 is listed first and is the one reported, with its size against a member's
             // size. The other listed disk is not mentioned.
             return spare_packet(add, 2, {7, 6});
         },
         45, "array=2 disks=7,6; disk 7 holds 2861587 MiB, a member 3815446 MiB"},
        {"removing a disk that is no spare of the array",
         [&] { return spare_packet(remove, 2, {6}); }, 63,
         "array=2 disks=6; disk 6 is no spare of array 2"},
        {"removing a disk that is not there", [&] { return spare_packet(remove, 2, {40}); }, 29,
         "array=2 disks=40; disk 40 is not there"},
        {"removing a spare listed twice",
         [&] {
             return spare_packet(remove, 2, {4, 4});
         },
         44, "array=2 disks=4,4; disk 4 listed twice"},
        {"removing from no array",
         [&] {
             Bytes p = spare_packet(remove, 2, {4});
             // Only argument 1 is overwritten here. The detail still names array 2 but reports
             // that no array has this ID.
             put32(p, kArgument1, 0x7777);
             return p;
         },
         10, "array=2 disks=4; no array with this ID"},
    };
    expect_refusals(
        cases, [this](const Bytes& p) { return send(p); }, [this] { return last_command_detail(); },
        generation());
    // After the whole table, array 2 still has exactly its spare 4.
    EXPECT_EQ(spares_of(2), std::vector<uint16_t>{4});
}

// Showcase array 16 is a RAID1 turning into a RAID5: the destination
// stands by with the array's spares, so they stay its spares when the
// transform ends. Disk 58 (8 TB) is a global spare until it is cleared.
TEST_F(ManageTest, ATransformsDestinationKeepsTheArraysSpares)
{
    // In the showcase preset, array 16 has two records while it transforms. A spare added to it
    // appears in both the source and the destination.
    use_preset("showcase");
    ASSERT_EQ(send(spare_packet(ZR_MANAGE_REMOVE_GLOBAL_SPARE, 0, {58})), ZR_STS_SUCCESS);
    ASSERT_EQ(send(spare_packet(ZR_MANAGE_ADD_DEDICATED_SPARE, 16, {58})), ZR_STS_SUCCESS);
    std::vector<Bytes> records = array_records(client().config(), 16);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(spare_routes(records[0]), std::vector<uint16_t>{58});
    EXPECT_EQ(spare_routes(records[1]), std::vector<uint16_t>{58});

    // Remove-all clears the spares from both records, not only from the first.
    ASSERT_EQ(send(manage_packet(ZR_MANAGE_REMOVE_ALL_SPARES, array_id(16), 16, 0, 0)),
              ZR_STS_SUCCESS);
    records = array_records(client().config(), 16);
    EXPECT_EQ(spare_routes(records[0]), std::vector<uint16_t>{});
    EXPECT_EQ(spare_routes(records[1]), std::vector<uint16_t>{});
}

// An array stands by with at most four spares: on the max preset every
// mirror has one, and disks 115 on are free.
TEST_F(ManageTest, AFifthSpareIsRefusedWith46)
{
    // Array 1 already has one spare, so four more would make five and the whole command is refused
    // with no generation step. Three more makes exactly four, which is accepted.
    use_preset("max");
    const uint64_t before = generation();
    EXPECT_EQ(send(spare_packet(ZR_MANAGE_ADD_DEDICATED_SPARE, 1, {115, 116, 117, 118})),
              ZR_STS_NO_RESOURCE_AVAILABLE);
    EXPECT_EQ(last_command_detail(),
              "array=1 disks=115,116,117,118; array 1 would have more than 4 spares");
    EXPECT_EQ(generation(), before);
    EXPECT_EQ(send(spare_packet(ZR_MANAGE_ADD_DEDICATED_SPARE, 1, {115, 116, 117})),
              ZR_STS_SUCCESS);
    EXPECT_EQ(spares_of(1).size(), 4u);
}

TEST_F(ManageTest, GlobalSparesAreSetAndClearedOnTheDisks)
{
    const uint64_t before = generation();
    // Setting two disks as global spares is a single change, so the generation moves up by 1.
    ASSERT_EQ(send(spare_packet(ZR_MANAGE_ADD_GLOBAL_SPARE, 0, {7, 6})), ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "disks=7,6");
    EXPECT_EQ(global_word(6), ZR_PD_GLOBAL_SPARE);
    EXPECT_EQ(global_word(7), ZR_PD_GLOBAL_SPARE);
    EXPECT_EQ(generation(), before + 1);

    // Only the listed disks are cleared. Disk 6, set above, keeps its flag.
    ASSERT_EQ(send(spare_packet(ZR_MANAGE_REMOVE_GLOBAL_SPARE, 0, {5, 7})), ZR_STS_SUCCESS);
    EXPECT_EQ(global_word(5), 0u);
    EXPECT_EQ(global_word(7), 0u);
    EXPECT_EQ(global_word(6), ZR_PD_GLOBAL_SPARE);
    EXPECT_EQ(generation(), before + 2);
    // A disk no longer a global spare may stand by for one array.
    EXPECT_EQ(send(spare_packet(ZR_MANAGE_ADD_DEDICATED_SPARE, 2, {5})), ZR_STS_SUCCESS);
}

TEST_F(ManageTest, GlobalSpareRefusals)
{
    const uint32_t add = ZR_MANAGE_ADD_GLOBAL_SPARE;
    const uint32_t remove = ZR_MANAGE_REMOVE_GLOBAL_SPARE;
    // Global-spare details have no array part, only the decoded disk list and the reason.
    const std::vector<SpareRefusal> cases = {
        {"entries past the packet", [&] { return spare_packet(add, 0, {6}, 100); }, 21,
         "disks=-; entries outside the packet"},
        {"no disks", [&] { return spare_packet(remove, 0, {}); }, 63, "disks=-; no disks listed"},
        {"a disk that is not there",
         [&] {
             return spare_packet(add, 0, {6, 40});
         },
         29, "disks=6,40; disk 40 is not present"},
        {"a disk listed twice",
         [&] {
             return spare_packet(add, 0, {6, 6});
         },
         44, "disks=6,6; disk 6 listed twice"},
        {"a member", [&] { return spare_packet(add, 0, {8}); }, 40,
         "disks=8; spare disk 8 is a member of array 3"},
        {"a dedicated spare", [&] { return spare_packet(add, 0, {4}); }, 50,
         "disks=4; spare disk 4 is the spare of array 2"},
        {"already a global spare", [&] { return spare_packet(add, 0, {5}); }, 50,
         "disks=5; spare disk 5 is a global spare"},
        {"clearing a disk that is no global spare",
         [&] {
             // Disk 5 is a global spare but 6 is not, so the whole command is refused. The check
             // at the end shows disk 5 kept its flag, so nothing was partly applied.
             return spare_packet(remove, 0, {5, 6});
         },
         63, "disks=5,6; disk 6 is no global spare"},
    };
    expect_refusals(
        cases, [this](const Bytes& p) { return send(p); }, [this] { return last_command_detail(); },
        generation());
    EXPECT_EQ(global_word(5), ZR_PD_GLOBAL_SPARE);
    EXPECT_EQ(global_word(6), 0u);
}

// A disk pulled out is no candidate, but its spare duty can still be ended.
TEST_F(ManageTest, ASpareDiskThatIsPulledOutCanOnlyBeTakenBack)
{
    // A pulled disk cannot become a spare: adding it reports ZR_STS_DEVICE_NOT_FOUND. A pulled
    // global spare or dedicated spare can still be released.
    zrsim::disk_change(zrsim::DiskChange::Remove, 6);
    EXPECT_EQ(send(spare_packet(ZR_MANAGE_ADD_GLOBAL_SPARE, 0, {6})), ZR_STS_DEVICE_NOT_FOUND);
    zrsim::disk_change(zrsim::DiskChange::Remove, 5);
    EXPECT_EQ(send(spare_packet(ZR_MANAGE_REMOVE_GLOBAL_SPARE, 0, {5})), ZR_STS_SUCCESS);
    zrsim::disk_change(zrsim::DiskChange::Remove, 4);
    EXPECT_EQ(send(spare_packet(ZR_MANAGE_REMOVE_DEDICATED_SPARE, 2, {4})), ZR_STS_SUCCESS);
    EXPECT_EQ(spares_of(2), std::vector<uint16_t>{});
}

TEST_F(ManageTest, RemoveAllSparesFreesTheArraysSpares)
{
    ASSERT_EQ(send(spare_packet(ZR_MANAGE_ADD_DEDICATED_SPARE, 1, {6, 7})), ZR_STS_SUCCESS);
    const uint64_t before = generation();
    ASSERT_EQ(send(manage_packet(ZR_MANAGE_REMOVE_ALL_SPARES, array_id(1), 1, 0, 0)),
              ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "array=1");
    EXPECT_EQ(spares_of(1), std::vector<uint16_t>{});
    EXPECT_EQ(spares_of(2), std::vector<uint16_t>{4}) << "other arrays keep theirs";
    EXPECT_EQ(generation(), before + 1);

    // Nothing to remove: accepted without a change.
    ASSERT_EQ(send(manage_packet(ZR_MANAGE_REMOVE_ALL_SPARES, array_id(1), 1, 0, 0)),
              ZR_STS_SUCCESS);
    EXPECT_EQ(generation(), before + 1);
    // An ID that matches no array is refused, and the journal reports it next to the route from
    // the packet.
    EXPECT_EQ(send(manage_packet(ZR_MANAGE_REMOVE_ALL_SPARES, 0x1234, 1, 0, 0)),
              ZR_STS_LOGICAL_DEVICE_NOT_FOUND);
    EXPECT_EQ(last_command_detail(), "array=1; no array with this ID");
}

// Array 3, a RAID0 on disks 8 and 9, goes offline with either disk.
TEST_F(ManageTest, RecoveryTakesBackFailedMembersOnDisksThatAreThere)
{
    // The array ID is looked up again on each call, so the lambda always sends array 3's current
    // ID.
    const auto recover = [this] {
        return send(manage_packet(ZR_MANAGE_RECOVER, array_id(3), 3, 0, 0));
    };
    EXPECT_EQ(recover(), ZR_STS_NOT_SUPPORT) << "a normal array has nothing to recover";
    EXPECT_EQ(last_command_detail(), "array=3; array 3 is not offline");

    // Disk 9 failed and disk 8 pulled leave the RAID0 offline. With only disk 9 available,
    // recovery would get 1 member back, which is too few. It is refused with ZR_STS_DEVICE_OFFLINE
    // and no change.
    zrsim::disk_change(zrsim::DiskChange::Fail, 9);
    zrsim::disk_change(zrsim::DiskChange::Remove, 8);
    ASSERT_EQ(u32(record(3), kLdState), ZR_LD_STATE_OFFLINE);
    const uint64_t before = generation();
    EXPECT_EQ(recover(), ZR_STS_DEVICE_OFFLINE);
    EXPECT_EQ(last_command_detail(), "array=3; array 3 stays offline with 1 members back");
    EXPECT_EQ(generation(), before);
    EXPECT_EQ(u32(disk_record(client().config(), 9), kPdState), ZR_PD_STATE_OFFLINE)
        << "a refused recovery changes nothing";

    // Inserting disk 8 does not bring the array back by itself. The recovery that follows restores
    // both members, clears their error flags, brings disk 9 online and takes one generation step.
    zrsim::disk_change(zrsim::DiskChange::Insert, 8);
    ASSERT_EQ(u32(record(3), kLdState), ZR_LD_STATE_OFFLINE);
    const uint64_t inserted = generation();
    ASSERT_EQ(recover(), ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "array=3; back=1");
    const Bytes raid0 = record(3);
    EXPECT_EQ(u32(raid0, kLdState), ZR_LD_STATE_NORMAL);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(u32(raid0, kLdElements + kElementSize * i + kElErrorFlags), 0u) << i;
    EXPECT_EQ(u32(disk_record(client().config(), 9), kPdState), ZR_PD_STATE_ONLINE);
    EXPECT_EQ(generation(), inserted + 1);
    EXPECT_EQ(u32(raid0, kLdGeneration), static_cast<uint32_t>(inserted + 1));

    EXPECT_EQ(send(manage_packet(ZR_MANAGE_RECOVER, 0x1234, 3, 0, 0)),
              ZR_STS_LOGICAL_DEVICE_NOT_FOUND);
}

TEST_F(ManageTest, ATierIsRecoveredThroughItsMembers)
{
    // A tier is refused with ZR_STS_NOT_SUPPORT. The detail says to recover its member arrays
    // instead.
    use_preset("showcase");
    EXPECT_EQ(send(manage_packet(ZR_MANAGE_RECOVER, array_id(15), 15, 0, 0)), ZR_STS_NOT_SUPPORT);
    EXPECT_EQ(last_command_detail(), "array=15; array 15 is a tier: its member arrays recover");
}

// Disks inserted and pulled show as they happen; a rescan brings back the
// arrays a prepare to remove took out.
TEST_F(ManageTest, ARescanBringsBackTheArraysTakenOut)
{
    // A rescan with nothing taken out succeeds, reports "arrays back=-" and makes no generation
    // step.
    const Bytes rescan = command_packet(ZR_FN_RESCAN, 0, 0);
    const uint64_t before = generation();
    ASSERT_EQ(send(rescan), ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "arrays back=-");
    EXPECT_EQ(generation(), before) << "nothing came back";

    // After array 3 is taken out and disk 6 pulled, the rescan returns array 3 and its disk 8 but
    // not disk 6. Array 3's record carries the machine's new generation.
    ASSERT_EQ(send(take_out_packet({3})), ZR_STS_SUCCESS);
    zrsim::disk_change(zrsim::DiskChange::Remove, 6);
    ASSERT_EQ(send(rescan), ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "arrays back=3");
    const Bytes reply = client().config();
    EXPECT_EQ(array_routes(reply), (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_FALSE(disk_record(reply, 8).empty());
    EXPECT_TRUE(disk_record(reply, 6).empty()) << "a pulled disk stays gone";
    EXPECT_EQ(u32(array_records(reply, 3).at(0), kLdGeneration), static_cast<uint32_t>(before + 3));
    EXPECT_EQ(generation(), before + 3);
    EXPECT_TRUE(volume_opens('F'));

    // A disk inserted again appears after the next rescan.
    zrsim::disk_change(zrsim::DiskChange::Insert, 6);
    ASSERT_EQ(send(rescan), ZR_STS_SUCCESS);
    EXPECT_FALSE(disk_record(client().config(), 6).empty());
}

TEST_F(ManageTest, TheBuzzerIsTheDriversOwnStateAndNoChangeOfTheConfiguration)
{
    const uint64_t before = generation();
    // The buzzer is machine state outside the configuration, so turning it on or off never changes
    // the generation.
    ASSERT_EQ(send(command_packet(ZR_FN_BUZZER_ON, 1, 0)), ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "buzzer=on");
    EXPECT_TRUE(zrsim::load_machine().buzzer);
    EXPECT_NE(run_zrsim("show").output.find("Buzzer:      on\n"), std::string::npos);
    EXPECT_EQ(generation(), before);
    // The state file keeps it on the driver's line, and only while it is on.
    const std::string text = zrsim::format_machine(zrsim::load_machine());
    EXPECT_NE(text.find("\ndriver present=1 buzzer=1\n"), std::string::npos) << text;
    zrsim::Machine parsed;
    std::string error;
    ASSERT_TRUE(zrsim::parse_machine(text, parsed, error)) << error;
    EXPECT_TRUE(parsed.buzzer);

    ASSERT_EQ(send(command_packet(ZR_FN_BUZZER_OFF, 0, 0)), ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "buzzer=off");
    EXPECT_FALSE(zrsim::load_machine().buzzer);
    EXPECT_NE(run_zrsim("show").output.find("Buzzer:      off\n"), std::string::npos);
    EXPECT_EQ(zrsim::format_machine(zrsim::load_machine()).find("buzzer"), std::string::npos);
    EXPECT_EQ(generation(), before);
}

TEST_F(ManageTest, ACommitMakesTheCurrentConfigurationThePreviousOne)
{
    // Two changes make the current configuration differ from the previous one, here in array 2's
    // cache word.
    ASSERT_EQ(send(spare_packet(ZR_MANAGE_ADD_GLOBAL_SPARE, 0, {6})), ZR_STS_SUCCESS);
    ASSERT_EQ(send(manage_packet(ZR_MANAGE_CACHE, array_id(2), 2, ZR_CACHE_WRITE, 0)),
              ZR_STS_SUCCESS);
    const auto previous_cache = [this] {
        return u32(array_records(client().config(true), 2).at(0), kLdCache);
    };
    ASSERT_NE(previous_cache(), ZR_CACHE_WRITE);
    const uint64_t before = generation();

    // The commit copies current to previous, so both encode to identical replies. The code word 5
    // appears only in the journal detail, and the generation stays the same.
    ASSERT_EQ(send(command_packet(ZR_FN_COMMIT_PREVIOUS, 5, 0)), ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "code=5");
    EXPECT_EQ(previous_cache(), ZR_CACHE_WRITE);
    const zrsim::Machine m = zrsim::load_machine();
    EXPECT_EQ(zrsim::encode_config_reply(m.previous, m.generation, false),
              zrsim::encode_config_reply(m.current, m.generation, false));
    EXPECT_EQ(m.generation, before) << "the configuration itself did not change";
}

// A degraded array with nothing standing by takes a spare the moment one is
// given to it, dedicated or global.
TEST_F(ManageTest, ASpareGivenToADegradedArrayRebuildsIt)
{
    // Each round starts from the default preset. It releases disk 4 and the global spare 5, then
    // fails disk 0, leaving array 2 degraded with nothing to rebuild onto. Giving it disk 4 as
    // either kind of spare starts a restore right away.
    for (const uint32_t sub_function :
         {ZR_MANAGE_ADD_DEDICATED_SPARE, ZR_MANAGE_ADD_GLOBAL_SPARE}) {
        SCOPED_TRACE(sub_function);
        use_preset("default");
        ASSERT_EQ(send(spare_packet(ZR_MANAGE_REMOVE_DEDICATED_SPARE, 2, {4})), ZR_STS_SUCCESS);
        ASSERT_EQ(send(spare_packet(ZR_MANAGE_REMOVE_GLOBAL_SPARE, 0, {5})), ZR_STS_SUCCESS);
        zrsim::disk_change(zrsim::DiskChange::Fail, 0);
        ASSERT_EQ(array_records(client().config(), 2).size(), 1u) << "nothing to rebuild onto";

        // Global spares are sent with route 0, and dedicated spares name array 2.
        const uint16_t target = sub_function == ZR_MANAGE_ADD_GLOBAL_SPARE ? 0 : 2;
        ASSERT_EQ(send(spare_packet(sub_function, target, {4})), ZR_STS_SUCCESS);
        const std::vector<Bytes> records = array_records(client().config(), 2);
        ASSERT_EQ(records.size(), 2u) << "its own layout, then the one it is rebuilt into";
        EXPECT_EQ(u32(records[0], kLdTaskType), ZR_TASK_RESTORE);
        // In the rebuilt layout, disk 4 takes the failed disk 0's place as the first element.
        EXPECT_EQ(element_routes(records[1]), (std::vector<uint16_t>{4, 1, 2, 3}));
        EXPECT_EQ(global_word(4), 0u) << "the spare stands by no more";
    }
}

// What the driver decoded from each one-word command, as the journal gives it.
TEST_F(ManageTest, OneWordCommandsAreJournalledAsDecoded)
{
    // The detail formats differ by field: cache is lower-case hex without padding, attributes are
    // 8 hex digits, and element and priority are decimal. Each command passes the current
    // generation.
    const struct {
        uint32_t sub_function;
        uint32_t value;
        const char* detail;
    } cases[] = {
        {ZR_MANAGE_CACHE, 0xC0000000u, "array=2 cache=0xc0000000"},
        {ZR_MANAGE_PREFER_ELEMENT, 3, "array=2 element=3"},
        {ZR_MANAGE_PRIORITY, 150, "array=2 priority=150"},
        {ZR_MANAGE_ATTRIBUTES, 0x400, "array=2 attributes=0x00000400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        ASSERT_EQ(send(manage_packet(c.sub_function, array_id(2), 2, c.value, generation())),
                  ZR_STS_SUCCESS);
        EXPECT_EQ(last_command_detail(), c.detail);
    }
    // The name is written from byte 60. The journal quotes it and escapes its inner quotes with
    // backslashes.
    Bytes rename = manage_packet(ZR_MANAGE_DEVICE_NAME, array_id(2), 2, 0, generation());
    const std::string name = "Big \"one\"";
    std::copy(name.begin(), name.end(), rename.begin() + 60);
    ASSERT_EQ(send(rename), ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "array=2 name=\"Big \\\"one\\\"\"");
}

// Hide, unhide and the scan switch each change their own bit: a masked word
// leaves the other attributes as they were and never stores its mask.
TEST_F(ManageTest, MaskedAttributeWordsChangeOnlyTheirBits)
{
    // In these steps, a mask bit sits 16 bits above the attribute bit it changes: 0x2000000
    // selects 0x200 and 0x4000000 selects 0x400. So 0x2000200 adds 0x200 to the existing 0x400,
    // giving 0x600. A word with no mask bits is stored whole.
    const struct {
        uint32_t word;
        uint32_t attributes;
    } steps[] = {
        {0x2000200, 0x600},  // hide; its scan was on
        {0x4000000, 0x200},  // scan off, still hidden
        {0x2000000, 0x000},  // unhide
        {0x4000400, 0x400},  // scan on again
        {0x1234, 0x1234},    // no mask: the whole word
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.word);
        ASSERT_EQ(
            send(manage_packet(ZR_MANAGE_ATTRIBUTES, array_id(2), 2, step.word, generation())),
            ZR_STS_SUCCESS);
        const std::vector<Bytes> records = array_records(client().config(), 2);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(u32(records[0], kLdAttributes), step.attributes);
    }
}

}  // namespace
