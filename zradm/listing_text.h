// The value texts of the listings: sizes, port types and speeds, cache
// codes, cache-tag sizes and priorities, as scripts that parse the tables
// expect them.
#pragma once

#include <cstddef>
#include <cstdint>

// A count of 512-byte sectors in decimal units: "512.0MB", "2.0TB".
void zradm_size_text(int64_t sectors, char* out, size_t size);
// A count of MiB in decimal units, as the library reports creatable sizes.
void zradm_mib_size_text(uint64_t mib, char* out, size_t size);

// "NVMe", "SAS", "SATA/NCQ", "eSATA/SSD 4KN", ... from the port-flags word.
void zradm_port_type_text(uint32_t port_type, char* out, size_t size);
// "6Gb/sec", "Gen4 x4", "N/A", ... from the port-flags word.
void zradm_port_speed_text(uint32_t port_type, char* out, size_t size);

// "NC", "W ", "R " or "RW" from the disk's features word.
const char* zradm_disk_cache_code(uint32_t features);

// "64KB" ... "2048KB" from the array's cache-tag size code; "NA" for the
// layouts without one.
const char* zradm_cache_tag_name(int code, const char* array_type);

// The 1 (highest) to 10 (lowest) priority users see for a driver priority.
int zradm_user_priority(int driver_priority);
