// Runtime services the front ends use beside the driver: which arrays lie
// behind a drive letter, which letters are fixed drives, the operating-system
// disk of an array, and control of a service by name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/zr_core.h"
#include "transport/zrtl.h"

// Service actions.
enum ZR_ServiceAction : uint32_t {
    ZR_SERVICE_REINSTALL = 0x10,
    ZR_SERVICE_START = 0x20,
    ZR_SERVICE_STOP = 0x30,
    ZR_SERVICE_REMOVE = 0x40,
    ZR_SERVICE_QUERY = 0x50,
    ZR_SERVICE_SET_AUTOMATIC = 0x60,
    ZR_SERVICE_SET_ON_DEMAND = 0x70,
    ZR_SERVICE_EXISTS = 0x80,
};

// The DeviceRoutes of the arrays behind a drive ("C:") in extent order; the
// count found, 0 on failure, -1 when out is null.
int ZRTL_MapNtDriveLetter(void* reserved, const char* drive, int* out);
constexpr int ZRTL_MAX_VOLUME_EXTENTS = 16;

// The letters of the fixed drives, terminated; out holds at least 27 bytes.
uint32_t ZRTL_NTGetDriveArray(uint32_t size, char* out);

uint32_t ZR_ApiArrayToOsDevice(const ZR_CoreInstance* core, uint32_t array_route, char* text,
                               size_t text_size);
uint32_t ZR_ApiGetLinuxMountPoints();

uint32_t ZR_ApiServiceControl(const char* service, const char* executable, uint32_t action);

// Copies 16-bit text to 8-bit text, keeping the low byte of each code unit;
// returns the length copied before the terminator.
size_t zr_w_to_s_copy(char* out, const char16_t* in);
