// The simulated machine's operating-system view: the device objects a
// Windows program would open (\\.\ZRConfig0, \\.\Scsi1:, \\.\physicaldrive0,
// \\.\C:) with Windows' open, transfer and device-control semantics, and
// the other services a Windows program asks of its system: files on the
// drive letters, drive types, the computer name, the system directory, the
// service control manager and sleeping (on the simulated clock).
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
uint32_t transfer(Handle* handle, bool write, void* buffer, uint64_t offset, uint32_t length,
                  uint32_t* completion) noexcept;

// A device control request, answered with Windows' structures
// (protocol/zr_winio.h). Returns 0 or a Windows error code.
uint32_t device_control(Handle* handle, uint32_t code, const void* in, uint32_t in_length,
                        void* out, uint32_t out_length, uint32_t* returned) noexcept;

// Why the last open, transfer or control request of this thread failed
// because the machine's state could not be reached or read (a state that
// does not parse, a state file or the lock that cannot be opened): the path
// and the cause as zrsim names them, NUL-terminated in out and cut to fit.
// Returns the reason's whole length; 0 while the state was always reached.
uint32_t unavailable_reason(char* out, uint32_t size) noexcept;

// ---- files (zrsim/files.h describes the drives' folders) ----

constexpr uint32_t kMaxPath = 260;

// Times are FILETIME values: 100 ns units since 1601-01-01, UTC.
struct FileInfo {
    char name[kMaxPath];  // without its folder
    uint32_t attributes;  // ZR_FILE_ATTRIBUTE_ bits
    uint64_t creation_time;
    uint64_t last_access_time;
    uint64_t last_write_time;
    uint64_t size;
};

// The host path of a file name, NUL-terminated in out. Returns 0, or
// ERROR_FILE_NOT_FOUND for a drive letter the machine does not have,
// ERROR_ACCESS_DENIED for a path that would leave its drive's folder or
// that has a name Windows refuses, ERROR_INSUFFICIENT_BUFFER.
uint32_t host_path(const char* name, char* out, uint32_t out_size) noexcept;

// Opens a file for the platform layer, with open(2)'s flags and mode. A
// name on a drive is opened below its folder with every folder on the way
// opened from the one before without following a link, and only as a
// regular file (a link or a special file there is ERROR_ACCESS_DENIED, and
// opening never waits on a FIFO); any other name is a host path. Returns the
// descriptor, or -1 and *error a Windows error code (as host_path, or
// ERROR_FILE_NOT_FOUND, ERROR_FILE_EXISTS, ERROR_GEN_FAILURE).
int open_file(const char* name, int flags, uint32_t mode, uint32_t* error) noexcept;

// The files of a folder whose names match a pattern ("C:\dir\zr*.sys"),
// sorted by name (ignoring case), without "." and ".."; symbolic links in a
// drive's folder are left out. Null, and *error set, when nothing matches.
struct Find;
Find* find_first_file(const char* pattern, FileInfo* info, uint32_t* error) noexcept;
bool find_next_file(Find* find, FileInfo* info) noexcept;
void find_close(Find* find) noexcept;
// 0 or the error (as host_path, or ERROR_FILE_NOT_FOUND).
uint32_t file_attributes(const char* path, FileInfo* info) noexcept;

// ---- the system ----

// Drive type of a root ("C:\"): ZR_DRIVE_FIXED, ZR_DRIVE_CDROM, or
// ZR_DRIVE_NO_ROOT_DIR for a letter without a volume.
uint32_t drive_type(const char* root) noexcept;
// The machine's name; the length written, 0 when it does not fit.
uint32_t computer_name(char* out, uint32_t size) noexcept;
// "C:\Windows\System32": the length written; when size is too small, the
// size needed including the NUL.
uint32_t system_directory(char* out, uint32_t size) noexcept;
// Sleeps on the machine's clock (README: "The clock").
void sleep(uint32_t milliseconds) noexcept;

// ---- the service control manager; each returns 0 or the Windows error ----

uint32_t service_open(const char* name) noexcept;
uint32_t service_create(const char* name, const char* display_name, const char* executable,
                        uint32_t start_type) noexcept;
uint32_t service_query(const char* name, uint32_t* state, uint32_t* wait_hint_ms) noexcept;
uint32_t service_start(const char* name) noexcept;
uint32_t service_stop(const char* name) noexcept;
uint32_t service_delete(const char* name) noexcept;
uint32_t service_set_start_type(const char* name, uint32_t start_type) noexcept;

}  // namespace zrsim::os
