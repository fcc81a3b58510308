// The packets and read requests of the disk and controller operations, each
// built from one configuration. An attempt builds its packet anew from the
// configuration it read, so IDs and routes belong to the generation the
// write carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/zr_api.h"
#include "api/zr_disk_selection.h"
#include "config/zr_objects.h"

// The length of a packet that lists n disks: (n x 16 + 1535) rounded down to
// whole 512-byte sectors.
uint32_t ZR_DiskListLength(uint32_t disks);

// A disk command (Function 29) for disks [first, first + count) of the
// selection; packet has length bytes.
struct ZR_DiskCommand {
    uint32_t code, parameter;
};
void ZR_BuildDiskCommand(uint8_t* packet, uint32_t length, const ZR_DiskCommand& command,
                         const ZR_SelectedDisks& disks, uint32_t first, uint32_t count);

// Initialising disks or clearing their metadata (Function 4): every disk of
// the selection. all is 0 in list mode.
struct ZR_InitDisks {
    uint32_t all, mode, parameter;
};
void ZR_BuildInitDisks(uint8_t* packet, uint32_t length, const ZR_InitDisks& init,
                       const ZR_SelectedDisks& disks);

// Error injection (Function 9) into one disk: ZR_COMMAND_SIZE bytes.
struct ZR_InjectError {
    uint32_t words[3];
    uint32_t parameter;
};
void ZR_BuildInjectError(uint8_t* packet, const ZR_InjectError& inject,
                         const ZR_C_PhysicalDevice& disk);

// Error settings of one kind for every disk of the selection; the function
// code the kind is sent with.
struct ZR_ErrorSetting {
    uint32_t kind, value, second_value, parameter;
};
uint32_t ZR_SetErrorFunction(uint32_t kind);
void ZR_BuildSetError(uint8_t* packet, uint32_t length, const ZR_ErrorSetting& setting,
                      const ZR_SelectedDisks& disks);

// The controller WWID command (Function 47): ZR_WWID_PACKET_SIZE bytes.
constexpr uint32_t ZR_WWID_PACKET_SIZE = 8192;
void ZR_BuildControllerWwid(uint8_t* packet, uint64_t controller_id, uint64_t wwid);

// The metadata read's request (4121) in a buffer of size bytes.
struct ZR_MetadataRequest {
    uint32_t start, second_start, length, parameter;
};
void ZR_BuildMetadataRequest(uint8_t* buffer, uint32_t size, const ZR_MetadataRequest& request,
                             const ZR_C_PhysicalDevice& disk);

// The pass-through request (4123, 4124) in a buffer of size bytes; the data
// area, which starts at ZR_PASS_THROUGH_DATA, is left as it is. 7 for a
// descriptor of an unknown kind.
constexpr uint32_t ZR_PASS_THROUGH_DATA = 1024;
struct ZR_PassThrough {
    const ZR_PassThroughDescriptor* descriptor;
    uint32_t control, data_length;
};
uint32_t ZR_BuildPassThrough(uint8_t* buffer, uint32_t size, const ZR_PassThrough& request,
                             const ZR_C_PhysicalDevice& disk);
// The work buffer a pass-through of data_length bytes uses.
uint32_t ZR_PassThroughBufferSize(uint32_t data_length);

// Where a pass-through reply goes: the device status word, an NVMe
// descriptor's completion, the data a read brought back, the sense data of
// a failed SCSI write (data_length bytes, at most the reply's 96).
struct ZR_PassThroughCaller {
    ZR_PassThroughDescriptor* descriptor;
    void* data;
    uint32_t data_length;
    bool write;
    uint32_t* device_status;
};
// Hands a reply of size bytes (at least ZR_PassThroughBufferSize of the data
// length) to the caller; returns the driver's status of the command.
uint32_t ZR_TakePassThroughReply(const uint8_t* reply, uint32_t size,
                                 const ZR_PassThroughCaller& caller);
