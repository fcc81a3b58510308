// The disks' health data: the pages generated from it, decoded at their own
// offsets; the circular logs; the state file keeping it (and older files
// without it); hostile health lines; the SMART-error state following it; and
// `zrsim disk ROUTE smart` with what `zrsim show` then says.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "driver/disk_pages.h"
#include "sim/state_file.h"
#include "support/sim_fixture.h"
#include "zrsim/machine.h"
#include "zrsim/wire.h"

namespace {

using zrsim::SmartChange;
using zrsim::SmartChangeKind;
using zrsim::detail::disk_data_page;

// Reads `n` bytes starting at `off` as a little-endian number, the byte at `off + i` filling bits
// 8i to 8i+7. For example, bytes 0x34 0x12 with n = 2 give 0x1234. `at` throws std::out_of_range
// when a field runs past the page, so a bad offset fails the test instead of reading stray memory.
uint64_t le(const std::vector<uint8_t>& b, size_t off, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= uint64_t{b.at(off + i)} << (8 * i);
    return v;
}

// Default preset: 0-7 hard disks, 8-9 SATA SSDs, 10-11 NVMe.
constexpr uint16_t kHdd = 6;
// Route 0 is one of the default preset's hard disks. The tests that check the previous
// configuration, and the untouched-disk round trip, use it apart from kHdd.
constexpr uint16_t kMemberHdd = 0;
constexpr uint16_t kSsd = 8;
constexpr uint16_t kNvme = 10;

// Builds a copy of the default preset's route-6 hard disk whose port says SAS at 6G. Pages are
// then answered as for a SAS disk. The copy belongs to no machine and keeps route 6 until a test
// renumbers it.
zrsim::Disk sas_disk()
{
    // Dereferenced unchecked: route 6 is among the default preset's hard disks.
    zrsim::Disk d = *zrsim::find_disk(zrsim::make_preset("default").current, kHdd);
    d.port_type = ZR_PORT_SAS | ZR_PORT_SPEED_6G;
    return d;
}

// Returns a reference to the disk find_disk reports in the current configuration, valid only while
// `m` lives. Callers passing a temporary machine must use it within the same full expression.
const zrsim::Disk& disk(const zrsim::Machine& m, uint16_t route)
{
    return *zrsim::find_disk(m.current, route);
}

// ASSERT_EQ in a void helper ends only this helper on failure, not the calling test. An empty
// string is how apply_smart_change reports success.
void change(zrsim::Machine& m, uint16_t route, const SmartChange& c)
{
    ASSERT_EQ(zrsim::apply_smart_change(m, route, c), "");
}

// An Attribute change that sets attribute `id` to the normalised value `current`. Nothing else is
// set, so the rest of the attribute stays as it was.
SmartChange attribute(uint8_t id, uint8_t current)
{
    SmartChange c(SmartChangeKind::Attribute);
    c.attribute_id = id;
    c.current = current;
    return c;
}

// A LogError change logging one error at `lba`. Its command byte is left at whatever SmartChange
// holds until a test sets it.
SmartChange logged_error(uint64_t lba)
{
    SmartChange c(SmartChangeKind::LogError);
    c.lba = lba;
    return c;
}

// Pairs each disk kind with the page codes it answers and the ones it refuses. NVMe answers only
// the self-test code (which carries its health page), SAS only the SMART status code. The code
// just past SMART_ATTRIBUTES and IDENTIFY are refused for every kind.
TEST(DiskPages, EachKindAnswersItsPagesAndRefusesTheOthers)
{
    const zrsim::Machine m = zrsim::make_preset("default");
    const zrsim::Disk sas = sas_disk();
    const struct {
        const zrsim::Disk* disk;
        uint32_t code;
        uint32_t status;
    } cases[] = {
        {&disk(m, kHdd), ZR_PD_CMD_SMART_STATUS, ZR_STS_SUCCESS},
        {&disk(m, kHdd), ZR_PD_CMD_SUMMARY_ERROR_LOG, ZR_STS_SUCCESS},
        {&disk(m, kHdd), ZR_PD_CMD_SELF_TEST_LOG, ZR_STS_SUCCESS},
        {&disk(m, kHdd), ZR_PD_CMD_COMPREHENSIVE_ERROR_LOG, ZR_STS_SUCCESS},
        {&disk(m, kHdd), ZR_PD_CMD_EXT_COMPREHENSIVE_ERROR_LOG, ZR_STS_SUCCESS},
        {&disk(m, kHdd), ZR_PD_CMD_EXT_SELF_TEST_LOG, ZR_STS_SUCCESS},
        {&disk(m, kHdd), ZR_PD_CMD_SMART_ATTRIBUTES, ZR_STS_SUCCESS},
        {&disk(m, kSsd), ZR_PD_CMD_SMART_ATTRIBUTES, ZR_STS_SUCCESS},
        {&disk(m, kSsd), ZR_PD_CMD_EXT_SELF_TEST_LOG, ZR_STS_SUCCESS},
        {&disk(m, kNvme), ZR_PD_CMD_SELF_TEST_LOG, ZR_STS_SUCCESS},
        {&disk(m, kNvme), ZR_PD_CMD_SMART_STATUS, ZR_STS_NOT_SUPPORT},
        {&disk(m, kNvme), ZR_PD_CMD_SMART_ATTRIBUTES, ZR_STS_NOT_SUPPORT},
        {&disk(m, kNvme), ZR_PD_CMD_SUMMARY_ERROR_LOG, ZR_STS_NOT_SUPPORT},
        {&sas, ZR_PD_CMD_SMART_STATUS, ZR_STS_SUCCESS},
        {&sas, ZR_PD_CMD_SELF_TEST_LOG, ZR_STS_NOT_SUPPORT},
        {&sas, ZR_PD_CMD_SMART_ATTRIBUTES, ZR_STS_NOT_SUPPORT},
        {&disk(m, kHdd), ZR_PD_CMD_SMART_ATTRIBUTES + 1, ZR_STS_NOT_SUPPORT},
        {&disk(m, kHdd), ZR_PD_CMD_IDENTIFY, ZR_STS_NOT_SUPPORT},
    };
    // The trace prints the port type and code in hex, so a failing row can be found in the table.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "port 0x" << std::hex << c.disk->port_type << " code 0x" << c.code);
        const auto page = disk_data_page(*c.disk, c.code);
        EXPECT_EQ(page.status, c.status);
        // A refused page must come back empty; an answered one must be exactly one full data page.
        EXPECT_EQ(page.bytes.size(), c.status == ZR_STS_SUCCESS ? ZR_DISK_DATA_PAGE_SIZE : 0u);
    }
}

