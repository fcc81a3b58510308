// The rows of the controller, disk and SEP listings, built from the
// configuration snapshot: typed numbers and the texts as listed.
#pragma once

#include <cstdint>
#include <vector>

#include "api/zr_api.h"
#include "zradm/views/values.h"

struct ControllerRow {
    int Number = 0;  // the controller's own number
    char Name[sizeof(ZR_ControllerInfo::Name)] = {};
    int PortCount = 0;
    uint16_t VendorId = 0;  // the original PCI IDs where the controller has them
    uint16_t DeviceId = 0;
    uint16_t SubVendorId = 0;  // 0: none
    uint16_t SubDeviceId = 0;  // 0: none
    uint8_t Bus = 0;
    uint8_t Slot = 0;
    uint8_t Function = 0;
    uint64_t Wwid = 0;
    char BiosVersion[sizeof(ZR_ControllerInfo::BiosBuild)] = {};
};

struct DiskRow {
    int Number = 0;
    char State[sizeof(ZR_DiskInfo::State)] = {};  // "SmartErr" for a SMART error
    char Type[sizeof(ZR_DiskInfo::Type)] = {};    // "New" for a disk of no known type
    char PortType[32] = {};                       // "SATA/NCQ", "NVMe", ...
    char PortSpeed[16] = {};                      // "6Gb/sec", "Gen4 x4", "N/A", ...
    SizeValue Capacity;
    SizeValue FreeSpace;  // all free extents together
    SizeValue LargestFreeSpace;
    bool GlobalSpare = false;
    uint32_t Features = 0;       // the features word the verbose listing shows
    const char* CacheCode = "";  // "NC", "W ", "R " or "RW"
    bool SmartPolling = false;
    int Controller = 0;
    int Channel = 0;
    char Model[sizeof(ZR_DiskInfo::Model)] = {};
    char Firmware[sizeof(ZR_DiskInfo::FirmwareRevision)] = {};
    char Serial[sizeof(ZR_DiskInfo::SerialNumber)] = {};  // without its padding
};

struct SepRow {
    int Number = 0;   // the position in the SEP table
    uint64_t Id = 0;  // the SAS address
    char Vendor[sizeof(ZR_SepInfo::Vendor)] = {};
    char Product[sizeof(ZR_SepInfo::Product)] = {};
    char Revision[sizeof(ZR_SepInfo::Revision)] = {};
    char Serial[sizeof(ZR_SepInfo::SerialNumber)] = {};
};

// The controllers asked for by position; controllers that stay out of view
// get no item. Not Present when the snapshot has no controller.
Listing<ControllerRow> build_controller_listing(const ZR_ConfigInfo& config,
                                                const std::vector<int>& numbers);

// The disks asked for by number (DeviceRoute).
Listing<DiskRow> build_disk_listing(const ZR_ConfigInfo& config, const std::vector<int>& numbers);

// Every SEP of the snapshot.
std::vector<SepRow> build_sep_rows(const ZR_ConfigInfo& config);

ControllerRow controller_row(const ZR_ControllerInfo& controller);
DiskRow disk_row(const ZR_DiskInfo& disk);
