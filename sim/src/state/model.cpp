/*
 * Names and parses the model's codes, measures the free space left on a disk, looks records up by
 * route or id, and recomputes array health. update_array_states derives each array layout's state
 * from its failed elements row by row, then each tier's from its members, and returns the routes
 * whose state changed. That list is meant for commit_change, which keeps the prior configuration,
 * advances the machine generation and stamps the new generation on every layout of the changed
 * arrays, so the two run in that order.
 */
#include <algorithm>
#include <charconv>
#include <utility>

#include "zrsim/model.h"

namespace zrsim {

// Picks the RAID level from the layout type plus first_count (rows) and second_count (members per
// row); for example, STRIPE_MIRROR with 2 and 2 gives RAID10, while shapes matching no rule, such
// as PARITY with 1 and 2 or STRIPE_MIRROR with 1 and 1, fall through to UNKNOWN.
std::string array_type_name(const Array& a)
{
    const uint32_t f = a.first_count;
    const uint32_t s = a.second_count;
    switch (a.type) {
    case ZR_LD_TYPE_PARITY:
        if (f == 1 && s > 2)
            return "RAID5";
        if (f >= 2 && s >= 3)
            return "RAID50";
        break;
    case ZR_LD_TYPE_STRIPE_MIRROR:
        if (f == 1 && s == 2)
            return "RAID1";
        if (f == 1 && s > 2)
            return "RAID1N";
        if (f > 1 && s == 1)
            return "RAID0";
        if (f >= 2 && s == 2)
            return "RAID10";
        if (f >= 2 && s > 2)
            return "RAID10N";
        break;
    case ZR_LD_TYPE_DUAL_PARITY:
        if (f == 1 && s > 2)
            return "RAID6";
        if (f >= 2 && s >= 3)
            return "RAID60";
        break;
    case ZR_LD_TYPE_VOLUME: return "VOLUME";
    case ZR_LD_TYPE_LEGACY: return "LEGACY";
    case ZR_LD_TYPE_RAIDABLE: return "RAIDABLE";
    case ZR_LD_TYPE_PROMISE: return "PROMISE";
    case ZR_LD_TYPE_RAIDTIER: return "RAIDTIER";
    default: break;
    }
    return "UNKNOWN";
}

const char* array_state_name(uint32_t state)
{
    switch (state) {
    case ZR_LD_STATE_NORMAL: return "NORMAL";
    case ZR_LD_STATE_CRITICAL: return "CRITICAL";
    case ZR_LD_STATE_OFFLINE: return "OFFLINE";
    case ZR_LD_STATE_OUTDATE: return "OUTDATE";
    case ZR_LD_STATE_LOCKED: return "LOCKED";
    default: return "UNKNOWN";
    }
}

const char* disk_state_name(uint32_t state)
{
    switch (state) {
    case ZR_PD_STATE_ONLINE: return "Online";
    case ZR_PD_STATE_OFFLINE: return "Offline";
    case ZR_PD_STATE_SMART_ERROR: return "SMART_error";
    case ZR_PD_STATE_LOCKED: return "Locked";
    default: return "Unknown";
    }
}

const char* disk_led_name(uint8_t led)
{
    // Linear search of kLedNames; the first entry with a matching value wins.
    for (const auto& [value, name] : kLedNames) {
        if (value == led)
            return name;
    }
    return "unknown";
}

std::string format_code_list(const std::vector<uint32_t>& codes)
{
    std::string text;
    // Commas go only between codes, so {3,17} gives "3,17" and an empty list gives "".
    for (const uint32_t code : codes)
        text += (text.empty() ? "" : ",") + std::to_string(code);
    return text;
}

// All or nothing: codes is replaced only when every field parses, so on failure it keeps its old
// contents. "3,17" gives {3,17}; "", "1,,2", "1,2," and values above the uint32_t range fail,
// because an empty field or an out-of-range number fails from_chars or the comma == 0 test.
bool parse_code_list(std::string_view text, std::vector<uint32_t>& codes)
{
    std::vector<uint32_t> parsed;
    for (;;) {
        // find returns npos when no comma is left; clamping it to the size lets the last field go
        // through the same parse as the others.
        const size_t comma = std::min(text.find(','), text.size());
        uint32_t code = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + comma, code);
        if (ec != std::errc() || end != text.data() + comma || comma == 0)
            return false;
        parsed.push_back(code);
        if (comma == text.size())
            break;
        text.remove_prefix(comma + 1);
    }
    codes = std::move(parsed);
    return true;
}