// One field of a page: its offset, width and value.
struct Field {
    // Label printed on mismatch. Offset and width are in bytes, and the value is compared as
    // little-endian through `le`.
    const char* what;
    size_t offset;
    size_t width;
    uint64_t value;
};

// Uses EXPECT rather than ASSERT, so every wrong field of a page is reported in one run, each with
// its label and offset.
void expect_fields(const std::vector<uint8_t>& page, std::initializer_list<Field> fields)
{
    for (const Field& f : fields)
        EXPECT_EQ(le(page, f.offset, f.width), f.value) << f.what << " at " << f.offset;
}

// Loads one disk with a temperature, a worn attribute, a failed self-test and a logged error, then
// checks every page's fields at their byte offsets.
TEST(DiskPages, LayoutsAtTheirOffsets)
{
    zrsim::Machine m = zrsim::make_preset("default");
    SmartChange temperature(SmartChangeKind::Temperature, 60);
    change(m, kHdd, temperature);
    change(m, kHdd, attribute(5, 150));
    SmartChange test(SmartChangeKind::SelfTest, zrsim::kSelfTestReadFailure);
    test.lba = 0x123456789AB;
    test.test = zrsim::kExtendedOffline;
    change(m, kHdd, test);
    SmartChange error = logged_error(0xABCDEF012345);
    error.command = 0x25;
    change(m, kHdd, error);
    const zrsim::Disk& hdd = disk(m, kHdd);
    // Attribute 9's raw value is the power-on hours. The pages store hours in two bytes, hence the
    // cast to 16 bits.
    const uint16_t hours = static_cast<uint16_t>(zrsim::find_attribute(*hdd.health, 9)->raw);

    // The status page gives the sector count of each log: 1 for the summary and self-test logs, 16
    // for both comprehensive error logs.
    expect_fields(disk_data_page(hdd, ZR_PD_CMD_SMART_STATUS).bytes,
                  {{"version", 0, 2, 1},
                   {"summary sectors", 2, 2, 1},
                   {"comprehensive sectors", 4, 2, 16},
                   {"ext comprehensive sectors", 6, 2, 16},
                   {"self-test sectors", 12, 2, 1},
                   {"ext self-test sectors", 14, 2, 1}});

    // Attribute 5 is the 4th entry of a hard disk, 194 the 12th.
    const auto attrs = disk_data_page(hdd, ZR_PD_CMD_SMART_ATTRIBUTES).bytes;
    // After a 2-byte revision, attributes are 12-byte entries. Within an entry: +1 flags (2
    // bytes), +3 current, +4 worst, +5 raw, +11 threshold. So the 4th entry starts at 2 + 36 = 38
    // with its current at 41, and the 12th at 134 with temperature now at 139, lowest at 141 and
    // highest at 143. The 18th entry's 12 bytes are checked as 8 + 4, because `le` reads at most
    // 8.
    expect_fields(attrs, {{"revision", 0, 2, 16},
                          {"first ID", 2, 1, 1},
                          {"first threshold", 2 + 11, 1, 51},
                          {"ID 5", 2 + 3 * 12, 1, 5},
                          {"flags of 5", 2 + 3 * 12 + 1, 2, 0x33},
                          {"current of 5", 2 + 3 * 12 + 3, 1, 150},
                          {"worst of 5", 2 + 3 * 12 + 4, 1, 150},
                          {"threshold of 5", 2 + 3 * 12 + 11, 1, 140},
                          {"ID 194", 2 + 11 * 12, 1, 194},
                          {"current of 194", 2 + 11 * 12 + 3, 1, 60},
                          {"temperature now", 2 + 11 * 12 + 5, 2, 60},
                          {"highest temperature", 2 + 11 * 12 + 9, 2, 60},
                          {"no 18th entry", 2 + 17 * 12, 8, 0},
                          {"no 18th entry's last bytes", 2 + 17 * 12 + 8, 4, 0}});
    // The lowest temperature is not set by any change, so only its range is checked: above zero
    // and below 45.
    EXPECT_LT(le(attrs, 2 + 11 * 12 + 7, 2), 45u) << "lowest temperature";
    EXPECT_GT(le(attrs, 2 + 11 * 12 + 7, 2), 0u) << "lowest temperature";

    // The new self-test follows the two the disk came with.
    expect_fields(disk_data_page(hdd, ZR_PD_CMD_SELF_TEST_LOG).bytes,
                  {{"revision", 0, 2, 1},
                   {"index", 508, 1, 3},
                   {"test", 2 + 2 * 24, 1, zrsim::kExtendedOffline},
                   {"status", 2 + 2 * 24 + 1, 1, 0x70},
                   {"hours", 2 + 2 * 24 + 2, 2, hours},
                   {"28-bit failing LBA", 2 + 2 * 24 + 5, 4, 0x0FFFFFFF}});
    // The extended self-test log has a 1-byte version, a 2-byte index at 2, then 26-byte entries
    // from 4. Slot 2 is at 56, with its status at 57 and a 6-byte LBA at 61.
    expect_fields(disk_data_page(hdd, ZR_PD_CMD_EXT_SELF_TEST_LOG).bytes,
                  {{"version", 0, 1, 1},
                   {"index", 2, 2, 3},
                   {"status", 4 + 2 * 26 + 1, 1, 0x70},
                   {"failing LBA", 4 + 2 * 26 + 5, 6, 0x123456789AB}});

    // The failing command is the first command block; the error block follows
    // the five command blocks.
    expect_fields(disk_data_page(hdd, ZR_PD_CMD_SUMMARY_ERROR_LOG).bytes,
                  {{"version", 0, 1, 1},
                   {"index", 1, 1, 1},
                   {"error count", 452, 2, 1},
                   {"failing command", 2 + 7, 1, 0x25},
                   {"its LBA", 2 + 3, 3, 0xEF012345 & 0xFFFFFF},
                   {"oldest command's LBA", 2 + 4 * 12 + 3, 3, (0xEF012345 - 32) & 0xFFFFFF},
                   {"error register", 2 + 60 + 1, 1, 0x40},
                   {"error LBA", 2 + 60 + 3, 3, 0x012345},
                   {"status register", 2 + 60 + 7, 1, 0x51},
                   {"state", 2 + 60 + 27, 1, zrsim::kStateActive},
                   {"hours", 2 + 60 + 28, 2, hours}});
    // Extended entries are 124 bytes from offset 4. The first command block keeps its count (8) at
    // +3, the full 48-bit LBA at +5 and the command at +12, and the error block starts at +90.
    expect_fields(disk_data_page(hdd, ZR_PD_CMD_EXT_COMPREHENSIVE_ERROR_LOG).bytes,
                  {{"version", 0, 1, 1},
                   {"index", 2, 2, 1},
                   {"error count", 500, 2, 1},
                   {"failing command", 4 + 12, 1, 0x25},
                   {"its LBA", 4 + 5, 6, 0xABCDEF012345},
                   {"its count", 4 + 3, 2, 8},
                   {"error LBA", 4 + 90 + 4, 6, 0xABCDEF012345},
                   {"error status", 4 + 90 + 11, 1, 0x51},
                   {"state", 4 + 90 + 31, 1, zrsim::kStateActive},
                   {"hours", 4 + 90 + 32, 2, hours}});
}

