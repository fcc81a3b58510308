// Every operating-system service the library and its tools use, declared in
// one place. The Linux build implements it by forwarding devices to the
// simulated machine (platform/linux/); a Windows build implements the same
// declarations with Win32 calls. Nothing above this header includes a system
// header that only one platform has.
//
// Errors are Windows system error codes (protocol/zr_winio.h) on every
// platform, so the layers above speak one vocabulary.
#pragma once

#include <cstdint>

#include "protocol/zr_winio.h"

struct ZRPF_Device;
typedef ZRPF_Device* ZRPF_HANDLE;

enum ZRPF_Share : uint32_t {
    ZRPF_SHARE_NONE = 0,
    ZRPF_SHARE_READ_WRITE = 1,
};

enum ZRPF_Disposition : uint32_t {
    ZRPF_CREATE_NEW = 1,
    ZRPF_CREATE_ALWAYS = 2,
    ZRPF_OPEN_EXISTING = 3,
    ZRPF_OPEN_ALWAYS = 4,
};

enum ZRPF_FileFlags : uint32_t {
    ZRPF_FLAG_NONE = 0,
    ZRPF_FLAG_OVERLAPPED = 0x1,
    ZRPF_FLAG_WRITE_THROUGH = 0x2,
    ZRPF_FLAG_NO_BUFFERING = 0x4,
};

// Opens a device ("\\.\" names) or a file for reading and writing. Returns
// null when it cannot be opened; *error (when given) then holds the reason.
ZRPF_HANDLE ZRPF_Open(const char* name, ZRPF_Share share, ZRPF_Disposition disposition,
                      uint32_t flags, uint32_t* error);

// Closes a handle; non-zero on success, as the system close reports it.
int ZRPF_Close(ZRPF_HANDLE handle);

// Moves length bytes at a byte offset and waits for the transfer to end.
// direction 1 reads into buffer, 0 writes it. Returns 0 when the transfer was
// started; *completion is then 0 or the error it completed with. A non-zero
// result is the error that kept it from starting.
uint32_t ZRPF_Transfer(ZRPF_HANDLE handle, int direction, void* buffer, uint64_t offset,
                       uint32_t length, uint32_t* completion);

// A device control request; 0 or the error.
uint32_t ZRPF_DeviceControl(ZRPF_HANDLE handle, uint32_t code, const void* in,
                            uint32_t in_length, void* out, uint32_t out_length,
                            uint32_t* returned);

// A process-wide re-entrant lock: the owning thread may take it again and
// releases it as often as it took it.
struct ZRPF_RecursiveLock;
ZRPF_RecursiveLock* ZRPF_CreateRecursiveLock();
void ZRPF_EnterLock(ZRPF_RecursiveLock* lock);
void ZRPF_LeaveLock(ZRPF_RecursiveLock* lock);
