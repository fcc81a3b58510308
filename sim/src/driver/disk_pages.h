// The data pages a disk hands back: what a data-returning disk command
// (Function 29, codes 0x400E-0x4014) stages for read 4116, and the NVMe
// health information page that pass-through also answers. Both come from
// the disk's own health data, so every way of asking agrees.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/zr_wire.h"
#include "zrsim/model.h"

namespace zrsim::detail {

// A page, or the status the command is refused with when the disk has no
// such page (an ATA log asked of an NVMe disk, say).
struct DiskPage {
    uint32_t status = ZR_STS_SUCCESS;
    std::vector<uint8_t> bytes;  // ZR_DISK_DATA_PAGE_SIZE bytes when status is success
};

DiskPage disk_data_page(const Disk& disk, uint32_t code);

// The 512-byte NVMe SMART / Health Information log page of an NVMe disk.
std::vector<uint8_t> nvme_health_page(const Disk& disk);

}  // namespace zrsim::detail