// For NVMe, the self-test code returns the health log. The fields are checked after setting
// temperature, spare, wear and media errors.
TEST(DiskPages, NvmeHealthAndScsiExceptionsPages)
{
    zrsim::Machine m = zrsim::make_preset("default");
    change(m, kNvme, SmartChange(SmartChangeKind::Temperature, 70));
    change(m, kNvme, SmartChange(SmartChangeKind::Spare, 7));
    change(m, kNvme, SmartChange(SmartChangeKind::Used, 120));
    change(m, kNvme, SmartChange(SmartChangeKind::MediaErrors, 0x1122334455));
    const zrsim::Disk& nvme = disk(m, kNvme);
    const auto page = disk_data_page(nvme, ZR_PD_CMD_SELF_TEST_LOG).bytes;
    const zrsim::NvmeHealth& h = nvme.health->nvme;
    // 70 C is 343 K. A spare of 7 under the threshold of 10 sets warning bit 0, and the percentage
    // used may exceed 100. Data units read is a 16-byte counter whose high 8 bytes stay zero.
    expect_fields(page, {{"critical warning: spare below threshold", 0, 1, 1},
                         {"temperature in kelvin", 1, 2, 343},
                         {"available spare", 3, 1, 7},
                         {"spare threshold", 4, 1, 10},
                         {"percentage used", 5, 1, 120},
                         {"data units read", 32, 8, h.data_units_read},
                         {"its high half", 40, 8, 0},
                         {"power cycles", 112, 8, h.power_cycles},
                         {"power-on hours", 128, 8, h.power_on_hours},
                         {"media errors", 160, 8, 0x1122334455},
                         {"sensor 1", 200, 2, 343}});
    EXPECT_GT(h.power_on_hours, 0u);
    // Only the first 512 bytes carry the health log; the rest of the data page is zero.
    // nvme_health_page must return exactly those 512 bytes.
    EXPECT_TRUE(std::all_of(page.begin() + 512, page.end(), [](uint8_t b) { return b == 0; }));
    const auto pass_through = zrsim::detail::nvme_health_page(nvme);
    EXPECT_EQ(pass_through, std::vector<uint8_t>(page.begin(), page.begin() + 512));

    zrsim::Disk sas = sas_disk();
    // A SAS copy has no health of its own until default_health fills one; then ASC and temperature
    // are set by hand.
    sas.health = zrsim::default_health(sas);
    sas.health->scsi.asc = 0x5D;
    sas.health->scsi.temperature_c = 41;
    // The page length is big-endian. Bytes 2 and 3 are 0x00 0x08, which `le` reads as 0x0800: 8
    // bytes, the 4-byte parameter header plus its 4 bytes of data (ASC, ASCQ, temperature, trip
    // temperature 65).
    expect_fields(disk_data_page(sas, ZR_PD_CMD_SMART_STATUS).bytes,
                  {{"page code", 0, 1, 0x2F},
                   {"page length (big-endian)", 2, 2, 0x0800},
                   {"parameter code", 4, 2, 0},
                   {"parameter length", 7, 1, 4},
                   {"ASC", 8, 1, 0x5D},
                   {"ASCQ", 9, 1, 0},
                   {"temperature", 10, 1, 41},
                   {"trip temperature", 11, 1, 65},
                   {"nothing after it", 12, 4, 0}});
}

