// A disk's health data: what its SMART attributes, error and self-test logs
// and, on an NVMe disk, its SMART / Health Information page report. The data
// pages a disk hands back are all generated from this, so every page of one
// disk tells the same story.
//
// A disk that was never given health data (a preset disk, a disk of a state
// file from before health data) reports the plausible data of its kind,
// derived from its ID: the same disk always reports the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zrsim {

struct Disk;

// How a disk is asked for its health, from its port flags.
enum class DiskKind : uint8_t { Hdd, Ssd, Nvme, Sas };
DiskKind disk_kind(const Disk& disk);
// Hard disks and SATA SSDs take ATA commands.
inline bool speaks_ata(DiskKind kind)
{
    return kind == DiskKind::Hdd || kind == DiskKind::Ssd;
}

// Largest values the logs' fields hold.
constexpr uint64_t kMaxLba48 = (uint64_t{1} << 48) - 1;
constexpr uint64_t kMaxRaw48 = (uint64_t{1} << 48) - 1;

struct SmartAttribute {
    uint8_t id = 0;  // never 0: an entry with ID 0 is an empty slot
    uint16_t flags = 0;
    uint8_t current = 0;
    uint8_t worst = 0;
    uint8_t threshold = 0;  // 0: the attribute never fails
    uint64_t raw = 0;       // 48 bits
};

// A command the disk had received when the error happened, oldest first.
struct LoggedCommand {
    uint8_t control = 0;
    uint16_t features = 0;
    uint16_t count = 0;
    uint64_t lba = 0;  // 48 bits; the 28-bit logs show the low 24
    uint8_t device = 0x40;
    uint8_t command = 0;
    uint32_t timestamp_ms = 0;  // since power-on
};

// Device states of an error block.
constexpr uint8_t kStateActive = 3;

struct LoggedError {
    uint8_t error = 0x40;  // UNC
    uint8_t status = 0x51;
    uint16_t count = 0;
    uint64_t lba = 0;  // 48 bits
    uint8_t device = 0x40;
    uint8_t state = kStateActive;
    uint16_t life_hours = 0;
    std::vector<LoggedCommand> commands;  // at most kMaxErrorCommands
};

// Self-test status bytes (upper four bits; the lower four are the percent
// left of a test in progress).
constexpr uint8_t kSelfTestPassed = 0x00;
constexpr uint8_t kSelfTestReadFailure = 0x70;
// LBA-low field of a self-test: which test ran.
constexpr uint8_t kShortOffline = 1;
constexpr uint8_t kExtendedOffline = 2;

struct SelfTestResult {
    uint8_t test = kShortOffline;
    uint8_t status = kSelfTestPassed;
    uint16_t life_hours = 0;
    uint8_t checkpoint = 0;
    uint64_t failing_lba = 0;  // 48 bits; the 28-bit log shows the low 32
};

// The fields of the NVMe SMART / Health Information page. Temperatures are
// in kelvin, percentages as NVMe counts them (used may pass 100).
struct NvmeHealth {
    uint8_t critical_warning = 0;
    uint16_t temperature_k = 0;
    uint8_t available_spare = 100;
    uint8_t spare_threshold = 10;
    uint8_t percentage_used = 0;
    uint64_t data_units_read = 0;  // thousands of 512-byte units
    uint64_t data_units_written = 0;
    uint64_t host_reads = 0;
    uint64_t host_writes = 0;
    uint64_t busy_minutes = 0;
    uint64_t power_cycles = 0;
    uint64_t power_on_hours = 0;
    uint64_t unsafe_shutdowns = 0;
    uint64_t media_errors = 0;
    uint64_t error_entries = 0;
    uint32_t warning_temperature_minutes = 0;
    uint32_t critical_temperature_minutes = 0;
    uint16_t sensors_k[8] = {};  // 0: no such sensor

    bool operator==(const NvmeHealth&) const = default;
};

// The SCSI Informational Exceptions page of a SAS disk.
struct ScsiHealth {
    uint8_t asc = 0;
    uint8_t ascq = 0;
    uint8_t temperature_c = 0;
    uint8_t trip_temperature_c = 0;

    bool operator==(const ScsiHealth&) const = default;
};

constexpr size_t kMaxAttributes = 30;
constexpr size_t kMaxErrorCommands = 5;
constexpr size_t kMaxLoggedErrors = 64;  // what the extended comprehensive log holds
constexpr size_t kMaxSelfTests = 21;     // what the self-test log holds

struct DiskHealth {
    // The SMART log directory: its version and the sectors of each log.
    uint16_t log_version = 1;
    uint16_t summary_log_sectors = 1;
    uint16_t comprehensive_log_sectors = 16;
    uint16_t ext_comprehensive_log_sectors = 16;
    uint16_t self_test_log_sectors = 1;
    uint16_t ext_self_test_log_sectors = 1;
    uint16_t attribute_revision = 16;
    std::vector<SmartAttribute> attributes;  // in entry order
    // Errors the disk has logged in its life (the logs keep the latest);
    // never fewer than `errors` holds.
    uint32_t error_count = 0;
    std::vector<LoggedError> errors;  // oldest first
    // Self-tests run in its life; never fewer than `self_tests` holds.
    uint32_t self_test_count = 0;
    std::vector<SelfTestResult> self_tests;  // oldest first
    NvmeHealth nvme;
    ScsiHealth scsi;
};

// The data a disk reports: its own, or its kind's plausible data.
DiskHealth disk_health(const Disk& disk);
DiskHealth default_health(const Disk& disk);
// The disk's own data, made from the defaults when it has none yet.
DiskHealth& own_health(Disk& disk);

// The first attribute (with a threshold) whose current value is at or below
// it, or 0; an NVMe disk's critical warning instead.
uint8_t crossed_attribute(const DiskHealth& health);
bool health_failing(const Disk& disk);
// Moves an ONLINE disk whose health fails to SMART_ERROR and back; other
// states stay. True when the state changed.
bool update_smart_state(Disk& disk);

// The temperature it reports in degrees Celsius; none when it reports none.
std::optional<int> temperature_c(const Disk& disk, const DiskHealth& health);

SmartAttribute* find_attribute(DiskHealth& health, uint8_t id);
const SmartAttribute* find_attribute(const DiskHealth& health, uint8_t id);

// Self-test status bytes by name ("passed", "read-failure", ...), and back.
bool parse_self_test_status(std::string_view name, uint8_t& status);
const char* self_test_status_name(uint8_t status);

}  // namespace zrsim
