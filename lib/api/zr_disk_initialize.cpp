// Initialising disks or clearing their metadata. Every disk of the core is
// done only once the core has no arrays left, so no member of an array is
// ever wiped.
#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "api/zr_disk_packets.h"
#include "api/zr_disk_selection.h"

namespace {

// Labels every allocation made here, both in send_init and in its disk list.
constexpr const char* kTag = "ZR_ApiInitializePhysicalDevice";

struct InitRequest {
    ZR_DiskSelection selection;
    ZR_InitDisks init;
};

uint32_t send_init(ZR_Core& core, const InitRequest& r)
{
    ZR_SelectedDisks disks(kTag);
    const uint32_t resolved = disks.resolve(core, r.selection);
    // When the selection resolves to no disks, the resolve status is returned (success included)
    // and nothing is written.
    if (resolved != ZR_STS_SUCCESS || disks.count() == 0)
        return resolved;
    // The packet is sized for the disks resolved in this attempt, so it is allocated anew on each
    // attempt.
    const uint32_t length = ZR_DiskListLength(disks.count());
    ZRTL_AlignedBlock block(length + ZRTL_PAGE_SIZE, kTag);
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    ZR_BuildInitDisks(packet, length, r.init, disks);
    return core.ZR_ConfigWrite(packet, length, ZR_FN_INIT_DISKS);
}

}  // namespace

uint32_t ZR_ApiInitializePhysicalDevice(const ZR_CoreInstance* core, uint32_t disk_count,
                                        const ZR_DevicePath* disks, uint32_t all, uint32_t mode,
                                        uint32_t parameter)
{
    if (mode != ZR_DISK_INITIALISE && mode != ZR_DISK_CLEAR_METADATA)
        return ZRTL_STS_INVALID_PARAMETER;
    const bool every = all != 0;
    // all reaches the driver only when it is nonzero; ZR_DiskCommandTarget fills in the selection.
    InitRequest request = {{}, {every ? all : 0, mode, parameter}};
    ZR_CoreInstance target;
    uint32_t status = ZR_DiskCommandTarget(core, disk_count, disks, all, request.selection, target);
    if (status != ZR_STS_SUCCESS)
        return status;
    ZRTL_LockGuard lock;
    // When every disk is chosen, the arrays are deleted first through ZR_ApiDeleteLogicalDevice on
    // the caller's core. If that fails, no disk is initialised.
    if (every) {
        status = ZR_ApiDeleteLogicalDevice(core, disk_count, disks, 1, 0, parameter);
        if (status != ZR_STS_SUCCESS)
            return status;
    }
    // The command is sent to target, the core that ZR_DiskCommandTarget filled in.
    return ZR_AttemptOnFreshCore(target,
                                 [&](ZR_Core& opened) { return send_init(opened, request); });
}
