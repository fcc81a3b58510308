// Disk maintenance on the simulated driver: initialising disks and clearing
// their metadata (Function 4), error injection and settings (9, 12, 13, 32
// and reads 4105, 4106, 4114) and the controller's WWID (47).
#include <algorithm>

#include "sim/disk_client.h"
#include "zrsim/wire.h"

using namespace simtest;

namespace {

// Helpers read a disk's stamp through its metadata area and its spare roles from the saved
// machine, so a test can tell whether a command touched a disk.
class DiskMaintenanceTest : public LifecycleTest {
protected:
    // The stamp in the header of the disk's metadata area.
    uint32_t stamp(uint16_t disk)
    {
        // Sector 0 of the metadata area is the header; the stamp is its 32-bit value at byte 12.
        const RawRead r = raw_read(client(), metadata_request(disk, 0, 1), 512);
        // A failed read is recorded, but the helper still returns whatever the reply holds at byte
        // 12.
        EXPECT_EQ(r.completion, 0u);
        return u32(r.reply, 12);
    }
    std::vector<uint32_t> stamps(const std::vector<uint16_t>& disks)
    {
        // Stamps come back in the order the disks are given, so two lists compare disk by disk.
        std::vector<uint32_t> out;
        for (uint16_t d : disks)
            out.push_back(stamp(d));
        return out;
    }
    static std::vector<uint16_t> spares_of(uint16_t array)
    {
        zrsim::Machine m = zrsim::load_machine();
        std::vector<uint16_t> routes;
        // find_array's result is dereferenced unchecked, so the array must exist; routes follow
        // the array's spare order.
        for (const zrsim::DeviceRef& s : zrsim::find_array(m.current, array)->spares)
            routes.push_back(s.device_route);
        return routes;
    }
    static uint32_t global_spare(uint16_t disk)
    {
        // Returns the saved global-spare field: ZR_PD_GLOBAL_SPARE for a global spare, 0 for none.
        return zrsim::find_disk(zrsim::load_machine().current, disk)->global_spare;
    }
};

// The default machine: disks 0-3 carry array 2, disk 4 is its dedicated
// spare, disk 5 the global spare, disks 6 and 7 are free.
TEST_F(DiskMaintenanceTest, InitialisingEndsSpareRolesAndRewritesTheMetadata)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> disks;
        uint32_t mode;
        // reply_changes says whether the configuration generation should advance: ending a spare
        // role changes the configuration, wiping a free disk does not.
        bool reply_changes;
    };
    const Case cases[] = {
        {"the dedicated spare, initialised", {4}, 0, true},
        {"the global spare, metadata cleared", {5}, 1, true},
        {"a free disk, initialised", {6}, 0, false},
        {"two free disks, metadata cleared", {6, 7}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case restarts from the default preset, so a spare ended in an earlier case is a
        // spare again.
        use_preset("default");
        // Stamps are read before the command so mode 0 can be shown to write a new one.
        const std::vector<uint32_t> before = stamps(c.disks);
        const uint64_t generation_before = generation();
        ASSERT_EQ(send(init_disks_packet(c.disks, c.mode)), ZR_STS_SUCCESS);
        // For disk 4 the generation goes from g to g + 1; for disks 6 and 7 it stays g.
        EXPECT_EQ(generation(), generation_before + (c.reply_changes ? 1 : 0));
        // Disk 4 is array 2's only spare, so the spare list is empty exactly when disk 4 is the
        // one initialised.
        EXPECT_TRUE(spares_of(2).empty() == (c.disks[0] == 4));
        EXPECT_EQ(global_spare(5), c.disks[0] == 5 ? 0u : ZR_PD_GLOBAL_SPARE);
        for (size_t i = 0; i < c.disks.size(); ++i) {
            const uint32_t now = stamp(c.disks[i]);
            // Mode 1 clears the metadata and leaves stamp 0; mode 0 writes a stamp that is neither
            // the old one nor 0.
            if (c.mode == 1) {
                EXPECT_EQ(now, 0u) << "cleared metadata has no stamp";
            } else {
                EXPECT_NE(now, before[i]);
                EXPECT_NE(now, 0u);
            }
            // In either mode each listed disk's record in the configuration reply ends with the
            // plain disk type.
            EXPECT_EQ(u32(disk_record(client().config(), c.disks[i]), kPdType), ZR_PD_TYPE_DISK);
        }
    }
    // Only the last case's command is reported: listed disks, mode 1, disks 6 and 7.
    EXPECT_EQ(last_command_detail(), "all=0 mode=1 disks=6,7");
}

