// The OS physical drives of the machine and the volumes on them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "zrsim/model.h"

namespace zrsim::detail {

constexpr uint8_t kOnboardPort = 0;
constexpr uint8_t kRaidPort = 1;

struct DriveTarget {
    bool is_array = false;
    uint16_t route = 0;
    uint8_t port = 0;
    uint8_t path = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
};

using DriveTable = std::vector<std::optional<DriveTarget>>;

// Every OS physical drive of the machine by drive number.
DriveTable drive_table(const Machine& machine);
// The drive table of the machine last asked about: a port scan probes all 48
// drive numbers, and the table only changes with the machine.
const DriveTable& drives_of(const std::shared_ptr<const Machine>& machine);

// A volume's piece as IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS reports it.
struct DiskExtent {
    uint32_t disk = 0;    // OS physical drive number
    uint64_t start = 0;   // bytes
    uint64_t length = 0;  // bytes
};

// The extents of a volume as the machine is now, in the volume's order;
// null when one of its arrays or disks presents no drive any more.
std::optional<std::vector<DiskExtent>>
volume_extents(const Machine& machine, const DriveTable& drives, const Volume& volume);
// An array that took its disk over in place, as a RAIDAble does, presents
// the disk's data where it was: the volumes on the disk move to the array,
// each at its place within the member's extent.
void move_volumes_into_array(Machine& machine, const Array& array);
// The volume of a drive letter, when it exists and all its pieces are there.
const Volume* present_volume(const std::shared_ptr<const Machine>& machine, char letter);

}  // namespace zrsim::detail
