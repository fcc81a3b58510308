// The driver access layer: the library lock, the tracked allocator whose
// blocks are the only buffers a transfer accepts, device names, channels to
// the driver, transfers, and the SCSI probes that relate arrays to the
// operating system's disks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/zr_platform.h"
#include "protocol/zr_winio.h"
#include "protocol/zr_wire.h"
#include "transport/zrtl_services.h"

typedef ZRPF_HANDLE ZRTL_HANDLE;

// Transfer results.
constexpr uint32_t ZRTL_DONE = 1;
constexpr uint32_t ZRTL_END_OF_FILE = 2;
constexpr uint32_t ZRTL_FAILED = 3;

constexpr uint32_t ZRTL_MAX_ALLOCATIONS = 20000;
constexpr uint32_t ZRTL_PAGE_SIZE = 4096;
constexpr size_t ZRTL_PATH_SIZE = 80;  // device paths and their list slots
constexpr size_t ZRTL_DEVICE_NAME_SIZE = 64;
constexpr int ZRTL_MAX_SCSI_PORT = 16;
constexpr int ZRTL_MAX_PHYSICAL_DRIVE = ZR_PHYSICAL_DRIVE_COUNT - 1;

// The library's one way to say something: the formatted text goes to the
// message sink (ZRTL_SetMessageSink), never straight to an output.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void ZRTL_Message(const char* format, ...);

uint32_t ZRTL_AllocationCount();
// True when [block, block + length) lies inside one tracked block.
bool ZRTL_IsTracked(const void* block, uint32_t length);
// The first page boundary inside a block allocated one page larger than needed.
void* ZRTL_PageAlign(void* block);

// Holds the library lock for a scope.
class ZRTL_LockGuard {
public:
    ZRTL_LockGuard() { ZRTL_Lock(); }
    ~ZRTL_LockGuard() { ZRTL_Unlock(); }
    ZRTL_LockGuard(const ZRTL_LockGuard&) = delete;
    ZRTL_LockGuard& operator=(const ZRTL_LockGuard&) = delete;
};

// A tracked block one page larger than a transfer needs, used from its first
// page boundary (unbuffered channels want page-aligned buffers); freed when
// the scope ends. data() is null when the allocation failed.
class ZRTL_AlignedBlock {
public:
    ZRTL_AlignedBlock(uint32_t size, const char* tag)
        : block_(ZRTL_AllocFunc(size, tag)),
          data_(static_cast<uint8_t*>(ZRTL_PageAlign(block_)))
    {
    }
    ~ZRTL_AlignedBlock()
    {
        if (block_)
            ZRTL_Free(block_);
    }
    ZRTL_AlignedBlock(const ZRTL_AlignedBlock&) = delete;
    ZRTL_AlignedBlock& operator=(const ZRTL_AlignedBlock&) = delete;

    uint8_t* data() const { return data_; }

private:
    void* block_;
    uint8_t* data_;
};

// Device name rule: the Windows name a device path opens. Returns false when
// the path names no device (core and device numbers both 0).
bool ZRTL_DeviceName(const char* path, char* name, size_t name_size);

// ZRTL_Open selectors: share mode (none, or read and write: _SHARED) and
// creation disposition.
constexpr int ZRTL_OPEN_CREATE_NEW = 1;
constexpr int ZRTL_OPEN_CREATE_NEW_SHARED = 2;
constexpr int ZRTL_OPEN_CREATE_ALWAYS = 3;
constexpr int ZRTL_OPEN_CREATE_ALWAYS_SHARED = 4;
constexpr int ZRTL_OPEN_EXISTING = 5;
constexpr int ZRTL_OPEN_EXISTING_SHARED = 6;
constexpr int ZRTL_OPEN_ALWAYS = 7;
constexpr int ZRTL_OPEN_ALWAYS_SHARED = 8;
// ZRTL_Open flags selectors: every channel is overlapped.
constexpr int ZRTL_FLAGS_OVERLAPPED = 1;
constexpr int ZRTL_FLAGS_WRITE_THROUGH = 2;
constexpr int ZRTL_FLAGS_NO_BUFFERING = 3;
// ZRTL_Transfer directions; the platform's transfer takes the same values.
constexpr int ZRTL_WRITE = ZRPF_WRITE;
constexpr int ZRTL_READ = ZRPF_READ;

ZRTL_HANDLE ZRTL_Open(const char* path, int selector, int flags);
int ZRTL_Close(ZRTL_HANDLE handle);
// Result 1, 2 (end of file), 3, or 6 when the buffer is not inside a
// tracked block.
uint32_t ZRTL_Transfer(int direction, ZRTL_HANDLE handle, void* buffer, uint64_t offset,
                       uint32_t length);

// SCSI probes.
uint32_t ZRTL_ScanConfigPorts(uint32_t* count, int* ports, uint32_t max_ports);
// Walks a port's inquiry data and tells whether the driver's configuration
// device is among its units.
bool ZRTL_InquiryDataHasConfigDevice(const uint8_t* data, size_t size);
int ZRTL_ProbeDriveArray(int drive);
uint32_t ZRTL_FindArrayDrive(int array_route, char* text, size_t text_size);

// The array each physical drive 0..47 presents (-1 for none), from one port
// scan and one probe per drive: what ZRTL_FindArrayDrive answers, for many
// arrays at once. Status 1, or 3 when the port scan fails.
constexpr int ZRTL_DRIVE_COUNT = ZRTL_MAX_PHYSICAL_DRIVE + 1;
uint32_t ZRTL_MapDriveArrays(int (&arrays)[ZRTL_DRIVE_COUNT]);
// The first drive of a map that presents the array, or -1.
int ZRTL_DriveOfArray(const int (&arrays)[ZRTL_DRIVE_COUNT], int array_route);

// Legacy enumeration of an older driver's configuration device.
enum ZRTL_LegacyKind : uint32_t {
    ZRTL_LEGACY_CONFIG = 1,
    ZRTL_LEGACY_ARRAY = 3,
    ZRTL_LEGACY_DISK = 4,
};

struct ZRTL_LegacyEntry {
    uint64_t Identifier;
    uint32_t Kind;
    uint32_t DigitGroups;
    char Name[ZRTL_DEVICE_NAME_SIZE];
};

uint32_t ZRTL_LegacyEnumerate(ZRTL_LegacyEntry* entries, uint32_t max_entries);
// The record walk of the legacy enumeration over a reply already read.
uint32_t ZRTL_LegacyWalk(const uint8_t* reply, size_t size, ZRTL_LegacyEntry* entries,
                         uint32_t max_entries);