TEST_F(DiskMaintenanceTest, AStampIsNewWithEveryInitialisation)
{
    const uint32_t first = stamp(6);
    EXPECT_EQ(stamp(6), first) << "reading does not change it";
    ASSERT_EQ(send(init_disks_packet({6}, 0)), ZR_STS_SUCCESS);
    const uint32_t second = stamp(6);
    // Clearing between two initialisations sets the stamp to 0, and the next initialisation must
    // still pick one unlike both earlier stamps.
    ASSERT_EQ(send(init_disks_packet({6}, 1)), ZR_STS_SUCCESS);
    ASSERT_EQ(send(init_disks_packet({6}, 0)), ZR_STS_SUCCESS);
    const uint32_t third = stamp(6);
    EXPECT_NE(second, first);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
}

// A disk that carries an array refuses the whole packet, whichever mode,
// listed with free disks or selected by all mode: nothing is wiped.
TEST_F(DiskMaintenanceTest, MembersOfArraysAreNeverWiped)
{
    struct Case {
        const char* what;
        Bytes packet;
    };
    // Each listed member comes after disks that could be wiped on their own, so a disk-by-disk
    // wipe would already have changed them; all mode takes the members with the rest.
    const Case cases[] = {
        {"a free disk, then a member", init_disks_packet({6, 0}, 0)},
        {"the spares, then a member, clearing", init_disks_packet({4, 5, 10}, 1)},
        {"all disks", init_disks_packet({}, 0, true)},
        {"all disks, clearing", init_disks_packet({}, 1, true)},
    };
    const std::vector<uint16_t> watched = {4, 5, 6, 7};
    // Spares 4 and 5 and free disks 6 and 7 are watched; every refused case must leave their
    // stamps as they were.
    const std::vector<uint32_t> before = stamps(watched);
    const uint64_t generation_before = generation();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.packet), ZR_STS_LOGICAL_DEVICE_IN_USE);
        EXPECT_EQ(stamps(watched), before);
        // Disk 4 stays array 2's spare and disk 5 the global spare, so no spare role ends either.
        EXPECT_EQ(spares_of(2), (std::vector<uint16_t>{4}));
        EXPECT_EQ(global_spare(5), ZR_PD_GLOBAL_SPARE);
    }
    // Across all four refusals the generation does not move.
    EXPECT_EQ(generation(), generation_before);
    // The detail is the last case's: all mode, clearing, no listed disks, and the member disk that
    // stopped it.
    EXPECT_EQ(last_command_detail(), "all=1 mode=1 disks=-; disk 0 still carries an array");
}

// The showcase's transform adds a third disk to its mirror: that disk is
// in the destination layout only, and carries the array all the same.
TEST_F(DiskMaintenanceTest, ADiskATransformIsAddingIsNeverWiped)
{
    use_preset("showcase");
    zrsim::Machine m = zrsim::load_machine();
    uint16_t added = 0;
    // Searches each array with a destination layout for an element whose ID is not among the
    // current elements; that element's disk is the one being added.
    for (const zrsim::Array& a : m.current.arrays) {
        if (a.destination.empty())
            continue;
        for (const zrsim::Element& e : a.destination[0].elements) {
            if (std::ranges::none_of(a.elements,
                                     [&e](const zrsim::Element& s) { return s.id == e.id; })) {
                added = e.device_route;
            }
        }
    }
    // added stays 0 when no such element is found.
    ASSERT_NE(added, 0);
    const uint32_t before = stamp(added);
    EXPECT_EQ(send(init_disks_packet({added}, 0)), ZR_STS_LOGICAL_DEVICE_IN_USE);
    EXPECT_EQ(stamp(added), before);
}

