// The data a disk answers identification and SMART commands with, built
// from the disk's record (model, serial number, firmware, capacity, port
// and features) and its health data, so that pass-through agrees with the
// configuration and with the data pages.
#pragma once

#include <cstdint>
#include <vector>

#include "zrsim/model.h"

namespace zrsim::detail {

// ATA IDENTIFY DEVICE: 512 bytes, signature 0xA5 and checksum in word 255.
std::vector<uint8_t> ata_identify(const Disk& disk);

// SMART READ DATA and READ THRESHOLDS (512 bytes each, checksum in byte
// 511), from the disk's attribute page; `status` is the page's refusal, if
// any. `crossed` tells whether an attribute is at or below its threshold.
struct SmartData {
    uint32_t status = ZR_STS_SUCCESS;
    std::vector<uint8_t> values;
    std::vector<uint8_t> thresholds;
    bool crossed = false;
};
SmartData ata_smart(const Disk& disk);

// NVMe Identify: the controller data structure (CNS 1) and that of the one
// namespace (CNS 0), 4096 bytes each.
std::vector<uint8_t> nvme_identify_controller(const Disk& disk);
std::vector<uint8_t> nvme_identify_namespace(const Disk& disk);

// SCSI INQUIRY standard data, 36 bytes.
std::vector<uint8_t> scsi_inquiry(const Disk& disk);

}  // namespace zrsim::detail
