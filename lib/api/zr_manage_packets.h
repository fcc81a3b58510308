// The packets of the array-management operations, each built from one
// configuration: the manage-array command (Function 7) on one array, its
// spare form with a disk list, and the task-control command (Function 34).
// An attempt builds its packet anew from the configuration it read, so the
// routes and IDs always belong to the generation the write carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/zr_array_selection.h"
#include "config/zr_core.h"
#include "config/zr_packet.h"
#include "transport/zr_bytes.h"

// Manage-array words after the target routes.
constexpr size_t ZR_MANAGE_COUNT = 52;
constexpr size_t ZR_MANAGE_VALUE = 56;
constexpr size_t ZR_MANAGE_DATA = 60;
constexpr size_t ZR_MANAGE_DATA_SIZE = 32;
constexpr size_t ZR_MANAGE_DISKS = 92;

// The value word that turns a check or a secure erase into its stop.
constexpr uint32_t ZR_MANAGE_STOP = 0x10000000;

// The array a manage-array command acts on: its ID in Argument0/1 and its
// routes in the target fields.
inline void ZR_PutManageTarget(ZR_ByteWriter& packet, const ZR_C_LogicalDevice& array)
{
    packet.put_u64(ZR_PKT_ARGUMENT0, array.ID);
    packet.put_u16(ZR_PKT_TARGET_DEVICE_ROUTE, array.DeviceRoute);
    packet.put_u16(ZR_PKT_TARGET_CORE_ROUTE, array.CoreRoute);
}

// One array, named by path or, when path is null, by ID; data (up to
// ZR_MANAGE_DATA_SIZE bytes) goes to ZR_MANAGE_DATA.
struct ZR_ArrayCommand {
    const char* path;
    uint64_t id;
    uint32_t sub_function, value, parameter;
    const char* data;
    uint32_t data_length;
};

// Fills packet (ZR_COMMAND_SIZE bytes) for the array as this configuration
// shows it and leaves its ID in array_id; 10 when it has no such array.
uint32_t ZR_BuildArrayCommand(const ZR_Core& core, const ZR_ArrayCommand& command, uint8_t* packet,
                              uint64_t& array_id);

// A check or a secure erase on one array: started, or stopped with stop 1.
// A stop carries ZR_MANAGE_STOP and the caller's wait word as its
// Parameter; a start carries neither.
struct ZR_TaskStart {
    uint32_t sub_function, stop, wait;
};
constexpr uint32_t ZR_TASK_START_STOP = 1;

ZR_ArrayCommand ZR_TaskStartCommand(const char* path, uint64_t id, const ZR_TaskStart& start);

// Spares: dedicated ones of the array at path, or global ones (path unused,
// target fields zero).
struct ZR_SpareCommand {
    const char* path;
    bool dedicated;
    const ZR_DevicePath* disks;
    uint32_t disk_count;
    uint32_t sub_function, parameter;
};

uint32_t ZR_SpareCommandLength(uint32_t disk_count);
// 10 when the array, 11 when a disk is not in this configuration.
uint32_t ZR_BuildSpareCommand(const ZR_Core& core, const ZR_SpareCommand& command, uint8_t* packet,
                              uint32_t length);

struct ZR_TaskCommand {
    ZR_ArraySelection selection;
    uint32_t action, all, parameter;
};

uint32_t ZR_TaskCommandLength(uint32_t entries);
// One entry per selected array; 10 when a listed array is not in this
// configuration.
uint32_t ZR_BuildTaskCommand(const ZR_Core& core, const ZR_TaskCommand& command, uint8_t* packet,
                             uint32_t length);