// All mode takes every disk record, whatever the packet lists; a pulled
// disk is not reported and so not taken.
TEST_F(DiskMaintenanceTest, AllModeInitialisesEveryDiskOfAnEmptyCore)
{
    use_preset("empty");
    // The edit gives the empty machine a legacy-type disk, a global spare and a removed disk, so
    // all mode is seen to reset each kind.
    zrsim::with_machine([](zrsim::Machine& m) {
        zrsim::find_disk(m.current, 2)->type = ZR_PD_TYPE_LEGACY;
        zrsim::find_disk(m.current, 3)->global_spare = ZR_PD_GLOBAL_SPARE;
        zrsim::find_disk(m.current, 11)->removed = true;
        return true;
    });
    const uint64_t before = generation();
    // All mode with an empty list still takes every reported disk.
    ASSERT_EQ(send(init_disks_packet({}, 0, true)), ZR_STS_SUCCESS);
    EXPECT_EQ(generation(), before + 1);
    const zrsim::Machine m = zrsim::load_machine();
    for (const zrsim::Disk& d : m.current.disks) {
        SCOPED_TRACE(d.device_route);
        // Each reported disk is initialised exactly once; the removed disk not at all.
        EXPECT_EQ(d.initialisations, d.removed ? 0u : 1u);
        EXPECT_EQ(d.type, ZR_PD_TYPE_DISK);
        // All mode also returns the legacy disk to the plain type and ends the global spare role.
        EXPECT_EQ(d.global_spare, 0u);
    }
}

TEST_F(DiskMaintenanceTest, InitialisationRefusalsChangeNothing)
{
    struct Case {
        const char* what;
        uint32_t status;
        Bytes packet;
    };
    Bytes unknown = init_disks_packet({6}, 0);
    // Flipping the low bit of byte 44 changes the listed disk's entry so it names no disk.
    unknown[44] ^= 1;
    Bytes outside = init_disks_packet({6}, 0);
    // The 32-bit entry count at byte 36 is set to 1000, far more entries than the packet holds.
    put32(outside, 36, 1000);
    // Mode 2 is neither initialising (0) nor clearing (1).
    const Case cases[] = {
        {"a mode that is neither", ZR_STS_NOT_SUPPORT, init_disks_packet({6}, 2)},
        {"a disk that is not there", ZR_STS_DEVICE_NOT_FOUND, unknown},
        {"no disk listed", ZR_STS_INVALID_DEVICE_LIST, init_disks_packet({}, 0)},
        {"entries past the packet", ZR_STS_INVALID_BUFFER, outside},
    };
    const uint32_t before = stamp(6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.packet), c.status);
        // Disk 6's stamp after each refusal equals the one read before any.
        EXPECT_EQ(stamp(6), before);
    }
}

// Rows of the error settings reads: count 36, kind 40, 32-byte rows from 64.
struct SettingRow {
    uint64_t id;
    uint16_t route;
    uint32_t value;
    uint32_t second;
    // Rows are compared whole with the defaulted ==, so order and every field of the expected rows
    // must match.
    bool operator==(const SettingRow&) const = default;
};

