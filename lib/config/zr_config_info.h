// The flat configuration snapshot the front ends read. Its layout is shared
// by 32-bit and 64-bit builds and by C and C++ callers, so it is packed to
// 4-byte alignment and every size and offset is pinned below.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/zr_c_interface.h"

// Fixed table capacities and packed record types that together make one configuration snapshot:
// controllers, disks, arrays of up to two parts each with their own element and spare tables, and
// SEP entries. ZR_ConfigInfo keeps each table beside a 32-bit count of its filled rows, and a
// reader walks only that many rows, clamped with ZR_BoundedCount. The parser zeroes the counts,
// then fills rows and raises counts as it accepts lines. The records hold no pointers, so a
// snapshot is one contiguous block whose sizes and offsets are pinned after the pack pop.
#define ZR_MAX_CONTROLLERS 19
#define ZR_MAX_DISKS 304
#define ZR_MAX_ARRAYS 384
#define ZR_MAX_ARRAY_ELEMENTS 32
#define ZR_MAX_ARRAY_SPARES 303
#define ZR_MAX_SEPS 76

#pragma pack(push, 4)

// Under pack(4), Number, Name and BiosBuild take 4 + 17 + 33 = 54 bytes, so two pad bytes put
// MaxArraySize at 56; Build then starts at 72 and ID at 116.
typedef struct ZR_ControllerInfo {
    int32_t Number;
    char Name[17];
    char BiosBuild[33];
    uint64_t MaxArraySize;
    uint64_t SerialNumber;
    char Build[32]; /* not terminated when the text is 32 characters long */
    int32_t NumberOfPorts;
    uint16_t PciVendorID;
    uint16_t PciDeviceID;
    uint16_t PciSubVendorID;
    uint16_t PciSubDeviceID;
    uint64_t ID;
    uint16_t OrigPciVendorID;
    uint16_t OrigPciDeviceID;
    uint32_t PCILocation;
} ZR_ControllerInfo;

// Type, State and Name fill 8 + 12 + 40 = 60 bytes, so CoreRoute sits at 60 and ID at 68, which is
// a 4-byte boundary but not an 8-byte one; pack(4) permits that.
typedef struct ZR_DiskInfo {
    char Type[8];
    char State[12];
    char Name[40];
    int32_t CoreRoute;
    int32_t DeviceRoute;
    uint64_t ID;
    uint64_t Capacity;
    int32_t GlobalSpare;
    uint32_t Features;
    uint64_t LargestFreeSpace;
    uint64_t TotalFreeSpace;
    char SerialNumber[64];
    char Model[64];
    char FirmwareRevision[32];
    uint32_t PortType;
    int32_t Controller;
    int32_t Channel;
    char VendorID[9];
} ZR_DiskInfo;

typedef struct ZR_ElementInfo {
    int32_t CoreRoute;
    int32_t DeviceRoute;
    uint64_t ID;
    uint64_t Offset;
    uint64_t Size;
    uint64_t DataOffset;
    uint64_t DataSize;
    char Error[32];
} ZR_ElementInfo;

typedef struct ZR_SpareInfo {
    int32_t CoreRoute;
    int32_t DeviceRoute;
    uint64_t ID;
} ZR_SpareInfo;

// Elements holds 32 rows of 80 bytes from offset 296 and ends at 2856, where SpareCount sits; 303
// spares of 16 bytes starting at 2860 end at 7708, the part's pinned size.
typedef struct ZR_ArrayPart {
    char Name[40];
    int32_t CoreRoute;
    int32_t DeviceRoute;
    uint64_t ID;
    uint64_t Capacity;
    int32_t FirstCount;
    int32_t SecondCount;
    char Cache[4];
    int32_t CacheTagSize;
    char State[12];
    char Type[12];
    uint32_t Generation;
    uint64_t TransformProtectStart;
    int32_t TransformProtectSize;
    float TransformPercentComplete;
    char TransformType[16];
    char TransformState[16];
    int32_t DistributedSpareCount;
    int32_t PreferredLogicalElement;
    int32_t TaskPriority;
    uint32_t Attributes;
    char DeviceName[40];
    int32_t ReferenceCount;
    uint64_t CopyFromID;
    uint64_t CopyToID;
    char OSName[64];
    ZR_ElementInfo Elements[ZR_MAX_ARRAY_ELEMENTS];
    int32_t SpareCount;
    ZR_SpareInfo Spares[ZR_MAX_ARRAY_SPARES];
} ZR_ArrayPart;

// PartCount tells how many of the two Parts are filled; 4 + 2 × 7708 gives the pinned 15420.
typedef struct ZR_ArrayInfo {
    int32_t PartCount;
    ZR_ArrayPart Parts[2];
} ZR_ArrayInfo;