bool elements_are_disks(const Array& array)
{
    return array.type != ZR_LD_TYPE_RAIDTIER;
}

FreeSpace disk_free_space(const Config& config, const Disk& disk)
{
    // The reserved sectors are never free; a disk smaller than them has no usable space.
    const uint64_t usable = disk.capacity > kReservedSectors ? disk.capacity - kReservedSectors : 0;
    std::vector<std::pair<uint64_t, uint64_t>> used;
    // A transform's destination may already own extents its source does not.
    for (const Array& array : config.arrays) {
        if (!elements_are_disks(array))
            continue;
        for_each_layout(array, [&](const Array& a) {
            for (const Element& e : a.elements) {
                if (e.id == disk.id && e.size != 0)
                    used.emplace_back(e.offset, e.offset + e.size);
            }
        });
    }
    // After sorting by start, cursor holds the furthest end seen so far, so overlapping extents
    // are counted once. Example: usable 1000 and extents [0,300), [200,400), [600,700) give gaps
    // 400-600 and 700-1000, so total is 500, largest is 300 and largest_start is 700.
    std::sort(used.begin(), used.end());
    FreeSpace free;
    uint64_t cursor = 0;
    auto gap_to = [&](uint64_t end) {
        // Space past the usable limit never counts, and the strict comparison keeps the earliest
        // of equally large gaps.
        end = std::min(end, usable);
        if (end > cursor) {
            free.total += end - cursor;
            if (end - cursor > free.largest) {
                free.largest = end - cursor;
                free.largest_start = cursor;
            }
        }
    };
    for (const auto& [begin, end] : used) {
        gap_to(begin);
        cursor = std::max(cursor, end);
    }
    gap_to(usable);
    return free;
}

// Linear search for the first disk on this route; nullptr when none matches.
Disk* find_disk(Config& config, uint16_t route)
{
    for (Disk& d : config.disks) {
        if (d.device_route == route)
            return &d;
    }
    return nullptr;
}

const Disk* find_disk(const Config& config, uint16_t route)
{
    for (const Disk& d : config.disks) {
        if (d.device_route == route)
            return &d;
    }
    return nullptr;
}

const Disk* find_disk_by_id(const Config& config, uint64_t id)
{
    for (const Disk& d : config.disks) {
        if (d.id == id)
            return &d;
    }
    return nullptr;
}

Array* find_array(Config& config, uint16_t route)
{
    for (Array& a : config.arrays) {
        if (a.device_route == route)
            return &a;
    }
    return nullptr;
}

