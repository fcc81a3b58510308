/*
 * Turns a caller's disk arguments into a selection and then into physical-device pointers of one
 * configuration. ZR_DiskCommandTarget checks the arguments and picks the core the selection goes
 * to. ZR_SelectedDisks::resolve then fills a block sized from the mode, counting selectable disks
 * first in all mode so the block fits exactly. release frees the block before each resolve and on
 * destruction.
 */
#include "api/zr_disk_selection.h"

#include "api/zr_array_selection.h"

namespace {

// Disks of a kind the configuration does not name otherwise, which all mode
// takes as it takes plain and legacy disks.
constexpr uint32_t kOtherDiskType = 0x1202;

// A device is selectable when its Type equals any one of these three.
constexpr uint32_t kSelectableTypes[] = {ZR_PD_TYPE_DISK, kOtherDiskType, ZR_PD_TYPE_LEGACY};

uint32_t selectable_count(const ZR_Core& core)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < core.PhysicalCount; ++i)
        n += ZR_IsSelectableDisk(*core.PhysicalDevices[i]) ? 1 : 0;
    return n;
}

}  // namespace

bool ZR_IsSelectableDisk(const ZR_C_PhysicalDevice& disk)
{
    for (uint32_t type : kSelectableTypes)
        if (disk.Type == type)
            return true;
    return false;
}

uint32_t ZR_DiskSelectionCore(const ZR_DiskSelection& selection, const ZR_CoreInstance& given,
                              ZR_CoreInstance& core)
{
    return ZR_SelectionCore({selection.paths, selection.count, selection.all}, given, core);
}

uint32_t ZR_DiskCommandTarget(const ZR_CoreInstance* given, uint32_t disk_count,
                              const ZR_DevicePath* disks, uint32_t all, ZR_DiskSelection& selection,
                              ZR_CoreInstance& core)
{
    // All mode with no list is accepted; a nonzero list needs paths and may hold at most
    // ZR_MAX_LISTED_DISKS entries.
    if (!given || (disk_count == 0 && all == 0) || (disk_count != 0 && !disks) ||
        disk_count > ZR_MAX_LISTED_DISKS)
        return ZRTL_STS_INVALID_PARAMETER;
    selection = {disks, disk_count, all != 0};
    return ZR_DiskSelectionCore(selection, *given, core);
}

uint32_t ZR_SelectedDisks::resolve(const ZR_Core& core, const ZR_DiskSelection& selection)
{
    release();
    // An empty all-mode core or an empty list returns success with count 0 and no block.
    const uint32_t room = selection.all ? selectable_count(core) : selection.count;
    if (room == 0)
        return ZR_STS_SUCCESS;
    disks_ = static_cast<const ZR_C_PhysicalDevice**>(
        ZRTL_AllocFunc(static_cast<uint32_t>(room * sizeof *disks_), tag_));
    if (!disks_)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    if (selection.all) {
        for (uint32_t i = 0; i < core.PhysicalCount; ++i)
            if (ZR_IsSelectableDisk(*core.PhysicalDevices[i]))
                disks_[count_++] = core.PhysicalDevices[i];
        return ZR_STS_SUCCESS;
    }
    for (uint32_t i = 0; i < selection.count; ++i) {
        const uint32_t index = core.FindPhysicalDevice(selection.paths[i]);
        // List mode stops at the first unknown path; the disks before it stay in count_ and the
        // block stays owned until release.
        if (index == core.PhysicalCount)
            return ZR_STS_PHYSICAL_DEVICE_NOT_FOUND;
        disks_[count_++] = core.PhysicalDevices[index];
    }
    return ZR_STS_SUCCESS;
}

void ZR_SelectedDisks::release()
{
    // Resetting count_ too keeps count() at 0 whenever there is no block.
    if (disks_)
        ZRTL_Free(disks_);
    disks_ = nullptr;
    count_ = 0;
}
