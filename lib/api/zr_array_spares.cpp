// Spare disks: dedicated ones that only their array may take, and global
// ones that any array of the core may take.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_array_selection.h"
#include "api/zr_core_attempts.h"
#include "api/zr_device_ref.h"
#include "api/zr_manage_packets.h"
#include "config/zr_paths.h"

namespace {

// The longest disk list a caller may pass; its packet stays one transfer.
constexpr uint32_t kMaxSpareDisks = 65536;

// Mode 1 takes the core from the disks; every other non-zero mode uses the
// caller's.
constexpr uint32_t kModeDedicated = 0;
constexpr uint32_t kModeDisksCore = 1;

// [global][add]
constexpr uint32_t kSubFunctions[2][2] = {
    {ZR_MANAGE_REMOVE_DEDICATED_SPARE, ZR_MANAGE_ADD_DEDICATED_SPARE},
    {ZR_MANAGE_REMOVE_GLOBAL_SPARE, ZR_MANAGE_ADD_GLOBAL_SPARE},
};

// The core the command goes to, once the array and the disks agree on it.
// Every disk lies on that core, so the count word always equals the
// entries the packet carries.
uint32_t choose_core(const ZR_CoreInstance& given, const char* array, uint32_t disk_count,
                     const ZR_DevicePath* disks, uint32_t mode, ZR_CoreInstance& target)
{
    if (disk_count == 0)
        return ZR_STS_INVALID_DEVICE_LIST;
    const uint32_t disk_core = ZR_CommonCoreOfList(disks, disk_count);
    if (disk_core == 0)
        return ZR_STS_INVALID_DEVICE_LIST;
    if (mode == kModeDedicated) {
        const uint32_t array_core = ZR_CoreNumberOfPath(array);
        if (array_core == 0)
            return ZR_STS_INVALID_LOGICAL_DEVICE;
        if (disk_core != array_core)
            return ZR_STS_DEVICE_LIST_SPAN_MULTI_CORE;
    }
    target = given;
    if (mode == kModeDisksCore)
        ZR_ProbedCoreRecord(target);
    return disk_core == target.Number ? ZR_STS_SUCCESS : ZR_STS_INVALID_DEVICE_LIST;
}

}  // namespace

uint32_t ZR_SpareCommandLength(uint32_t disk_count)
{
    return (disk_count * ZR_DEVICE_REF_SIZE + 1535) / 512 * 512;
}

uint32_t ZR_BuildSpareCommand(const ZR_Core& core, const ZR_SpareCommand& command, uint8_t* packet,
                              uint32_t length)
{
    std::memset(packet, 0, length);
    ZR_ByteWriter fields(packet, length);
    if (command.dedicated) {
        uint32_t index = core.FindLogicalDevice(command.path);
        if (index == core.LogicalCount)
            return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
        ZR_PutManageTarget(fields, *core.LogicalDevices[index]);
    }
    for (uint32_t i = 0; i < command.disk_count; ++i) {
        uint32_t disk = core.FindPhysicalDevice(command.disks[i]);
        if (disk == core.PhysicalCount)
            return ZR_STS_PHYSICAL_DEVICE_NOT_FOUND;
        ZR_PutDiskRef(fields, ZR_DeviceRefAt(ZR_MANAGE_DISKS, i), *core.PhysicalDevices[disk]);
    }
    fields.put_u32(ZR_PKT_PARAMETER, command.parameter);
    fields.put_u32(ZR_PKT_SUB_FUNCTION, command.sub_function);
    fields.put_u32(ZR_MANAGE_COUNT, command.disk_count);
    return ZR_STS_SUCCESS;
}

uint32_t ZR_ApiManageSpare(const ZR_CoreInstance* core, const char* array, uint32_t disk_count,
                           const ZR_DevicePath* disks, uint32_t add, uint32_t mode,
                           uint32_t parameter)
{
    const bool dedicated = mode == kModeDedicated;
    if (!core || (disk_count && !disks) || (dedicated && !array) || disk_count > kMaxSpareDisks)
        return ZRTL_STS_INVALID_PARAMETER;
    ZR_CoreInstance target;
    uint32_t status = choose_core(*core, array, disk_count, disks, mode, target);
    if (status != ZR_STS_SUCCESS)
        return status;

    const uint32_t sub_function = kSubFunctions[dedicated ? 0 : 1][add ? 1 : 0];
    const ZR_SpareCommand command = {array, dedicated, disks, disk_count, sub_function, parameter};
    const uint32_t length = ZR_SpareCommandLength(disk_count);
    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(length + ZRTL_PAGE_SIZE, "ZR_ApiManageSpare");
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    return ZR_AttemptOnFreshCore(target, [&](ZR_Core& opened) {
        uint32_t built = ZR_BuildSpareCommand(opened, command, packet, length);
        if (built != ZR_STS_SUCCESS)
            return built;
        return opened.ZR_ConfigWrite(packet, length, ZR_FN_MANAGE_ARRAY);
    });
}