std::vector<SettingRow> setting_rows(ConfigClient& client, uint32_t read, uint32_t kind)
{
    const ConfigClient::ReadResult r = client.read(read);
    EXPECT_EQ(r.read_completion, 0u);
    // Each read must succeed at both levels: the transfer and the status at kFunction.
    EXPECT_EQ(u32(r.reply, kFunction), ZR_STS_SUCCESS);
    // The reply names its kind at byte 40, which must be the kind the read was chosen for.
    EXPECT_EQ(u32(r.reply, 40), kind);
    std::vector<SettingRow> rows;
    // Rows are read for the count at byte 36; each 32-byte row holds the disk ID at 0, route at 8,
    // value at 12 and second at 16.
    for (uint32_t i = 0; i < u32(r.reply, 36); ++i) {
        const size_t at = 64 + 32 * i;
        rows.push_back(
            {u64(r.reply, at), u16(r.reply, at + 8), u32(r.reply, at + 12), u32(r.reply, at + 16)});
    }
    return rows;
}

struct ErrorKind {
    uint32_t kind;
    uint32_t function;
    uint32_t read;
};
// Ties each kind number to the function that sets it and the read that lists it, in kind order 0,
// 1, 2.
constexpr ErrorKind kErrorKinds[] = {
    {0, ZR_FN_SET_ERROR, ZR_CFG_READ_ERROR_SETTINGS},
    {1, ZR_FN_SET_ERROR_1, ZR_CFG_READ_ERROR_SETTINGS_1},
    {2, ZR_FN_SET_ERROR_2, ZR_CFG_READ_ERROR_SETTINGS_2},
};

// Each kind keeps its own settings; 0 and 0 clear a disk's setting.
TEST_F(DiskMaintenanceTest, ErrorSettingsRoundTripThroughTheirReads)
{
    const uint64_t before = generation();
    for (const ErrorKind& k : kErrorKinds) {
        SCOPED_TRACE(k.kind);
        // Kind k gets value 10 + k and second 0xA0 + k on disks 2 and 7, so kinds differ: kind 2
        // gets 12 and 0xA2.
        ASSERT_EQ(send(set_error_packet(k.function, 10 + k.kind, 0xA0 + k.kind, {2, 7})),
                  ZR_STS_SUCCESS);
    }
    // Value 0 and second 0 for kind 1 clear disk 2's kind 1 setting and leave its kinds 0 and 2.
    ASSERT_EQ(send(set_error_packet(ZR_FN_SET_ERROR_1, 0, 0, {2})), ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "kind=1 value=0x0 second=0x0 disks=2");
    for (const ErrorKind& k : kErrorKinds) {
        SCOPED_TRACE(k.kind);
        std::vector<SettingRow> expected;
        // Disk 2 keeps rows for kinds 0 and 2 only; disk 7 has all three, and disk 2's row comes
        // first.
        if (k.kind != 1)
            expected.push_back({disk_id(2), 2, 10 + k.kind, 0xA0 + k.kind});
        expected.push_back({disk_id(7), 7, 10 + k.kind, 0xA0 + k.kind});
        EXPECT_EQ(setting_rows(client(), k.read, k.kind), expected);
    }
    EXPECT_EQ(generation(), before) << "settings are not configuration";

    const auto shown = run_zrsim("show");
    // show prints each value and second as eight hex digits: 10 as 0x0000000a, 0xA0 as 0x000000a0.
    EXPECT_NE(shown.output.find("Disk errors\n"
                                "  2     kind 0 value 0x0000000a second 0x000000a0; "
                                "kind 2 value 0x0000000c second 0x000000a2\n"
                                "  7     kind 0 value 0x0000000a second 0x000000a0; "
                                "kind 1 value 0x0000000b second 0x000000a1; "
                                "kind 2 value 0x0000000c second 0x000000a2\n"),
              std::string::npos)
        << shown.output;
}