// Every 512-byte sector of each ATA log and of the attribute page must sum to zero mod 256.
TEST(DiskPages, EverySectorOfAnAtaLogSumsToZero)
{
    const zrsim::Machine m = zrsim::make_preset("showcase");
    const struct {
        uint32_t code;
        size_t sectors;
    } logs[] = {
        {ZR_PD_CMD_SUMMARY_ERROR_LOG, 1},        {ZR_PD_CMD_SELF_TEST_LOG, 1},
        {ZR_PD_CMD_COMPREHENSIVE_ERROR_LOG, 16}, {ZR_PD_CMD_EXT_COMPREHENSIVE_ERROR_LOG, 16},
        {ZR_PD_CMD_EXT_SELF_TEST_LOG, 1},        {ZR_PD_CMD_SMART_ATTRIBUTES, 1},
    };
    // The disk with logged errors, an SSD, and a disk of an older file.
    for (const uint16_t route : {46, 0, 47}) {
        for (const auto& log : logs) {
            SCOPED_TRACE(testing::Message()
                         << "disk " << route << " code 0x" << std::hex << log.code);
            const auto page = disk_data_page(disk(m, route), log.code).bytes;
            for (size_t s = 0; s < log.sectors; ++s) {
                // Sector s starts at byte s * 512. The multi-sector logs are checked sector by
                // sector, not as one block.
                const auto first = page.begin() + static_cast<long>(s * 512);
                EXPECT_EQ(std::accumulate(first, first + 512, 0u) % 256, 0u) << "sector " << s;
                if (s == 0) {
                    // Keeps an all-zero page from passing the checksum: the first 511 bytes of
                    // sector 0 must hold something.
                    EXPECT_NE(std::accumulate(first, first + 511, 0u), 0u) << "an empty page";
                }
            }
        }
    }
}

// The logs are circular: error (or self-test) k of the disk's life sits in
// slot (k - 1) mod slots, and the index names the latest one's slot.
TEST(DiskPages, LogsWrapAroundWithTheIndexOnTheLatestEntry)
{
    // 1 error; 5, which fills the summary log; 6, its first wrap; 12; and 70, more than the disk
    // keeps. At 70 the stored list is capped at kMaxLoggedErrors while the count in the page still
    // says 70.
    for (const uint32_t errors : {1u, 5u, 6u, 12u, 70u}) {
        SCOPED_TRACE(errors);
        zrsim::Machine m = zrsim::make_preset("default");
        for (uint32_t k = 1; k <= errors; ++k)
            change(m, kHdd, logged_error(0x1000 * k));
        const zrsim::Disk& d = disk(m, kHdd);
        EXPECT_EQ(d.health->errors.size(), std::min<size_t>(errors, zrsim::kMaxLoggedErrors));

        const auto summary = disk_data_page(d, ZR_PD_CMD_SUMMARY_ERROR_LOG).bytes;
        // Five summary slots of 90 bytes, with the error LBA at +63 (60 + 3). For 6 errors: latest
        // slot 0, index 1, LBA 0x6000 at 65. The oldest, slot 1, holds error 2, at 0x2000.
        const size_t latest = (errors - 1) % 5;
        EXPECT_EQ(summary[1], latest + 1);
        EXPECT_EQ(le(summary, 452, 2), errors);
        EXPECT_EQ(le(summary, 2 + latest * 90 + 63, 3), 0x1000 * errors);
        if (errors >= 5) {
            const size_t oldest = errors % 5;
            EXPECT_EQ(le(summary, 2 + oldest * 90 + 63, 3), 0x1000 * (errors - 4));
        }

        // 80 slots, five per 512-byte sector over 16 sectors, with a 1-byte index at offset 1. For
        // 70 errors: slot 69 is sector 13, entry 4, so the LBA is at 6656 + 2 + 360 + 63 = 7081
        // and reads 0x46000.
        const auto comprehensive = disk_data_page(d, ZR_PD_CMD_COMPREHENSIVE_ERROR_LOG).bytes;
        const size_t slot = (errors - 1) % 80;
        EXPECT_EQ(comprehensive[1], slot + 1);
        EXPECT_EQ(le(comprehensive, slot / 5 * 512 + 2 + slot % 5 * 90 + 63, 3), 0x1000 * errors);

        // 64 slots of 124 bytes, four per sector, with a 2-byte index at 2 and the LBA at +94 (90
        // + 4). For 70 errors: slot 5 is sector 1, entry 1, so the LBA is at 512 + 4 + 124 + 94 =
        // 734.
        const auto ext = disk_data_page(d, ZR_PD_CMD_EXT_COMPREHENSIVE_ERROR_LOG).bytes;
        const size_t ext_slot = (errors - 1) % 64;
        EXPECT_EQ(le(ext, 2, 2), ext_slot + 1);
        EXPECT_EQ(le(ext, ext_slot / 4 * 512 + 4 + ext_slot % 4 * 124 + 94, 6), 0x1000 * errors);
    }
    // With the two tests the disk came with: 0 more leaves the defaults latest, 19 more fill all
    // 21 slots, and 21 more make 23 tests, which wrap to slot 1 (index 2). In the 19-slot extended
    // log that is slot 3.
    for (const uint32_t more : {0u, 19u, 21u}) {
        SCOPED_TRACE(more);
        zrsim::Machine m = zrsim::make_preset("default");
        for (uint32_t k = 1; k <= more; ++k) {
            SmartChange test(SmartChangeKind::SelfTest, zrsim::kSelfTestReadFailure);
            test.lba = k;
            change(m, kHdd, test);
        }
        // Two tests came with the disk.
        const uint32_t tests = more + 2;
        const zrsim::Disk& d = disk(m, kHdd);
        const auto log = disk_data_page(d, ZR_PD_CMD_SELF_TEST_LOG).bytes;
        const size_t slot = (tests - 1) % 21;
        EXPECT_EQ(log[508], slot + 1);
        // Test k is given LBA k, so the latest entry's LBA equals `more`. The disk's own latest
        // test has status 0x00 and LBA 0, and each added test reads 0x70.
        EXPECT_EQ(log[2 + slot * 24 + 1], more == 0 ? 0x00 : 0x70);
        EXPECT_EQ(le(log, 2 + slot * 24 + 5, 4), more);
        const auto ext = disk_data_page(d, ZR_PD_CMD_EXT_SELF_TEST_LOG).bytes;
        const size_t ext_slot = (tests - 1) % 19;
        EXPECT_EQ(le(ext, 2, 2), ext_slot + 1);
        EXPECT_EQ(le(ext, 4 + ext_slot * 26 + 5, 6), more);
    }
}