Array* find_array_by_id(Config& config, uint64_t id)
{
    for (Array& a : config.arrays) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

const Volume* find_volume(const Machine& machine, char letter)
{
    // Lowercase letters are folded so that 'd' finds volume D; other characters are compared
    // unchanged.
    const char upper =
        letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    for (const Volume& v : machine.volumes) {
        if (v.letter == upper)
            return &v;
    }
    return nullptr;
}

namespace {

// Members each row of the element table may lose and still serve data.
uint32_t row_tolerance(const Array& a)
{
    switch (a.type) {
    // A mirror set survives while one copy remains: three copies tolerate two losses, and a single
    // member (plain stripe) tolerates none.
    case ZR_LD_TYPE_STRIPE_MIRROR: return a.second_count >= 2 ? a.second_count - 1 : 0;
    case ZR_LD_TYPE_PARITY: return 1;
    case ZR_LD_TYPE_DUAL_PARITY: return 2;
    default: return 0;
    }
}

uint32_t derived_state(const Array& a)
{
    const uint32_t tolerance = row_tolerance(a);
    // A second_count of 0 treats all elements as one row and also keeps the loop step from being
    // zero; a short final row is bounded by the min below.
    const size_t row = a.second_count == 0 ? a.elements.size() : a.second_count;
    bool degraded = false;
    for (size_t start = 0; start < a.elements.size(); start += row) {
        uint32_t lost = 0;
        for (size_t i = start; i < std::min(start + row, a.elements.size()); ++i) {
            if (a.elements[i].error_flags & (ZR_LE_FAILED | ZR_LE_OFFLINE | ZR_LE_FAILED_NP))
                ++lost;
        }
        // A single row losing more than its tolerance takes the whole array offline. For RAID50
        // with rows of 3, one failed element in each row gives CRITICAL, but two in one row give
        // OFFLINE.
        if (lost > tolerance)
            return ZR_LD_STATE_OFFLINE;
        degraded = degraded || lost > 0;
    }
    return degraded ? ZR_LD_STATE_CRITICAL : ZR_LD_STATE_NORMAL;
}

bool has_derived_state(const Array& a)
{
    // Only these states are recomputed; LOCKED, OUTDATE and any other state are left as set.
    return a.state == ZR_LD_STATE_NORMAL || a.state == ZR_LD_STATE_CRITICAL ||
           a.state == ZR_LD_STATE_OFFLINE;
}

// A tier is as healthy as its least healthy member; the state codes grow
// with the severity (NORMAL < CRITICAL < OFFLINE).
uint32_t tier_state(const Config& config, const Array& tier)
{
    // Starts from the tier's own elements and then raises the result to the worst state of any
    // other array whose id matches an element.
    uint32_t state = derived_state(tier);
    for (const Element& e : tier.elements) {
        for (const Array& member : config.arrays) {
            if (member.id == e.id && &member != &tier && has_derived_state(member))
                state = std::max(state, member.state);
        }
    }
    return state;
}

}  // namespace

std::vector<uint16_t> update_array_states(Config& config)
{
    std::vector<uint16_t> changed;
    // The back() check records a route once even when several layouts of the same array change one
    // after another.
    auto settle = [&changed](Array& a, uint32_t state) {
        if (state == a.state)
            return;
        a.state = state;
        if (changed.empty() || changed.back() != a.device_route)
            changed.push_back(a.device_route);
    };
    for (Array& array : config.arrays) {
        if (array.type == ZR_LD_TYPE_RAIDTIER)
            continue;
        for_each_layout(array, [&](Array& a) {
            if (has_derived_state(a))
                settle(a, derived_state(a));
        });
    }
    // Tiers last: their members must have settled first.
    for (Array& tier : config.arrays) {
        if (tier.type == ZR_LD_TYPE_RAIDTIER && has_derived_state(tier))
            settle(tier, tier_state(config, tier));
    }
    return changed;
}

void commit_change(Machine& machine, Config before, const std::vector<uint16_t>& changed_arrays)
{
    // before is taken by value and moved in, so the caller's copy becomes the previous
    // configuration without another copy.
    machine.previous = std::move(before);
    machine.generation += 1;
    for (uint16_t route : changed_arrays) {
        if (Array* array = find_array(machine.current, route)) {
            for_each_layout(*array, [&](Array& a) {
                // The 64-bit generation is truncated for arrays: starting from (1<<32)+42, the
                // next commit stamps 43. Routes that no longer exist are skipped.
                a.generation = static_cast<uint32_t>(machine.generation);
            });
        }
    }
}

}  // namespace zrsim
