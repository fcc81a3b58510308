// Records and codes that cross the library's public interface from the
// configuration layer: how a caller names a core, how it names devices, and
// which text form of a configuration it asks for. C as well as C++.
#pragma once

#include <stdint.h>

#include "platform/zr_c_interface.h"

// A core instance as callers name it. Arrays of these are passed across the
// library's interface, so the layout is fixed at 36 bytes.
typedef struct ZR_CoreInstance {
    uint32_t Number;
    char Machine[16];
    char CoreName[16];
} ZR_CoreInstance;
ZR_PIN_SIZE(ZR_CoreInstance, 36);

// Device paths ("//./Core1/Route0/Device3 ") and the slots of device lists.
#define ZR_PATH_SIZE 80
typedef char ZR_DevicePath[ZR_PATH_SIZE];

// Text forms of a configuration.
enum {
    ZR_DUMP_TOKENS = 0,
    ZR_DUMP_ELEMENTS = 1,
};

// Buffers of this size or less receive an empty text.
#define ZR_DUMP_MINIMUM_SIZE 32768
