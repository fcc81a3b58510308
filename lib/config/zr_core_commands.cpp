/*
 * Sends commands to the driver's cores while holding the library lock, each time through a ZR_Core
 * opened for that attempt. ZR_FindCoreInstances probes a single core by name and fills in a record
 * for it. ZR_SimpleConfigWriteCommand sends a bare packet to one record's core or to each core
 * found, and ZR_SimpleManageLogicalDevice finds an array by path and sends it a manage-array
 * command. Both senders reopen the core on each attempt, so the packet carries the generation just
 * read. They retry only while the driver answers ZR_STS_INVALID_GENERATION_NUMBER, up to
 * ZR_WRITE_ATTEMPTS times.
 */
#include "config/zr_core_commands.h"

#include <cstdio>
#include <cstring>

#include "config/zr_alloc.h"
#include "config/zr_packet.h"
#include "config/zr_paths.h"
#include "transport/zr_bytes.h"

namespace {

// Only "Core1" is probed, so at most one record is ever found.
constexpr uint32_t kProbedCore = 1;

uint32_t write_to_core(const ZR_CoreInstance& record, uint8_t* packet, uint32_t function,
                       uint32_t parameter)
{
    ZR_CoreRecordName name(record);
    uint32_t result = ZR_STS_INVALID_GENERATION_NUMBER;
    for (int attempt = 0; attempt < ZR_WRITE_ATTEMPTS && result == ZR_STS_INVALID_GENERATION_NUMBER;
         ++attempt) {
        // The packet is rebuilt from zeros on each attempt, so nothing from the previous try is
        // sent; ZR_ConfigWrite fills in the header.
        std::memset(packet, 0, ZR_COMMAND_SIZE);
        ZR_ByteWriter(packet, ZR_COMMAND_SIZE).put_u32(ZR_PKT_PARAMETER, parameter);
        // A new core on each attempt reads the current generation and closes when the iteration
        // ends. Three stale-generation refusals in a row return that code.
        ZR_Core core(name.machine, name.core, 0);
        if (!core.HasHandle())
            return ZR_STS_INVALID_CORE_HANDLE;
        result = core.ZR_ConfigWrite(packet, ZR_COMMAND_SIZE, function);
    }
    return result;
}

}  // namespace

uint32_t ZR_FindCoreInstances(ZR_CoreInstance* records, uint32_t size, uint32_t* count)
{
    if (!count)
        return ZRTL_STS_INVALID_PARAMETER;
    ZRTL_LockGuard lock;
    uint32_t found = 0;
    char name[sizeof(ZR_CoreInstance::CoreName)];
    std::snprintf(name, sizeof name, "Core%u", kProbedCore);
    {
        ZR_Core core(".", name, 0);
        if (core.HasHandle()) {
            // A null records is accepted only when no core answers. Otherwise fewer than 36 bytes
            // returns BUFFER_TOO_SMALL and leaves *count unset.
            if (!records || size < sizeof(ZR_CoreInstance) * (found + 1))
                return ZR_STS_BUFFER_TOO_SMALL;
            ZR_CoreInstance& record = records[found++];
            std::memset(&record, 0, sizeof record);
            record.Number = ZR_CoreNumberOfPath(name);
            std::snprintf(record.Machine, sizeof record.Machine, ".");
            std::snprintf(record.CoreName, sizeof record.CoreName, "%s", name);
        }
    }
    *count = found;
    return ZR_STS_SUCCESS;
}

