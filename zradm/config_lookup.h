// Lookups in the configuration snapshot shared by the parsers: disks and
// arrays by their DeviceRoute numbers, "*" selections, spares, media classes
// and the array-name rules.
#pragma once

#include <cstdint>
#include <vector>

#include "api/zr_api.h"

int config_disk_count(const ZR_ConfigInfo& config);
int config_array_count(const ZR_ConfigInfo& config);

// The core's own physical-device entry (type "Core") is never a disk.
bool is_core_entry(const ZR_DiskInfo& disk);

// The disk (not the core's entry) whose DeviceRoute is route, or null.
const ZR_DiskInfo* find_disk(const ZR_ConfigInfo& config, int64_t route);

// A usable disk can go into an array or stand by as a spare: a plain disk
// ("Disk"), neither locked nor failing SMART.
bool disk_usable(const ZR_DiskInfo& disk);
// The usable disk numbered route, or null after printing why it is not one.
const ZR_DiskInfo* usable_disk(const ZR_ConfigInfo& config, int route);
// The array whose DeviceRoute (of its first part) is route, or null.
const ZR_ArrayInfo* find_array(const ZR_ConfigInfo& config, int64_t route);

// Whether the disk is named by one of the array's elements, in either part.
// A tier's elements are arrays, whose numbers may equal a disk's: a tier
// has no member disks.
bool disk_is_member(const ZR_ArrayInfo& array, int disk_route);

// DeviceRoute numbers of all arrays, in table order.
std::vector<int> all_array_numbers(const ZR_ConfigInfo& config);
// DeviceRoute numbers of all disks but the core's entry, in table order or
// reversed.
std::vector<int> all_disk_numbers(const ZR_ConfigInfo& config, bool reverse);

bool array_id_in_use(const ZR_ConfigInfo& config, uint64_t id);

// Media classes: hard disk, SSD (port flag 0x800 without bit 31)
// and NVMe (bit 31).
enum MediaClass { MEDIA_HDD = 0, MEDIA_SSD = 1, MEDIA_NVME = 2 };
MediaClass media_class(const ZR_DiskInfo& disk);

// The array (DeviceRoute) that holds disk route as a dedicated spare, or -1.
int dedicated_spare_of(const ZR_ConfigInfo& config, int route);

// The array-name rules (also used by zradm -M -n): prints the
// rule's message and returns false for a refused name.
bool check_array_name(const ZR_ConfigInfo& config, const char* name);