// Checks that default health depends on the kind of disk and that the same disk always gets the
// same defaults.
TEST(DiskHealth, DefaultsAreOfTheDisksKindAndTheSameForTheSameDisk)
{
    const zrsim::Machine m = zrsim::make_preset("default");
    const auto ids = [](const zrsim::DiskHealth& h) {
        std::vector<int> out;
        for (const auto& a : h.attributes)
            out.push_back(a.id);
        return out;
    };
    const zrsim::DiskHealth hdd = zrsim::default_health(disk(m, kHdd));
    const zrsim::DiskHealth ssd = zrsim::default_health(disk(m, kSsd));
    const zrsim::DiskHealth nvme = zrsim::default_health(disk(m, kNvme));
    // Each listed ID must be among the defaults; further attributes are allowed.
    for (const int id : {1, 3, 4, 5, 7, 9, 10, 12, 192, 193, 194, 196, 197, 198, 199})
        EXPECT_NE(std::ranges::count(ids(hdd), id), 0) << "hard disk attribute " << id;
    for (const int id : {5, 9, 12, 177, 190, 194, 199, 241})
        EXPECT_NE(std::ranges::count(ids(ssd), id), 0) << "SSD attribute " << id;
    EXPECT_TRUE(nvme.attributes.empty());
    // NVMe temperature is in kelvin, so this range is 20 to 60 C.
    EXPECT_GE(nvme.nvme.temperature_k, 273 + 20);
    EXPECT_LE(nvme.nvme.temperature_k, 273 + 60);
    // crossed_attribute returns 0 when no attribute is at or past its threshold; fresh disks must
    // start healthy.
    EXPECT_EQ(zrsim::crossed_attribute(hdd), 0);
    EXPECT_EQ(zrsim::crossed_attribute(ssd), 0);

    // Power cycles stay well below the hours powered on.
    const auto raw = [](const zrsim::DiskHealth& h, uint8_t id) {
        return zrsim::find_attribute(h, id)->raw;
    };
    EXPECT_LT(raw(hdd, 12), raw(hdd, 9));
    EXPECT_GT(raw(hdd, 12), 0u);

    // Another disk of the same model has a life of its own; the same disk
    // always has the same.
    EXPECT_NE(raw(hdd, 9), raw(zrsim::default_health(disk(m, kHdd + 1)), 9));
    for (const uint32_t code : {ZR_PD_CMD_SMART_ATTRIBUTES, ZR_PD_CMD_SELF_TEST_LOG}) {
        EXPECT_EQ(disk_data_page(disk(m, kHdd), code).bytes,
                  disk_data_page(disk(zrsim::make_preset("default"), kHdd), code).bytes);
    }
}

// In the showcase preset, route 56 is in SMART_error with attribute 5 crossed. Route 46 stays
// online while logging errors and a failed self-test.
TEST(DiskHealth, ShowcaseHasADiskPastItsThresholdAndOneWithErrors)
{
    const zrsim::Machine m = zrsim::make_preset("showcase");
    const zrsim::Disk& worn = disk(m, 56);
    EXPECT_EQ(worn.state, ZR_PD_STATE_SMART_ERROR);
    EXPECT_EQ(zrsim::crossed_attribute(*worn.health), 5);
    const zrsim::Disk& failing = disk(m, 46);
    EXPECT_EQ(failing.state, ZR_PD_STATE_ONLINE);
    EXPECT_EQ(zrsim::crossed_attribute(zrsim::disk_health(failing)), 0);
    const auto summary = disk_data_page(failing, ZR_PD_CMD_SUMMARY_ERROR_LOG).bytes;
    // Two errors put the latest in slot 1, so the 1-based index reads 2.
    EXPECT_EQ(summary[1], 2);
    EXPECT_EQ(le(summary, 452, 2), 2u);
    const auto tests = disk_data_page(failing, ZR_PD_CMD_SELF_TEST_LOG).bytes;
    EXPECT_EQ(tests[508], 3);
    // The high nibble of a self-test status is its result; 7 matches the 0x70 used for read
    // failures above.
    EXPECT_EQ(tests[2 + 2 * 24 + 1] >> 4, 7) << "read failure";
    // Every other disk reports its kind's defaults.
    for (const zrsim::Disk& d : m.current.disks) {
        if (d.device_route != 46 && d.device_route != 56) {
            EXPECT_FALSE(d.health.has_value()) << d.device_route;
        }
    }
}

