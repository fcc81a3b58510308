// The data pages of a disk, generated from its health data in the layouts
// ATA defines for its SMART logs (each 512-byte sector of a log ends in a
// checksum byte that makes the sector sum to 0), the NVMe SMART / Health
// Information page and the SCSI Informational Exceptions log page. The logs
// are circular as on a disk: error or self-test number k of the disk's life
// sits in slot (k - 1) mod slots, and the index names the latest one's slot.
#include "driver/disk_pages.h"

#include <algorithm>
#include <span>

#include "bytes.h"

namespace zrsim::detail {

namespace {

constexpr size_t kSector = 512;

struct Page {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(ZR_DISK_DATA_PAGE_SIZE, 0);
    ByteWriter w{bytes.data(), bytes.size()};

    Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    void u48(size_t off, uint64_t v)
    {
        w.u32(off, static_cast<uint32_t>(v));
        w.u16(off + 4, static_cast<uint16_t>(v >> 32));
    }
    void checksum(size_t sectors)
    {
        for (size_t s = 0; s < sectors; ++s) {
            uint8_t sum = 0;
            for (size_t i = 0; i < kSector - 1; ++i)
                sum = static_cast<uint8_t>(sum + bytes[s * kSector + i]);
            bytes[s * kSector + kSector - 1] = static_cast<uint8_t>(0x100 - sum);
        }
    }
};

// The latest entries a circular log of `slots` holds, each with its slot,
// and the log's index (0 while it is empty).
template <class Entry, class Place>
uint16_t fill_circular(std::span<const Entry> entries, uint32_t life_count, size_t slots,
                       Place place)
{
    const uint64_t total = std::max<uint64_t>(life_count, entries.size());
    const size_t kept = std::min(entries.size(), slots);
    for (size_t j = 0; j < kept; ++j) {
        const uint64_t number = total - kept + 1 + j;
        place(entries[entries.size() - kept + j], static_cast<size_t>((number - 1) % slots));
    }
    return total == 0 ? 0 : static_cast<uint16_t>((total - 1) % slots + 1);
}

uint16_t capped16(uint64_t v)
{
    return static_cast<uint16_t>(std::min<uint64_t>(v, 0xFFFF));
}

// The commands an error block follows, the failing one first, as the logs
// list them.
template <class Put>
void place_commands(const LoggedError& e, Put put)
{
    const size_t n = std::min(e.commands.size(), kMaxErrorCommands);
    for (size_t b = 0; b < n; ++b)
        put(e.commands[e.commands.size() - 1 - b], b);
}

// A 90-byte error log entry of the summary and comprehensive logs: five
// 12-byte command blocks, then the 30-byte error block.
void error_entry(Page& p, size_t at, const LoggedError& e)
{
    place_commands(e, [&](const LoggedCommand& c, size_t b) {
        const size_t o = at + b * 12;
        p.w.u8(o, c.control);
        p.w.u8(o + 1, static_cast<uint8_t>(c.features));
        p.w.u8(o + 2, static_cast<uint8_t>(c.count));
        p.w.u8(o + 3, static_cast<uint8_t>(c.lba));
        p.w.u8(o + 4, static_cast<uint8_t>(c.lba >> 8));
        p.w.u8(o + 5, static_cast<uint8_t>(c.lba >> 16));
        p.w.u8(o + 6, c.device);
        p.w.u8(o + 7, c.command);
        p.w.u32(o + 8, c.timestamp_ms);
    });
    const size_t o = at + 60;
    p.w.u8(o + 1, e.error);
    p.w.u8(o + 2, static_cast<uint8_t>(e.count));
    p.w.u8(o + 3, static_cast<uint8_t>(e.lba));
    p.w.u8(o + 4, static_cast<uint8_t>(e.lba >> 8));
    p.w.u8(o + 5, static_cast<uint8_t>(e.lba >> 16));
    p.w.u8(o + 6, e.device);
    p.w.u8(o + 7, e.status);
    p.w.u8(o + 27, e.state);
    p.w.u16(o + 28, e.life_hours);
}

// A 124-byte extended entry: five 18-byte command blocks, then the 34-byte
// error block, with 16-bit counts and 48-bit addresses.
void ext_error_entry(Page& p, size_t at, const LoggedError& e)
{
    place_commands(e, [&](const LoggedCommand& c, size_t b) {
        const size_t o = at + b * 18;
        p.w.u8(o, c.control);
        p.w.u16(o + 1, c.features);
        p.w.u16(o + 3, c.count);
        p.u48(o + 5, c.lba);
        p.w.u8(o + 11, c.device);
        p.w.u8(o + 12, c.command);
        p.w.u32(o + 14, c.timestamp_ms);
    });
    const size_t o = at + 90;
    p.w.u8(o + 1, e.error);
    p.w.u16(o + 2, e.count);
    p.u48(o + 4, e.lba);
    p.w.u8(o + 10, e.device);
    p.w.u8(o + 11, e.status);
    p.w.u8(o + 31, e.state);
    p.w.u16(o + 32, e.life_hours);
}

void log_directory(Page& p, const DiskHealth& h)
{
    // Word n counts the sectors of log n; the directory has no checksum,
    // its last word being the count of log 255.
    p.w.u16(0, h.log_version);
    p.w.u16(2, h.summary_log_sectors);
    p.w.u16(4, h.comprehensive_log_sectors);
    p.w.u16(6, h.ext_comprehensive_log_sectors);
    p.w.u16(12, h.self_test_log_sectors);
    p.w.u16(14, h.ext_self_test_log_sectors);
}

void summary_error_log(Page& p, const DiskHealth& h)
{
    p.w.u8(0, 1);
    const uint16_t index = fill_circular<LoggedError>(
        h.errors, h.error_count, 5,
        [&](const LoggedError& e, size_t slot) { error_entry(p, 2 + slot * 90, e); });
    p.w.u8(1, static_cast<uint8_t>(index));
    p.w.u16(452, capped16(std::max<uint64_t>(h.error_count, h.errors.size())));
    p.checksum(1);
}

void comprehensive_error_log(Page& p, const DiskHealth& h)
{
    constexpr size_t kSectors = 16;
    constexpr size_t kPerSector = 5;
    p.w.u8(0, 1);
    const uint16_t index = fill_circular<LoggedError>(
        h.errors, h.error_count, kSectors * kPerSector, [&](const LoggedError& e, size_t slot) {
            error_entry(p, slot / kPerSector * kSector + 2 + slot % kPerSector * 90, e);
        });
    p.w.u8(1, static_cast<uint8_t>(index));
    p.w.u16(452, capped16(std::max<uint64_t>(h.error_count, h.errors.size())));
    p.checksum(kSectors);
}

void ext_comprehensive_error_log(Page& p, const DiskHealth& h)
{
    constexpr size_t kPages = 16;
    constexpr size_t kPerPage = 4;
    p.w.u8(0, 1);
    const uint16_t index = fill_circular<LoggedError>(
        h.errors, h.error_count, kPages * kPerPage, [&](const LoggedError& e, size_t slot) {
            ext_error_entry(p, slot / kPerPage * kSector + 4 + slot % kPerPage * 124, e);
        });
    p.w.u16(2, index);
    p.w.u16(500, capped16(std::max<uint64_t>(h.error_count, h.errors.size())));
    p.checksum(kPages);
}

void self_test_log(Page& p, const DiskHealth& h)
{
    p.w.u16(0, 1);
    const uint16_t index = fill_circular<SelfTestResult>(
        h.self_tests, h.self_test_count, 21, [&](const SelfTestResult& t, size_t slot) {
            const size_t o = 2 + slot * 24;
            p.w.u8(o, t.test);
            p.w.u8(o + 1, t.status);
            p.w.u16(o + 2, t.life_hours);
            p.w.u8(o + 4, t.checkpoint);
            p.w.u32(o + 5, static_cast<uint32_t>(std::min<uint64_t>(t.failing_lba, 0x0FFFFFFF)));
        });
    p.w.u8(508, static_cast<uint8_t>(index));
    p.checksum(1);
}

void ext_self_test_log(Page& p, const DiskHealth& h)
{
    p.w.u8(0, 1);
    const uint16_t index = fill_circular<SelfTestResult>(h.self_tests, h.self_test_count, 19,
                                                         [&](const SelfTestResult& t, size_t slot) {
                                                             const size_t o = 4 + slot * 26;
                                                             p.w.u8(o, t.test);
                                                             p.w.u8(o + 1, t.status);
                                                             p.w.u16(o + 2, t.life_hours);
                                                             p.w.u8(o + 4, t.checkpoint);
                                                             p.u48(o + 5, t.failing_lba);
                                                         });
    p.w.u16(2, index);
    p.checksum(1);
}

void attribute_data(Page& p, const DiskHealth& h)
{
    p.w.u16(0, h.attribute_revision);
    const size_t n = std::min(h.attributes.size(), kMaxAttributes);
    for (size_t i = 0; i < n; ++i) {
        const SmartAttribute& a = h.attributes[i];
        const size_t o = 2 + i * 12;
        p.w.u8(o, a.id);
        p.w.u16(o + 1, a.flags);
        p.w.u8(o + 3, a.current);
        p.w.u8(o + 4, a.worst);
        p.u48(o + 5, a.raw);
        p.w.u8(o + 11, a.threshold);
    }
    // Offline collection done, self-tests and error logging supported, a
    // short test of 2 minutes and an extended one of 2 hours.
    p.w.u8(362, 0x82);
    p.w.u8(367, 0x7B);
    p.w.u16(368, 0x0003);
    p.w.u8(370, 0x01);
    p.w.u8(372, 2);
    p.w.u8(373, 120);
    p.checksum(1);
}

void write_nvme_health(ByteWriter& w, const NvmeHealth& v)
{
    w.u8(0, v.critical_warning);
    w.u16(1, v.temperature_k);
    w.u8(3, v.available_spare);
    w.u8(4, v.spare_threshold);
    w.u8(5, v.percentage_used);
    // 128-bit counters of which the low 64 bits are kept.
    const std::pair<size_t, uint64_t> counters[] = {
        {32, v.data_units_read}, {48, v.data_units_written}, {64, v.host_reads},
        {80, v.host_writes},     {96, v.busy_minutes},       {112, v.power_cycles},
        {128, v.power_on_hours}, {144, v.unsafe_shutdowns},  {160, v.media_errors},
        {176, v.error_entries},
    };
    for (const auto& [offset, value] : counters)
        w.u64(offset, value);
    w.u32(192, v.warning_temperature_minutes);
    w.u32(196, v.critical_temperature_minutes);
    for (size_t i = 0; i < std::size(v.sensors_k); ++i)
        w.u16(200 + 2 * i, v.sensors_k[i]);
}

void nvme_page(Page& p, const DiskHealth& h)
{
    write_nvme_health(p.w, h.nvme);
}

// Log page 0x2F with its one parameter: ASC, ASCQ, the temperature and the
// temperature that trips a warning.
void informational_exceptions(Page& p, const DiskHealth& h)
{
    constexpr uint8_t kParameterLength = 4;
    p.w.u8(0, 0x2F);
    p.w.u8(3, 4 + kParameterLength);  // page length, big-endian
    p.w.u8(6, 0x03);                  // control: LBIN, LP
    p.w.u8(7, kParameterLength);
    p.w.u8(8, h.scsi.asc);
    p.w.u8(9, h.scsi.ascq);
    p.w.u8(10, h.scsi.temperature_c);
    p.w.u8(11, h.scsi.trip_temperature_c);
}

using PageMaker = void (*)(Page&, const DiskHealth&);

struct PageKind {
    uint32_t code;
    DiskKind kind;
    PageMaker make;
};

// Which kind of disk answers which code; every other pairing is refused.
constexpr PageKind kPages[] = {
    {ZR_PD_CMD_SMART_STATUS, DiskKind::Hdd, log_directory},
    {ZR_PD_CMD_SUMMARY_ERROR_LOG, DiskKind::Hdd, summary_error_log},
    {ZR_PD_CMD_SELF_TEST_LOG, DiskKind::Hdd, self_test_log},
    {ZR_PD_CMD_COMPREHENSIVE_ERROR_LOG, DiskKind::Hdd, comprehensive_error_log},
    {ZR_PD_CMD_EXT_COMPREHENSIVE_ERROR_LOG, DiskKind::Hdd, ext_comprehensive_error_log},
    {ZR_PD_CMD_EXT_SELF_TEST_LOG, DiskKind::Hdd, ext_self_test_log},
    {ZR_PD_CMD_SMART_ATTRIBUTES, DiskKind::Hdd, attribute_data},
    {ZR_PD_CMD_SELF_TEST_LOG, DiskKind::Nvme, nvme_page},
    {ZR_PD_CMD_SMART_STATUS, DiskKind::Sas, informational_exceptions},
};

}  // namespace

DiskPage disk_data_page(const Disk& disk, uint32_t code)
{
    // SATA SSDs keep the same logs as hard disks.
    const DiskKind kind = disk_kind(disk) == DiskKind::Ssd ? DiskKind::Hdd : disk_kind(disk);
    for (const PageKind& page : kPages) {
        if (page.code != code || page.kind != kind)
            continue;
        Page p;
        page.make(p, disk_health(disk));
        return {ZR_STS_SUCCESS, std::move(p.bytes)};
    }
    return {ZR_STS_NOT_SUPPORT, {}};
}

std::vector<uint8_t> nvme_health_page(const Disk& disk)
{
    std::vector<uint8_t> page(512, 0);
    ByteWriter w(page.data(), page.size());
    write_nvme_health(w, disk_health(disk).nvme);
    return page;
}

}  // namespace zrsim::detail
