// Disks keep no health data yet: every data page is refused, and the health
// page reads as all zero.
#include "driver/disk_pages.h"

namespace zrsim::detail {

DiskPage disk_data_page(const Disk&, uint32_t)
{
    return {ZR_STS_NOT_IMPLEMENTED, {}};
}

std::vector<uint8_t> nvme_health_page(const Disk&)
{
    return std::vector<uint8_t>(512, 0);
}

}  // namespace zrsim::detail
