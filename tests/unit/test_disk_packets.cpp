// The packets and read requests of the disk operations, byte for byte, as
// built from one configuration of the default machine, and what a
// pass-through reply hands back to its caller. Compared whole, so a field
// written anywhere else shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/zr_api.h"
#include "api/zr_disk_packets.h"
#include "api/zr_disk_selection.h"
#include "config/zr_core.h"
#include "config/zr_packet.h"
#include "support/device_paths.h"
#include "support/expected_packet.h"
#include "support/sim_fixture.h"
#include "zrsim/machine.h"

namespace {

using testpaths::paths;

// Fixture that opens the core "Core1" once the simulated machine is up. select resolves disk
// routes into disks_, and disk looks up one physical device by its route.
class DiskPackets : public SimMachineTest {
protected:
    void SetUp() override
    {
        SimMachineTest::SetUp();
        // The core is opened only after SimMachineTest::SetUp, so it talks to the machine that
        // call prepared. The ASSERT stops the test when no handle was obtained.
        core_ = std::make_unique<ZR_Core>(".", "Core1", 0);
        ASSERT_TRUE(core_->HasHandle());
    }

    // The listed disks, resolved in this test's configuration.
    void select(std::initializer_list<int> routes)
    {
        // The paths are kept in a member so the pointer and count handed to resolve point at
        // storage that outlives this statement.
        listed_ = paths(routes);
        ASSERT_EQ(
            disks_.resolve(*core_, {listed_.data(), static_cast<uint32_t>(listed_.size()), false}),
            1u);
    }

    const ZR_C_PhysicalDevice& disk(uint16_t route) const
    {
        // The index from FindPhysicalDevice is used without a check, so the route must exist in
        // this configuration.
        return *core_->PhysicalDevices[core_->FindPhysicalDevice(testpaths::path(route).c_str())];
    }