TEST_F(DiskMaintenanceTest, AnErrorSettingForAMissingDiskChangesNothing)
{
    Bytes packet = set_error_packet(ZR_FN_SET_ERROR_2, 5, 6, {2, 3});
    // Disks 2 and 3 are listed; flipping a byte of the second entry, 16 bytes after the first at
    // byte 44, makes only disk 3 unknown.
    packet[44 + 16] ^= 1;
    // The whole packet is refused, so disk 2, which does exist, gets no setting either.
    EXPECT_EQ(send(packet), ZR_STS_DEVICE_NOT_FOUND);
    EXPECT_EQ(send(set_error_packet(ZR_FN_SET_ERROR, 5, 6, {})), ZR_STS_INVALID_DEVICE_LIST);
    // No kind has any row afterwards.
    for (const ErrorKind& k : kErrorKinds)
        EXPECT_TRUE(setting_rows(client(), k.read, k.kind).empty()) << k.kind;
}

TEST_F(DiskMaintenanceTest, InjectedErrorWordsAreKeptPerDisk)
{
    ASSERT_EQ(send(inject_packet(3, 0x11, 0x22, 0x33)), ZR_STS_SUCCESS);
    ASSERT_EQ(send(inject_packet(6, 1, 0, 0)), ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "disk=6 words=0x1,0x0,0x0");
    Bytes other_core = inject_packet(3, 9, 9, 9);
    // The 16-bit field at byte 34 set to 1 aims the packet at a core other than the default, where
    // disk 3 is not found.
    put16(other_core, 34, 1);
    EXPECT_EQ(send(other_core), ZR_STS_DEVICE_NOT_FOUND);
    EXPECT_EQ(send(inject_packet(99, 9, 9, 9)), ZR_STS_DEVICE_NOT_FOUND);

    const zrsim::Machine m = zrsim::load_machine();
    EXPECT_EQ(zrsim::find_disk(m.current, 3)->injected_error,
              (std::array<uint32_t, 3>{0x11, 0x22, 0x33}));
    EXPECT_EQ(zrsim::find_disk(m.current, 6)->injected_error, (std::array<uint32_t, 3>{1, 0, 0}));
    zrsim::Machine again;
    std::string why;
    // Formatting the machine and parsing it back keeps the injected words.
    ASSERT_TRUE(zrsim::parse_machine(zrsim::format_machine(m), again, why)) << why;
    EXPECT_EQ(zrsim::find_disk(again.current, 3)->injected_error,
              (std::array<uint32_t, 3>{0x11, 0x22, 0x33}));
    // show prints a disk's words as eight-digit hex, comma-separated.
    EXPECT_NE(run_zrsim("show").output.find("  3     injected 0x00000011,0x00000022,0x00000033\n"),
              std::string::npos);
}

// The WWID is the controller record's ID at byte 120.
TEST_F(DiskMaintenanceTest, TheControllerWwidChangesInTheConfiguration)
{
    const uint64_t controller = zrsim::load_machine().current.controllers.at(0).id;
    auto wwid_in_reply = [this] {
        const Bytes reply = client().config();
        // Walks the configuration reply for its first controller record and reads the 64-bit value
        // 120 bytes into it.
        return u64(reply, of_tag(walk(reply, false), ZR_TAG_CONTROLLER).at(0).offset + 120);
    };
    const uint64_t before = generation();
    // controller ^ 1 differs from the controller's ID in the lowest bit, so no controller has it;
    // the refusal leaves the generation alone.
    EXPECT_EQ(send(wwid_packet(controller ^ 1, 0x5000C500DEADBEEF)),
              ZR_STS_CONTROLLER_DEVICE_NOT_FOUND);
    EXPECT_EQ(generation(), before);
    ASSERT_EQ(send(wwid_packet(controller, 0x5000C500DEADBEEF)), ZR_STS_SUCCESS);
    EXPECT_EQ(wwid_in_reply(), 0x5000C500DEADBEEFull);
    EXPECT_EQ(generation(), before + 1);
    // Setting the WWID the controller already has succeeds but does not advance the generation.
    ASSERT_EQ(send(wwid_packet(controller, 0x5000C500DEADBEEF)), ZR_STS_SUCCESS);
    EXPECT_EQ(generation(), before + 1) << "the same WWID again changes nothing";
}

}  // namespace
