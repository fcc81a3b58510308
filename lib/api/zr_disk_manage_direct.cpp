// A disk command for many disks in one packet, sent over a disk's route
// rather than through the core's own channel.
#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "api/zr_disk_packets.h"
#include "api/zr_disk_selection.h"

namespace {

constexpr const char* kTag = "ZR_ApiDirectManagePhysicalDevice";

struct DirectRequest {
    ZR_DiskSelection selection;
    ZR_DiskCommand command;
};

// The route of the last listed disk; in all mode, of the configuration's
// first physical device.
uint16_t route_of(const ZR_Core& core, const DirectRequest& r, const ZR_SelectedDisks& disks)
{
    return r.selection.all ? core.PhysicalDevices[0]->CoreRoute
                           : disks.at(disks.count() - 1).CoreRoute;
}

uint32_t send_direct(ZR_Core& core, const DirectRequest& r)
{
    ZR_SelectedDisks disks(kTag);
    const uint32_t resolved = disks.resolve(core, r.selection);
    if (resolved != ZR_STS_SUCCESS || disks.count() == 0)
        return resolved;
    const uint32_t length =
        ZR_DiskListLength(r.selection.all ? core.PhysicalCount : r.selection.count);
    ZRTL_AlignedBlock block(length + ZRTL_PAGE_SIZE, kTag);
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    ZR_BuildDiskCommand(packet, length, r.command, disks, 0, disks.count());
    return core.ZR_ConfigWriteRoute(packet, length, ZR_FN_DISK_COMMAND, route_of(core, r, disks));
}

}  // namespace

uint32_t ZR_ApiDirectManagePhysicalDevice(const ZR_CoreInstance* core, uint32_t disk_count,
                                          const ZR_DevicePath* disks, uint32_t all, uint32_t code,
                                          uint32_t parameter)
{
    DirectRequest request = {{}, {code, parameter}};
    ZR_CoreInstance target;
    const uint32_t status =
        ZR_DiskCommandTarget(core, disk_count, disks, all, request.selection, target);
    if (status != ZR_STS_SUCCESS)
        return status;
    ZRTL_LockGuard lock;
    return ZR_OnceOnFreshCore(target,
                              [&](ZR_Core& opened) { return send_direct(opened, request); });
}
