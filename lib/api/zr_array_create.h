// Creating arrays, asking what an array could be, and waiting for the
// background tasks that operations start.
#pragma once

#include <cstdint>

#include "config/zr_core.h"
#include "config/zr_paths.h"
#include "protocol/zr_wire.h"

// The number of bytes of the query buffer that ZR_ApiGetCreateInfo copies into the caller's
// result, whatever the status.
constexpr uint32_t ZR_CREATE_INFO_RESULT_SIZE = 172;
// Byte offset, within that result, of a u64 size in MiB. It is 0 whenever the query fails.
constexpr uint32_t ZR_CREATE_INFO_LARGEST_SIZE = 24;  // u64 in MiB within the result

// The layout, counts and element lists are checked before any lock is taken. path_out may be null;
// otherwise it needs room for ZR_PATH_SIZE characters.
uint32_t ZR_ApiCreateLogicalDevice(const ZR_CoreInstance* core, uint32_t layout,
                                   uint32_t element_count, uint32_t spare_count, uint32_t cache,
                                   uint32_t chunk_size, uint32_t flags, uint64_t size_mib,
                                   uint32_t first_count, uint32_t second_count,
                                   const ZR_DevicePath* elements, const ZR_DevicePath* spares,
                                   const char* name, uint32_t name_length, uint32_t priority,
                                   uint32_t reserved_a, uint32_t reserved_b, uint64_t preferred_id,
                                   uint32_t wait, char* path_out);

// The definition leaves size_mib and id unnamed, so neither of them reaches the driver. result
// must not be null.
uint32_t ZR_ApiGetCreateInfo(const ZR_CoreInstance* core, uint32_t layout, uint32_t element_count,
                             uint32_t spare_count, uint32_t cache, uint32_t chunk_size,
                             uint32_t flags, uint64_t size_mib, uint32_t first_count,
                             uint32_t second_count, const ZR_DevicePath* elements,
                             const ZR_DevicePath* spares, uint32_t extra1, uint32_t extra2,
                             uint32_t extra3, uint64_t id, uint32_t query, uint8_t* result);

// The single-array wait is given an array ID, not a path. The shown callers pass a first delay of
// 100 ms.
uint32_t ZR_ApiWaitLogicalDevice(const ZR_CoreInstance* core, uint64_t array_id,
                                 uint32_t first_delay_ms);
uint32_t ZR_ApiWaitLogicalDevices(const ZR_CoreInstance* core, uint32_t array_count,
                                  const ZR_DevicePath* arrays, uint32_t first_delay_s, int all);
