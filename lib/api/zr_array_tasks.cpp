// Pausing, resuming and removing arrays' background tasks.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_array_selection.h"
#include "api/zr_core_attempts.h"
#include "api/zr_device_ref.h"
#include "api/zr_manage_packets.h"

namespace {

// The all word rides in Argument0, the entry count in Argument1; the
// entries start where other commands carry their target.
constexpr size_t kAll = ZR_PKT_ARGUMENT0;
constexpr size_t kCount = ZR_PKT_ARGUMENT1;
constexpr size_t kEntries = 44;

uint32_t send_task_command(ZR_Core& core, const ZR_TaskCommand& command)
{
    const uint32_t entries = ZR_SelectionSize(command.selection, core);
    // No arrays in all mode means nothing to act on, so nothing is sent.
    if (entries == 0)
        return ZR_STS_SUCCESS;
    // The length comes from the same count that ZR_BuildTaskCommand recomputes from the same
    // selection and core, so the entries fit the packet.
    const uint32_t length = ZR_TaskCommandLength(entries);
    ZRTL_AlignedBlock block(length + ZRTL_PAGE_SIZE, "ZR_ApiTaskControlLogicalDevice");
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    uint32_t status = ZR_BuildTaskCommand(core, command, packet, length);
    if (status != ZR_STS_SUCCESS)
        return status;
    return core.ZR_ConfigWrite(packet, length, ZR_FN_TASK_CONTROL);
}

}  // namespace

uint32_t ZR_TaskCommandLength(uint32_t entries)
{
    // Same sizing as the other array commands: references rounded up to 512 bytes plus 1024, e.g.
    // 600 bytes of references give 2048.
    return (entries * ZR_DEVICE_REF_SIZE + 1535) / 512 * 512;
}

uint32_t ZR_BuildTaskCommand(const ZR_Core& core, const ZR_TaskCommand& command, uint8_t* packet,
                             uint32_t length)
{
    const uint32_t entries = ZR_SelectionSize(command.selection, core);
    std::memset(packet, 0, length);
    ZR_ByteWriter fields(packet, length);
    for (uint32_t i = 0; i < entries; ++i) {
        // All mode takes arrays by position; list mode looks each path up and fails the command on
        // the first that names no array.
        uint32_t index = ZR_SelectedArray(command.selection, core, i);
        if (index == core.LogicalCount)
            return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
        ZR_PutArrayRef(fields, ZR_DeviceRefAt(kEntries, i), *core.LogicalDevices[index]);
    }
    fields.put_u32(ZR_PKT_PARAMETER, command.parameter);
    fields.put_u32(ZR_PKT_SUB_FUNCTION, command.action);
    // The caller's raw all word is sent as given, while the selection keeps only whether it is
    // non-zero.
    fields.put_u32(kAll, command.all);
    fields.put_u32(kCount, entries);
    return ZR_STS_SUCCESS;
}

uint32_t ZR_ApiTaskControlLogicalDevice(const ZR_CoreInstance* core, uint32_t action,
                                        uint32_t array_count, const ZR_DevicePath* arrays,
                                        uint32_t all, uint32_t parameter)
{
    // Either a non-empty list or all mode; a list must have its paths and stay within
    // ZR_MAX_LISTED_ARRAYS.
    if (!core || (array_count == 0 && all == 0) || (array_count != 0 && !arrays) ||
        array_count > ZR_MAX_LISTED_ARRAYS)
        return ZRTL_STS_INVALID_PARAMETER;
    const ZR_TaskCommand command = {{arrays, array_count, all != 0}, action, all, parameter};
    ZR_CoreInstance target;
    uint32_t status = ZR_SelectionCore(command.selection, *core, target);
    if (status != ZR_STS_SUCCESS)
        return status;
    // The lock is taken after the core is chosen and held through the whole attempt.
    ZRTL_LockGuard lock;
    return ZR_AttemptOnFreshCore(
        target, [&](ZR_Core& opened) { return send_task_command(opened, command); });
}
