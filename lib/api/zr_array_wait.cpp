// Waiting for arrays' background tasks. The library lock is held only while
// a configuration is read, so other callers can send commands meanwhile.
#include "api/zr_api.h"
#include "config/zr_core.h"

namespace {

// Milliseconds between polls, as handed to ZRPF_Sleep like first_delay_ms.
constexpr uint32_t kPollInterval = 1000;

struct TaskView {
    bool found;
    uint32_t type;
    uint32_t state;
    uint32_t progress;
};

// A task is over when it went back to idle (no type, no progress), when a
// copy completed, or when it failed or was stopped.
bool task_over(const TaskView& t)
{
    // A copy that reached the completed state counts as over even while its type is still set.
    return (t.type == ZR_TASK_NONE && t.progress == 0) ||
           (t.type == ZR_TASK_COPY && t.state == ZR_TASK_STATE_COMPLETED) ||
           t.state == ZR_TASK_STATE_FAILED || t.state == ZR_TASK_STATE_STOPPED;
}

bool task_failed(const TaskView& t)
{
    return t.state == ZR_TASK_STATE_FAILED || t.state == ZR_TASK_STATE_STOPPED;
}

TaskView task_of(const ZR_C_LogicalDevice& array)
{
    return {true, array.TransformType, array.TransformState, array.Progress};
}

}  // namespace

uint32_t ZR_ApiWaitLogicalDevice(const ZR_CoreInstance* core, uint64_t array_id,
                                 uint32_t first_delay_ms)
{
    if (!core || array_id == 0)
        return ZRTL_STS_INVALID_PARAMETER;
    // Sleeps before the first look, without the lock.
    ZRPF_Sleep(first_delay_ms);
    ZR_CoreRecordName name(*core);
    for (;;) {
        TaskView task = {false, 0, 0, 0};
        {
            ZRTL_LockGuard lock;
            // A fresh configuration is opened on each poll and dropped at the end of the scope,
            // which also releases the lock.
            ZR_Core opened(name.machine, name.core, 0);
            if (!opened.HasHandle())
                return ZR_STS_INVALID_CORE_HANDLE;
            uint32_t index = opened.FindLogicalDeviceById(array_id);
            if (index < opened.LogicalCount)
                task = task_of(*opened.LogicalDevices[index]);
        }
        ZRPF_Sleep(kPollInterval);
        // The interval is slept before the verdict, so even a finished task returns one interval
        // late; an array that is gone counts as finished.
        if (!task.found || (task.type == ZR_TASK_NONE && task.progress == 0))
            return ZR_STS_SUCCESS;
        // Any other task keeps the loop polling, with no limit on how long.
        if (task_failed(task))
            return ZR_STS_TRANSFORM_FAILURE;
    }
}

uint32_t ZR_ApiWaitLogicalDevices(const ZR_CoreInstance* core, uint32_t array_count,
                                  const ZR_DevicePath* arrays, uint32_t first_delay_s, int all)
{
    // A call with no list and no delay outside all mode is refused; with only a delay it sleeps
    // once and returns success, since a pass over 0 arrays leaves done true.
    if (!core || (array_count == 0 && first_delay_s == 0 && !all) ||
        (!all && array_count && !arrays))
        return ZRTL_STS_INVALID_PARAMETER;
    ZR_CoreRecordName name(*core);
    // Seconds become milliseconds for the first sleep only; later passes wait kPollInterval.
    uint32_t delay_ms = first_delay_s * 1000;
    for (;;) {
        ZRPF_Sleep(delay_ms);
        delay_ms = kPollInterval;
        bool done = true;
        bool failed = false;
        bool missing = false;
        {
            ZRTL_LockGuard lock;
            ZR_Core opened(name.machine, name.core, 0);
            if (!opened.HasHandle())
                return ZR_STS_INVALID_CORE_HANDLE;
            uint32_t count = all ? opened.LogicalCount : array_count;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t index = all ? i : opened.FindLogicalDevice(arrays[i]);
                // A listed path that no longer names an array ends the wait after this pass,
                // whatever the others are doing.
                if (index == opened.LogicalCount) {
                    missing = true;
                    continue;
                }
                TaskView task = task_of(*opened.LogicalDevices[index]);
                done = done && task_over(task);
                failed = failed || task_failed(task);
            }
        }
        if (done || missing)
            return failed ? ZR_STS_TRANSFORM_FAILURE : ZR_STS_SUCCESS;
    }
}
