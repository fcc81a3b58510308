#include <algorithm>
#include <cstdio>

#include "state/preset_parts.h"
#include "zrsim/machine.h"
#include "zrsim/wire.h"

namespace zrsim {

namespace {

using namespace detail;

constexpr uint64_t kDesktopSeed = 0x2D65736B746F70ull;

// The desktop: SATA hard disks on ports 0-7, SATA SSDs on 8-9, NVMe on 10-11.
Config desktop_hardware()
{
    Config c;
    const uint64_t seed = kDesktopSeed;
    c.controllers.push_back(make_controller(seed, 0, 16));
    const DiskModel* layout[] = {&kWdRed4,   &kWdRed4,   &kWdRed4, &kWdRed4, &kWdRed4, &kSeagate8,
                                 &kSeagate2, &kToshiba3, &kEvo500, &kEvo500, &kPro1T,  &kPro1T};
    uint16_t route = 0;
    for (const DiskModel* m : layout) {
        c.disks.push_back(make_disk(seed, route, *m, 0, static_cast<uint8_t>(route)));
        ++route;
    }
    c.seps.push_back(make_sep(seed, route, 0));
    return c;
}

Machine preset_default()
{
    Machine m = blank_machine();
    Config& c = m.current;
    c = desktop_hardware();
    const uint64_t seed = kDesktopSeed;
    const auto& d = c.disks;

    Array system = make_array(seed, 1, ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, "System");
    system.elements = {element_on(d[10], 0, usable(d[10])), element_on(d[11], 0, usable(d[11]))};
    system.capacity = usable(d[10]);
    system.cache = ZR_CACHE_READ | ZR_CACHE_WRITE;
    system.os_drive = 0;

    Array storage = make_array(seed, 2, ZR_LD_TYPE_PARITY, 1, 4, "Storage");
    for (int i = 0; i < 4; ++i)
        storage.elements.push_back(element_on(d[i], 0, usable(d[i])));
    storage.capacity = 3 * usable(d[0]);
    storage.spares = {reference_to(d[4])};
    storage.cache = ZR_CACHE_READ;
    storage.attributes = ZR_LD_ATTR_BACKGROUND_SCAN;
    storage.task_priority = 30;
    storage.os_drive = 1;

    // Striped across both SSDs, leaving room on each for another array.
    constexpr uint64_t kScratchExtent = 600000000;
    Array scratch = make_array(seed, 3, ZR_LD_TYPE_STRIPE_MIRROR, 2, 1, "Scratch");
    scratch.elements = {element_on(d[8], 0, kScratchExtent), element_on(d[9], 0, kScratchExtent)};
    scratch.capacity = 2 * kScratchExtent;
    scratch.cache = ZR_CACHE_READ | ZR_CACHE_WRITE;
    scratch.cache_tag_size = 1;
    scratch.os_drive = 2;

    c.arrays = {system, storage, scratch};
    c.disks[5].global_spare = ZR_PD_GLOBAL_SPARE;
    m.previous = m.current;

    // D: holds the first half of Storage; F: spans the rest of it and Scratch.
    const uint64_t data_half = storage.capacity / 2 / kPartitionStart * kPartitionStart;
    install_system(
        m, on_array(system.device_route),
        {Volume{'D', ZR_DRIVE_FIXED, {on_array(storage.device_route, kPartitionStart, data_half)}},
         Volume{'F',
                ZR_DRIVE_FIXED,
                {on_array(storage.device_route, kPartitionStart + data_half),
                 on_array(scratch.device_route)}}},
        ZR_SERVICE_RUNNING);
    return m;
}

// The NVMe disk that holds Windows when there is no system array.
constexpr uint16_t kDesktopSystemDisk = 10;

Machine preset_empty()
{
    Machine m = blank_machine();
    m.current = desktop_hardware();
    m.previous = m.current;
    install_system(m, on_disk(kDesktopSystemDisk), {}, ZR_SERVICE_STOPPED);
    return m;
}

// Without the driver its package is not installed either.
Machine preset_nodriver()
{
    Machine m = preset_empty();
    m.driver_present = false;
    m.driver_files.clear();
    m.services.clear();
    return m;
}

// As many disks and arrays as one 64 KiB reply carries: four controllers,
// 38 disks each, four SEPs, then RAID1 pairs with a dedicated spare each.
Machine preset_max()
{
    constexpr uint32_t kControllers = 4;
    constexpr uint32_t kDisksPerController = 38;
    constexpr uint32_t kSeps = 4;
    constexpr size_t kMaxArrays = 384;
    constexpr uint64_t kExtent = 209715200;  // 100 GiB per member

    Machine m = blank_machine();
    Config& c = m.current;
    const uint64_t seed = 0x6D6178ull;
    for (uint32_t n = 0; n < kControllers; ++n)
        c.controllers.push_back(make_controller(seed, n, kDisksPerController));
    uint16_t route = 0;
    for (uint32_t n = 0; n < kControllers; ++n) {
        for (uint32_t port = 0; port < kDisksPerController; ++port) {
            const DiskModel& model = port % 2 == 0 ? kIronWolf1T : kPro1T;
            c.disks.push_back(make_disk(seed, route++, model, static_cast<uint8_t>(n),
                                        static_cast<uint8_t>(port)));
        }
    }
    for (uint32_t i = 0; i < kSeps; ++i)
        c.seps.push_back(make_sep(seed, static_cast<uint16_t>(route + i), i));

    // Members come in triples (two mirrors and a spare); once every triple of
    // disks holds an array, the next arrays take the next extent on them.
    const size_t triples = c.disks.size() / 3;
    const size_t layers = usable(c.disks[0]) / kExtent;
    for (size_t k = 0; k < kMaxArrays && k < triples * layers; ++k) {
        const size_t base = 3 * (k % triples);
        const uint64_t offset = kExtent * (k / triples);
        char name[32];
        std::snprintf(name, sizeof name, "Mirror %03zu", k + 1);
        Array a =
            make_array(seed, static_cast<uint16_t>(k + 1), ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, name);
        a.elements = {element_on(c.disks[base], offset, kExtent),
                      element_on(c.disks[base + 1], offset, kExtent)};
        a.spares = {reference_to(c.disks[base + 2])};
        a.capacity = kExtent;
        a.cache = ZR_CACHE_READ;
        a.os_drive = k < ZR_PHYSICAL_DRIVE_COUNT ? static_cast<int>(k) : kNoDrive;
        c.arrays.push_back(std::move(a));
        if (config_reply_size(c, false) > ZR_CONFIG_REPLY_SIZE) {
            c.arrays.pop_back();
            break;
        }
    }
    m.previous = m.current;
    // Windows sits on the first disk that no array uses.
    const uint16_t system_disk = static_cast<uint16_t>(3 * std::min(c.arrays.size(), triples));
    install_system(m, on_disk(system_disk), {}, ZR_SERVICE_STOPPED);
    return m;
}

struct Preset {
    const char* name;
    Machine (*make)();
};

constexpr Preset kPresets[] = {
    {"default", preset_default},   {"empty", preset_empty},       {"max", preset_max},
    {"nodriver", preset_nodriver}, {"showcase", preset_showcase},
};

}  // namespace

std::vector<std::string> preset_names()
{
    std::vector<std::string> names;
    for (const Preset& p : kPresets)
        names.emplace_back(p.name);
    return names;
}

Machine make_preset(const std::string& name)
{
    for (const Preset& p : kPresets) {
        if (name == p.name)
            return p.make();
    }
    std::string valid;
    for (const Preset& p : kPresets)
        valid += std::string(valid.empty() ? "" : ", ") + p.name;
    throw Error("unknown preset '" + name + "' (valid presets: " + valid + ")");
}

}  // namespace zrsim