    std::unique_ptr<ZR_Core> core_;
    std::vector<ZR_DevicePath> listed_;
    // Selection that select fills and the packet builders read, tagged with the test's name.
    ZR_SelectedDisks disks_{"DiskPacketsTest"};
};

TEST_F(DiskPackets, ListLengthsRoundDownToWholeSectors)
{
    // Each pair is {entry count, expected length}. The values fit a 1024-byte header plus 16 bytes
    // per entry, brought to a multiple of 512. For example, 33 entries give 1024 + 528 = 1552,
    // which becomes 2048, and 65536 entries give exactly 1024 + 1048576.
    const uint32_t cases[][2] = {{0, 1024},  {1, 1536},  {32, 1536},
                                 {33, 2048}, {61, 2048}, {65536, 1049600}};
    for (const auto& c : cases)
        EXPECT_EQ(ZR_DiskListLength(c[0]), c[1]) << c[0];
}

TEST_F(DiskPackets, ADiskCommandCarriesItsCodeCountAndEntriesFrom40)
{
    // The order 7, 6, 10 is the selection order, and the start and count arguments below index
    // into it.
    select({7, 6, 10});
    // Filled with 0xEE so any byte the builder leaves unwritten differs from the zeroes of
    // Expected and fails the whole-buffer comparison.
    std::vector<uint8_t> one(1536, 0xEE);
    // Start 1, count 1 takes only the second selected disk, route 6. The descriptor's second field
    // lands at 16 and the code (here 0x4023) at 32.
    ZR_BuildDiskCommand(one.data(), 1536, {ZR_PD_CMD_LED_PATTERN + 3, 9}, disks_, 1, 1);
    // Offset 36 holds the number of entries written, not the selection's size.
    EXPECT_EQ(one, Expected(1536).u32(16, 9).u32(32, 0x4023).u32(36, 1).disk(40, 6).bytes());

    std::vector<uint8_t> all(1536, 0xEE);
    // Start 0, count 3 writes every selected disk in order, 16 bytes apart at 40, 56 and 72,
    // matching the 16 bytes per entry of the list length.
    ZR_BuildDiskCommand(all.data(), 1536, {ZR_PD_CMD_IDENTIFY, 1}, disks_, 0, 3);
    EXPECT_EQ(all, Expected(1536)
                       .u32(16, 1)
                       .u32(32, 0x4005)
                       .u32(36, 3)
                       .disk(40, 7)
                       .disk(56, 6)
                       .disk(72, 10)
                       .bytes());
}

TEST_F(DiskPackets, InitialisingCarriesTheAllValueAndModeBeforeItsEntries)
{
    // Two disks in the order 6, 7, which the entries keep.
    select({6, 7});
    std::vector<uint8_t> packet(1536, 0xEE);
    // The descriptor's fields land as 5 at 32 and 3 at 16. The middle field yields the 1 at 40, so
    // the entries start at 44, four bytes later than in a disk command.
    ZR_BuildInitDisks(packet.data(), 1536, {5, ZR_DISK_CLEAR_METADATA, 3}, disks_);
    EXPECT_EQ(
        packet,
        Expected(1536).u32(16, 3).u32(32, 5).u32(36, 2).u32(40, 1).disk(44, 6).disk(60, 7).bytes());
}

TEST_F(DiskPackets, ErrorPackets)
{
    // The inject packet has a fixed size and names one disk directly, without a selection.
    std::vector<uint8_t> inject(ZR_COMMAND_SIZE, 0xEE);
    // The disk's route goes in as a 16-bit value at 32 with a zero half-word after it. The three
    // values follow at 36, 40 and 44, and the last descriptor field goes to 16.
    ZR_BuildInjectError(inject.data(), {{0x11, 0x22, 0x33}, 4}, disk(9));
    EXPECT_EQ(inject, Expected(ZR_COMMAND_SIZE)
                          .u32(16, 4)
                          .u16(32, 9)
                          .u16(34, 0)
                          .u32(36, 0x11)
                          .u32(40, 0x22)
                          .u32(44, 0x33)
                          .bytes());

    // A selection replaces the single disk here, so the entries begin at 44, after the count at
    // 40.
    select({11, 5});
    std::vector<uint8_t> set(1536, 0xEE);
    // The leading 1 appears nowhere in the expected bytes; only 0x77, 0x88 and the 2 are written.
    ZR_BuildSetError(set.data(), 1536, {1, 0x77, 0x88, 2}, disks_);
    EXPECT_EQ(set, Expected(1536)
                       .u32(16, 2)
                       .u32(32, 0x77)
                       .u32(36, 0x88)
                       .u32(40, 2)
                       .disk(44, 11)
                       .disk(60, 5)
                       .bytes());

    // Pairs {input, result}: 0, 1 and 2 map to 12, 13 and 32. Every other input tried, including 3
    // and the largest value, falls back to 12.
    const uint32_t functions[][2] = {{0, 12}, {1, 13}, {2, 32}, {3, 12}, {0xFFFFFFFF, 12}};
    for (const auto& f : functions)
        EXPECT_EQ(ZR_SetErrorFunction(f[0]), f[1]) << f[0];
}

TEST_F(DiskPackets, TheWwidPacketNamesTheControllerAndTheNewWwid)
{
    std::vector<uint8_t> packet(ZR_WWID_PACKET_SIZE, 0xEE);
    // Only the two 64-bit values are written, the controller's at 32 and the new one at 40; every
    // other byte of the packet is zero.
    ZR_BuildControllerWwid(packet.data(), 0x1122334455667788, 0x99AABBCCDDEEFF00);
    EXPECT_EQ(packet, Expected(ZR_WWID_PACKET_SIZE)
                          .u64(32, 0x1122334455667788)
                          .u64(40, 0x99AABBCCDDEEFF00)
                          .bytes());
}

TEST_F(DiskPackets, TheMetadataRequestCountsWholeSectors)
{
    struct Case {
        uint32_t length, sectors;
    };
    // The sector count is the length divided by 512 and rounded up: 1000 gives 2, 512 gives 1, and
    // 0 stays 0.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{512, 1}, Case{1000, 2}, Case{131072, 256}}) {
        std::vector<uint8_t> request(8192, 0xEE);
        // The disk's 64-bit ID sits at 36 (not 8-byte aligned) and its route at 44. The first two
        // descriptor fields go to 52 and 56 and the sector count to 60.
        ZR_BuildMetadataRequest(request.data(), 8192, {0xA, 0xB, c.length, 6}, disk(8));
        EXPECT_EQ(request, Expected(8192)
                               .u32(16, 6)
                               .u64(36, disk(8).ID)
                               .u16(44, 8)
                               .u32(52, 0xA)
                               .u32(56, 0xB)
                               .u32(60, c.sectors)
                               .bytes())
            << c.length;
    }
}

// ---- pass-through ----

constexpr uint32_t kBuffer = 8192;