// Changes to three disk kinds must survive formatting and parsing, byte for byte in every data
// page.
TEST(DiskHealth, StateFileKeepsItAndOlderFilesGetTheDefaults)
{
    zrsim::Machine m = zrsim::make_preset("default");
    change(m, kHdd, SmartChange(SmartChangeKind::Temperature, 52));
    change(m, kHdd, logged_error(77));
    change(m, kHdd, SmartChange(SmartChangeKind::SelfTest, 0x48));
    change(m, kSsd, SmartChange(SmartChangeKind::Pending, 3));
    change(m, kNvme, SmartChange(SmartChangeKind::Warning, 0x04));
    const std::string text = zrsim::format_machine(m);
    // Each check looks for a line start in the saved text: a smart block, an error's command line
    // and the NVMe warning written in hex.
    EXPECT_NE(text.find("\nsmart "), std::string::npos);
    EXPECT_NE(text.find("\nerrorcmd "), std::string::npos);
    EXPECT_NE(text.find("\nnvme warning=0x4"), std::string::npos);

    zrsim::Machine back;
    std::string error;
    ASSERT_TRUE(zrsim::parse_machine(text, back, error)) << error;
    // Formatting the parsed machine must reproduce the same text, so nothing is dropped or
    // reordered.
    EXPECT_EQ(zrsim::format_machine(back), text);
    // Route 0 was never changed. Its pages must still match after the round trip, which shows
    // defaults are regenerated the same way on load.
    for (const uint16_t route : {kHdd, kSsd, kNvme, kMemberHdd}) {
        for (uint32_t code = ZR_PD_CMD_FIRST_DATA; code <= ZR_PD_CMD_LAST_DATA; ++code) {
            EXPECT_EQ(disk_data_page(disk(back, route), code).bytes,
                      disk_data_page(disk(m, route), code).bytes)
                << "disk " << route << " code " << code;
        }
    }
    // The NVMe warning put the disk in SMART_error, and that state must be saved with it.
    EXPECT_EQ(disk(back, kNvme).state, ZR_PD_STATE_SMART_ERROR);

    // A machine saved before disks had health data: no health lines at all.
    const std::string old = zrsim::format_machine(zrsim::make_preset("default"));
    EXPECT_EQ(old.find("\nsmart"), std::string::npos);
    zrsim::Machine loaded;
    ASSERT_TRUE(zrsim::parse_machine(old, loaded, error)) << error;
    EXPECT_FALSE(disk(loaded, kHdd).health.has_value());
    EXPECT_EQ(disk_data_page(disk(loaded, kHdd), ZR_PD_CMD_SMART_ATTRIBUTES).bytes,
              disk_data_page(disk(zrsim::make_preset("default"), kHdd), ZR_PD_CMD_SMART_ATTRIBUTES)
                  .bytes);
}

// Inserts `lines` right after the first disk line of the current
// configuration of a hand-edited (unchecked) default machine.
std::string with_lines_after_first_disk(const std::string& lines)
{
    std::string text =
        simtest::without_checksum(zrsim::format_machine(zrsim::make_preset("default")));
    // The first "\ndisk " is the first disk of the current configuration. The new lines go right
    // after that line, so they belong to that disk.
    const size_t disk = text.find("\ndisk ");
    const size_t end = text.find('\n', disk + 1);
    text.insert(end + 1, lines);
    return text;
}

// Concatenates `line` `times` times; zero or fewer gives an empty string.
std::string repeated(const std::string& line, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += line;
    return out;
}

// Attribute lines with IDs 1 to `count`, all distinct, so the only fault left is their number.
std::string numbered_attributes(int count)
{
    std::string out;
    for (int i = 1; i <= count; ++i)
        out += "attr id=" + std::to_string(i) + "\n";
    return out;
}

