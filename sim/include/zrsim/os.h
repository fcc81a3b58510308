// The simulated machine's operating-system view: the device objects a
// Windows program would open (\\.\ZRConfig0, \\.\Scsi1:, \\.\physicaldrive0)
// with Windows' open, transfer and device-control semantics.
//
// This is the only part of sim/ that the library's Linux platform layer uses.
// Every entry is safe to call from a program built without exceptions: no
// exception leaves this interface.
#pragma once

#include <cstdint>

namespace zrsim::os {

struct Handle;

// Opens a device by its Windows name (the part after "\\.\" decides which
// device). Returns null and sets *error to a Windows error code when the
// device does not exist on the simulated machine.
Handle* open_device(const char* windows_name, uint32_t* error) noexcept;

void close_device(Handle* handle) noexcept;

// Moves length bytes to (write) or from (read) the device at a byte offset.
// Returns 0 when the transfer was started; *completion then holds the code
// it completed with (0 done, ZR_WIN_ERROR_HANDLE_EOF end of file, any other
// Windows error). A non-zero result is the error that kept it from starting.
uint32_t transfer(Handle* handle, bool write, void* buffer, uint64_t offset,
                  uint32_t length, uint32_t* completion) noexcept;

// A device control request, answered with Windows' structures
// (protocol/zr_winio.h). Returns 0 or a Windows error code.
uint32_t device_control(Handle* handle, uint32_t code, const void* in,
                        uint32_t in_length, void* out, uint32_t out_length,
                        uint32_t* returned) noexcept;

}  // namespace zrsim::os
