// Building objects from configuration packets handed in by a caller: the
// record framing, the bounds of the walk, and what each object takes from
// its record.
#include <gtest/gtest.h>

#include "config/zr_core.h"
#include "packet_builder.h"
#include "transport/zrtl.h"

namespace {

class ConfigWalk : public testing::Test {
protected:
    void SetUp() override { allocations_ = ZRTL_AllocationCount(); }
    // Checked after the test body has ended, so the ZR_Core locals are already destroyed; any
    // block left by building or destroying a core shows up as a difference in the count.
    void TearDown() override { EXPECT_EQ(ZRTL_AllocationCount(), allocations_) << "leaked blocks"; }
    uint32_t allocations_ = 0;
};

TEST_F(ConfigWalk, AnEndTagFirstGivesEmptyListsAndTheGeneration)
{
    // The generation word is split into two 32-bit halves: 0x0000000700000005 gives Generation[0]
    // = 5 from the low half and Generation[1] = 7 from the high half.
    PacketBuilder p(0x0000000700000005ull);
    p.end();
    ZR_Core core(p.bytes().data(), p.size());
    // An end tag as the first record stops the walk before any object is built, so all four lists
    // stay empty while the generation is still taken from the packet.
    EXPECT_EQ(core.PhysicalCount + core.LogicalCount + core.ControllerCount + core.SEPCount, 0u);
    EXPECT_EQ(core.Generation[0], 5u);
    EXPECT_EQ(core.Generation[1], 7u);
    // A core built from a caller's bytes has paths with no machine or core prefix, unlike a core
    // opened by name, whose path is "//./Core1/Route0/Device0".
    EXPECT_STREQ(core.CorePath, "/Route0/Device0");
    EXPECT_STREQ(core.RouteBase, "/Route");
}

TEST_F(ConfigWalk, CallerPacketsCarryShortPhysicalRecords)
{
    PacketBuilder p;
    p.physical(3, 0x1111, true);
    p.physical(12, 0x2222, true);
    p.end();
    // The constructor from bytes walks with short physical records, which is why both records are
    // read here, while ZR_BuildConfig with false below misreads the same bytes.
    ZR_Core core(p.bytes().data(), p.size());
    ASSERT_EQ(core.PhysicalCount, 2u);
    EXPECT_EQ(core.PhysicalDevices[0]->ID, 0x1111u);
    EXPECT_EQ(core.PhysicalDevices[1]->DeviceRoute, 12u);
    // Device names carry a trailing space after the route number.
    EXPECT_STREQ(core.PhysicalDevices[0]->Name, "/Route0/Device3 ");
    // The short form has no texts, no free space and no address.
    EXPECT_EQ(core.PhysicalDevices[0]->Controller, 0xFFFF);
    // Controller and channel read as 0xFFFF when the record gives none.
    EXPECT_EQ(core.PhysicalDevices[0]->Channel, 0xFFFF);
    EXPECT_STREQ(core.PhysicalDevices[0]->Model, "");
    EXPECT_EQ(core.PhysicalDevices[0]->TotalFreeSpace, 0u);
}

TEST_F(ConfigWalk, TheSamePacketWalkedWithLongRecordsIsMisread)
{
    PacketBuilder p;
    p.physical(3, 0x1111, true);
    p.physical(12, 0x2222, true);
    p.end();
    ZR_Core core(nullptr, 0);
    // The third argument false makes the walk expect long physical records, so the two short
    // records are read at the wrong width; only the count being anything but 2 is required.
    core.ZR_BuildConfig(p.bytes().data(), p.size(), false);
    EXPECT_NE(core.PhysicalCount, 2u);
}

TEST_F(ConfigWalk, LongPhysicalRecordTextsAreTerminatedAtTheirWidth)
{
    PacketBuilder p;
    // physical returns the record's start offset, and the puts below patch fields at fixed offsets
    // inside the record.
    size_t at = p.physical(4, 0x42);
    p.put32(at + 36, 0x1200);
    // The firmware, model and serial fields lie back to back with no terminator between them, so
    // each text comes out right only if its copy stops at the field width: 8, 40 and 20
    // characters.
    p.text(at + 128, "FW123456");                                   // 8 characters, full
    p.text(at + 136, std::string(40, 'M') + std::string(20, 'S'));  // model and serial, full
    // With 0x1200 in the word at offset 36, the two digits at offset 196 become controller 2 and
    // channel 7.
    p.text(at + 196, "27");                                         // controller 2, channel 7
    p.text(at + 216, "VENDOR12");
    // The 64-bit words at 200 and 208 become LargestFreeSpace and TotalFreeSpace.
    p.put64(at + 200, 1000);
    p.put64(at + 208, 3000);
    p.end();
    ZR_Core core(nullptr, 0);
    core.ZR_BuildConfig(p.bytes().data(), p.size(), false);
    ASSERT_EQ(core.PhysicalCount, 1u);
    const ZR_C_PhysicalDevice& d = *core.PhysicalDevices[0];
    EXPECT_STREQ(d.FirmwareRevision, "FW123456");
    EXPECT_EQ(std::string(d.Model), std::string(40, 'M'));
    EXPECT_EQ(std::string(d.SerialNumber), std::string(20, 'S'));
    EXPECT_EQ(std::string(d.VendorID), "VENDOR12");
    EXPECT_EQ(d.Controller, 2);
    EXPECT_EQ(d.Channel, 7);
    EXPECT_EQ(d.LargestFreeSpace, 1000u);
    EXPECT_EQ(d.TotalFreeSpace, 3000u);
}

TEST_F(ConfigWalk, CoreTypeDisksHaveControllerAndChannelZero)
{
    PacketBuilder p;
    size_t at = p.physical(0, 0x42);
    // With 0x1201 at offset 36, the digits "59" are not used, and controller and channel both read
    // as zero.
    p.put32(at + 36, 0x1201);
    p.text(at + 196, "59");
    p.end();
    ZR_Core core(nullptr, 0);
    core.ZR_BuildConfig(p.bytes().data(), p.size(), false);
    ASSERT_EQ(core.PhysicalCount, 1u);
    EXPECT_EQ(core.PhysicalDevices[0]->Controller, 0);
    EXPECT_EQ(core.PhysicalDevices[0]->Channel, 0);
}

TEST_F(ConfigWalk, LogicalRecordsCarryElementsParentsAndSpares)
{
    PacketBuilder p;
    // Fields patched below: state at 8, element table size at 104, cache at 128, progress at 148,
    // and the 32-character device name at 176, which fills its field with no terminator.
    size_t at = p.logical(2, 0xABCDEF, 2, 2, 1, 1);
    p.put32(at + 8, 513);
    p.put32(at + 12, 7158);
    p.put32(at + 104, 4);
    p.put32(at + 128, 0xC0000000);
    p.put32(at + 148, 12345);
    p.text(at + 176, std::string(32, 'N'));
    // Element entries start at offset 512 and are 64 bytes each: ID at 0, route at 8, size at 24,
    // error flags at 48. Four entries end at 512 + 256, where the parent list begins.
    for (uint32_t e = 0; e < 4; ++e) {
        size_t entry = at + 512 + 64 * e;
        p.put64(entry, 0x100 + e);
        p.put16(entry + 8, static_cast<uint16_t>(e));
        p.put64(entry + 24, 5000 + e);
        p.put32(entry + 48, e == 3 ? 0x10 : 0);
    }
    p.put64(at + 512 + 256, 0xFA);  // parent
    p.put16(at + 512 + 256 + 8, 9);
    // Parent and spare entries are 16 bytes apart, at 512 + 256 and 512 + 272, each with its route
    // 8 bytes in.
    p.put64(at + 512 + 272, 0x5A);  // dedicated spare
    p.put16(at + 512 + 272 + 8, 11);
    p.end();

    ZR_Core core(p.bytes().data(), p.size());
    ASSERT_EQ(core.LogicalCount, 1u);
    const ZR_C_LogicalDevice& a = *core.LogicalDevices[0];
    EXPECT_EQ(a.ID, 0xABCDEFu);
    EXPECT_EQ(a.State, 513u);
    EXPECT_EQ(a.Cache, 0xC0000000u);
    EXPECT_EQ(a.Progress, 12345u);
    EXPECT_EQ(a.ElementTableSize, 4u);
    EXPECT_EQ(a.Element(3)->ID, 0x103u);
    EXPECT_EQ(a.Element(3)->Size, 5003u);
    EXPECT_EQ(a.Element(3)->ErrorFlags, 0x10u);
    // Element gives null for an index at or past ElementTableSize, so index 4 of a four-entry
    // table is nullptr.
    EXPECT_EQ(a.Element(4), nullptr);
    ASSERT_EQ(a.ParentCount, 1u);
    EXPECT_EQ(a.Parents[0].ID, 0xFAu);
    EXPECT_EQ(a.Parents[0].DeviceRoute, 9u);
    ASSERT_EQ(a.DedicatedSpareCount, 1u);
    EXPECT_EQ(a.DedicatedSpares[0].DeviceRoute, 11u);
    EXPECT_EQ(std::string(a.DeviceName), std::string(32, 'N'));
    EXPECT_STREQ(a.Name, "/Route0/Device2 ");
}

TEST_F(ConfigWalk, ElementIdOverrideTouchesOnlyElementsThatExist)
{
    PacketBuilder p;
    // The words at offsets 252 and 260 replace element IDs, but only for elements the record has:
    // with two elements both words are applied, and with one element the second word is ignored.
    size_t two = p.logical(0, 1, 1, 2);
    p.put64(two + 252, 0x1111000000000001ull);
    p.put64(two + 260, 0x2222000000000002ull);
    size_t one = p.logical(1, 2, 1, 1);
    p.put64(one + 252, 0x3333000000000003ull);
    p.put64(one + 260, 0x4444000000000004ull);
    // Both words here share the low half 5, and then neither is applied: element 0 keeps the 0x77
    // written in its entry.
    size_t same = p.logical(2, 3, 1, 2);
    p.put64(same + 512, 0x77);
    p.put64(same + 252, 0x5555000000000005ull);
    p.put64(same + 260, 0x6666000000000005ull);  // same low word: no override
    p.end();

    ZR_Core core(p.bytes().data(), p.size());
    ASSERT_EQ(core.LogicalCount, 3u);
    EXPECT_EQ(core.LogicalDevices[0]->Element(0)->ID, 0x1111000000000001ull);
    EXPECT_EQ(core.LogicalDevices[0]->Element(1)->ID, 0x2222000000000002ull);
    EXPECT_EQ(core.LogicalDevices[1]->Element(0)->ID, 0x3333000000000003ull);
    EXPECT_EQ(core.LogicalDevices[2]->Element(0)->ID, 0x77u);
}

// Malformed packets: each ends the walk at the bad record, keeping what came
// before it.
TEST_F(ConfigWalk, MalformedRecordsEndTheWalk)
{
    // Each case patches the logical record after end(), and the spoilt record must stop the walk.
    struct Case {
        const char* what;
        void (*spoil)(PacketBuilder&, size_t at);
    };
    const Case cases[] = {
        {"length word disagrees with counts",
         [](PacketBuilder& p, size_t at) { p.put32(at + 144, 512); }},
        {"length word zero", [](PacketBuilder& p, size_t at) { p.put32(at + 144, 0); }},
        {"element table too large",
         [](PacketBuilder& p, size_t at) {
             // The words at 108 and 112 are each 0x10000, whose product is 2^32.
             p.put32(at + 108, 0x10000);
             p.put32(at + 112, 0x10000);
             p.put32(at + 144, 512);
         }},
        {"counts that overflow 32 bits",
         [](PacketBuilder& p, size_t at) {
             // Two all-ones words whose sum overflows 32 bits.
             p.put32(at + 116, 0xFFFFFFFF);
             p.put32(at + 140, 0xFFFFFFFF);
         }},
        {"unknown tag", [](PacketBuilder& p, size_t at) { p.put32(at, 9664); }},
    };
    for (const Case& c : cases) {
        PacketBuilder p;
        p.physical(1, 0x10, true);
        // The spoilt logical record sits between two valid physical records, so a PhysicalCount of
        // 1 shows that the walk stopped there and did not skip ahead to the route-2 disk.
        size_t at = p.logical(0, 0x20, 1, 2);
        p.physical(2, 0x30, true);
        p.end();
        c.spoil(p, at);
        ZR_Core core(p.bytes().data(), p.size());
        EXPECT_EQ(core.PhysicalCount, 1u) << c.what;
        EXPECT_EQ(core.LogicalCount, 0u) << c.what;
    }
}

TEST_F(ConfigWalk, ARecordCutShortByThePacketEndIsNotUsed)
{
    PacketBuilder p;
    p.physical(1, 0x10, true);
    p.logical(0, 0x20, 2, 2);
    std::vector<uint8_t> bytes = p.bytes();
    // The first short physical record ends at byte 512 + 128 = 640, so the cuts at 940 and 643
    // keep it and the cuts at 576 and 100 do not. Every cut falls before the end of the logical
    // record, which is never kept.
    for (uint32_t cut : {p.size() - 1, 512u + 128 + 300, 512u + 128 + 3, 512u + 64, 100u}) {
        ZR_Core core(bytes.data(), cut);
        EXPECT_EQ(core.LogicalCount, 0u) << cut;
        EXPECT_EQ(core.PhysicalCount, cut >= 512 + 128 ? 1u : 0u) << cut;
    }
}

TEST_F(ConfigWalk, Lookups)
{
    PacketBuilder p;
    // record writes a raw record with the given tag and length; the 64-bit word at offset 4 is the
    // value FindController matches below.
    size_t c = p.record(9662, 136);
    p.put64(c + 4, 0xC0);
    p.physical(3, 0xD3, true);
    p.physical(12, 0xD12, true);
    p.logical(5, 0xA5, 1, 2);
    p.record(9663, 64);
    p.end();
    ZR_Core core(p.bytes().data(), p.size());
    ASSERT_EQ(core.ControllerCount, 1u);
    ASSERT_EQ(core.SEPCount, 1u);

    // Each Find method returns the index of the match, or the list's count when nothing matches:
    // FindController(0) gives 1 with one controller.
    EXPECT_EQ(core.FindController(0xC0), 0u);
    EXPECT_EQ(core.FindController(0), 1u);
    EXPECT_EQ(core.FindPhysicalDevice("/Route0/Device3"), 0u);
    // Name lookup matches a name with or without its trailing space, but only whole names:
    // "/Route0/Device1" is not taken as a prefix of Device12 and gives the count, 2.
    EXPECT_EQ(core.FindPhysicalDevice("/Route0/Device3 "), 0u);
    EXPECT_EQ(core.FindPhysicalDevice("/Route0/Device12"), 1u);
    EXPECT_EQ(core.FindPhysicalDevice("/Route0/Device1"), 2u);
    // A null name gives the count, as does an empty name in the logical lookup below.
    EXPECT_EQ(core.FindPhysicalDevice(nullptr), 2u);
    EXPECT_EQ(core.FindPhysicalDeviceById(0xD12), 1u);
    EXPECT_EQ(core.FindPhysicalDeviceById(0), 2u);
    EXPECT_EQ(core.FindLogicalDevice("/Route0/Device5"), 0u);
    EXPECT_EQ(core.FindLogicalDevice(""), 1u);
    EXPECT_EQ(core.FindLogicalDeviceById(0xA5), 0u);
    EXPECT_EQ(core.FindLogicalDeviceById(0), 1u);
}

}  // namespace
