// Drive numbers: with the driver, arrays present the drives they are given
// and the disks the driver passes through follow; without it every present
// disk is a drive, in route order.
#include "os/drives.h"

#include <algorithm>
#include <mutex>

namespace zrsim::detail {

namespace {

bool array_presents_drive(const Array& a)
{
    return a.os_drive >= 0 && a.os_drive < ZR_PHYSICAL_DRIVE_COUNT &&
           (a.attributes & ZR_LD_ATTR_NO_OS_NAME) == 0;
}

bool holds_disk(const Array& array, uint64_t disk_id)
{
    bool found =
        std::ranges::any_of(array.spares, [&](const DeviceRef& s) { return s.id == disk_id; });
    if (!elements_are_disks(array))
        return found;
    for_each_layout(array, [&](const Array& a) {
        found = found ||
                std::ranges::any_of(a.elements, [&](const Element& e) { return e.id == disk_id; });
    });
    return found;
}

// Disks the driver hands to the OS unchanged: present, working, and neither
// an array member nor a spare. The core's own record is no disk at all.
bool is_pass_through(const Config& c, const Disk& d)
{
    if (d.type != ZR_PD_TYPE_DISK || d.removed || d.state == ZR_PD_STATE_OFFLINE ||
        d.global_spare == ZR_PD_GLOBAL_SPARE) {
        return false;
    }
    return std::ranges::none_of(c.arrays, [&](const Array& a) { return holds_disk(a, d.id); });
}

}  // namespace

DriveTable drive_table(const Machine& m)
{
    DriveTable drives(ZR_PHYSICAL_DRIVE_COUNT);
    const Config& c = m.current;
    if (!m.driver_present) {
        int next = 0;
        for (const Disk& d : c.disks) {
            if (d.removed || d.type != ZR_PD_TYPE_DISK || next >= ZR_PHYSICAL_DRIVE_COUNT)
                continue;
            drives[next] = DriveTarget{
                false, d.device_route, kOnboardPort, 0, static_cast<uint8_t>(next + 1), 0};
            ++next;
        }
        return drives;
    }
    int next = 0;
    for (const Array& a : c.arrays) {
        if (!array_presents_drive(a) || drives[a.os_drive])
            continue;
        drives[a.os_drive] = DriveTarget{
            true, a.device_route, kRaidPort, 0, static_cast<uint8_t>(a.os_drive + 1), 0};
        next = std::max(next, a.os_drive + 1);
    }
    uint8_t target = 0;
    for (const Disk& d : c.disks) {
        if (next >= ZR_PHYSICAL_DRIVE_COUNT)
            break;
        if (!is_pass_through(c, d))
            continue;
        drives[next++] = DriveTarget{false, d.device_route, kRaidPort, 1, target++, 0};
    }
    return drives;
}

const DriveTable& drives_of(const std::shared_ptr<const Machine>& m)
{
    static std::mutex mutex;
    static std::shared_ptr<const Machine> machine;
    static DriveTable drives;
    std::lock_guard<std::mutex> hold(mutex);
    if (machine != m) {
        drives = drive_table(*m);
        machine = m;
    }
    return drives;
}

}  // namespace zrsim::detail