// The request's header area built, the data area (from 1024) as it was.
std::vector<uint8_t> pass_through(const ZR_PassThroughDescriptor& d, uint32_t control,
                                  uint32_t length, const ZR_C_PhysicalDevice& disk,
                                  uint32_t* status = nullptr)
{
    // The whole buffer starts as 0xEE, so the caller can see which bytes the builder touched.
    std::vector<uint8_t> buffer(kBuffer, 0xEE);
    // The builder's return value is handed out only when the caller asks for it, which matters in
    // the unknown-kind test.
    const uint32_t built = ZR_BuildPassThrough(buffer.data(), kBuffer, {&d, control, length}, disk);
    if (status)
        *status = built;
    return buffer;
}

Expected pass_through_header(const ZR_C_PhysicalDevice& disk, uint32_t control, uint32_t length)
{
    // Unlike the other packets, only the header area up to ZR_PASS_THROUGH_DATA is expected to be
    // zeroed; the data area keeps its 0xEE.
    Expected e(kBuffer, 0xEE);
    e.fill(0, ZR_PASS_THROUGH_DATA, 0)
        .u32(16, 1)
        .u64(36, disk.ID)
        .u16(44, disk.DeviceRoute)
        .u16(46, disk.CoreRoute);
    // The caller's length goes at 152 and the control word at 156. The 1024 at 160 matches the
    // data area's start.
    e.u32(152, length).u32(156, control).u32(160, 1024);
    return e;
}

TEST_F(DiskPackets, AScsiCommandTakesItsWholeAreaAndItsOwnLength)
{
    ZR_PassThroughDescriptor d;
    std::memset(&d, 0, sizeof d);
    // With the descriptor zeroed first, every Command byte is 1 to 96 and nothing else is set, so
    // the packet shows exactly which bytes are copied.
    d.Scsi.Kind = ZR_PASS_THROUGH_SCSI;
    for (int i = 0; i < 96; ++i)
        d.Scsi.Command[i] = static_cast<uint8_t>(i + 1);
    d.Scsi.Length = 16;
    Expected e = pass_through_header(disk(6), 0x30001, 512);
    // All 96 command bytes are copied to 52..147 whatever Length says. The SCSI Length of 16 then
    // goes to 148 as is.
    e.bytes(52, d.Scsi.Command, 96).u32(148, 16);
    EXPECT_EQ(pass_through(d, 0x30001, 512, disk(6)), e.bytes());
}

TEST_F(DiskPackets, AnAtaCommandTakesTwentyRegisterBytes)
{
    ZR_PassThroughDescriptor d;
    // Filling with 0xDD makes any descriptor byte past the ATA part visible if it leaked into the
    // packet.
    std::memset(&d, 0xDD, sizeof d);
    d.Ata.Kind = ZR_PASS_THROUGH_ATA;
    const uint8_t registers[16] = {0, 1, 0, 0, 0, 0xA0, 0xEC, 0, 9, 9, 9, 9, 9, 9, 9, 9};
    std::memcpy(d.Ata.Registers, registers, 16);
    std::memset(d.Ata.Reserved, 0x44, 4);
    Expected e = pass_through_header(disk(0), 2, 512);
    // The 16 register bytes and the 4 reserved bytes make 20 bytes at 52..71, and 148 holds 20,
    // not a length from the descriptor.
    e.bytes(52, registers, 16).u32(68, 0x44444444).u32(148, 20);
    EXPECT_EQ(pass_through(d, 2, 512, disk(0)), e.bytes()) << "nothing past the kind's 20 bytes";
}

TEST_F(DiskPackets, AnNvmeCommandTakesFiftyTwoBytesAndRepeatsItsFirstWord)
{
    ZR_PassThroughDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.Nvme.Kind = ZR_PASS_THROUGH_NVME;
    for (uint32_t i = 0; i < 13; ++i)
        d.Nvme.Command[i] = 0x100 + i;
    Expected e = pass_through_header(disk(10), 0, 4096);
    // The 13 dwords are 52 bytes at 52..103, 148 holds 52, and the first dword (0x100) is written
    // a second time at 164.
    e.bytes(52, d.Nvme.Command, 52).u32(148, 52).u32(164, 0x100);
    EXPECT_EQ(pass_through(d, 0, 4096, disk(10)), e.bytes());
}