// Each case breaks one rule just past its limit. The parse must fail with an error that starts
// "line " and holds the reason.
TEST(DiskHealth, HostileHealthLinesAreRefusedNamingTheLine)
{
    const struct {
        std::string lines;
        const char* why;
    } cases[] = {
        {"attr id=5\n", "before its disk's smart line"},
        {"smart\nsmart\n", "two smart lines"},
        {"smart\nattr id=0\n", "attribute ID 0"},
        {"smart\nattr id=5\nattr id=5\n", "attribute ID 5 used twice"},
        {"smart\nattr id=5 raw=281474976710656\n", "beyond 48 bits"},
        {"smart\nattr id=5 current=256\n", "bad value '256' for current"},
        {"smart\nattr id=5 threshold=-1\n", "bad value '-1' for threshold"},
        {"smart\n" + numbered_attributes(31), "more attributes than a disk keeps (30)"},
        {"smart\nerrorcmd command=0xc8\n", "errorcmd outside a logged error"},
        {"smart\nerrorlog\nselftest\nerrorcmd\n", "errorcmd outside a logged error"},
        {"smart\nerrorlog\n" + repeated("errorcmd\n", 6), "more commands of an error"},
        {"smart\n" + repeated("errorlog\n", 65), "more logged errors than a disk keeps (64)"},
        {"smart\nerrorlog lba=281474976710656\n", "error LBA beyond 48 bits"},
        {"smart\nerrorlog\nerrorcmd lba=281474976710656\n", "command LBA beyond 48 bits"},
        {"smart\n" + repeated("selftest\n", 22), "more self-tests than a disk keeps (21)"},
        {"smart\nselftest lba=281474976710656\n", "self-test LBA beyond 48 bits"},
        {"smart\nselftest status=0x100\n", "bad value"},
        {"smart\nnvme spare=101\n", "spare percentage above 100"},
        {"smart\nnvme temperature=65536\n", "bad value"},
        {"smart\nerrors=x\n", "malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        zrsim::Machine m;
        std::string error;
        EXPECT_FALSE(zrsim::parse_machine(with_lines_after_first_disk(c.lines), m, error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        // The "line " prefix shows the parser names where in the file it stopped.
        EXPECT_TRUE(error.starts_with("line ")) << error;
    }

    // Health lines belong to the disk right above them.
    std::string text =
        simtest::without_checksum(zrsim::format_machine(zrsim::make_preset("default")));
    // Puts a smart line right after the previous configuration's header, before any of its disks,
    // so no disk is above it.
    text.insert(text.find("\nconfig name=previous\n") + 1, "smart\n");
    zrsim::Machine m;
    std::string error;
    EXPECT_FALSE(zrsim::parse_machine(text, m, error));
    EXPECT_NE(error.find("health data outside a disk"), std::string::npos) << error;

    // A later version's record among them is passed over.
    ASSERT_TRUE(zrsim::parse_machine(
        with_lines_after_first_disk("smart\nwear_history days=3\nattr id=5\n"), m, error))
        << error;
    EXPECT_EQ(m.current.disks.front().health->attributes.size(), 1u);

    // The most a disk keeps loads.
    ASSERT_TRUE(zrsim::parse_machine(
        with_lines_after_first_disk("smart\n" + numbered_attributes(30) +
                                    repeated("errorlog\n" + repeated("errorcmd\n", 5), 64) +
                                    repeated("selftest\n", 21)),
        m, error))
        << error;
    EXPECT_EQ(m.current.disks.front().health->attributes.size(), 30u);
}

// Checks that a health change alters the disk state only when the health crosses a limit, and that
// only a change of state moves the generation.
TEST(DiskHealth, SmartErrorStateFollowsTheHealthAndMovesTheGeneration)
{
    zrsim::Machine m = zrsim::make_preset("default");
    // A temperature change alters no state, so the generation stays.
    const uint64_t generation = m.generation;
    change(m, kMemberHdd, SmartChange(SmartChangeKind::Temperature, 60));
    EXPECT_EQ(m.generation, generation) << "health alone is no configuration change";

    const struct {
        uint16_t route;
        SmartChange fail;
        SmartChange heal;
    } cases[] = {
        {kMemberHdd, attribute(5, 140), attribute(5, 141)},
        {kSsd, attribute(179, 9), attribute(179, 100)},
        {kNvme, SmartChange(SmartChangeKind::Warning, 0x10),
         SmartChange(SmartChangeKind::Warning, 0)},
        {kNvme, SmartChange(SmartChangeKind::Spare, 9), SmartChange(SmartChangeKind::Spare, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        const uint64_t before = m.generation;
        change(m, c.route, c.fail);
        EXPECT_EQ(disk(m, c.route).state, ZR_PD_STATE_SMART_ERROR);
        EXPECT_EQ(m.generation, before + 1);
        // The previous configuration keeps the disk online, so the state change shows as a
        // difference between the two.
        EXPECT_EQ(zrsim::find_disk(m.previous, c.route)->state, ZR_PD_STATE_ONLINE);
        // Applying the same failing value again must neither move the generation nor repeat the
        // state change.
        change(m, c.route, c.fail);
        EXPECT_EQ(m.generation, before + 1) << "no move without a change of state";
        change(m, c.route, c.heal);
        EXPECT_EQ(disk(m, c.route).state, ZR_PD_STATE_ONLINE);
        EXPECT_EQ(m.generation, before + 2);
    }

    // An offline disk stays offline whatever its health says.
    ASSERT_EQ(zrsim::apply_disk_change(m, zrsim::DiskChange::Fail, kHdd), "");
    const uint64_t before = m.generation;
    change(m, kHdd, attribute(5, 1));
    EXPECT_EQ(disk(m, kHdd).state, ZR_PD_STATE_OFFLINE);
    EXPECT_EQ(m.generation, before);
}

// Checks that changes a disk kind cannot report, out-of-range values and unknown routes are
// refused, each with its own error text.
TEST(DiskHealth, ChangesThatDoNotApplyToTheKindAreRefused)
{
    zrsim::Machine m = zrsim::make_preset("default");
    const struct {
        uint16_t route;
        SmartChange change;
        const char* why;
    } cases[] = {
        {kHdd, SmartChange(SmartChangeKind::Spare, 5),
         "is a hard disk, which does not report that"},
        {kSsd, SmartChange(SmartChangeKind::Warning, 1), "is a SATA SSD"},
        {kNvme, SmartChange(SmartChangeKind::Reallocated, 5), "is an NVMe disk"},
        {kNvme, attribute(5, 1), "is an NVMe disk"},
        {kNvme, logged_error(1), "is an NVMe disk"},
        {kHdd, SmartChange(SmartChangeKind::Temperature, 128), "out of range"},
        {kNvme, SmartChange(SmartChangeKind::Spare, 101), "out of range"},
        {kHdd, SmartChange(SmartChangeKind::SelfTest, 256), "out of range"},
        {kHdd, attribute(0, 1), "ID 0"},
        {kHdd, logged_error(uint64_t{1} << 48), "48 bits"},
        {99, SmartChange(SmartChangeKind::Temperature, 40), "no disk with route 99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string error = zrsim::apply_smart_change(m, c.route, c.change);
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    zrsim::Disk sas = sas_disk();
    // The SAS copy keeps route 6, so it is renumbered to 40 to avoid clashing with the preset's
    // disk.
    m.current.disks.push_back(sas);
    m.current.disks.back().device_route = 40;
    EXPECT_NE(zrsim::apply_smart_change(m, 40, SmartChange(SmartChangeKind::Pending, 1))
                  .find("is a SAS disk"),
              std::string::npos);
    // A SAS disk accepts a temperature, which shows at byte 10 of its SMART status page, as laid
    // out in the SAS page check above.
    EXPECT_EQ(zrsim::apply_smart_change(m, 40, SmartChange(SmartChangeKind::Temperature, 50)), "");
    EXPECT_EQ(disk_data_page(disk(m, 40), ZR_PD_CMD_SMART_STATUS).bytes[10], 50);
}

// Runs the zrsim tool on the fixture's saved machine and reads the results back, from the tool's
// output or from the saved file.
class DiskHealthToolTest : public SimMachineTest {
protected:
    // The health line of a disk in `zrsim show`.
    std::string health_line(uint16_t route) const
    {
        // The route is matched with two leading spaces and a trailing space inside the "Disk
        // health" section, so route 1 cannot match a row for route 10. Returns "" when the section
        // or the row is missing.
        const std::string out = run_zrsim("show").output;
        const size_t section = out.find("\nDisk health\n");
        const std::string start = "\n  " + std::to_string(route) + " ";
        const size_t at = out.find(start, section);
        if (section == std::string::npos || at == std::string::npos)
            return "";
        return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    }
    // Reads the saved machine, not the tool's output, so this shows what persisted.
    std::string disk_state(uint16_t route) const
    {
        return zrsim::disk_state_name(
            zrsim::find_disk(zrsim::load_machine().current, route)->state);
    }
};

// The commands run in order on one saved machine, so each row reflects all the commands before it.
// Clearing errors brings the count back to 0 while the last self-test stays "interrupted".
TEST_F(DiskHealthToolTest, SmartChangesShowInShowAndPersist)
{
    const struct {
        std::string args;
        uint16_t route;
        std::string shown;
    } cases[] = {
        {"disk 6 smart temperature 51", 6,
         "  6     51 C   ok                                 0       passed"},
        {"disk 6 smart log-error lba=0x1000 command=0x25", 6, " 1       passed"},
        {"disk 6 smart self-test read-failure lba=4096", 6, " 1       read-failure"},
        {"disk 6 smart self-test 0x28", 6, "interrupted"},
        {"disk 6 smart clear-errors", 6, " 0       interrupted"},
        {"disk 6 smart attribute 5 current=100", 6, "threshold crossed on attribute 5"},
        {"disk 8 smart pending 12", 8, "ok"},
        {"disk 10 smart temperature 80", 10, "  10    80 C   ok"},
        {"disk 10 smart warning 0x2", 10, "critical warning 0x02"},
        {"disk 10 smart media-errors 3", 10, "critical warning 0x02              3       -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = run_zrsim(c.args);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_TRUE(r.output.starts_with("disk " + std::to_string(c.route) + ": smart"))
            << r.output;
        EXPECT_NE(health_line(c.route).find(c.shown), std::string::npos) << health_line(c.route);
    }
    // After all commands, 12 pending sectors land in attribute 197's raw value. The last
    // self-test, given without an LBA, keeps LBA 0 and status 0x28.
    const zrsim::Machine m = zrsim::load_machine();
    EXPECT_EQ(zrsim::find_attribute(*disk(m, 8).health, 197)->raw, 12u);
    EXPECT_EQ(disk(m, 6).health->self_tests.back().failing_lba, 0u);
    EXPECT_EQ(disk(m, 6).health->self_tests.back().status, 0x28);
}

// Checks that the tool's reply ends with the disk's new state in parentheses, and that each state
// change moves the saved generation by one.
TEST_F(DiskHealthToolTest, SmartErrorStateComesAndGoesWithTheGeneration)
{
    const uint64_t generation = zrsim::load_machine().generation;
    auto r = run_zrsim("disk 0 smart attribute 5 current=130");
    EXPECT_EQ(r.output, "disk 0: smart attribute 5 current=130 (SMART_error)\n");
    EXPECT_EQ(zrsim::load_machine().generation, generation + 1);
    EXPECT_NE(run_zrsim("show").output.find("SMART_error SATA/NCQ 6G"), std::string::npos);

    // Raising the current value to 200 lifts the disk out of SMART_error and moves the generation
    // again.
    r = run_zrsim("disk 0 smart attribute 5 current=200 threshold=140");
    EXPECT_EQ(r.output, "disk 0: smart attribute 5 current=200 threshold=140 (Online)\n");
    EXPECT_EQ(zrsim::load_machine().generation, generation + 2);
    EXPECT_EQ(disk_state(0), "Online");
}

// Malformed command lines exit with status 2. A well-formed change the disk cannot report exits
// with status 1 and names the reason.
TEST_F(DiskHealthToolTest, BadSmartCommandsAreRefused)
{
    for (const char* args : {"disk 6 smart", "disk 6 smart frobnicate", "disk 6 smart spare",
                             "disk 6 smart temperature hot", "disk 6 smart log-error bogus=1",
                             "disk 6 smart log-error lba", "disk 6 smart attribute 5 current=256",
                             "disk 6 smart self-test sideways", "disk 6 smart temperature 40 41",
                             "disk 6 explode", "disk x smart temperature 40"}) {
        SCOPED_TRACE(args);
        // 2>&1 folds error text into the output, so both streams are captured.
        EXPECT_EQ(run_command("'" + zrsim_path() + "' " + args + " 2>&1").exit_status, 2);
    }
    const auto r = run_command("'" + zrsim_path() + "' disk 6 smart spare 50 2>&1");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("disk 6 is a hard disk, which does not report that"), std::string::npos)
        << r.output;
}

// The route may come right after "disk" or at the end of the command, as in "disk remove 6".
TEST_F(DiskHealthToolTest, DiskChangesTakeTheRouteFirstOrLast)
{
    EXPECT_EQ(run_zrsim("disk 7 fail").output, "disk 7: failed\n");
    EXPECT_EQ(run_zrsim("disk remove 6").output, "disk 6: removed\n");
    EXPECT_EQ(run_zrsim("disk 6 insert").output, "disk 6: inserted\n");
    // The failed disk's state must be Offline in the saved file.
    EXPECT_EQ(disk_state(7), "Offline");
}

}  // namespace
