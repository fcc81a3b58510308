// Health data of the disks: their kinds' plausible defaults and what the
// data says about the disk's state.
#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "zrsim/model.h"

namespace zrsim {

namespace {

constexpr int kKelvin = 273;

// The disk's own numbers, from its ID alone, so every reader derives the
// same data.
class IdNumbers {
public:
    // Seeded with the disk's ID alone, so every reader of the same disk draws the same sequence
    // and so agrees on its defaults.
    explicit IdNumbers(uint64_t id) : state_(id) {}
    // Advances the state by a fixed step, scrambles it with shifts and multiplies, then reduces it
    // to 0 through below - 1, so below must not be 0. Each call moves the sequence on, so the
    // order of calls decides which number each value gets.
    uint64_t next(uint64_t below)
    {
        state_ += 0x9E3779B97F4A7C15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return (z ^ (z >> 31)) % below;
    }

private:
    uint64_t state_;
};

// A life: hours powered on, power cycles and temperatures in °C.
struct Life {
    uint64_t hours = 0;
    uint64_t cycles = 0;
    int temperature = 0;
    int lowest = 0;
    int highest = 0;
};

// Draws in a fixed order: hours from 1500 to 31499, cycles as 20 plus the hours over a divisor
// from 40 to 199, a temperature from 30 to 38, a lowest 8 to 12 below it and a highest 6 to 13
// above it. For example, 10000 hours with a divisor of 100 gives 120 cycles.
Life life_of(IdNumbers& n)
{
    Life life;
    life.hours = 1500 + n.next(30000);
    life.cycles = 20 + life.hours / (40 + n.next(160));
    life.temperature = 30 + static_cast<int>(n.next(9));
    life.lowest = life.temperature - 8 - static_cast<int>(n.next(5));
    life.highest = life.temperature + 6 + static_cast<int>(n.next(8));
    return life;
}

// ATA packs a temperature attribute's raw value as the current, lowest and
// highest temperature in its three 16-bit words.
uint64_t temperature_raw(int current, int lowest, int highest)
{
    // Each reading is cut to 16 bits, so a negative one is stored in two's complement and
    // temperature_c reads it back as signed. For example, 35, 27 and 41 pack as 35 | 27<<16 |
    // 41<<32.
    const auto word = [](int c) { return static_cast<uint64_t>(static_cast<uint16_t>(c)); };
    return word(current) | word(lowest) << 16 | word(highest) << 32;
}

// What an attribute's raw value counts in a default set.
enum class Raw : uint8_t {
    Zero,
    Hours,
    Cycles,
    Temperature,
    SpinUp,
    Retracts,
    Loads,
    Wear,
    Written
};

struct AttributePlan {
    uint8_t id;
    uint16_t flags;
    uint8_t current;
    uint8_t worst;
    uint8_t threshold;
    Raw raw;
};

// A 3.5" hard disk's attribute set.
constexpr AttributePlan kHddAttributes[] = {
    {1, 0x002F, 200, 200, 51, Raw::Zero},   {3, 0x0027, 178, 172, 21, Raw::SpinUp},
    {4, 0x0032, 100, 100, 0, Raw::Cycles},  {5, 0x0033, 200, 200, 140, Raw::Zero},
    {7, 0x002E, 200, 200, 0, Raw::Zero},    {9, 0x0032, 0, 0, 0, Raw::Hours},
    {10, 0x0032, 100, 100, 0, Raw::Zero},   {11, 0x0032, 100, 100, 0, Raw::Zero},
    {12, 0x0032, 100, 100, 0, Raw::Cycles}, {192, 0x0032, 200, 200, 0, Raw::Retracts},
    {193, 0x0032, 200, 200, 0, Raw::Loads}, {194, 0x0022, 0, 0, 0, Raw::Temperature},
    {196, 0x0032, 200, 200, 0, Raw::Zero},  {197, 0x0032, 200, 200, 0, Raw::Zero},
    {198, 0x0030, 100, 253, 0, Raw::Zero},  {199, 0x0032, 200, 200, 0, Raw::Zero},
    {200, 0x0008, 200, 200, 0, Raw::Zero},
};

// A SATA SSD's: vendor wear and block counters in the 170s and 180s.
constexpr AttributePlan kSsdAttributes[] = {
    {5, 0x0033, 100, 100, 10, Raw::Zero},     {9, 0x0032, 0, 0, 0, Raw::Hours},
    {12, 0x0032, 99, 99, 0, Raw::Cycles},     {177, 0x0013, 99, 99, 0, Raw::Wear},
    {179, 0x0013, 100, 100, 10, Raw::Zero},   {181, 0x0032, 100, 100, 10, Raw::Zero},
    {182, 0x0032, 100, 100, 10, Raw::Zero},   {183, 0x0013, 100, 100, 10, Raw::Zero},
    {187, 0x0032, 100, 100, 0, Raw::Zero},    {190, 0x0032, 0, 0, 0, Raw::Temperature},
    {194, 0x0022, 0, 0, 0, Raw::Temperature}, {195, 0x001A, 200, 200, 0, Raw::Zero},
    {199, 0x003E, 100, 100, 0, Raw::Zero},    {235, 0x0012, 99, 99, 0, Raw::Retracts},
    {241, 0x0032, 99, 99, 0, Raw::Written},
};

// Starts from the plan's fixed values with a raw value of 0, then fills in the raw value by its
// kind. SpinUp, Loads and Written draw from n, so reordering the tables changes every value drawn
// after them.
SmartAttribute planned_attribute(const AttributePlan& plan, const Life& life, IdNumbers& n)
{
    SmartAttribute a{plan.id, plan.flags, plan.current, plan.worst, plan.threshold, 0};
    switch (plan.raw) {
    case Raw::Zero: break;
    case Raw::Hours:
        // The normalised value counts down over the rated life.
        a.current = a.worst = static_cast<uint8_t>(100 - std::min<uint64_t>(life.hours / 1000, 60));
        a.raw = life.hours;
        break;
    case Raw::Cycles: a.raw = life.cycles; break;
    case Raw::Temperature:
        // 194 reports the temperature itself, 190 its distance to 100 °C.
        a.current =
            static_cast<uint8_t>(plan.id == 194 ? life.temperature : 100 - life.temperature);
        // With temperature 35 and highest 41, attribute 194 gets current 35 and worst 41, while
        // 190 gets current 65 and worst 59.
        a.worst = static_cast<uint8_t>(plan.id == 194 ? life.highest : 100 - life.highest);
        a.raw = temperature_raw(life.temperature, life.lowest, life.highest);
        break;
    case Raw::SpinUp: a.raw = 4000 + n.next(2500); break;
    case Raw::Retracts: a.raw = life.cycles / 4; break;
    case Raw::Loads: a.raw = life.cycles * 3 + n.next(500); break;
    case Raw::Wear:
        // The raw value counts one per 500 hours, and each 30 of it takes a point off the value,
        // up to 40 points. So 31000 hours gives a raw value of 62 and a value of 98.
        a.raw = life.hours / 500;
        a.current = a.worst = static_cast<uint8_t>(100 - std::min<uint64_t>(a.raw / 30, 40));
        break;
    case Raw::Written: a.raw = life.hours * (20000 + n.next(200000)); break;
    }
    return a;
}

// Two self-tests that passed: an extended one a while ago, a short one lately.
void passed_self_tests(DiskHealth& h, const Life& life)
{
    // Clamps to the 16-bit hour stamp. Because life.hours is at least 1500, subtracting 1000 or 24
    // cannot wrap below zero.
    const auto hours = [](uint64_t h) {
        return static_cast<uint16_t>(std::min<uint64_t>(h, 65535));
    };
    h.self_tests = {
        {kExtendedOffline, kSelfTestPassed, hours(life.hours - 1000), 0, 0},
        {kShortOffline, kSelfTestPassed, hours(life.hours - 24), 0, 0},
    };
    h.self_test_count = 2;
}

void nvme_defaults(DiskHealth& h, const Life& life, IdNumbers& n)
{
    NvmeHealth& v = h.nvme;
    // The composite reading is 5 °C above the life's temperature, and sensor 1 reads 4 more. For
    // the hours life_of draws, percentage used stays between 0 and 10.
    v.temperature_k = static_cast<uint16_t>(life.temperature + 5 + kKelvin);
    v.percentage_used = static_cast<uint8_t>(life.hours / 3000);
    v.power_on_hours = life.hours;
    v.power_cycles = life.cycles;
    v.unsafe_shutdowns = life.cycles / 25;
    v.data_units_read = life.hours * (800 + n.next(4000));
    v.data_units_written = life.hours * (500 + n.next(3000));
    v.host_reads = v.data_units_read * 31;
    v.host_writes = v.data_units_written * 17;
    v.busy_minutes = life.hours * 3;
    v.sensors_k[0] = v.temperature_k;
    v.sensors_k[1] = static_cast<uint16_t>(v.temperature_k + 4);
}

}  // namespace

// The NVMe bit is checked before SAS and SAS before SSD, so a disk with several bits set takes the
// first one found. A disk with none of them counts as a hard disk.
DiskKind disk_kind(const Disk& disk)
{
    if (disk.port_type & ZR_PORT_NVME)
        return DiskKind::Nvme;
    if (disk.port_type & ZR_PORT_SAS)
        return DiskKind::Sas;
    return disk.port_type & ZR_PORT_SSD ? DiskKind::Ssd : DiskKind::Hdd;
}

// life_of draws first, and the attributes or NVMe values then draw from the same sequence, so the
// result depends only on the disk's ID and kind. SAS disks get only a current and a trip
// temperature, with no attributes or self-tests.
DiskHealth default_health(const Disk& disk)
{
    IdNumbers n(disk.id);
    const Life life = life_of(n);
    DiskHealth h;
    const DiskKind kind = disk_kind(disk);
    if (kind == DiskKind::Hdd || kind == DiskKind::Ssd) {
        const std::span<const AttributePlan> plans =
            kind == DiskKind::Hdd ? std::span<const AttributePlan>(kHddAttributes)
                                  : std::span<const AttributePlan>(kSsdAttributes);
        for (const AttributePlan& plan : plans)
            h.attributes.push_back(planned_attribute(plan, life, n));
        passed_self_tests(h, life);
    } else if (kind == DiskKind::Nvme) {
        nvme_defaults(h, life, n);
    } else {
        h.scsi.temperature_c = static_cast<uint8_t>(life.temperature);
        h.scsi.trip_temperature_c = 65;
    }
    return h;
}

// Returns a copy: the stored data when the disk has any, otherwise fresh defaults that are not
// kept.
DiskHealth disk_health(const Disk& disk)
{
    return disk.health ? *disk.health : default_health(disk);
}

// Stores the defaults on first use so later changes have a copy to edit; these match what
// disk_health would have returned.
DiskHealth& own_health(Disk& disk)
{
    if (!disk.health)
        disk.health = default_health(disk);
    return *disk.health;
}

namespace {

// Deduced from a const or a mutable DiskHealth, so both find_attribute overloads share one search
// and return the matching kind of pointer. The first attribute with the ID wins, and nullptr means
// none has it.
template <class Health>
auto* attribute_in(Health& health, uint8_t id)
{
    const auto found = std::ranges::find(health.attributes, id, &SmartAttribute::id);
    return found == health.attributes.end() ? nullptr : &*found;
}

}  // namespace

SmartAttribute* find_attribute(DiskHealth& health, uint8_t id)
{
    return attribute_in(health, id);
}

const SmartAttribute* find_attribute(const DiskHealth& health, uint8_t id)
{
    return attribute_in(health, id);
}

// A threshold of 0 never trips. The first attribute in list order whose value is at or below its
// threshold is reported, and 0 means none is. For example, attribute 5 with threshold 140 trips
// once its value falls to 140.
uint8_t crossed_attribute(const DiskHealth& health)
{
    for (const SmartAttribute& a : health.attributes) {
        if (a.threshold != 0 && a.current <= a.threshold)
            return a.id;
    }
    return 0;
}

bool health_failing(const Disk& disk)
{
    if (!disk.health)
        return false;  // the defaults are healthy
    switch (disk_kind(disk)) {
    case DiskKind::Nvme: return disk.health->nvme.critical_warning != 0;
    case DiskKind::Sas: return false;
    default: return crossed_attribute(*disk.health) != 0;
    }
}

// Only moves a disk between online and SMART error, so a disk in any other state keeps that state.
// The result says whether the state changed, and apply_smart_change uses it to decide whether to
// commit.
bool update_smart_state(Disk& disk)
{
    const bool failing = health_failing(disk);
    if (disk.state == ZR_PD_STATE_ONLINE && failing) {
        disk.state = ZR_PD_STATE_SMART_ERROR;
        return true;
    }
    if (disk.state == ZR_PD_STATE_SMART_ERROR && !failing) {
        disk.state = ZR_PD_STATE_ONLINE;
        return true;
    }
    return false;
}

std::optional<int> temperature_c(const Disk& disk, const DiskHealth& health)
{
    switch (disk_kind(disk)) {
    case DiskKind::Nvme: return static_cast<int>(health.nvme.temperature_k) - kKelvin;
    case DiskKind::Sas: return health.scsi.temperature_c;
    default: break;
    }
    // Attribute 194 is tried before 190. The low word of the raw value holds the current reading,
    // read as a signed 16-bit number.
    for (const uint8_t id : {uint8_t{194}, uint8_t{190}}) {
        if (const SmartAttribute* a = find_attribute(health, id))
            return static_cast<int16_t>(a->raw & 0xFFFF);
    }
    return std::nullopt;
}

namespace {

constexpr std::pair<uint8_t, std::string_view> kSelfTestStatuses[] = {
    {0x00, "passed"},        {0x10, "aborted"},      {0x20, "interrupted"},
    {0x30, "fatal"},         {0x40, "failed"},       {0x50, "electrical-failure"},
    {0x60, "servo-failure"}, {0x70, "read-failure"}, {0x80, "handling-damage"},
    {0xF0, "in-progress"},
};

}  // namespace

bool parse_self_test_status(std::string_view name, uint8_t& status)
{
    for (const auto& [value, word] : kSelfTestStatuses) {
        if (word == name) {
            status = value;
            return true;
        }
    }
    return false;
}

// Only the upper four bits are matched, so 0x47 reads as failed. Each view covers a whole string
// literal, so data() ends with a terminator.
const char* self_test_status_name(uint8_t status)
{
    for (const auto& [value, word] : kSelfTestStatuses) {
        if (value == (status & 0xF0))
            return word.data();
    }
    return "unknown";
}

}  // namespace zrsim
