// A disk's metadata area (read 4121) and command pass-through (reads 4123
// and 4124) on the simulated driver. The health data they share with the
// data pages is compared with the driver's own pages.
#include <algorithm>
#include <numeric>

#include "driver/disk_pages.h"
#include "sim/disk_client.h"

using namespace simtest;

namespace {

// Helpers shared by the tests: a raw read through the fixture's client, the status that explains a
// refused read, and a disk looked up in the saved machine.
class DiskIoTest : public LifecycleTest {
protected:
    // The default size is ZR_READ_REQUEST_SIZE; metadata tests pass the exact sector bytes they
    // ask for, or more when they check what lies past the reply.
    RawRead read(const Bytes& request, size_t size = ZR_READ_REQUEST_SIZE)
    {
        return raw_read(client(), request, size);
    }
    // A refused read fails its transfer; the status query says why.
    uint32_t refusal(const Bytes& request)
    {
        const RawRead r = read(request);
        // A zero completion means the transfer went through, so success is returned without a
        // status query; only a failed transfer asks the client why.
        return r.completion == 0 ? ZR_STS_SUCCESS : client().status_query();
    }
    static zrsim::Disk disk(uint16_t route)
    {
        // find_disk's result is dereferenced unchecked, so the route must exist in the current
        // machine; the disk is returned by value.
        return *zrsim::find_disk(zrsim::load_machine().current, route);
    }
};

// ---- metadata ----

// Disk 1 of the default machine is the second member of array 2, "Storage".
TEST_F(DiskIoTest, TheMetadataHeaderNamesTheDiskAndItsArray)
{
    // Disk 1, start sector 0, two sectors: 1024 bytes, the header sector and the sector after it.
    const RawRead r = read(metadata_request(1, 0, 2), 1024);
    ASSERT_EQ(r.completion, 0u);
    zrsim::Machine m = zrsim::load_machine();
    const zrsim::Disk& d = *zrsim::find_disk(m.current, 1);
    const zrsim::Array& a = *zrsim::find_array(m.current, 2);
    EXPECT_EQ(text(r.reply, 0, 8), "ZRDISKMD") << "raw: no channel number at 4";
    EXPECT_EQ(u32(r.reply, 8), 1u);
    EXPECT_NE(u32(r.reply, 12), 0u);
    // Bytes 16 to 43 identify the disk: its 64-bit ID, then its serial in 20 characters.
    EXPECT_EQ(u64(r.reply, 16), d.id);
    EXPECT_EQ(text(r.reply, 24, 20), d.serial);
    // Byte 44 counts the membership rows, and a free disk has 0; byte 48 holds 2048, the sector
    // count the bounds cases below treat as the area's end.
    EXPECT_EQ(u32(r.reply, 44), 1u);
    EXPECT_EQ(u32(r.reply, 48), 2048u);
    // The one membership row runs from byte 64 to 127: array ID and type, the disk's element
    // index, that element's offset and size, then the array name in 32 bytes.
    EXPECT_EQ(u64(r.reply, 64), a.id);
    EXPECT_EQ(u32(r.reply, 72), a.type);
    EXPECT_EQ(u32(r.reply, 76), 1u) << "element index";
    EXPECT_EQ(u64(r.reply, 80), a.elements[1].offset);
    EXPECT_EQ(u64(r.reply, 88), a.elements[1].size);
    EXPECT_EQ(text(r.reply, 96, 32), "Storage");
    // Every byte from 128 to the end of the second sector is zero, so a disk in one array has one
    // row and nothing after it.
    EXPECT_EQ(std::count(r.reply.begin() + 128, r.reply.end(), 0), 1024 - 128);

    EXPECT_EQ(read(metadata_request(1, 0, 2), 1024).reply, r.reply) << "stable from read to read";
    const RawRead second = read(metadata_request(1, 1, 1), 512);
    // Sector 1 read on its own equals bytes 512 to 1023 of the two-sector read, so both reads
    // address the same area.
    EXPECT_EQ(second.reply, Bytes(r.reply.begin() + 512, r.reply.end()));
}

// A free disk keeps only its identity; its header is the same apart from
// the membership.
TEST_F(DiskIoTest, AFreeDiskHasNoMembershipRows)
{
    // Disk 6 is free in the default machine; one sector holds its header.
    const RawRead r = read(metadata_request(6, 0, 1), 512);
    ASSERT_EQ(r.completion, 0u);
    EXPECT_EQ(u64(r.reply, 16), disk_id(6));
    EXPECT_EQ(u32(r.reply, 44), 0u);
    // From byte 64, where the first row would begin, everything is zero.
    EXPECT_EQ(std::count(r.reply.begin() + 64, r.reply.end(), 0), 512 - 64);
}

// The reply is exactly as long as the read asks: a larger buffer keeps
// what it held past it.
TEST_F(DiskIoTest, AMetadataReadDeliversTheSectorsAsked)
{
    struct Case {
        uint32_t start;
        uint32_t sectors;
    };
    // Counts of 1 and 256, the most one read takes, at the area's start and its end: 1792 + 256
    // and 2047 + 1 both stop exactly at sector 2048.
    const Case cases[] = {{0, 1}, {0, 256}, {1792, 256}, {2047, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const size_t asked = size_t{c.sectors} * 512;
        // The buffer is 4096 bytes larger than asked, so anything the reply wrote past its length
        // would show.
        const RawRead r = read(metadata_request(0, c.start, c.sectors), asked + 4096);
        ASSERT_EQ(r.completion, 0u);
        // All 4096 extra bytes must still be 0xEE, the value the buffer held before the read.
        EXPECT_EQ(std::count(r.reply.begin() + static_cast<long>(asked), r.reply.end(), 0xEE),
                  4096);
        // Only sector 0 holds the header, so for disk 0 any read starting later returns zeros
        // only.
        if (c.start != 0) {
            EXPECT_EQ(std::count(r.reply.begin(), r.reply.begin() + static_cast<long>(asked), 0),
                      static_cast<long>(asked));
        }
    }
}

TEST_F(DiskIoTest, MetadataReadRefusals)
{
    struct Case {
        const char* what;
        uint32_t status;
        Bytes request;
    };
    // Arguments are disk, start sector and sector count; the last case passes a fourth value that
    // puts the start above 2^32 sectors.
    Bytes unknown = metadata_request(0, 0, 1);
    // Flipping the low bit of byte 36 makes the request name a disk the driver does not know.
    unknown[36] ^= 1;
    // Counts are probed at 0 and at 257, one past the 256 limit; 2047 + 2 ends one sector past the
    // area.
    const Case cases[] = {
        {"an unknown disk", ZR_STS_DEVICE_NOT_FOUND, unknown},
        {"no sectors", ZR_STS_INVALID_BUFFER, metadata_request(0, 0, 0)},
        {"257 sectors", ZR_STS_IO_SIZE_TOO_LARGE, metadata_request(0, 0, 257)},
        {"past the area's end", ZR_STS_OUT_OF_BOUNDS, metadata_request(0, 2047, 2)},
        {"a start past 2^32 sectors", ZR_STS_OUT_OF_BOUNDS, metadata_request(0, 0, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.request), c.status);
    }
}

// ---- pass-through ----

std::string ata_string(const Bytes& data, size_t word, size_t words)
{
    // ATA strings hold two characters per 16-bit little-endian word, first character in the high
    // byte, so each word's bytes are taken high then low; word 10 starts at byte 20.
    std::string s;
    for (size_t i = 0; i < words; ++i) {
        s += static_cast<char>(data[2 * (word + i) + 1]);
        s += static_cast<char>(data[2 * (word + i)]);
    }
    return s;
}

std::string padded(const std::string& s, size_t width)
{
    // s must be no longer than width, or width - s.size() wraps as a size_t; the result is s
    // followed by spaces to exactly width characters.
    return s + std::string(width - s.size(), ' ');
}

Bytes data_of(const RawRead& r, size_t size)
{
    // Returns size bytes of the reply from kPtData, where the device's data begins; size must not
    // run past the reply.
    return Bytes(r.reply.begin() + kPtData, r.reply.begin() + kPtData + static_cast<long>(size));
}

// Disk 0 is a SATA hard disk, disk 8 a SATA SSD.
TEST_F(DiskIoTest, IdentifyDeviceDescribesTheDisk)
{
    struct Case {
        uint16_t route;
        uint16_t rotation;
    };
    // 7200 is the rotation rate the hard disk reports in word 217; the SSD reports 1 there.
    for (const Case c : {Case{0, 7200}, Case{8, 1}}) {
        SCOPED_TRACE(c.route);
        const zrsim::Disk d = disk(c.route);
        // 0xEC in a 20-byte ATA command block with 512 bytes of data: IDENTIFY DEVICE, one sector.
        const RawRead r = read(pass_through_request(c.route, false, ata_command(0xEC), 20, 512));
        ASSERT_EQ(r.completion, 0u);
        EXPECT_EQ(u32(r.reply, kPtStatus), ZR_STS_SUCCESS);
        // Only the low byte of the device status, the ATA status register, is checked.
        EXPECT_EQ(u32(r.reply, kPtDeviceStatus) & 0xFF, 0x50u);
        const Bytes id = data_of(r, 512);
        // Serial at words 10 to 19, firmware at 23 to 26 and model at 27 to 46, each space-padded
        // to its field.
        EXPECT_EQ(ata_string(id, 10, 10), padded(d.serial, 20));
        EXPECT_EQ(ata_string(id, 23, 4), padded(d.firmware, 8));
        EXPECT_EQ(ata_string(id, 27, 20), padded(d.model, 40));
        // Byte 200 (words 100 to 103) holds the full sector count; byte 120 (words 60 and 61)
        // holds it capped, so a disk of 0x20000000 sectors shows 0x0FFFFFFF there.
        EXPECT_EQ(u64(id, 200), d.capacity);
        EXPECT_EQ(u32(id, 120), std::min<uint64_t>(d.capacity, 0x0FFFFFFF));
        EXPECT_EQ(u16(id, 2 * 217), c.rotation);
        EXPECT_EQ(id[510], 0xA5);
        // The 512 bytes sum to 0 modulo 256, so the last byte balances all the others.
        EXPECT_EQ(std::accumulate(id.begin(), id.end(), 0u) % 256, 0u);
    }
}

TEST_F(DiskIoTest, PassThroughDataStopsAtTheDataLength)
{
    // The same IDENTIFY with only 100 bytes of data, still enough to cover the model at bytes 54
    // to 93.
    const RawRead r = read(pass_through_request(0, false, ata_command(0xEC), 20, 100));
    ASSERT_EQ(r.completion, 0u);
    EXPECT_EQ(ata_string(data_of(r, 100), 27, 20), padded(disk(0).model, 40));
    // Every byte past the 100 delivered, to the end of the buffer, keeps the 0xEE fill.
    EXPECT_EQ(std::count(r.reply.begin() + kPtData + 100, r.reply.end(), 0xEE),
              ZR_READ_REQUEST_SIZE - kPtData - 100);
}

// SMART READ DATA is the attribute page without the thresholds it keeps in
// each entry's last byte; READ THRESHOLDS has them; RETURN STATUS tells
// whether one is crossed.
TEST_F(DiskIoTest, SmartCommandsAnswerFromTheAttributePage)
{
    for (const char* preset : {"default", "showcase"}) {
        use_preset(preset);
        for (const zrsim::Disk& d : zrsim::load_machine().current.disks) {
            // NVMe, SAS and removed disks are skipped; only the rest take ATA SMART commands.
            if (d.port_type & (ZR_PORT_NVME | ZR_PORT_SAS) || d.removed)
                continue;
            SCOPED_TRACE(std::string(preset) + " disk " + std::to_string(d.device_route));
            // The driver's own attribute page for the same disk is the reference every reply is
            // checked against.
            const zrsim::detail::DiskPage page =
                zrsim::detail::disk_data_page(d, ZR_PD_CMD_SMART_ATTRIBUTES);
            const RawRead values =
                read(pass_through_request(d.device_route, false, ata_command(0xB0, 0xD0), 20, 512));
            const RawRead thresholds =
                read(pass_through_request(d.device_route, false, ata_command(0xB0, 0xD1), 20, 512));
            // RETURN STATUS moves no data, so its data length is 0.
            const RawRead status =
                read(pass_through_request(d.device_route, false, ata_command(0xB0, 0xDA), 20, 0));
            // When the driver cannot build the page, the data read and the status command both
            // report its status instead, and thresholds are not checked.
            if (page.status != ZR_STS_SUCCESS) {
                EXPECT_EQ(u32(values.reply, kPtStatus), page.status);
                EXPECT_EQ(u32(status.reply, kPtStatus), page.status);
                continue;
            }
            const Bytes v = data_of(values, 512);
            const Bytes t = data_of(thresholds, 512);
            bool crossed = false;
            // 30 entries of 12 bytes start at byte 2: entry byte 0 is the attribute ID, byte 3 its
            // current value, byte 11 the threshold.
            for (size_t i = 0; i < 30; ++i) {
                const size_t at = 2 + 12 * i;
                EXPECT_TRUE(
                    std::equal(v.begin() + at, v.begin() + at + 11, page.bytes.begin() + at));
                EXPECT_EQ(v[at + 11], 0);
                EXPECT_EQ(t[at], page.bytes[at]);
                // The threshold reply keeps each ID and puts the threshold right after it, or 0
                // for an empty entry with ID 0.
                EXPECT_EQ(t[at + 1], page.bytes[at] ? page.bytes[at + 11] : 0);
                // An entry is crossed when it has an ID and a nonzero threshold and its value is
                // at or below it: value 10 against threshold 10 counts, 11 does not.
                crossed = crossed || (page.bytes[at] != 0 && page.bytes[at + 11] != 0 &&
                                      page.bytes[at + 3] <= page.bytes[at + 11]);
            }
            EXPECT_EQ(std::accumulate(v.begin(), v.end(), 0u) % 256, 0u);
            EXPECT_EQ(std::accumulate(t.begin(), t.end(), 0u) % 256, 0u);
            // The status command answers in the top 16 bits of the device status, one value when
            // any entry is crossed and another when none is.
            EXPECT_EQ(u32(status.reply, kPtDeviceStatus) >> 16, crossed ? 0x2CF4u : 0xC24Fu);
        }
    }
}

// Disk 10 is a Samsung NVMe disk.
TEST_F(DiskIoTest, NvmeIdentifyAndHealthLog)
{
    const zrsim::Disk d = disk(10);
    // NVMe Identify (opcode 0x06) with namespace 0 and CNS 1, the controller structure, through a
    // 52-byte command block.
    const RawRead controller =
        read(pass_through_request(10, false, nvme_command(0x06, 0, 1), 52, 4096));
    ASSERT_EQ(controller.completion, 0u);
    EXPECT_EQ(u32(controller.reply, kPtStatus), ZR_STS_SUCCESS);
    const Bytes c = data_of(controller, 4096);
    EXPECT_EQ(u16(c, 0), 0x144D);
    // Unlike ATA, NVMe text fields keep plain byte order: serial 4 to 23, model 24 to 63, firmware
    // 64 to 71, each space-padded.
    EXPECT_EQ(std::string(c.begin() + 4, c.begin() + 24), padded(d.serial, 20));
    EXPECT_EQ(std::string(c.begin() + 24, c.begin() + 64), padded(d.model, 40));
    EXPECT_EQ(std::string(c.begin() + 64, c.begin() + 72), padded(d.firmware, 8));

    // Identify with namespace 1 and CNS 0 returns that namespace's structure.
    const RawRead ns = read(pass_through_request(10, false, nvme_command(0x06, 1, 0), 52, 4096));
    const Bytes n = data_of(ns, 4096);
    // The first three 64-bit fields, size, capacity and utilisation, all equal the disk's
    // capacity.
    EXPECT_EQ(u64(n, 0), d.capacity);
    EXPECT_EQ(u64(n, 8), d.capacity);
    EXPECT_EQ(u64(n, 16), d.capacity);

    // Get Log Page, health information, 128 dwords.
    const RawRead log =
        read(pass_through_request(10, false, nvme_command(0x02, 0xFFFFFFFF, 0x007F0002), 52, 512));
    EXPECT_EQ(u32(log.reply, kPtStatus), ZR_STS_SUCCESS);
    EXPECT_EQ(data_of(log, 512), zrsim::detail::nvme_health_page(d));
}

// 43 for what the disk does not take, with the refusal in the device's
// own terms.
TEST_F(DiskIoTest, CommandsADiskDoesNotTakeFail)
{
    struct Case {
        const char* what;
        uint16_t disk;
        bool write;
        Bytes command;
        uint32_t length;
        uint32_t device_status;
    };
    // The command length tells the interfaces apart: 6 for a SCSI CDB, 20 for ATA registers, 52
    // for an NVMe command; each device status is in that interface's terms.
    const Case cases[] = {
        {"an unknown SCSI opcode", 0, false, Bytes{0xFF, 0, 0, 0, 0, 0}, 6, 0x02},
        {"INQUIRY through the write variant", 0, true, Bytes{0x12, 0, 0, 0, 36, 0}, 6, 0x02},
        {"an unknown ATA command", 0, false, ata_command(0x25), 20, 0x0451},
        {"IDENTIFY through the write variant", 0, true, ata_command(0xEC), 20, 0x0451},
        {"ATA registers to an NVMe disk", 10, false, ata_command(0xEC), 20, 0x0451},
        {"an NVMe command to an ATA disk", 0, false, nvme_command(0x06, 0, 1), 52, 0x01},
        {"an unknown NVMe opcode", 10, false, nvme_command(0x7F, 0, 0), 52, 0x01},
        {"an unknown identify structure", 10, false, nvme_command(0x06, 0, 0x10), 52, 0x02},
        {"another log page", 10, false, nvme_command(0x02, 0, 0x007F0001), 52, 0x09},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case asks for 512 bytes, so a data phase that ran would show at kPtData.
        const RawRead r = read(pass_through_request(c.disk, c.write, c.command, c.length, 512));
        ASSERT_EQ(r.completion, 0u) << "the read itself succeeds";
        EXPECT_EQ(u32(r.reply, kPtStatus), ZR_STS_NOT_SUPPORT);
        EXPECT_EQ(u32(r.reply, kPtDeviceStatus), c.device_status);
        if (c.length == 52) {
            // For NVMe the same status appears again in completion dword 3 from bit 17 up.
            EXPECT_EQ(u32(r.reply, kPtCompletion3) >> 17, c.device_status);
        }
        if (c.length < 20) {
            // Only the 6-byte SCSI cases get fixed-format sense data at kPtSense.
            EXPECT_EQ(r.reply[kPtSense], 0x70);
            EXPECT_EQ(r.reply[kPtSense + 2], 0x05) << "ILLEGAL REQUEST";
            EXPECT_EQ(r.reply[kPtSense + 12], 0x20) << "invalid command operation code";
        }
        EXPECT_EQ(r.reply[kPtData], 0xEE) << "no data";
    }
}

TEST_F(DiskIoTest, InquiryAndTheWritesADiskTakes)
{
    const zrsim::Disk d = disk(0);
    // INQUIRY with allocation length 36 in CDB byte 4 but 96 bytes of data room, so the reply
    // shows how much the disk actually writes.
    const RawRead inquiry =
        read(pass_through_request(0, false, Bytes{0x12, 0, 0, 0, 36, 0}, 6, 96));
    EXPECT_EQ(u32(inquiry.reply, kPtStatus), ZR_STS_SUCCESS);
    const Bytes i = data_of(inquiry, 36);
    // Vendor at bytes 8 to 15 space-padded; product at 16 to 31 and revision at 32 to 35 are the
    // first 16 and 4 characters of model and firmware.
    EXPECT_EQ(std::string(i.begin() + 8, i.begin() + 16), padded(d.vendor, 8));
    EXPECT_EQ(std::string(i.begin() + 16, i.begin() + 32), d.model.substr(0, 16));
    EXPECT_EQ(std::string(i.begin() + 32, i.begin() + 36), d.firmware.substr(0, 4));
    EXPECT_EQ(inquiry.reply[kPtData + 36], 0xEE) << "36 bytes of standard data";

    // ATA SMART with feature 0xD6 through the write variant is taken, where IDENTIFY through it
    // was refused.
    const RawRead log = read(pass_through_request(0, true, ata_command(0xB0, 0xD6), 20, 512));
    EXPECT_EQ(u32(log.reply, kPtStatus), ZR_STS_SUCCESS);
    const RawRead features =
        read(pass_through_request(10, true, nvme_command(0x09, 0, 0x06), 52, 0));
    EXPECT_EQ(u32(features.reply, kPtStatus), ZR_STS_SUCCESS);
}

TEST_F(DiskIoTest, PassThroughRefusals)
{
    struct Case {
        const char* what;
        uint32_t status;
        Bytes request;
    };
    Bytes unknown = pass_through_request(0, false, ata_command(0xEC), 20, 512);
    // As with the metadata read, flipping byte 36 makes the request name an unknown disk.
    unknown[36] ^= 1;
    // 65537 bytes is one more than 64 KiB; 30 matches none of the 6, 20 and 52 command lengths.
    const Case cases[] = {
        {"an unknown disk", ZR_STS_DEVICE_NOT_FOUND, unknown},
        {"65537 bytes of data", ZR_STS_IO_SIZE_TOO_LARGE,
         pass_through_request(0, false, ata_command(0xEC), 20, 65537)},
        {"a command length of no kind", ZR_STS_INVALID_BUFFER,
         pass_through_request(0, false, ata_command(0xEC), 30, 512)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.request), c.status);
    }
}

}  // namespace
