// Consistency checks (of the data, or of the write bitmap) and secure erase:
// background tasks of an array, started or stopped by a manage-array command.
#include "api/zr_api.h"
#include "api/zr_array_selection.h"
#include "api/zr_core_attempts.h"
#include "api/zr_manage_packets.h"
#include "config/zr_paths.h"

namespace {

constexpr uint32_t kBitmapCheck = 1;

uint32_t check_code(uint32_t bitmap)
{
    return bitmap == kBitmapCheck ? ZR_MANAGE_CHECK_BITMAP : ZR_MANAGE_CHECK;
}

// Sends the command and, for a start the caller waits for, waits with the
// library lock released. A task that fails or is stopped while the caller
// waits is the operation's failure.
uint32_t run_task_command(const ZR_CoreInstance& core, const ZR_ArrayCommand& command,
                          const ZR_TaskStart& t)
{
    uint64_t array_id = 0;
    uint32_t status;
    {
        ZRTL_LockGuard lock;
        ZRTL_AlignedBlock block(ZR_COMMAND_BLOCK_SIZE, "ZR_ApiCheckLogicalDevice");
        uint8_t* packet = block.data();
        if (!packet)
            return ZR_STS_NO_MEMORY_AVAILABLE;
        status = ZR_AttemptOnFreshCore(core, [&](ZR_Core& opened) {
            uint32_t built = ZR_BuildArrayCommand(opened, command, packet, array_id);
            if (built != ZR_STS_SUCCESS)
                return built;
            return opened.ZR_ConfigWrite(packet, ZR_COMMAND_SIZE, ZR_FN_MANAGE_ARRAY);
        });
    }
    if (status != ZR_STS_SUCCESS || t.stop == ZR_TASK_START_STOP || !t.wait)
        return status;
    return ZR_ApiWaitLogicalDevice(&core, array_id, 100);
}

uint32_t task_on_path(const ZR_CoreInstance* core, const char* array, const ZR_TaskStart& t)
{
    if (!core || !array)
        return ZRTL_STS_INVALID_PARAMETER;
    if (ZR_CoreNumberOfPath(array) != core->Number)
        return ZR_STS_INVALID_LOGICAL_DEVICE;
    return run_task_command(*core, ZR_TaskStartCommand(array, 0, t), t);
}

// Whether core 1 holds an array with this ID.
uint32_t find_on_probed_core(uint64_t array_id)
{
    if (array_id == 0)
        return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
    ZR_CoreInstance probed;
    ZR_ProbedCoreRecord(probed);
    ZRTL_LockGuard lock;
    ZR_CoreRecordName name(probed);
    ZR_Core core(name.machine, name.core, 0);
    if (!core.HasHandle())
        return ZR_STS_INVALID_CORE_HANDLE;
    return core.FindLogicalDeviceById(array_id) < core.LogicalCount
               ? ZR_STS_SUCCESS
               : ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
}

}  // namespace

ZR_ArrayCommand ZR_TaskStartCommand(const char* path, uint64_t id, const ZR_TaskStart& start)
{
    const bool stop = start.stop == ZR_TASK_START_STOP;
    return {path,    id, start.sub_function, stop ? ZR_MANAGE_STOP : 0, stop ? start.wait : 0,
            nullptr, 0};
}

uint32_t ZR_ApiCheckLogicalDevice(const ZR_CoreInstance* core, const char* array, uint32_t bitmap,
                                  uint32_t stop, uint32_t wait)
{
    return task_on_path(core, array, {check_code(bitmap), stop, wait});
}

uint32_t ZR_ApiSecureEraseLogicalDevice(const ZR_CoreInstance* core, const char* array,
                                        uint32_t stop, uint32_t wait)
{
    return task_on_path(core, array, {ZR_MANAGE_SECURE_ERASE, stop, wait});
}

uint32_t ZR_ApiCheckLogicalDeviceById(const ZR_CoreInstance* core, uint64_t array_id,
                                      uint32_t bitmap, uint32_t stop, uint32_t wait)
{
    if (!core)
        return ZRTL_STS_INVALID_PARAMETER;
    uint32_t status = find_on_probed_core(array_id);
    if (status != ZR_STS_SUCCESS)
        return status;
    // The array lies on core 1, so the record must name that core.
    ZR_CoreInstance probed;
    ZR_ProbedCoreRecord(probed);
    if (core->Number != probed.Number)
        return ZR_STS_INVALID_LOGICAL_DEVICE;
    const ZR_TaskStart t = {check_code(bitmap), stop, wait};
    return run_task_command(*core, ZR_TaskStartCommand(nullptr, array_id, t), t);
}