uint32_t ZR_SimpleConfigWriteCommand(const ZR_CoreInstance* records, uint32_t function,
                                     int all_cores, uint32_t parameter)
{
    ZRTL_LockGuard lock;
    const ZR_CoreInstance* targets = records;
    uint32_t target_count = 1;
    ZR_CoreInstance* listed = nullptr;
    if (all_cores) {
        // Room for exactly one record, matching the single core that ZR_FindCoreInstances can
        // find.
        listed = static_cast<ZR_CoreInstance*>(
            ZRTL_AllocFunc(sizeof(ZR_CoreInstance), "ZR_SimpleConfigWriteCommand"));
        if (!listed)
            return ZR_STS_NO_MEMORY_AVAILABLE;
        uint32_t status = ZR_FindCoreInstances(listed, sizeof(ZR_CoreInstance), &target_count);
        if (status != ZR_STS_SUCCESS || target_count == 0) {
            ZRTL_Free(listed);
            // Finding zero cores is reported as an invalid core handle.
            return status != ZR_STS_SUCCESS ? status : ZR_STS_INVALID_CORE_HANDLE;
        }
        targets = listed;
    } else if (!records) {
        return ZRTL_STS_INVALID_PARAMETER;
    }

    uint32_t result = ZR_STS_NO_MEMORY_AVAILABLE;
    ZRTL_AlignedBlock block(ZR_COMMAND_BLOCK_SIZE, "ZR_SimpleConfigWriteCommand");
    if (block.data()) {
        for (uint32_t i = 0; i < target_count; ++i) {
            result = write_to_core(targets[i], block.data(), function, parameter);
            // Only a core that cannot be opened stops the loop. Other failures move on to the next
            // target, and the result returned is the last target's.
            if (result == ZR_STS_INVALID_CORE_HANDLE)
                break;
        }
    }
    if (listed)
        ZRTL_Free(listed);
    return result;
}

uint32_t ZR_SimpleManageLogicalDevice(const ZR_CoreInstance* record, const char* array_path,
                                      uint32_t sub_function, uint32_t argument56,
                                      uint32_t parameter)
{
    if (!record || !array_path)
        return ZRTL_STS_INVALID_PARAMETER;
    // The path's core number must match the record's Number before anything is opened.
    if (ZR_CoreNumberOfPath(array_path) != record->Number)
        return ZR_STS_INVALID_LOGICAL_DEVICE;

    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(ZR_COMMAND_BLOCK_SIZE, "ZR_SimpleManageLogicalDevice");
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    std::memset(packet, 0, ZR_COMMAND_SIZE);
    ZR_ByteWriter fields(packet, ZR_COMMAND_SIZE);
    fields.put_u32(ZR_PKT_VALUE_WORD, argument56);
    fields.put_u32(ZR_PKT_PARAMETER, parameter);
    fields.put_u32(ZR_PKT_SUB_FUNCTION, sub_function);

    ZR_CoreRecordName name(*record);
    uint32_t result = ZR_STS_INVALID_GENERATION_NUMBER;
    for (int attempt = 0; attempt < ZR_WRITE_ATTEMPTS && result == ZR_STS_INVALID_GENERATION_NUMBER;
         ++attempt) {
        ZR_Core core(name.machine, name.core, 0);
        if (!core.HasHandle())
            return ZR_STS_INVALID_CORE_HANDLE;
        // The array is looked up in the configuration just read, so each attempt uses its current
        // routes and ID.
        uint32_t index = core.FindLogicalDevice(array_path);
        if (index == core.LogicalCount)
            return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
        const ZR_C_LogicalDevice& array = *core.LogicalDevices[index];
        fields.put_u16(ZR_PKT_TARGET_DEVICE_ROUTE, array.DeviceRoute);
        fields.put_u16(ZR_PKT_TARGET_CORE_ROUTE, array.CoreRoute);
        // The 64-bit ID goes out in two halves: 0x0000000500000002 sends 2 in ARGUMENT0 and 5 in
        // ARGUMENT1.
        fields.put_u32(ZR_PKT_ARGUMENT0, static_cast<uint32_t>(array.ID));
        fields.put_u32(ZR_PKT_ARGUMENT1, static_cast<uint32_t>(array.ID >> 32));
        result = core.ZR_ConfigWrite(packet, ZR_COMMAND_SIZE, ZR_FN_MANAGE_ARRAY);
    }
    return result;
}
