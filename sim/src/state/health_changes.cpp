// Administration of the disks' health data: what `zrsim disk ROUTE smart`
// changes, and the SMART-error state that follows from it.
#include <algorithm>
#include <string>

#include "zrsim/machine.h"

namespace zrsim {

namespace {

constexpr uint64_t kMostTemperature = 127;
constexpr uint16_t kKelvin = 273;

// Phrase used in apply_smart_change's error when the disk's kind does not report a change.
const char* kind_name(DiskKind kind)
{
    switch (kind) {
    case DiskKind::Hdd: return "a hard disk";
    case DiskKind::Ssd: return "a SATA SSD";
    case DiskKind::Nvme: return "an NVMe disk";
    case DiskKind::Sas: return "a SAS disk";
    }
    return "a disk";
}

// Which disk kinds report what each change touches.
bool applies(SmartChangeKind change, DiskKind kind)
{
    // Temperature applies to every kind, and clearing errors to ATA and NVMe disks. Spare, used,
    // media errors and warning apply only to NVMe. Every other change (counters, attributes,
    // self-tests, logged errors) applies only to hard disks and SATA SSDs.
    const bool ata = kind == DiskKind::Hdd || kind == DiskKind::Ssd;
    switch (change) {
    case SmartChangeKind::Temperature: return true;
    case SmartChangeKind::ClearErrors: return ata || kind == DiskKind::Nvme;
    case SmartChangeKind::Spare:
    case SmartChangeKind::Used:
    case SmartChangeKind::MediaErrors:
    case SmartChangeKind::Warning: return kind == DiskKind::Nvme;
    default: return ata;
    }
}

uint16_t word(uint64_t raw, int n)
{
    return static_cast<uint16_t>(raw >> (16 * n));
}

// A temperature attribute follows the new reading: raw words current,
// lowest, highest; 194's value is the reading, 190's its distance to 100 °C.
void set_temperature_attribute(SmartAttribute& a, int c)
{
    // Lowest and highest are widened to take in the new reading. For example, a raw value holding
    // 35, 27 and 41 with a new reading of 45 keeps 27 and makes 45 the highest.
    const int lowest = std::min<int>(static_cast<int16_t>(word(a.raw, 1)), c);
    const int highest = std::max<int>(static_cast<int16_t>(word(a.raw, 2)), c);
    a.raw = uint64_t{static_cast<uint16_t>(c)} | uint64_t{static_cast<uint16_t>(lowest)} << 16 |
            uint64_t{static_cast<uint16_t>(highest)} << 32;
    a.current = static_cast<uint8_t>(a.id == 194 ? c : 100 - c);
    // For 194 a higher value is worse, so worst rises with it; for 190 a lower value is worse, so
    // worst falls.
    a.worst = a.id == 194 ? std::max(a.worst, a.current) : std::min(a.worst, a.current);
}

std::string set_temperature(const Disk& disk, DiskHealth& h, uint64_t c)
{
    // Checked on the unsigned input before it is narrowed to int.
    if (c > kMostTemperature)
        return "temperature " + std::to_string(c) + " is out of range (0 to 127)";
    const int t = static_cast<int>(c);
    switch (disk_kind(disk)) {
    case DiskKind::Nvme:
        h.nvme.temperature_k = static_cast<uint16_t>(t + kKelvin);
        // Sensor 0 follows the new reading only when it reports one; 0 means it has none.
        if (h.nvme.sensors_k[0] != 0)
            h.nvme.sensors_k[0] = h.nvme.temperature_k;
        return {};
    case DiskKind::Sas: h.scsi.temperature_c = static_cast<uint8_t>(t); return {};
    default: break;
    }
    bool found = false;
    // Both 194 and 190 take the reading when present. An ATA disk with neither is left unchanged
    // and gets an error.
    for (SmartAttribute& a : h.attributes) {
        if (a.id == 194 || a.id == 190) {
            set_temperature_attribute(a, t);
            found = true;
        }
    }
    return found ? ""
                 : "disk " + std::to_string(disk.device_route) + " has no temperature attribute";
}

// The attribute, added with these values when the disk has none yet.
SmartAttribute* attribute_or_new(DiskHealth& h, const SmartAttribute& fresh, std::string& error)
{
    // An existing attribute comes back unchanged, and fresh only fills in a new one. The pointer
    // refers into the vector, so it holds only until the list next grows.
    if (SmartAttribute* a = find_attribute(h, fresh.id))
        return a;
    if (h.attributes.size() == kMaxAttributes) {
        error = "the disk has " + std::to_string(kMaxAttributes) + " attributes already";
        return nullptr;
    }
    return &h.attributes.emplace_back(fresh);
}

std::string set_counter(DiskHealth& h, const SmartAttribute& fresh, uint64_t count)
{
    // On an existing attribute only the raw count changes; its normalised values stay as they are.
    if (count > kMaxRaw48)
        return "count " + std::to_string(count) + " does not fit 48 bits";
    std::string error;
    if (SmartAttribute* a = attribute_or_new(h, fresh, error))
        a->raw = count;
    return error;
}

std::string set_attribute(DiskHealth& h, const SmartChange& c)
{
    if (c.attribute_id == 0)
        return "attribute ID 0 names no attribute";
    if (c.raw && *c.raw > kMaxRaw48)
        return "raw value does not fit 48 bits";
    // A new attribute gets flags 0x0032, a value of 100 unless one is given, a worst equal to that
    // value unless one is given, and a threshold of 0.
    const uint8_t current = c.current.value_or(100);
    std::string error;
    SmartAttribute* a = attribute_or_new(
        h, {c.attribute_id, 0x0032, current, c.worst.value_or(current), 0, 0}, error);
    if (!a)
        return error;
    if (c.current) {
        a->current = *c.current;
        // The worst value seen follows a lower current one.
        a->worst = std::min(a->worst, *c.current);
    }
    // The explicit worst is applied after the current value has lowered it, so it wins. Worst 90
    // with current 80 becomes 80, but with worst 95 given it is 95.
    a->worst = c.worst.value_or(a->worst);
    a->threshold = c.threshold.value_or(a->threshold);
    a->raw = c.raw.value_or(a->raw);
    return {};
}

uint16_t power_on_hours(const DiskHealth& h)
{
    const SmartAttribute* a = find_attribute(h, 9);
    // Attribute 9's raw hours, clamped to 16 bits; a disk without that attribute gets 0.
    return a ? static_cast<uint16_t>(std::min<uint64_t>(a->raw, 0xFFFF)) : 0;
}

std::string add_self_test(DiskHealth& h, const SmartChange& c)
{
    if (c.value > 0xFF)
        return "self-test status " + std::to_string(c.value) + " is out of range (0 to 255)";
    if (c.lba && *c.lba > kMaxLba48)
        return "LBA does not fit 48 bits";
    // A full log drops its oldest entry.
    if (h.self_tests.size() == kMaxSelfTests)
        h.self_tests.erase(h.self_tests.begin());
    // The count never falls below the entries held and rises by one on each call, even once the
    // log wraps.
    h.self_test_count = std::max<uint32_t>(h.self_test_count, h.self_tests.size()) + 1;
    h.self_tests.push_back({c.test.value_or(kShortOffline), static_cast<uint8_t>(c.value),
                            power_on_hours(h), 0, c.lba.value_or(0)});
    return {};
}

// A read error as a disk logs it: the failing command last, after the four
// reads the host had queued before it, a few milliseconds apart.
std::string log_error(const Disk& disk, DiskHealth& h, const SmartChange& c)
{
    if (c.lba && *c.lba > kMaxLba48)
        return "LBA does not fit 48 bits";
    // One past the larger of the stored count and the entries held, so numbering keeps rising
    // after the oldest entry is dropped.
    const uint32_t number = std::max<uint32_t>(h.error_count, h.errors.size()) + 1;
    // Without an LBA, each error lands at a third of the capacity plus 4096 per error number,
    // masked to 48 bits.
    const uint64_t lba = c.lba.value_or(disk.capacity / 3 + uint64_t{number} * 4096) & kMaxLba48;
    const uint16_t hours = power_on_hours(h);
    LoggedError e;
    e.count = 8;
    e.lba = lba;
    e.life_hours = hours;
    // The start time varies with the error number within an hour: error 1 starts at 977 s, which
    // is 977000 ms.
    const uint32_t start_ms = 1000 * (number * 977 % 3600);
    for (uint32_t i = 0; i < kMaxErrorCommands; ++i) {
        LoggedCommand cmd;
        cmd.count = 8;
        // The last command reads the failing LBA, and each earlier one reads 8 blocks below the
        // next, stopping at 0. With LBA 1000, the command before the last reads 992.
        cmd.lba = lba - std::min<uint64_t>(lba, 8 * (kMaxErrorCommands - 1 - i));
        cmd.command = c.command.value_or(0xC8);
        cmd.timestamp_ms = start_ms + 3 * i;
        e.commands.push_back(cmd);
    }
    if (h.errors.size() == kMaxLoggedErrors)
        h.errors.erase(h.errors.begin());
    h.errors.push_back(e);
    h.error_count = number;
    return {};
}

std::string change_health(Disk& disk, const SmartChange& c)
{
    // Health is stored before the change is checked, so the defaults become the disk's own data
    // even when the change is rejected.
    DiskHealth& h = own_health(disk);
    switch (c.kind) {
    case SmartChangeKind::Temperature: return set_temperature(disk, h, c.value);
    // Reallocated and pending counts use attributes 5 and 197, which are created with these values
    // when missing.
    case SmartChangeKind::Reallocated: return set_counter(h, {5, 0x0033, 100, 100, 10, 0}, c.value);
    case SmartChangeKind::Pending: return set_counter(h, {197, 0x0032, 100, 100, 0, 0}, c.value);
    case SmartChangeKind::Attribute: return set_attribute(h, c);
    case SmartChangeKind::SelfTest: return add_self_test(h, c);
    case SmartChangeKind::LogError: return log_error(disk, h, c);
    // Clears both the ATA and the NVMe error counters, whatever the disk's kind.
    case SmartChangeKind::ClearErrors:
        h.errors.clear();
        h.error_count = 0;
        h.nvme.media_errors = 0;
        h.nvme.error_entries = 0;
        return {};
    case SmartChangeKind::Spare:
        if (c.value > 100)
            return "spare " + std::to_string(c.value) + "% is out of range (0 to 100)";
        // With a spare threshold of 10, a spare of 5 sets bit 0 and a spare of 10 clears it; the
        // other warning bits are kept.
        h.nvme.available_spare = static_cast<uint8_t>(c.value);
        // Bit 0 of the critical warning: the spare is below its threshold.
        h.nvme.critical_warning = static_cast<uint8_t>(
            (h.nvme.critical_warning & ~1u) | (c.value < h.nvme.spare_threshold ? 1u : 0u));
        return {};
    case SmartChangeKind::Used:
        if (c.value > 255)
            return "used " + std::to_string(c.value) + "% is out of range (0 to 255)";
        h.nvme.percentage_used = static_cast<uint8_t>(c.value);
        return {};
    case SmartChangeKind::MediaErrors: h.nvme.media_errors = c.value; return {};
    case SmartChangeKind::Warning:
        if (c.value > 0xFF)
            return "warning mask " + std::to_string(c.value) + " is out of range (0 to 255)";
        // Replaces the whole mask, including bit 0, which the spare change keeps up to date.
        h.nvme.critical_warning = static_cast<uint8_t>(c.value);
        return {};
    }
    return {};
}

}  // namespace

std::string apply_smart_change(Machine& machine, uint16_t route, const SmartChange& change)
{
    Disk* disk = find_disk(machine.current, route);
    if (!disk)
        return "no disk with route " + std::to_string(route);
    // A disk record of the core type is refused before any change is made.
    if (disk->type == ZR_PD_TYPE_CORE)
        return "disk " + std::to_string(route) + " is the core's own record";
    const DiskKind kind = disk_kind(*disk);
    if (!applies(change.kind, kind)) {
        return "disk " + std::to_string(route) + " is " + kind_name(kind) +
               ", which does not report that";
    }
    // The configuration is copied before the change and passed to commit_change only when the
    // change flipped the disk's state. Any other edit simply stays on the disk.
    Config before = machine.current;
    if (std::string error = change_health(*disk, change); !error.empty())
        return error;
    if (update_smart_state(*disk))
        commit_change(machine, std::move(before), {});
    return {};
}

void smart_change(uint16_t route, const SmartChange& change)
{
    std::string error;
    // The callback's result tells with_machine whether the change succeeded. The message is
    // captured and thrown as Error once with_machine returns.
    with_machine([&](Machine& m) {
        error = apply_smart_change(m, route, change);
        return error.empty();
    });
    if (!error.empty())
        throw Error(error);
}

}  // namespace zrsim