// The odd-sized text fields need no padding between them: Vendor starts at 48, Product at 57,
// Revision at 74 and SerialNumber at 79, and the record ends exactly at 88.
typedef struct ZR_SepInfo {
    uint64_t ID;
    char Name[40];
    char Vendor[9];
    char Product[17];
    char Revision[5];
    char SerialNumber[9];
} ZR_SepInfo;

typedef struct ZR_ConfigInfo {
    int32_t ControllerCount;
    ZR_ControllerInfo Controllers[ZR_MAX_CONTROLLERS];
    int32_t DiskCount;
    ZR_DiskInfo Disks[ZR_MAX_DISKS];
    int32_t ArrayCount;
    ZR_ArrayInfo Arrays[ZR_MAX_ARRAYS];
    int32_t SepCount;
    ZR_SepInfo Seps[ZR_MAX_SEPS];
} ZR_ConfigInfo;

#pragma pack(pop)

ZR_PIN_SIZE(ZR_ControllerInfo, 132);
ZR_PIN_OFFSET(ZR_ControllerInfo, MaxArraySize, 56);
ZR_PIN_OFFSET(ZR_ControllerInfo, Build, 72);
ZR_PIN_OFFSET(ZR_ControllerInfo, ID, 116);
ZR_PIN_OFFSET(ZR_ControllerInfo, PCILocation, 128);

ZR_PIN_SIZE(ZR_DiskInfo, 292);
ZR_PIN_OFFSET(ZR_DiskInfo, CoreRoute, 60);
ZR_PIN_OFFSET(ZR_DiskInfo, ID, 68);
ZR_PIN_OFFSET(ZR_DiskInfo, LargestFreeSpace, 92);
ZR_PIN_OFFSET(ZR_DiskInfo, SerialNumber, 108);
ZR_PIN_OFFSET(ZR_DiskInfo, PortType, 268);
ZR_PIN_OFFSET(ZR_DiskInfo, VendorID, 280);

ZR_PIN_SIZE(ZR_ElementInfo, 80);
ZR_PIN_OFFSET(ZR_ElementInfo, Error, 48);
ZR_PIN_SIZE(ZR_SpareInfo, 16);

ZR_PIN_SIZE(ZR_ArrayPart, 7708);
ZR_PIN_OFFSET(ZR_ArrayPart, ID, 48);
ZR_PIN_OFFSET(ZR_ArrayPart, Cache, 72);
ZR_PIN_OFFSET(ZR_ArrayPart, Generation, 104);
ZR_PIN_OFFSET(ZR_ArrayPart, TransformProtectStart, 108);
ZR_PIN_OFFSET(ZR_ArrayPart, TransformPercentComplete, 120);
ZR_PIN_OFFSET(ZR_ArrayPart, DeviceName, 172);
ZR_PIN_OFFSET(ZR_ArrayPart, CopyFromID, 216);
ZR_PIN_OFFSET(ZR_ArrayPart, OSName, 232);
ZR_PIN_OFFSET(ZR_ArrayPart, Elements, 296);
ZR_PIN_OFFSET(ZR_ArrayPart, SpareCount, 2856);
ZR_PIN_OFFSET(ZR_ArrayPart, Spares, 2860);
ZR_PIN_SIZE(ZR_ArrayInfo, 15420);

ZR_PIN_SIZE(ZR_SepInfo, 88);
ZR_PIN_OFFSET(ZR_SepInfo, Vendor, 48);
ZR_PIN_OFFSET(ZR_SepInfo, SerialNumber, 79);

ZR_PIN_OFFSET(ZR_ConfigInfo, DiskCount, 2512);
ZR_PIN_OFFSET(ZR_ConfigInfo, Disks, 2516);
// Each offset follows from the table before it: ArrayCount is at 2516 + 304 × 292 = 91284, and
// SepCount is at 91288 + 384 × 15420 = 6012568.
ZR_PIN_OFFSET(ZR_ConfigInfo, ArrayCount, 91284);
ZR_PIN_OFFSET(ZR_ConfigInfo, Arrays, 91288);
ZR_PIN_OFFSET(ZR_ConfigInfo, SepCount, 6012568);
ZR_PIN_SIZE(ZR_ConfigInfo, 6019260);

// The rows of a snapshot table that hold entries: its count, never below 0
// nor past the table's room, so that a reader can walk a snapshot it did not
// fill without trusting the count.
static inline int32_t ZR_BoundedCount(int32_t count, int32_t capacity)
{
    // For example, a count of -3 gives 0, a count of 500 with capacity 304 gives 304, and a count
    // of 7 gives 7.
    return count < 0 ? 0 : (count > capacity ? capacity : count);
}
