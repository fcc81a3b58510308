// The 16-byte device reference the array commands carry for each array or
// disk they name: ID, DeviceRoute, CoreRoute and a zero word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/zr_objects.h"
#include "config/zr_packet.h"
#include "transport/zr_bytes.h"

inline void ZR_PutDeviceRef(ZR_ByteWriter& packet, size_t at, uint64_t id, uint16_t device_route,
                            uint16_t core_route)
{
    packet.put_u64(at, id);
    packet.put_u16(at + 8, device_route);
    packet.put_u16(at + 10, core_route);
    packet.put_u32(at + 12, 0);
}

inline void ZR_PutArrayRef(ZR_ByteWriter& packet, size_t at, const ZR_C_LogicalDevice& array)
{
    ZR_PutDeviceRef(packet, at, array.ID, array.DeviceRoute, array.CoreRoute);
}

inline void ZR_PutDiskRef(ZR_ByteWriter& packet, size_t at, const ZR_C_PhysicalDevice& disk)
{
    ZR_PutDeviceRef(packet, at, disk.ID, disk.DeviceRoute, disk.CoreRoute);
}

// Where entry `index` of a table starting at `first` lies.
constexpr size_t ZR_DeviceRefAt(size_t first, uint32_t index)
{
    return first + size_t{index} * ZR_DEVICE_REF_SIZE;
}
