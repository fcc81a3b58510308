// The listing values over hand-made snapshots: items that are not there,
// devices an ID does not name, full snapshot fields, the groups and tables
// of the detailed array view, and host facts that last until refreshed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "protocol/zr_wire.h"
#include "support/sim_fixture.h"
#include "zradm/views/array_detail.h"
#include "zradm/views/array_rows.h"
#include "zradm/views/device_rows.h"
#include "zradm/views/versions_view.h"

namespace {

// All counts are zero and all texts empty, so each test adds only what it checks.
std::unique_ptr<ZR_ConfigInfo> empty_snapshot()
{
    auto info = std::make_unique<ZR_ConfigInfo>();
    std::memset(info.get(), 0, sizeof *info);
    return info;
}

// Appends at DiskCount with no bound check. The disk starts as type "Disk", state "Online".
ZR_DiskInfo& add_disk(ZR_ConfigInfo& config, int number, uint64_t id)
{
    ZR_DiskInfo& d = config.Disks[config.DiskCount++];
    std::strcpy(d.Type, "Disk");
    std::strcpy(d.State, "Online");
    d.DeviceRoute = number;
    d.ID = id;
    return d;
}

// Appends an array with a single part carrying the given number, ID and type.
ZR_ArrayPart& add_array(ZR_ConfigInfo& config, int number, uint64_t id, const char* type)
{
    ZR_ArrayInfo& entry = config.Arrays[config.ArrayCount++];
    entry.PartCount = 1;
    ZR_ArrayPart& a = entry.Parts[0];
    a.DeviceRoute = number;
    a.ID = id;
    std::strcpy(a.Type, type);
    std::strcpy(a.State, "NORMAL");
    std::strcpy(a.TransformType, "NOT_ACTIVE");
    // Hidden arrays never ask the host which arrays back its system drive.
    a.Attributes = ZR_LD_ATTR_NO_OS_NAME;
    return a;
}

// FirstCount is the number of spans and SecondCount the members per span. The IDs fill Elements in
// order.
void set_elements(ZR_ArrayPart& a, int spans, int members, std::initializer_list<uint64_t> ids)
{
    a.FirstCount = spans;
    a.SecondCount = members;
    int i = 0;
    for (uint64_t id : ids)
        a.Elements[i++].ID = id;
}

TEST(ListingRows, ItemsAskedForAreListedInOrderAndMarkedWhenAbsent)
{
    auto info = empty_snapshot();
    info->ControllerCount = 2;
    // Controller 1 is given vendor ID 0x8590, and the request for it yields no item.
    info->Controllers[1].PciVendorID = 0x8590;
    add_disk(*info, 4, 0x44);
    info->DiskCount++;  // the core's own entry is never a disk
    // Disk 5 exists only as a "Core" entry, so the request for disk 5 is not found.
    std::strcpy(info->Disks[1].Type, "Core");
    info->Disks[1].DeviceRoute = 5;

    // Items follow the order asked for. 5 and -1 name no controller and come back not found.
    Listing<ControllerRow> controllers = build_controller_listing(*info, {5, 1, 0, -1});
    ASSERT_EQ(controllers.Items.size(), 3u);  // the hidden controller gets no item
    EXPECT_FALSE(controllers.Items[0].Found);
    EXPECT_EQ(controllers.Items[0].Number, 5);
    EXPECT_TRUE(controllers.Items[1].Found);
    EXPECT_EQ(controllers.Items[1].Number, 0);
    EXPECT_FALSE(controllers.Items[2].Found);

    Listing<DiskRow> disks = build_disk_listing(*info, {5, 4});
    ASSERT_EQ(disks.Items.size(), 2u);
    EXPECT_FALSE(disks.Items[0].Found);
    EXPECT_TRUE(disks.Items[1].Found);
    EXPECT_EQ(disks.Items[1].Value.Number, 4);

    info->ControllerCount = 0;
    // With no controllers the listing as a whole is marked not present.
    EXPECT_FALSE(build_controller_listing(*info, {0}).Present);
}

TEST(ListingRows, DiskRowKeepsEveryValueInItsOwnField)
{
    auto info = empty_snapshot();
    ZR_DiskInfo& d = add_disk(*info, 7, 0x77);
    std::strcpy(d.State, "SMART_error");
    std::strcpy(d.Type, "Unknown");
    // Leading blanks and trailing underscores are trimmed, leaving "SER123".
    std::strcpy(d.SerialNumber, "  SER123___");
    d.Capacity = 4000000000;
    d.TotalFreeSpace = 2000000;
    d.LargestFreeSpace = 1000000;
    d.Features = ZR_PD_FEATURE_WRITE_BACK | ZR_PD_FEATURE_SMART_POLL;
    d.PortType = ZR_PORT_NVME | ZR_PORT_NVME_GEN4 | ZR_PORT_NVME_X4;
    d.Controller = 1;
    d.Channel = 9;

    // The texts fit 512-byte sectors shown in decimal units. For example, 1000000 sectors is
    // 512000000 bytes, shown as "512.0MB", and 4000000000 sectors is 2.048e12 bytes, shown as
    // "2.0TB".
    DiskRow row = disk_row(d);
    EXPECT_STREQ(row.State, "SmartErr");
    EXPECT_STREQ(row.Type, "New");
    EXPECT_STREQ(row.Serial, "SER123");
    EXPECT_STREQ(row.PortType, "NVMe");
    EXPECT_STREQ(row.PortSpeed, "Gen4 x4");
    EXPECT_EQ(row.Capacity.Sectors, 4000000000u);
    EXPECT_STREQ(row.Capacity.Text, "2.0TB");
    EXPECT_STREQ(row.FreeSpace.Text, "1.0GB");
    EXPECT_STREQ(row.LargestFreeSpace.Text, "512.0MB");
    EXPECT_STREQ(row.CacheCode, "W ");
    EXPECT_TRUE(row.SmartPolling);
    EXPECT_EQ(row.Features, d.Features);
    EXPECT_EQ(row.Controller, 1);
    EXPECT_EQ(row.Channel, 9);
}

// A text that fills its snapshot field to the last byte (no terminator) is
// copied whole and ends there; it never takes the next field with it.
TEST(ListingRows, FullWidthTextsEndAtTheirField)
{
    auto info = empty_snapshot();
    ZR_ControllerInfo& c = info->Controllers[0];
    // With no terminator, the row keeps one byte fewer than the field.
    std::memset(c.Name, 'n', sizeof c.Name);
    std::strcpy(c.BiosBuild, "bios");
    ControllerRow controller = controller_row(c);
    EXPECT_EQ(std::string(controller.Name), std::string(sizeof c.Name - 1, 'n'));
    EXPECT_STREQ(controller.BiosVersion, "bios");

    ZR_ArrayPart& a = add_array(*info, 1, 0x10, "RAID0");
    std::memset(a.DeviceName, 'x', sizeof a.DeviceName);
    a.ReferenceCount = 0x41414141;  // "AAAA" right after the name
    HostFacts facts;
    ArrayRow row = array_row(a, facts);
    EXPECT_TRUE(row.Named);
    EXPECT_EQ(std::string(row.Name), std::string(sizeof a.DeviceName - 1, 'x'));

    ZR_SepInfo& s = info->Seps[0];
    info->SepCount = 1;
    // Nine bytes copies the terminator too.
    std::memcpy(s.Vendor, "VENDOR12", 9);
    std::memset(s.Product, 'p', sizeof s.Product);
    std::strcpy(s.Revision, "0A10");
    std::vector<SepRow> seps = build_sep_rows(*info);
    ASSERT_EQ(seps.size(), 1u);
    EXPECT_STREQ(seps[0].Vendor, "VENDOR12");
    EXPECT_EQ(std::string(seps[0].Product), std::string(sizeof s.Product - 1, 'p'));
    EXPECT_STREQ(seps[0].Revision, "0A10");
}

// Every text a row takes from the driver shows its control characters
// (below 0x20 and 0x7f) as "?"; other bytes, UTF-8 included, stay.
TEST(ListingRows, ControlCharactersInDriverTextsShowAsQuestionMarks)
{
    auto info = empty_snapshot();
    ZR_ControllerInfo& c = info->Controllers[0];
    // The escape byte becomes "?" and the rest of the sequence stays as text.
    std::strcpy(c.Name, "ZR\x1b[2J");
    std::strcpy(c.BiosBuild, "9.3\x7f");
    ControllerRow controller = controller_row(c);
    EXPECT_STREQ(controller.Name, "ZR?[2J");
    EXPECT_STREQ(controller.BiosVersion, "9.3?");

    ZR_DiskInfo& d = add_disk(*info, 1, 0x11);
    std::strcpy(d.Model, "Evil\nInjected");
    std::strcpy(d.FirmwareRevision, "\t1\r");
    // Trimming still happens around the replaced control byte: " S\x01N__" becomes "S?N".
    std::strcpy(d.SerialNumber, " S\x01N__");
    DiskRow disk = disk_row(d);
    EXPECT_STREQ(disk.Model, "Evil?Injected");
    EXPECT_STREQ(disk.Firmware, "?1?");
    EXPECT_STREQ(disk.Serial, "S?N");

    ZR_ArrayPart& a = add_array(*info, 1, 0x10, "RAID1");
    // The two UTF-8 bytes of the accented letter pass through; only the trailing escape is
    // replaced.
    std::strcpy(a.DeviceName, "Caf\xc3\xa9\x1b");
    set_elements(a, 1, 1, {0x11});
    std::strcpy(a.Elements[0].Error, "No\x1f");
    HostFacts facts;
    ArrayDetail detail = array_detail(*info, info->Arrays[0], facts);
    EXPECT_STREQ(detail.Row.Name, "Caf\xc3\xa9?");
    ASSERT_EQ(detail.Groups.size(), 1u);
    ASSERT_EQ(detail.Groups[0].Spans.size(), 1u);
    EXPECT_STREQ(detail.Groups[0].Spans[0][0].Error, "No?");

    info->SepCount = 1;
    std::strcpy(info->Seps[0].Vendor, "\x1b");
    std::strcpy(info->Seps[0].SerialNumber, "S\n1");
    std::vector<SepRow> seps = build_sep_rows(*info);
    EXPECT_STREQ(seps[0].Vendor, "?");
    EXPECT_STREQ(seps[0].Serial, "S?1");
}

TEST(ListingRows, ArrayNamesByTheRuleOfEachView)
{
    // The row treats "NONE" in any case as unnamed, while the detail view treats only the exact
    // upper-case "NONE" (and "") as no name.
    const struct {
        const char* name;
        bool row_named;
        bool detail_named;
    } cases[] = {
        {"Data", true, true},
        {"", false, false},
        {"NONE", false, false},
        {"none", false, true},
    };
    auto info = empty_snapshot();
    ZR_ArrayPart& a = add_array(*info, 1, 0x10, "RAID0");
    HostFacts facts;
    for (const auto& c : cases) {
        std::strcpy(a.DeviceName, c.name);
        ArrayDetail detail = array_detail(*info, info->Arrays[0], facts);
        EXPECT_EQ(detail.Row.Named, c.row_named) << '"' << c.name << '"';
        EXPECT_EQ(detail.NameGiven, c.detail_named) << '"' << c.name << '"';
    }
}

// Members and spares are found by ID; an ID no disk has is shown as such,
// not as some other disk.
TEST(ListingRows, MembersAndSparesOfDisksNotInTheConfiguration)
{
    // Only disk 0x33 exists; 0x99 and 0x98 name no disk in the snapshot.
    auto info = empty_snapshot();
    ZR_DiskInfo& d = add_disk(*info, 3, 0x33);
    std::strcpy(d.State, "Offline");
    ZR_ArrayPart& a = add_array(*info, 1, 0x10, "RAID1");
    set_elements(a, 2, 1, {0x33, 0x99});
    std::strcpy(a.Elements[1].Error, "GONE");
    // The three spares cover one present disk, one absent disk, and an ID of zero.
    a.SpareCount = 3;
    a.Spares[0].ID = 0x98;
    a.Spares[1].ID = 0x33;
    a.Spares[2].ID = 0;  // an entry that names no disk

    HostFacts facts;
    ArrayDetail detail = array_detail(*info, info->Arrays[0], facts);
    ASSERT_EQ(detail.Groups.size(), 1u);
    const ArrayGroup& g = detail.Groups[0];
    ASSERT_TRUE(g.ListsSpares);
    ASSERT_EQ(g.Spares.size(), 3u);
    EXPECT_TRUE(g.Spares[0].NamesDisk);
    EXPECT_FALSE(g.Spares[0].Disk.Found);
    EXPECT_TRUE(g.Spares[1].Disk.Found);
    EXPECT_EQ(g.Spares[1].Disk.Number, 3);
    EXPECT_FALSE(g.Spares[2].NamesDisk);

    ASSERT_FALSE(g.Spanned);
    ASSERT_EQ(g.Spans.size(), 1u);
    ASSERT_EQ(g.Spans[0].size(), 2u);
    const MemberRow& present = g.Spans[0][0];
    EXPECT_TRUE(present.Disk.Found);
    EXPECT_EQ(present.Disk.Number, 3);
    EXPECT_STREQ(present.State, "Offline");
    const MemberRow& absent = g.Spans[0][1];
    EXPECT_FALSE(absent.Disk.Found);
    // A member whose disk is absent shows the state "missing" but keeps its own error text.
    EXPECT_STREQ(absent.State, "missing");
    EXPECT_STREQ(absent.Error, "GONE");
}

TEST(ListingRows, MemberTablesFollowTheLayout)
{
    // Each case gives the expected spanning flag, span type, number of tables and rows per table.
    const struct {
        const char* type;
        int spans;
        int members;
        bool spanned;
        const char* span_type;
        size_t tables;
        size_t rows_per_table;
    } cases[] = {
        {"RAID10", 2, 2, true, "RAID1", 2, 2},
        {"RAID10N", 2, 3, true, "RAID1n", 2, 3},
        {"RAID50", 2, 3, true, "RAID5", 2, 3},
        {"RAID0", 3, 1, false, "", 1, 3},  // one member per span: one table
        {"RAID5", 1, 4, false, "", 1, 4},
        {"RAID60", 2, 4, true, "RAID60", 2, 4},
    };
    // A fresh snapshot per case, so one case's array cannot leak into the next.
    for (const auto& c : cases) {
        auto info = empty_snapshot();
        ZR_ArrayPart& a = add_array(*info, 1, 0x10, c.type);
        a.FirstCount = c.spans;
        a.SecondCount = c.members;
        HostFacts facts;
        ArrayDetail detail = array_detail(*info, info->Arrays[0], facts);
        ASSERT_EQ(detail.Groups.size(), 1u) << c.type;
        const ArrayGroup& g = detail.Groups[0];
        EXPECT_EQ(g.Spanned, c.spanned) << c.type;
        EXPECT_STREQ(g.SpanType, c.span_type) << c.type;
        ASSERT_EQ(g.Spans.size(), c.tables) << c.type;
        for (const auto& span : g.Spans)
            EXPECT_EQ(span.size(), c.rows_per_table) << c.type;
    }
}

TEST(ListingRows, GroupsOfTheTaskThatRuns)
{
    // Each task maps to the roles of the groups shown for an array with two parts.
    const struct {
        const char* task;
        std::vector<GroupRole> roles;
    } cases[] = {
        {"NOT_ACTIVE", {GroupRole::Array, GroupRole::Array}},
        {"TRANSFORM", {GroupRole::Source, GroupRole::Destination}},
        {"RESTORE", {GroupRole::Source, GroupRole::Destination}},
        {"CREATE", {GroupRole::Array}},
        {"CHECK", {GroupRole::Array}},
        {"CHECK_BITMAP", {GroupRole::Array}},
    };
    for (const auto& c : cases) {
        auto info = empty_snapshot();
        ZR_ArrayPart& a = add_array(*info, 1, 0x10, "RAID5");
        std::strcpy(a.TransformType, c.task);
        // Raising PartCount adds the second part; its type "RAID6" shows as the second group's
        // type.
        info->Arrays[0].PartCount = 2;
        std::strcpy(info->Arrays[0].Parts[1].Type, "RAID6");
        HostFacts facts;
        ArrayDetail detail = array_detail(*info, info->Arrays[0], facts);
        ASSERT_EQ(detail.Groups.size(), c.roles.size()) << c.task;
        for (size_t i = 0; i < c.roles.size(); ++i)
            EXPECT_EQ(detail.Groups[i].Role, c.roles[i]) << c.task << " group " << i;
        if (c.roles.size() == 2) {
            EXPECT_STREQ(detail.Groups[1].Type, "RAID6") << c.task;
        }
    }
}

TEST(ListingRows, TierMembersAndCopyEndsAreArraysByNumber)
{
    // The tier's elements are array IDs, not disk IDs; the two arrays differ only in capacity.
    auto info = empty_snapshot();
    ZR_ArrayPart& small = add_array(*info, 2, 0x20, "RAID1");
    small.Capacity = 1000;
    ZR_ArrayPart& large = add_array(*info, 3, 0x30, "RAID5");
    large.Capacity = 9000;
    ZR_ArrayPart& tier = add_array(*info, 4, 0x40, "RAIDTIER");
    set_elements(tier, 2, 1, {0x20, 0x30});
    std::strcpy(tier.TransformType, "COPY");
    tier.CopyFromID = 0x30;
    // 0x77 names no array, so the copy target comes back as -1.
    tier.CopyToID = 0x77;

    HostFacts facts;
    ArrayDetail detail = array_detail(*info, info->Arrays[2], facts);
    ASSERT_EQ(detail.Groups.size(), 1u);
    const ArrayGroup& g = detail.Groups[0];
    ASSERT_TRUE(g.Tiered);
    EXPECT_TRUE(g.ColdArray.Found);
    EXPECT_EQ(g.ColdArray.Number, 3);  // the larger one
    EXPECT_TRUE(g.HotArray.Found);
    EXPECT_EQ(g.HotArray.Number, 2);
    EXPECT_TRUE(g.Spans.empty());

    EXPECT_TRUE(detail.CopyTask);
    EXPECT_EQ(detail.CopyFrom, 3);
    EXPECT_EQ(detail.CopyTo, -1);

    // Once one element names no array, the cold side is not found and the one remaining array
    // becomes the hot side.
    tier.Elements[0].ID = 0x99;
    ArrayDetail one_missing = array_detail(*info, info->Arrays[2], facts);
    EXPECT_FALSE(one_missing.Groups[0].ColdArray.Found);
    EXPECT_EQ(one_missing.Groups[0].HotArray.Number, 3);
}

class HostFactsTest : public SimMachineTest {};

// What was looked up stays until refresh: a console that re-reads the
// snapshot refreshes the facts with it.
TEST_F(HostFactsTest, KeptUntilRefreshed)
{
    auto info = empty_snapshot();
    ZR_ArrayPart& a = add_array(*info, 1, 0x10, "RAID1");
    // With the attribute cleared, the row asks the host, and on the default machine array 1 holds
    // the system drive.
    a.Attributes = 0;
    HostFacts facts;
    ASSERT_TRUE(array_row(a, facts).SystemDevice);
    a.Attributes = ZR_LD_ATTR_NO_OS_NAME;
    EXPECT_FALSE(array_row(a, facts).SystemDevice);  // hidden arrays never are
    a.Attributes = 0;

    // The preset changes, but the answer looked up earlier is still returned until refresh.
    use_preset("empty");
    EXPECT_TRUE(facts.array_holds_system_drive(1));
    facts.refresh();
    EXPECT_FALSE(facts.array_holds_system_drive(1));
}

TEST_F(HostFactsTest, VersionsListTheToolFirstThenTheDriverFiles)
{
    HostFacts facts;
    // The tool comes first, then one entry per kDriverFiles item in that order. On the default
    // machine every entry is known.
    std::vector<VersionEntry> versions = build_versions(facts);
    ASSERT_EQ(versions.size(), 1 + kDriverFileCount);
    EXPECT_STREQ(versions[0].Component, "zradm");
    EXPECT_TRUE(versions[0].Known);
    for (size_t i = 0; i < kDriverFileCount; ++i) {
        EXPECT_STREQ(versions[1 + i].Component, kDriverFiles[i].Component);
        EXPECT_TRUE(versions[1 + i].Known) << kDriverFiles[i].File;
    }
}

}  // namespace
