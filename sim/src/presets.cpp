/*
 * Builds the named machines the simulator can start from: fixed hardware made by small builders,
 * arrays laid over its disks, and a name table for lookup. Each ID, serial and WWID comes from
 * make_id with a fixed seed, so a preset produces the same devices every time. The one exception
 * is the clock, which is anchored at the real time of creation. Each preset fills current and then
 * copies it into previous. make_preset and preset_names both read the same kPresets table.
 */
#include <algorithm>
#include <cstdio>

#include "zrsim/machine.h"
#include "zrsim/wire.h"

namespace zrsim {

namespace {

// Deterministic, well-spread IDs: the same preset always gets the same ones.
uint64_t make_id(uint64_t seed, uint64_t kind, uint64_t index) {
    // The kind is shifted into the high word, so the same index under two kinds gives two
    // different inputs. The xor-shift and multiply rounds then spread neighbouring inputs across
    // all 64 bits.
    uint64_t z = seed * 0x9E3779B97F4A7C15ull + (kind << 32) + index + 1;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The kinds start at 1. make_disk also uses kIdDisk + 100 as an extra kind, so serial numbers are
// drawn apart from disk IDs.
enum IdKind : uint64_t { kIdController = 1, kIdDisk, kIdArray, kIdSep, kIdWwid };

// A driver that has been running a while: the counter is well past its low word.
constexpr uint64_t kPresetGeneration = (uint64_t{1} << 32) + 42;

// The port-type flags for the three disk classes, and the feature flags that disk models combine.
constexpr uint32_t kPortHdd = ZR_PORT_SATA | ZR_PORT_NCQ | ZR_PORT_SPEED_6G;
constexpr uint32_t kPortSsd = ZR_PORT_SATA | ZR_PORT_SSD | ZR_PORT_SPEED_6G | ZR_PORT_TRIM;
constexpr uint32_t kPortNvme = ZR_PORT_NVME | ZR_PORT_NVME_GEN4 | ZR_PORT_NVME_X4 | ZR_PORT_TRIM_ADVANCED;
constexpr uint32_t kSmart = ZR_PD_FEATURE_SMART_POLL;
constexpr uint32_t kWriteBack = ZR_PD_FEATURE_WRITE_BACK;
constexpr uint32_t kReadAhead = ZR_PD_FEATURE_READ_AHEAD;

// Controller n gets route 0xF000 + n. Its pci_location holds 0x03 + n from bit 16 up, 0 in bits
// 8-15 and 1 in the low byte. Its WWID keeps a fixed high part and takes its low 40 bits from a
// hash.
Controller make_controller(uint64_t seed, uint32_t number, uint32_t ports) {
    Controller c;
    c.id = make_id(seed, kIdController, number);
    c.device_route = static_cast<uint16_t>(0xF000 + number);
    c.name = "ZR SATA/NVMe";
    c.bios_build = "9.3.0-00125";
    c.max_array_size = uint64_t{1} << 40;
    c.number_of_ports = ports;
    c.pci_vendor_id = 0x1F0A;
    c.pci_device_id = 0x7905;
    c.number = number;
    c.pci_sub_vendor_id = 0x1F0A;
    c.pci_sub_device_id = 0x0001;
    c.wwid = 0x5000C50000000000ull | (make_id(seed, kIdWwid, number) & 0xFFFFFFFFFFull);
    c.pci_location = ((0x03u + number) << 16) | (0x00u << 8) | 0x01u;
    return c;
}

// Per-model data that is copied into each Disk; capacity is counted in sectors.
struct DiskModel {
    const char* model;
    const char* firmware;
    const char* vendor;
    const char* serial_prefix;
    uint64_t capacity;
    uint32_t port_type;
    uint32_t features;
};

constexpr DiskModel kWdRed4 = {"WDC WD40EFRX-68N32N0", "82.00A82", "ATA", "WD-WCC7K", 7814037168ull,
                               kPortHdd, kSmart | kReadAhead};
constexpr DiskModel kSeagate8 = {"ST8000VN004-2M2101", "SC60", "ATA", "WSD", 15628053168ull, kPortHdd,
                                 kSmart | kReadAhead | kWriteBack};
constexpr DiskModel kSeagate2 = {"ST2000DM008-2FR102", "0001", "ATA", "ZFL", 3907029168ull, kPortHdd,
                                 kReadAhead};
constexpr DiskModel kToshiba3 = {"TOSHIBA HDWD130", "MX6OACF0", "ATA", "X0K", 5860533168ull, kPortHdd,
                                 kSmart | kReadAhead};
constexpr DiskModel kEvo500 = {"Samsung SSD 870 EVO 500GB", "SVT02B6Q", "ATA", "S6PWNF0T", 976773168ull,
                               kPortSsd, kSmart | kWriteBack | kReadAhead};
constexpr DiskModel kPro1T = {"Samsung SSD 980 PRO 1TB", "5B2QGXA7", "NVMe", "S5GXNF0R", 1953525168ull,
                              kPortNvme, kSmart | kWriteBack | kReadAhead};
constexpr DiskModel kIronWolf1T = {"ST1000VN002-2EY102", "SC62", "ATA", "W8E", 1953525168ull, kPortHdd,
                                   kSmart | kReadAhead};

// The serial is the model's prefix followed by six digits from a second hash of the route, so each
// route gets a stable serial. For example, a prefix of "WSD" gives "WSD" plus 000000-999999.
Disk make_disk(uint64_t seed, uint16_t route, const DiskModel& m, uint8_t controller, uint8_t channel) {
    Disk d;
    d.id = make_id(seed, kIdDisk, route);
    d.device_route = route;
    d.capacity = m.capacity;
    d.features = m.features;
    d.port_type = m.port_type;
    d.firmware = m.firmware;
    d.model = m.model;
    char serial[32];
    std::snprintf(serial, sizeof serial, "%s%06u", m.serial_prefix,
                  static_cast<unsigned>(make_id(seed, kIdDisk + 100, route) % 1000000));
    d.serial = serial;
    d.vendor = m.vendor;
    d.controller = controller;
    d.channel = channel;
    return d;
}

// The serial is 'S' and seven digits from 1234500 + index, so index 2 gives "S1234502".
Sep make_sep(uint64_t seed, uint16_t route, uint32_t index) {
    Sep s;
    s.id = make_id(seed, kIdSep, index);
    s.device_route = route;
    s.vendor = "AMI";
    s.product = "SGPIO Backplane";
    s.revision = "0A10";
    char serial[16];
    std::snprintf(serial, sizeof serial, "S%07u", 1234500 + index);
    s.serial = serial;
    return s;
}

// The element covers `size` sectors from `offset`, and its data region is set to that same span.
// The disk's id is copied, so apply_disk_change can find the element by disk id.
Element element_on(const Disk& d, uint64_t offset, uint64_t size) {
    Element e;
    e.id = d.id;
    e.device_route = d.device_route;
    e.core_route = d.core_route;
    e.offset = offset;
    e.size = size;
    e.data_offset = offset;
    e.data_size = size;
    return e;
}

DeviceRef reference_to(const Disk& d) {
    DeviceRef r;
    r.id = d.id;
    r.device_route = d.device_route;
    r.core_route = d.core_route;
    return r;
}

// Capacity minus the reserved sectors. The capacity must be at least kReservedSectors, or the
// unsigned result wraps.
uint64_t usable(const Disk& d) { return d.capacity - kReservedSectors; }

// The array's generation keeps only the low 32 bits of kPresetGeneration (2^32 + 42), which is 42,
// while the machine keeps the full 64-bit value.
Array make_array(uint64_t seed, uint16_t route, uint32_t type, uint32_t first, uint32_t second,
                 const char* name) {
    Array a;
    a.id = make_id(seed, kIdArray, route);
    a.device_route = route;
    a.type = type;
    a.first_count = first;
    a.second_count = second;
    a.device_name = name;
    a.generation = static_cast<uint32_t>(kPresetGeneration);
    a.task_priority = 50;
    a.cache_tag_size = 3;
    return a;
}

// The simulated and real anchors start equal, so the simulated clock begins at the real time.
Machine blank_machine() {
    Machine m;
    m.generation = kPresetGeneration;
    const int64_t now = real_time_ms();
    m.clock.anchor_sim_ms = now;
    m.clock.anchor_real_ms = now;
    return m;
}

constexpr uint64_t kDesktopSeed = 0x2D65736B746F70ull;

// The desktop: SATA hard disks on ports 0-7, SATA SSDs on 8-9, NVMe on 10-11.
Config desktop_hardware() {
    // Twelve disks sit on controller 0, each with channel equal to its route. The SEP then takes
    // route 12, the first after the disks.
    Config c;
    const uint64_t seed = kDesktopSeed;
    c.controllers.push_back(make_controller(seed, 0, 16));
    const DiskModel* layout[] = {&kWdRed4,  &kWdRed4,   &kWdRed4, &kWdRed4, &kWdRed4, &kSeagate8,
                                 &kSeagate2, &kToshiba3, &kEvo500, &kEvo500, &kPro1T,  &kPro1T};
    uint16_t route = 0;
    for (const DiskModel* m : layout) {
        c.disks.push_back(make_disk(seed, route, *m, 0, static_cast<uint8_t>(route)));
        ++route;
    }
    c.seps.push_back(make_sep(seed, route, 0));
    return c;
}

Machine preset_default() {
    Machine m = blank_machine();
    Config& c = m.current;
    c = desktop_hardware();
    const uint64_t seed = kDesktopSeed;
    const auto& d = c.disks;

    // A mirror over the two NVMe disks, d[10] and d[11]; its capacity is one member's usable size.
    Array system = make_array(seed, 0, ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, "System");
    system.elements = {element_on(d[10], 0, usable(d[10])), element_on(d[11], 0, usable(d[11]))};
    system.capacity = usable(d[10]);
    system.cache = ZR_CACHE_READ | ZR_CACHE_WRITE;
    system.os_drive = 0;

    // Parity over the four identical disks 0-3. Capacity is three members' worth, since one
    // member's worth goes to parity. Disk 4 is its dedicated spare.
    Array storage = make_array(seed, 1, ZR_LD_TYPE_PARITY, 1, 4, "Storage");
    for (int i = 0; i < 4; ++i) storage.elements.push_back(element_on(d[i], 0, usable(d[i])));
    storage.capacity = 3 * usable(d[0]);
    storage.spares = {reference_to(d[4])};
    storage.cache = ZR_CACHE_READ;
    storage.attributes = ZR_LD_ATTR_BACKGROUND_SCAN;
    storage.task_priority = 30;
    storage.os_drive = 1;

    // Striped across both SSDs, leaving room on each for another array.
    constexpr uint64_t kScratchExtent = 600000000;
    // Two stripe members, each holding kScratchExtent sectors at offset 0. The capacity is the sum
    // of the two.
    Array scratch = make_array(seed, 2, ZR_LD_TYPE_STRIPE_MIRROR, 2, 1, "Scratch");
    scratch.elements = {element_on(d[8], 0, kScratchExtent), element_on(d[9], 0, kScratchExtent)};
    scratch.capacity = 2 * kScratchExtent;
    scratch.cache = ZR_CACHE_READ | ZR_CACHE_WRITE;
    scratch.cache_tag_size = 1;
    scratch.os_drive = 2;

    c.arrays = {system, storage, scratch};
    // Disk 5 (kSeagate8) belongs to no array and serves as a global spare.
    c.disks[5].global_spare = ZR_PD_GLOBAL_SPARE;
    // previous starts as a copy of current.
    m.previous = m.current;
    return m;
}

// The same hardware as the default preset, with no arrays.
Machine preset_empty() {
    Machine m = blank_machine();
    m.current = desktop_hardware();
    m.previous = m.current;
    return m;
}

Machine preset_nodriver() {
    Machine m = preset_empty();
    m.driver_present = false;
    return m;
}

// As many disks and arrays as one 64 KiB reply carries: four controllers,
// 38 disks each, four SEPs, then RAID1 pairs with a dedicated spare each.
Machine preset_max() {
    // With 4 controllers of 38 disks, there are 152 disks on routes 0-151.
    constexpr uint32_t kControllers = 4;
    constexpr uint32_t kDisksPerController = 38;
    constexpr uint32_t kSeps = 4;
    constexpr size_t kMaxArrays = 384;
    constexpr uint64_t kExtent = 209715200;  // 100 GiB per member

    Machine m = blank_machine();
    Config& c = m.current;
    const uint64_t seed = 0x6D6178ull;
    for (uint32_t n = 0; n < kControllers; ++n) c.controllers.push_back(make_controller(seed, n, kDisksPerController));
    uint16_t route = 0;
    for (uint32_t n = 0; n < kControllers; ++n) {
        for (uint32_t port = 0; port < kDisksPerController; ++port) {
            const DiskModel& model = port % 2 == 0 ? kIronWolf1T : kPro1T;
            c.disks.push_back(make_disk(seed, route++, model, static_cast<uint8_t>(n), static_cast<uint8_t>(port)));
        }
    }
    // The SEPs take routes 152-155, right after the disks.
    for (uint32_t i = 0; i < kSeps; ++i) c.seps.push_back(make_sep(seed, static_cast<uint16_t>(route + i), i));

    // Members come in triples (two mirrors and a spare); once every triple of
    // disks holds an array, the next arrays take the next extent on them.
    const size_t triples = c.disks.size() / 3;
    // Every disk model here has 1953525168 sectors, so disk 0 stands for all of them. That gives 9
    // layers while kReservedSectors stays under 66088368 sectors, since 9 × 209715200 =
    // 1887436800.
    const size_t layers = usable(c.disks[0]) / kExtent;
    // With 152 disks there are 50 triples. Array k uses disks 3·(k mod 50) to 3·(k mod 50) + 2 at
    // layer k / 50. For example, k = 53 uses disks 9, 10 and 11 at offset 209715200.
    for (size_t k = 0; k < kMaxArrays && k < triples * layers; ++k) {
        const size_t base = 3 * (k % triples);
        const uint64_t offset = kExtent * (k / triples);
        char name[32];
        std::snprintf(name, sizeof name, "Mirror %03zu", k);
        Array a = make_array(seed, static_cast<uint16_t>(k), ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, name);
        a.elements = {element_on(c.disks[base], offset, kExtent), element_on(c.disks[base + 1], offset, kExtent)};
        a.spares = {reference_to(c.disks[base + 2])};
        a.capacity = kExtent;
        a.cache = ZR_CACHE_READ;
        // Only the first 48 arrays get OS drive numbers; the rest get kNoDrive.
        a.os_drive = k < 48 ? static_cast<int>(k) : kNoDrive;
        c.arrays.push_back(std::move(a));
        // Arrays are added until the encoded config reply would exceed ZR_CONFIG_REPLY_SIZE. The
        // array that overflowed is then dropped, leaving the largest set that fits, capped at
        // kMaxArrays.
        if (config_reply_size(c, false) > ZR_CONFIG_REPLY_SIZE) {
            c.arrays.pop_back();
            break;
        }
    }
    m.previous = m.current;
    return m;
}

struct Preset {
    const char* name;
    Machine (*make)();
};

// The order here sets the order of preset_names and of the list of valid names in make_preset's
// error.
constexpr Preset kPresets[] = {
    {"default", preset_default},
    {"empty", preset_empty},
    {"max", preset_max},
    {"nodriver", preset_nodriver},
};

}  // namespace

std::vector<std::string> preset_names() {
    std::vector<std::string> names;
    for (const Preset& p : kPresets) names.emplace_back(p.name);
    return names;
}

// An unknown name throws with the valid names joined by ", ", for example "default, empty, max,
// nodriver".
Machine make_preset(const std::string& name) {
    for (const Preset& p : kPresets) {
        if (name == p.name) return p.make();
    }
    std::string valid;
    for (const Preset& p : kPresets) valid += std::string(valid.empty() ? "" : ", ") + p.name;
    throw Error("unknown preset '" + name + "' (valid presets: " + valid + ")");
}

}  // namespace zrsim
