// The flags word of an array description. The create command (Function 2)
// and the create-information query (read 4109) carry the same description,
// and callers of the library's create entries pass these flags, so this
// header is C as well as C++.
#pragma once

#include <stdint.h>

// The new array gets ZR_LD_ATTR_BACKGROUND_SCAN.
#define ZR_CREATE_BACKGROUND_SCAN UINT32_C(0x400)
// No initialisation task is started.
#define ZR_CREATE_NO_SYNC UINT32_C(0x1000)
#define ZR_CREATE_INFO_QUERY UINT32_C(0x2000)
#define ZR_CREATE_KEEP_DATA UINT32_C(0x4000)
#define ZR_CREATE_FAST_ZERO UINT32_C(0x10000)
#define ZR_CREATE_TIER_PARTITIONS UINT32_C(0x40000)

// Dedicated spares the description has room for.
#define ZR_CREATE_MAX_SPARES UINT32_C(4)
