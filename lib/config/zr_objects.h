// The objects a configuration reply describes: controllers, disks (physical
// devices), arrays (logical devices with their element table) and enclosure
// processors. Each is a read-only snapshot owned by the ZR_Core that built it.
#pragma once

#include <cstdint>

#include "config/zr_config_types.h"
#include "transport/zr_bytes.h"
#include "transport/zrtl.h"

static_assert(ZR_PATH_SIZE == ZRTL_PATH_SIZE, "object paths fit the transport's path slots");

// Reference to another object: parents and dedicated spares of an array.
struct ZR_DeviceRef {
    uint64_t ID;
    uint16_t DeviceRoute;
    uint16_t CoreRoute;
    uint32_t Word;
};

class ZR_C_ControllerDevice {
public:
    explicit ZR_C_ControllerDevice(const ZR_ByteView& record);
    virtual ~ZR_C_ControllerDevice() = default;

    uint64_t HeaderID;
    uint16_t DeviceRoute;
    uint16_t CoreRoute;
    uint32_t Zero;
    uint32_t DeviceWord;
    uint8_t Reserved[16];
    char Name[16 + 1];
    char BiosBuild[32 + 1];
    uint64_t MaxArraySize;
    uint64_t SerialNumber;
    uint32_t NumberOfPorts;
    uint16_t PciVendorID;
    uint16_t PciDeviceID;
    uint32_t Number;
    uint16_t PciSubVendorID;
    uint16_t PciSubDeviceID;
    uint64_t ID;  // the controller's own identifier (its WWID)
    uint16_t OrigPciVendorID;
    uint16_t OrigPciDeviceID;
    uint32_t PCILocation;
};

class ZR_C_PhysicalDevice {
public:
    ZR_C_PhysicalDevice(const ZR_ByteView& record, const char* route_base, bool short_form);
    virtual ~ZR_C_PhysicalDevice() = default;

    uint64_t ID;
    uint16_t DeviceRoute;
    uint16_t CoreRoute;
    uint32_t Zero;
    uint32_t DeviceWord;
    int Controller;
    int Channel;
    uint32_t DeviceWord2;
    uint64_t Capacity;
    uint64_t LargestFreeSpace;
    uint64_t TotalFreeSpace;
    uint32_t Features;
    uint32_t Type;
    uint32_t State;
    uint32_t GlobalSpare;
    uint32_t PortType;
    char Identification[64 + 1];
    char Name[ZR_PATH_SIZE];
    char FirmwareRevision[8 + 1];
    char Model[40 + 1];
    char SerialNumber[20 + 1];
    char VendorID[8 + 1];
};

class ZR_C_LogicalElement {
public:
    explicit ZR_C_LogicalElement(const ZR_ByteView& entry);
    virtual ~ZR_C_LogicalElement() = default;

    uint64_t ID;
    uint16_t DeviceRoute;
    uint16_t CoreRoute;
    uint32_t Zero;
    uint32_t DeviceWord;
    uint64_t Offset;
    uint64_t Size;
    uint64_t DataOffset;
    uint64_t DataSize;
    uint32_t ErrorFlags;
};

// Two address groups of a logical-device record that the library carries
// but does not interpret.
struct ZR_AddressGroup {
    uint32_t WordA;
    uint32_t WordB;
    uint16_t RouteA;
    uint16_t RouteB;
    uint32_t Zero;
};

class ZR_C_LogicalDevice {
public:
    ZR_C_LogicalDevice(const ZR_ByteView& record, const char* route_base, uint32_t core_number);
    virtual ~ZR_C_LogicalDevice();
    ZR_C_LogicalDevice(const ZR_C_LogicalDevice&) = delete;
    ZR_C_LogicalDevice& operator=(const ZR_C_LogicalDevice&) = delete;

    // Element i of the row-major table, or null past its end.
    const ZR_C_LogicalElement* Element(uint32_t index) const;

    uint32_t State;
    uint32_t Type;
    uint32_t TransformType;
    uint32_t TransformState;
    uint64_t ID;
    uint16_t DeviceRoute;
    uint16_t CoreRoute;
    uint32_t Zero;
    ZR_AddressGroup AddressGroups[2];
    uint64_t Capacity;
    uint64_t TransformProtectStart;
    uint32_t Generation;
    uint32_t Word100;
    uint64_t CopyFromID;
    uint64_t CopyToID;
    uint32_t ElementCount;
    uint32_t FirstCount;
    uint32_t SecondCount;
    uint32_t ParentCount;
    uint32_t Word120;
    uint32_t TransformProtectSize;
    uint32_t CacheTagSize;
    uint32_t Cache;
    uint32_t Word132;
    uint32_t Word136;
    uint32_t DedicatedSpareCount;
    uint32_t RecordLength;
    uint32_t Progress;  // thousandths of a percent
    uint32_t Attributes;
    uint32_t Word156;
    uint32_t DistributedSpareCount;
    uint32_t PreferredLogicalElement;
    uint32_t TaskPriority;
    uint32_t ReferenceCount;
    uint32_t CoreNumber;
    // FirstCount x SecondCount entries when the table could be built, else 0.
    uint32_t ElementTableSize;
    ZR_C_LogicalElement** Elements;
    ZR_DeviceRef* Parents;
    ZR_DeviceRef* DedicatedSpares;
    char Name[ZR_PATH_SIZE];
    char DeviceName[32 + 1];
};

class ZR_C_SEPDevice {
public:
    ZR_C_SEPDevice(const ZR_ByteView& record, const char* route_base);
    virtual ~ZR_C_SEPDevice() = default;

    uint64_t ID;
    uint16_t DeviceRoute;
    uint16_t CoreRoute;
    uint32_t Zero;
    uint32_t DeviceWord;
    char Name[ZR_PATH_SIZE];
    char Vendor[8 + 1];
    char Product[16 + 1];
    char Revision[4 + 1];
    char SerialNumber[8 + 1];
};

// Size in bytes of a logical-device record with these counts, or 0 when the
// element table is larger than any array can have.
uint64_t ZR_LogicalRecordSize(uint32_t first_count, uint32_t second_count, uint32_t parents,
                              uint32_t spares);

// An object's device path: route base, CoreRoute, "/Device", DeviceRoute, and
// one blank when the DeviceRoute is below 10.
void ZR_BuildDevicePath(char* path, size_t size, const char* route_base, uint16_t core_route,
                        uint16_t device_route);
