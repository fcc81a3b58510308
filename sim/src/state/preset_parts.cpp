/*
 * Builds the records that presets are assembled from. make_id mixes a seed, an id kind and an
 * index into a well-spread 64-bit value, so the same inputs always give the same ids. The
 * controller, disk, SEP and array makers use it and fill in fixed field values. element_on and
 * reference_to copy a disk's id and routes as they are at call time. install_system sets up a
 * machine's volumes, service and driver files, and blank_machine starts a machine at the preset
 * generation.
 */
#include "state/preset_parts.h"

#include <algorithm>
#include <cstdio>

#include "zrsim/machine.h"

namespace zrsim::detail {

namespace {

// The service is always auto-start; only its running state comes from the caller.
Service zr_service(uint32_t state)
{
    Service s;
    s.name = "ZR_Service";
    s.display_name = "ZR_Service";
    s.executable = "C:\\Program Files\\Qor\\ZR\\zrservice.exe";
    s.start_type = ZR_SERVICE_AUTO_START;
    s.state = state;
    return s;
}

// The driver package: what an installed RAID driver leaves in the system
// directory.
const std::vector<DriverFile>& driver_package()
{
    // Built once on first use; install_system assigns it into each machine that has the driver.
    static const std::vector<DriverFile> files = {
        {"zrraid.sys", "9.3.2-00162"},
        {"zrbottom.sys", "9.3.2-00162"},
        {"zrcfg.sys", "9.3.2-00160"},
    };
    return files;
}

}  // namespace

uint64_t make_id(uint64_t seed, uint64_t kind, uint64_t index)
{
    // The seed is scaled by an odd constant, the kind goes into the upper 32 bits and the index
    // into the low bits, so equal indexes of different kinds differ; two xor-shift-multiply rounds
    // and a final xor-shift then spread every input bit across the result.
    uint64_t z = seed * 0x9E3779B97F4A7C15ull + (kind << 32) + index + 1;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Controller make_controller(uint64_t seed, uint32_t number, uint32_t ports)
{
    Controller c;
    c.id = make_id(seed, kIdController, number);
    // Controllers sit on routes from 0xF000 up, so controller 1 gets 0xF001.
    c.device_route = static_cast<uint16_t>(0xF000 + number);
    c.name = "ZR RAID";
    c.bios_build = "9.3.0-00125";
    c.max_array_size = uint64_t{1} << 40;
    c.number_of_ports = ports;
    c.pci_vendor_id = 0x1F0A;
    c.pci_device_id = 0x7905;
    c.number = number;
    c.pci_sub_vendor_id = 0x1F0A;
    c.pci_sub_device_id = 0x0001;
    // Only the low 40 bits vary, taken from a per-controller id; the upper bits are fixed.
    c.wwid = 0x5000C50000000000ull | (make_id(seed, kIdWwid, number) & 0xFFFFFFFFFFull);
    // Packs three fields with the top one at 3 + number, so controller 0 gives 0x030001 and
    // controller 1 gives 0x040001.
    c.pci_location = ((0x03u + number) << 16) | (0x00u << 8) | 0x01u;
    return c;
}

Disk make_disk(uint64_t seed, uint16_t route, const DiskModel& m, uint8_t controller,
               uint8_t channel)
{
    Disk d;
    d.id = make_id(seed, kIdDisk, route);
    d.device_route = route;
    d.capacity = m.capacity;
    d.features = m.features;
    d.port_type = m.port_type;
    d.firmware = m.firmware;
    d.model = m.model;
    char serial[32];
    // Six zero-padded digits from a separate id kind, kIdDisk+100 = 102, which lies outside the
    // IdKind values, so serials do not simply reuse the disk's own id.
    std::snprintf(serial, sizeof serial, "%s%06u", m.serial_prefix,
                  static_cast<unsigned>(make_id(seed, kIdDisk + 100, route) % 1000000));
    d.serial = serial;
    d.vendor = m.vendor;
    d.controller = controller;
    d.channel = channel;
    return d;
}

Sep make_sep(uint64_t seed, uint16_t route, uint32_t index)
{
    Sep s;
    s.id = make_id(seed, kIdSep, index);
    s.device_route = route;
    s.vendor = "AMI";
    s.product = "SGPIO Backplane";
    s.revision = "0A10";
    char serial[16];
    // Serials count up from the index, so index 0 gives "S1234500".
    std::snprintf(serial, sizeof serial, "S%07u", 1234500 + index);
    s.serial = serial;
    return s;
}

Element element_on(const Disk& d, uint64_t offset, uint64_t size)
{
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

DeviceRef reference_to(const Disk& d)
{
    DeviceRef r;
    r.id = d.id;
    r.device_route = d.device_route;
    r.core_route = d.core_route;
    return r;
}

uint64_t usable(const Disk& d)
{
    return d.capacity - kReservedSectors;
}

Array make_array(uint64_t seed, uint16_t route, uint32_t type, uint32_t first, uint32_t second,
                 const char* name)
{
    Array a;
    a.id = make_id(seed, kIdArray, route);
    a.device_route = route;
    a.type = type;
    a.first_count = first;
    a.second_count = second;
    a.device_name = name;
    // Truncated to 32 bits, the preset generation stamps new arrays with 42.
    a.generation = static_cast<uint32_t>(kPresetGeneration);
    a.task_priority = 50;
    a.cache_tag_size = 3;
    return a;
}

VolumeExtent on_array(uint16_t route, uint64_t start, uint64_t length)
{
    return {false, route, start, length};
}

VolumeExtent on_disk(uint16_t route)
{
    return {true, route, kPartitionStart, 0};
}

void install_system(Machine& m, VolumeExtent system, const std::vector<Volume>& data_volumes,
                    uint32_t service_state)
{
    // The system volume, the data volumes and the optical drive are sorted by letter, so the order
    // they are given in does not matter.
    m.volumes = {Volume{kSystemDrive, ZR_DRIVE_FIXED, {system}}};
    m.volumes.insert(m.volumes.end(), data_volumes.begin(), data_volumes.end());
    m.volumes.push_back(Volume{kCdromLetter, ZR_DRIVE_CDROM, {}});
    std::ranges::sort(m.volumes, {}, &Volume::letter);
    m.services = {zr_service(service_state)};
    // Without the driver, driver_files is left as it was.
    if (m.driver_present)
        m.driver_files = driver_package();
}

Machine blank_machine()
{
    Machine m;
    m.generation = kPresetGeneration;
    // Both anchors use the same real time, so simulated time starts out equal to the real clock.
    const int64_t now = real_time_ms();
    m.clock.anchor_sim_ms = now;
    m.clock.anchor_real_ms = now;
    return m;
}

}  // namespace zrsim::detail
