// Commands that act on disks and controllers rather than arrays:
// initialising disks or clearing their metadata (Function 4), error
// injection (9), error settings (12, 13, 32) and the controller's WWID (47).
#include <algorithm>
#include <cstdio>

#include "driver/array_request.h"
#include "driver/disk_io.h"

namespace zrsim::detail {

namespace {

// Function 4.
constexpr size_t kInitAll = 32;
// Function 4 packet: the all flag at 32, the entry count at 36, the mode at 40 and entries from
// 44.
constexpr size_t kInitCount = 36;
constexpr size_t kInitMode = 40;
constexpr size_t kInitEntries = 44;
// Mode 0 counts an initialisation and clears the metadata-cleared mark; mode 1 only sets that
// mark. Any other mode is refused.
constexpr uint32_t kInitialise = 0;
constexpr uint32_t kClearMetadata = 1;
// The disk record types the driver initialises: its own disks and the two
// kinds of disk another stack left behind.
constexpr uint32_t kForeignDisk = 0x1202;

// Function 9.
constexpr size_t kInjectRoute = 32;
// Function 9 packet: a u16 DeviceRoute at 32, a u16 CoreRoute at 34 and three u32 words at 36, 40
// and 44.
constexpr size_t kInjectCore = 34;
constexpr size_t kInjectWords = 36;

// Functions 12, 13, 32.
constexpr size_t kSetValue = 32;
// Functions 12, 13 and 32: the value at 32, the second value at 36, the count at 40 and references
// from 44.
constexpr size_t kSetSecond = 36;
constexpr size_t kSetCount = 40;
constexpr size_t kSetEntries = 44;

// Function 47.
constexpr size_t kWwidController = 32;
// Function 47: a u64 controller ID at 32 and the u64 WWID at 40.
constexpr size_t kWwidValue = 40;

// Error settings reply.
constexpr size_t kSettingsCount = 36;
// Of each 32-byte row, bytes 0 to 19 are written (ID, DeviceRoute, CoreRoute and both values); the
// rest stay zero.
constexpr size_t kSettingsKind = 40;
constexpr size_t kSettingsRows = 64;
constexpr size_t kSettingsRowSize = 32;

// 24 characters hold "0x", up to 16 hex digits and the terminator.
std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string disk_name(uint16_t route)
{
    return "disk " + std::to_string(route);
}

bool initialisable(uint32_t type)
{
    return type == ZR_PD_TYPE_DISK || type == kForeignDisk || type == ZR_PD_TYPE_LEGACY;
}

// An element of any layout of any array, a transform's destination
// included: wiping it would destroy the array's data.
bool carries_array(const Config& c, const Disk& d)
{
    // The flag only ever goes from false to true across layouts. Only layouts whose elements are
    // disks are looked at, and a disk is matched by its ID, not its route.
    return std::ranges::any_of(c.arrays, [&d](const Array& array) {
        bool carries = false;
        for_each_layout(array, [&](const Array& a) {
            carries =
                carries ||
                (elements_are_disks(a) &&
                 std::ranges::any_of(a.elements, [&d](const Element& e) { return e.id == d.id; }));
        });
        return carries;
    });
}

// The disks a Function 4 packet selects, by route: every disk record in
// configuration order in all mode, else the listed ones.
Verdict select_disks(const Config& c, const ByteReader& p, std::vector<uint16_t>& selected,
                     std::string& listed)
{
    // The references are read even in all mode, so the journal shows what was sent.
    const uint32_t count = p.u32(kInitCount);
    std::vector<DeviceRef> refs;
    const bool whole = read_references(p, kInitEntries, count, refs);
    listed = routes(refs);
    // All mode passes over removed and non-initialisable disks without refusing, and ignores the
    // count and whether the entries fit.
    if (p.u32(kInitAll) != 0) {
        for (const Disk& d : c.disks) {
            if (!d.removed && initialisable(d.type))
                selected.push_back(d.device_route);
        }
        return {};
    }
    if (!whole)
        return {ZR_STS_INVALID_BUFFER, "entries outside the packet"};
    if (count == 0)
        return {ZR_STS_INVALID_DEVICE_LIST, "no disks listed"};
    for (const DeviceRef& ref : refs) {
        // A disk with the route but another ID, or one pulled out, counts as not present.
        const Disk* d = addressed_disk(c, ref.device_route, ref.id);
        if (!d)
            return {ZR_STS_DEVICE_NOT_FOUND, disk_name(ref.device_route) + " is not present"};
        if (!initialisable(d->type))
            return {ZR_STS_NOT_SUPPORT, disk_name(ref.device_route) + " is no disk"};
        selected.push_back(ref.device_route);
    }
    return {};
}

// The disk as fresh metadata leaves it: a plain disk with no spare role.
// Returns whether its record or an array's changed.
bool wipe(Config& c, Disk& d, bool clear, std::vector<uint16_t>& changed)
{
    // A type change or a lost spare role means the configuration itself changed, not just a disk
    // setting.
    bool moved = d.type != ZR_PD_TYPE_DISK || d.global_spare != 0;
    d.type = ZR_PD_TYPE_DISK;
    d.global_spare = 0;
    for (Array& array : c.arrays) {
        bool dropped = false;
        for_each_layout(array, [&](Array& a) {
            // The erase_if is written first so it runs in every layout. Were `dropped` first, the
            // `||` would skip the later layouts once one had dropped the disk.
            dropped =
                std::erase_if(a.spares, [&d](const DeviceRef& s) { return s.id == d.id; }) != 0 ||
                dropped;
        });
        if (dropped) {
            changed.push_back(array.device_route);
            moved = true;
        }
    }
    if (clear) {
        d.metadata_cleared = true;
    } else {
        ++d.initialisations;
        d.metadata_cleared = false;
    }
    return moved;
}

}  // namespace

const Disk* addressed_disk(const Config& config, uint16_t route, uint64_t id)
{
    const Disk* d = find_disk(config, route);
    return d && d->id == id && !d->removed ? d : nullptr;
}

// Nothing is wiped unless every selected disk may be: a disk that carries
// an array refuses the whole packet, in all mode too.
Verdict initialise_disks(Machine& m, const ByteReader& p, int64_t, Applied& applied)
{
    Config& c = m.current;
    // Mode is checked before the selection's verdict, so a bad mode is reported even when the list
    // is also bad.
    const uint32_t mode = p.u32(kInitMode);
    std::vector<uint16_t> selected;
    std::string listed;
    const Verdict chosen = select_disks(c, p, selected, listed);
    applied.detail = "all=" + std::to_string(p.u32(kInitAll)) + " mode=" + std::to_string(mode) +
                     " disks=" + listed;
    if (mode != kInitialise && mode != kClearMetadata)
        return {ZR_STS_NOT_SUPPORT, "mode " + std::to_string(mode) + " is no initialisation"};
    if (!chosen.ok())
        return chosen;
    // Every selected disk is checked before any is wiped, so a refusal changes nothing.
    for (uint16_t route : selected) {
        if (carries_array(c, *find_disk(c, route)))
            return {ZR_STS_LOGICAL_DEVICE_IN_USE, disk_name(route) + " still carries an array"};
    }
    bool moved = false;
    for (uint16_t route : selected)
        moved = wipe(c, *find_disk(c, route), mode == kClearMetadata, applied.changed) || moved;
    // Configuration when any type, spare role or array changed; otherwise only disk settings did.
    applied.reach = moved ? Applied::Reach::Configuration : Applied::Reach::Setting;
    return {};
}

Verdict inject_error(Machine& m, const ByteReader& p, int64_t, Applied& applied)
{
    const uint16_t route = p.u16(kInjectRoute);
    const uint16_t core = p.u16(kInjectCore);
    std::array<uint32_t, 3> words{};
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = p.u32(kInjectWords + 4 * i);
    applied.detail = "disk=" + std::to_string(route) + " words=" + hex(words[0]) + "," +
                     hex(words[1]) + "," + hex(words[2]);
    Disk* d = find_disk(m.current, route);
    // This command names the disk by its route and CoreRoute, not by its ID.
    if (!d || d->removed || d->core_route != core)
        return {ZR_STS_DEVICE_NOT_FOUND, disk_name(route) + " is not present"};
    // The three words replace any earlier injection as a whole.
    d->injected_error = words;
    applied.reach = Applied::Reach::Setting;
    return {};
}

Verdict set_error_of_kind(uint32_t kind, Machine& m, const ByteReader& p, Applied& applied)
{
    const ErrorSetting setting{p.u32(kSetValue), p.u32(kSetSecond)};
    const uint32_t count = p.u32(kSetCount);
    std::vector<DeviceRef> refs;
    const bool whole = read_references(p, kSetEntries, count, refs);
    applied.detail = "kind=" + std::to_string(kind) + " value=" + hex(setting.value) +
                     " second=" + hex(setting.second) + " disks=" + routes(refs);
    if (!whole)
        return {ZR_STS_INVALID_BUFFER, "entries outside the packet"};
    if (count == 0)
        return {ZR_STS_INVALID_DEVICE_LIST, "no disks listed"};
    // All disks are checked before any is written. A disk listed twice just gets the same setting
    // twice.
    for (const DeviceRef& ref : refs) {
        if (!addressed_disk(m.current, ref.device_route, ref.id))
            return {ZR_STS_DEVICE_NOT_FOUND, disk_name(ref.device_route) + " is not present"};
    }
    for (const DeviceRef& ref : refs)
        find_disk(m.current, ref.device_route)->error_settings[kind] = setting;
    applied.reach = Applied::Reach::Setting;
    return {};
}

Verdict set_controller_wwid(Machine& m, const ByteReader& p, int64_t, Applied& applied)
{
    const uint64_t id = p.u64(kWwidController);
    const uint64_t wwid = p.u64(kWwidValue);
    applied.detail = "controller=" + hex(id) + " wwid=" + hex(wwid);
    auto& controllers = m.current.controllers;
    const auto found =
        std::ranges::find_if(controllers, [id](const Controller& c) { return c.id == id; });
    if (found == controllers.end())
        return {ZR_STS_CONTROLLER_DEVICE_NOT_FOUND, "no controller with this serial number"};
    // Writing the WWID a controller already has is reported as reaching nothing.
    if (found->wwid == wwid) {
        applied.reach = Applied::Reach::Nothing;
        return {};
    }
    found->wwid = wwid;
    return {};
}

void append_error_settings(const Config& config, uint32_t kind, std::vector<uint8_t>& reply)
{
    uint32_t count = 0;
    for (const Disk& d : config.disks) {
        const ErrorSetting& s = d.error_settings[kind];
        // A setting whose value and second value are both zero counts as none and gets no row.
        if (d.removed || (s.value == 0 && s.second == 0))
            continue;
        // For example, the third row (count 2) starts at 64 + 2 × 32 = 128 and ends at byte 159.
        const size_t at = kSettingsRows + count * kSettingsRowSize;
        // The reply only grows; a longer reply keeps its size and its bytes past the rows.
        reply.resize(std::max(reply.size(), at + kSettingsRowSize), 0);
        // A fresh writer after each resize, since resizing may move the reply's bytes.
        ByteWriter w(reply.data(), reply.size());
        w.u64(at, d.id);
        w.u16(at + 8, d.device_route);
        w.u16(at + 10, d.core_route);
        w.u32(at + 12, s.value);
        w.u32(at + 16, s.second);
        ++count;
    }
    // The count and kind are written last, once the number of rows is known.
    ByteWriter w(reply.data(), reply.size());
    w.u32(kSettingsCount, count);
    w.u32(kSettingsKind, kind);
}

}  // namespace zrsim::detail
