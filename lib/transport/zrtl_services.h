// The driver access layer's services that callers outside the library use:
// the library lock, the tracked allocator, the arrays behind drive letters,
// the fixed drives, elevation, and where the library's messages go. C as well
// as C++.
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "platform/zr_c_interface.h"

// The DeviceRoutes a drive letter maps to are at most this many.
#define ZRTL_MAX_VOLUME_EXTENTS 16

// Actions of ZR_ApiServiceControl.
enum {
    ZR_SERVICE_REINSTALL = 0x10,
    ZR_SERVICE_START = 0x20,
    ZR_SERVICE_STOP = 0x30,
    ZR_SERVICE_REMOVE = 0x40,
    ZR_SERVICE_QUERY = 0x50,
    ZR_SERVICE_SET_AUTOMATIC = 0x60,
    ZR_SERVICE_SET_ON_DEMAND = 0x70,
    ZR_SERVICE_EXISTS = 0x80,
};

// Receives every message the library writes, one whole text at a time.
typedef void (*ZRTL_MessageSink)(void* context, const char* text);

ZR_EXTERN_C_BEGIN

// Library lock: process-wide, re-entrant.
ZR_API void ZRTL_Lock(void);
ZR_API void ZRTL_Unlock(void);

// Tracked allocator. The tag is a constant text naming the allocating
// function; ZRTL_Dump names it for every block still allocated.
ZR_API void* ZRTL_AllocFunc(uint32_t size, const char* tag);
ZR_API uint32_t ZRTL_Free(void* block);  // 1, or 5 when the block is not tracked
ZR_API void ZRTL_Dump(void);

// The DeviceRoutes of the arrays behind a drive ("C:") in extent order; the
// count found, 0 on failure, -1 when out is null. out holds
// ZRTL_MAX_VOLUME_EXTENTS entries.
ZR_API int ZRTL_MapNtDriveLetter(void* reserved, const char* drive, int* out);

// The same for the drive that holds the system folder; 0 when that folder
// has no drive letter.
ZR_API int ZRTL_MapSystemDriveLetter(int* out);

// The letters of the fixed drives, terminated; out holds at least 27 bytes.
ZR_API uint32_t ZRTL_NTGetDriveArray(uint32_t size, char* out);

// Non-zero when the process runs with administrator rights.
ZR_API int ZRTL_IsElevated(void);

// Sends the library's messages to sink; a null sink restores the default,
// which writes them to standard output.
ZR_API void ZRTL_SetMessageSink(ZRTL_MessageSink sink, void* context);

// The Windows error of the last transfer to a driver that failed, since the
// last ZRTL_ClearTransferError; 0 when none failed. A configuration read
// that fails yields an empty configuration, as a missing driver does: this
// tells the two apart.
ZR_API void ZRTL_ClearTransferError(void);
ZR_API uint32_t ZRTL_LastTransferError(void);

// Copies 16-bit text to 8-bit text, keeping the low byte of each code unit;
// returns the length copied before the terminator.
ZR_API size_t zr_w_to_s_copy(char* out, const char16_t* in);

ZR_EXTERN_C_END
