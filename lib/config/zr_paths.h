// Device paths and device lists: which core a path names, whether a list of
// paths lies on one core, and how a path matches an object's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/zr_core.h"

// The decimal number after the first "core" in a path (any case), within its
// first 80 characters; 0 when there is none.
uint32_t ZR_CoreNumberOfPath(const char* path);

// The core number every path of the list shares; 0 when the list is empty,
// when a path has none, or when they differ.
uint32_t ZR_CommonCoreOfList(const ZR_DevicePath* list, uint32_t count);

// Copies the paths of one core into output and returns how many; when output
// is the input list nothing is copied and count comes back unchanged.
uint32_t ZR_FilterListByCore(const ZR_DevicePath* list, uint32_t count, uint32_t core_number,
                             ZR_DevicePath* output);

// True when a stored object path names the wanted path; the stored path's one
// trailing blank is not significant.
bool ZR_PathMatches(const char* stored, const char* wanted);

// The path handed back for a new array: the route base, CoreRoute, "/Device"
// and DeviceRoute, without the trailing blank of an object's own path. False
// when it does not fit size characters and its terminator; path is then empty,
// so a cut path can never pass for an array's.
bool ZR_FormatArrayPath(char* path, size_t size, const char* route_base, uint16_t core_route,
                        uint16_t device_route);

uint32_t ZR_ValidateCoreDeviceLists(const ZR_CoreInstance* record, uint32_t element_count,
                                    uint32_t spare_count, const ZR_DevicePath* elements,
                                    const ZR_DevicePath* spares, uint32_t* core_number);
