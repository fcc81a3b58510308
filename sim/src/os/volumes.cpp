// Volumes name the arrays (or plain disks) they live on by DeviceRoute; the
// drive numbers and sizes behind them are looked up as the machine is now.
#include <optional>

#include "os/drives.h"

namespace zrsim::detail {

namespace {

// The position of a drive in the drive table and its size in sectors.
struct Drive {
    uint32_t number = 0;
    uint64_t sectors = 0;
};

// Finds the drive-table entry that carries the extent's route and is of the matching kind: an
// on-disk extent matches only an entry that is not an array, and any other extent matches only an
// array entry. The size comes from the disk's capacity, or 0 if no disk has that route, or else
// from the capacity of the array with that route. With no match the result is nullopt.
std::optional<Drive> drive_of(const Machine& m, const DriveTable& drives, const VolumeExtent& x)
{
    for (size_t n = 0; n < drives.size(); ++n) {
        const auto& d = drives[n];
        if (!d || d->route != x.route || d->is_array == x.on_disk)
            continue;
        if (x.on_disk) {
            const Disk* disk = find_disk(m.current, x.route);
            return Drive{static_cast<uint32_t>(n), disk ? disk->capacity : 0};
        }
        for (const Array& a : m.current.arrays) {
            if (a.device_route == x.route)
                return Drive{static_cast<uint32_t>(n), a.capacity};
        }
    }
    return std::nullopt;
}

}  // namespace

// Resolves each extent to a drive number, a byte offset and a byte length. One extent with no
// drive, or one that starts at or past the drive's end, fails the whole volume. A length of 0 runs
// to the drive's end: start 100 on a 1000-sector drive gives 900 sectors.
std::optional<std::vector<DiskExtent>> volume_extents(const Machine& m, const DriveTable& drives,
                                                      const Volume& volume)
{
    std::vector<DiskExtent> extents;
    for (const VolumeExtent& x : volume.extents) {
        const auto drive = drive_of(m, drives, x);
        if (!drive || x.start >= drive->sectors)
            return std::nullopt;
        const uint64_t length = x.length != 0 ? x.length : drive->sectors - x.start;
        extents.push_back({drive->number, x.start * ZR_SECTOR_SIZE, length * ZR_SECTOR_SIZE});
    }
    return extents;
}

// Re-homes every on-disk extent that starts inside an element's data region onto the array,
// counting from the start of that region. An extent at sector 2048, on a disk whose element data
// begins at 2048, becomes sector 0 of the array. Clearing on_disk stops later elements from
// matching it again.
void move_volumes_into_array(Machine& m, const Array& array)
{
    for (Volume& v : m.volumes) {
        for (VolumeExtent& x : v.extents) {
            for (const Element& e : array.elements) {
                if (!x.on_disk || x.route != e.device_route || x.start < e.data_offset ||
                    x.start - e.data_offset >= e.data_size) {
                    continue;
                }
                x.on_disk = false;
                x.route = array.device_route;
                x.start -= e.data_offset;
            }
        }
    }
}

// A letter counts as present only if a volume has it and every one of that volume's extents still
// resolves against the machine as it is now.
const Volume* present_volume(const std::shared_ptr<const Machine>& m, char letter)
{
    if (!m)
        return nullptr;
    const Volume* v = find_volume(*m, letter);
    if (!v || !volume_extents(*m, drives_of(m), *v))
        return nullptr;
    return v;
}

}  // namespace zrsim::detail