TEST_F(DiskPackets, AnUnknownKindBuildsNothing)
{
    // 4 is just past the known kinds, and the last value has its top bit set.
    for (uint32_t kind : {0u, 4u, 0x80000001u}) {
        ZR_PassThroughDescriptor d;
        std::memset(&d, 0, sizeof d);
        d.Kind = kind;
        uint32_t status = 0;
        // For an unknown kind even the header is left unzeroed, and the builder returns 7.
        EXPECT_EQ(pass_through(d, 0, 0, disk(6), &status), std::vector<uint8_t>(kBuffer, 0xEE));
        EXPECT_EQ(status, 7u) << kind;
    }
}

// A reply as the driver writes it: command status, device status, the
// completion dwords, sense data from 24, data from 1024.
std::vector<uint8_t> reply(uint32_t command_status)
{
    Expected r(kBuffer);
    // Command status at 0, device status 0x51 at 4, and the four completion dwords 0xC0..0xC3 at
    // 8..23.
    r.u32(0, command_status).u32(4, 0x51);
    for (uint32_t i = 0; i < 4; ++i)
        r.u32(8 + 4 * i, 0xC0 + i);
    // The sense area cycles 0x70..0x7F from offset 24.
    for (size_t i = 24; i < 1024; ++i)
        r.put(i, 0x70 + (i - 24) % 16, 1);
    // The data uses a period of 251, which does not line up with power-of-two offsets, so a
    // shifted copy would not match.
    for (size_t i = 1024; i < kBuffer; ++i)
        r.put(i, i % 251, 1);
    return r.bytes();
}

TEST_F(DiskPackets, AReadHandsBackItsDataAndAnNvmeCompletion)
{
    ZR_PassThroughDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.Nvme.Kind = ZR_PASS_THROUGH_NVME;
    for (uint32_t i = 0; i < 13; ++i)
        d.Nvme.Command[i] = 0xAAAA0000 + i;
    std::vector<uint8_t> data(700, 0xEE);
    uint32_t device_status = 0;
    const std::vector<uint8_t> r = reply(1);
    // Asks for 600 of the data bytes into a 700-byte destination. The return value is the reply's
    // command status, 1.
    EXPECT_EQ(
        ZR_TakePassThroughReply(r.data(), kBuffer, {&d, data.data(), 600, false, &device_status}),
        1u);
    EXPECT_EQ(device_status, 0x51u);
    // The first nine command dwords survive and the last four are replaced by the reply's
    // completion dwords.
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(d.Nvme.Command[i], 0xAAAA0000 + i) << "command word " << i;
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(d.Nvme.Command[9 + i], 0xC0 + i) << "completion word " << i;
    // Exactly 600 bytes come from offset 1024, and the extra 100 bytes of the destination keep
    // 0xEE.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 600, r.begin() + 1024));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 600, data.end()),
              std::vector<uint8_t>(100, 0xEE));
}

TEST_F(DiskPackets, AFailedScsiWriteHandsBackNoMoreThanTheSenseArea)
{
    struct Case {
        const char* what;
        uint32_t kind, status, length, copied;
    };
    // Sense bytes are copied only for an SCSI command with status 3, and then at most 96 bytes, or
    // fewer when the length is shorter (18 here). Status 1, status 38 and an ATA command copy
    // nothing.
    const Case cases[] = {
        {"failed, long data: the 96 sense bytes", ZR_PASS_THROUGH_SCSI, 3, 4096, 96},
        {"failed, short data: as much as fits", ZR_PASS_THROUGH_SCSI, 3, 18, 18},
        {"succeeded", ZR_PASS_THROUGH_SCSI, 1, 4096, 0},
        {"stale", ZR_PASS_THROUGH_SCSI, 38, 4096, 0},
        {"an ATA command", ZR_PASS_THROUGH_ATA, 3, 4096, 0},
    };
    for (const Case& c : cases) {
        ZR_PassThroughDescriptor d;
        std::memset(&d, 0, sizeof d);
        d.Kind = c.kind;
        std::vector<uint8_t> data(4096, 0xEE);
        uint32_t device_status = 0;
        const std::vector<uint8_t> r = reply(c.status);
        // The return value is the reply's command status in every case, including the ones that
        // copy nothing.
        EXPECT_EQ(ZR_TakePassThroughReply(r.data(), kBuffer,
                                          {&d, data.data(), c.length, true, &device_status}),
                  c.status)
            << c.what;
        std::vector<uint8_t> expected(4096, 0xEE);
        // The expected destination starts with the copied sense bytes taken from offset 24 and
        // keeps 0xEE after them.
        std::copy(r.begin() + 24, r.begin() + 24 + c.copied, expected.begin());
        EXPECT_EQ(data, expected) << c.what;
    }
}

}  // namespace
