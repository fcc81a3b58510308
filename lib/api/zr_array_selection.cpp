/*
 * Resolves an array selection: the core it is sent to, how many arrays it names, and where each
 * one lies in a core's array list. List mode passes the caller's core through and looks each path
 * up by name; all mode uses core 1's probed record, counts every array of the opened configuration
 * and takes them by position.
 */
#include "api/zr_array_selection.h"

#include <cstdio>
#include <cstring>

#include "config/zr_paths.h"

namespace {

// All mode only ever reaches the core the library probes.
constexpr uint32_t kAllModeCore = 1;

bool any_on_core(const ZR_DevicePath* paths, uint32_t count, uint32_t core_number)
{
    for (uint32_t i = 0; paths && i < count; ++i)
        if (ZR_CoreNumberOfPath(paths[i]) == core_number)
            return true;
    return false;
}

}  // namespace

void ZR_ProbedCoreRecord(ZR_CoreInstance& core)
{
    std::memset(&core, 0, sizeof core);
    core.Number = kAllModeCore;
    std::snprintf(core.Machine, sizeof core.Machine, ".");
    std::snprintf(core.CoreName, sizeof core.CoreName, "Core%u", kAllModeCore);
}

uint32_t ZR_SelectionCore(const ZR_ArraySelection& selection, const ZR_CoreInstance& given,
                          ZR_CoreInstance& core)
{
    if (!selection.all) {
        core = given;
        return ZR_STS_SUCCESS;
    }
    // All mode still needs at least one listed path on core 1, so a selection with no paths at all
    // is refused here too.
    if (!any_on_core(selection.paths, selection.count, kAllModeCore))
        return ZR_STS_INVALID_DEVICE_LIST;
    ZR_ProbedCoreRecord(core);
    return ZR_STS_SUCCESS;
}

uint32_t ZR_SelectionSize(const ZR_ArraySelection& selection, const ZR_Core& core)
{
    return selection.all ? core.LogicalCount : selection.count;
}

uint32_t ZR_SelectedArray(const ZR_ArraySelection& selection, const ZR_Core& core, uint32_t index)
{
    return selection.all ? index : core.FindLogicalDevice(selection.paths[index]);
}
