// Changing one property of an array: the manage-array command with a fixed
// sub-function and the caller's value, and the array's DeviceName.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "api/zr_manage_packets.h"
#include "config/zr_core_commands.h"
#include "config/zr_packet.h"
#include "config/zr_paths.h"
#include "transport/zr_bytes.h"

namespace {

// A path takes precedence. The ID is used only when no path is given.
uint32_t find_array(const ZR_Core& core, const ZR_ArrayCommand& command)
{
    return command.path ? core.FindLogicalDevice(command.path)
                        : core.FindLogicalDeviceById(command.id);
}

}  // namespace

// Fills the manage command for the found array and reports the array's ID through array_id.
// Nothing is sent here; the caller writes the packet.
uint32_t ZR_BuildArrayCommand(const ZR_Core& core, const ZR_ArrayCommand& command, uint8_t* packet,
                              uint64_t& array_id)
{
    uint32_t index = find_array(core, command);
    // With no path, an ID of 0 is refused even if a lookup by ID 0 would find an array.
    if (index == core.LogicalCount || (!command.path && command.id == 0))
        return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
    const ZR_C_LogicalDevice& array = *core.LogicalDevices[index];
    // Clearing the whole command leaves every field not set below at 0. That includes the data
    // area when there is no data.
    std::memset(packet, 0, ZR_COMMAND_SIZE);
    ZR_ByteWriter fields(packet, ZR_COMMAND_SIZE);
    fields.put_u32(ZR_PKT_PARAMETER, command.parameter);
    fields.put_u32(ZR_PKT_SUB_FUNCTION, command.sub_function);
    ZR_PutManageTarget(fields, array);
    fields.put_u32(ZR_MANAGE_VALUE, command.value);
    // Data longer than ZR_MANAGE_DATA_SIZE is cut to that size. Nothing is copied when there is no
    // data or its length is 0.
    if (command.data && command.data_length)
        fields.put_bytes(ZR_MANAGE_DATA, command.data,
                         command.data_length < ZR_MANAGE_DATA_SIZE ? command.data_length
                                                                   : ZR_MANAGE_DATA_SIZE);
    // array_id is set only on success. On any refusal the caller's variable keeps its earlier
    // value.
    array_id = array.ID;
    return ZR_STS_SUCCESS;
}

// ZR_ApiManageCacheLogicalDevice and the wrappers after it each pass one fixed sub-function. The
// recover and remove-all-spares wrappers also pass a value of 0.
uint32_t ZR_ApiManageCacheLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                        uint32_t cache, uint32_t parameter)
{
    return ZR_SimpleManageLogicalDevice(core, array, ZR_MANAGE_CACHE, cache, parameter);
}

uint32_t ZR_ApiManageAttributeLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                            uint32_t attributes, uint32_t parameter)
{
    return ZR_SimpleManageLogicalDevice(core, array, ZR_MANAGE_ATTRIBUTES, attributes, parameter);
}

uint32_t ZR_ApiManagePriorityLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                           uint32_t priority, uint32_t parameter)
{
    return ZR_SimpleManageLogicalDevice(core, array, ZR_MANAGE_PRIORITY, priority, parameter);
}

uint32_t ZR_ApiManagePreferElementLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                                uint32_t element, uint32_t parameter)
{
    return ZR_SimpleManageLogicalDevice(core, array, ZR_MANAGE_PREFER_ELEMENT, element, parameter);
}

uint32_t ZR_ApiManageRecoverLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                          uint32_t parameter)
{
    return ZR_SimpleManageLogicalDevice(core, array, ZR_MANAGE_RECOVER, 0, parameter);
}

uint32_t ZR_ApiRemoveAllSpareLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                           uint32_t parameter)
{
    return ZR_SimpleManageLogicalDevice(core, array, ZR_MANAGE_REMOVE_ALL_SPARES, 0, parameter);
}

uint32_t ZR_ApiManageDevicePrivateLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                                const char* name, uint32_t name_length,
                                                uint32_t parameter)
{
    // A null name is allowed only with a name_length of 0.
    if (!core || !array || (name_length && !name))
        return ZRTL_STS_INVALID_PARAMETER;
    // The array's path must carry this core's number. A path on another core is refused before any
    // allocation.
    if (ZR_CoreNumberOfPath(array) != core->Number)
        return ZR_STS_INVALID_LOGICAL_DEVICE;
    const ZR_ArrayCommand command = {array, 0,          ZR_MANAGE_DEVICE_NAME, 0, parameter,
                                     name,  name_length};
    // Unlike the single-value wrappers, this one builds its own command so that the name can go in
    // as data.
    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(ZR_COMMAND_BLOCK_SIZE, "ZR_ApiManageDevicePrivateLogicalDevice");
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    // The same packet is reused on every call of the lambda. ZR_BuildArrayCommand re-zeroes it
    // each time.
    return ZR_AttemptOnFreshCore(*core, [&](ZR_Core& opened) {
        // The ID reported by ZR_BuildArrayCommand is not used after the write.
        uint64_t id = 0;
        uint32_t status = ZR_BuildArrayCommand(opened, command, packet, id);
        if (status != ZR_STS_SUCCESS)
            return status;
        return opened.ZR_ConfigWrite(packet, ZR_COMMAND_SIZE, ZR_FN_MANAGE_ARRAY);
    });
}
