// Error injection into disks and the driver's per-disk error settings, for
// testing the driver. The words and values mean what the driver makes of
// them; the library passes them through.
#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "api/zr_disk_packets.h"
#include "api/zr_disk_selection.h"
#include "config/zr_packet.h"
#include "config/zr_paths.h"

namespace {

// The reads that answer each kind's settings.
uint32_t settings_read(uint32_t kind)
{
    // Kinds 1 and 2 have reads of their own; every other kind, 0 included, gets the general
    // settings read.
    switch (kind) {
    case 1: return ZR_CFG_READ_ERROR_SETTINGS_1;
    case 2: return ZR_CFG_READ_ERROR_SETTINGS_2;
    default: return ZR_CFG_READ_ERROR_SETTINGS;
    }
}

// One injection request: the disk's path, the injected words, whether it goes over the disk's
// route, and the label for the packet allocation.
struct InjectCall {
    const char* disk;
    ZR_InjectError inject;
    bool routed;
    const char* tag;
};

uint32_t send_inject(ZR_Core& core, const InjectCall& c, uint8_t* packet)
{
    // The disk is looked up by path in this opened core's configuration; a miss comes back as
    // PhysicalCount.
    const uint32_t index = core.FindPhysicalDevice(c.disk);
    if (index == core.PhysicalCount)
        return ZR_STS_PHYSICAL_DEVICE_NOT_FOUND;
    const ZR_C_PhysicalDevice& disk = *core.PhysicalDevices[index];
    ZR_BuildInjectError(packet, c.inject, disk);
    // A routed injection goes out on the disk's CoreRoute instead of through the core's own
    // channel.
    if (c.routed)
        return core.ZR_ConfigWriteRoute(packet, ZR_COMMAND_SIZE, ZR_FN_INJECT_ERROR,
                                        disk.CoreRoute);
    return core.ZR_ConfigWrite(packet, ZR_COMMAND_SIZE, ZR_FN_INJECT_ERROR);
}

uint32_t inject_error(const ZR_CoreInstance* core, const InjectCall& c)
{
    if (!core || !c.disk)
        return ZRTL_STS_INVALID_PARAMETER;
    // The path must belong to the record's core, and this is checked before the lock is taken or
    // anything is allocated.
    if (ZR_CoreNumberOfPath(c.disk) != core->Number)
        return ZR_STS_INVALID_DEVICE_LIST;
    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(ZR_COMMAND_BLOCK_SIZE, c.tag);
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    auto attempt = [&](ZR_Core& opened) { return send_inject(opened, c, packet); };
    // A routed injection is tried once. Otherwise a stale generation reopens the core and looks
    // the disk up again, so its index may differ between attempts.
    return c.routed ? ZR_OnceOnFreshCore(*core, attempt) : ZR_AttemptOnFreshCore(*core, attempt);
}

}  // namespace

uint32_t ZR_ApiInjectError(const ZR_CoreInstance* core, const char* disk, uint32_t error,
                           uint32_t parameter)
{
    // Only the first error word is set, so error 5 with parameter 7 becomes {{5, 0, 0}, 7}.
    return inject_error(core, {disk, {{error, 0, 0}, parameter}, false, "ZR_ApiInjectError"});
}

uint32_t ZR_ApiInjectErrorDisk(const ZR_CoreInstance* core, const char* disk, uint32_t error,
                               uint32_t error2, uint32_t error3, uint32_t parameter)
{
    return inject_error(
        core, {disk, {{error, error2, error3}, parameter}, false, "ZR_ApiInjectErrorDisk"});
}

uint32_t ZR_ApiDirectInjectError(const ZR_CoreInstance* core, const char* disk, uint32_t error,
                                 uint32_t parameter)
{
    return inject_error(core, {disk, {{error, 0, 0}, parameter}, true, "ZR_ApiDirectInjectError"});
}

uint32_t ZR_ApiSetError(const ZR_CoreInstance* core, uint32_t value, uint32_t kind,
                        uint32_t disk_count, uint32_t second_value, const ZR_DevicePath* disks,
                        uint32_t reserved, uint32_t parameter)
{
    // A disk_count of 0 may come with null disks. Any other count needs a list no longer than
    // ZR_MAX_LISTED_DISKS, and reserved must be 0.
    if (!core || reserved != 0 || (disk_count != 0 && !disks) || disk_count > ZR_MAX_LISTED_DISKS)
        return ZRTL_STS_INVALID_PARAMETER;
    constexpr const char* kTag = "ZR_ApiSetError";
    const ZR_DiskSelection selection = {disks, disk_count, false};
    const ZR_ErrorSetting setting = {kind, value, second_value, parameter};
    // The packet length follows the caller's count, so the block allocated once here is reused by
    // every attempt.
    const uint32_t length = ZR_DiskListLength(disk_count);
    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(length + ZRTL_PAGE_SIZE, kTag);
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    return ZR_AttemptOnFreshCore(*core, [&](ZR_Core& opened) {
        ZR_SelectedDisks listed(kTag);
        // Each attempt resolves the listed paths against its own fresh configuration; a resolve
        // failure is returned as it stands.
        const uint32_t resolved = listed.resolve(opened, selection);
        if (resolved != ZR_STS_SUCCESS)
            return resolved;
        ZR_BuildSetError(packet, length, setting, listed);
        return opened.ZR_ConfigWrite(packet, length, ZR_SetErrorFunction(kind));
    });
}

uint32_t ZR_ApiGetError(const ZR_CoreInstance* core, void* reply, uint32_t reply_size,
                        uint32_t kind)
{
    if (!core || !reply)
        return ZRTL_STS_INVALID_PARAMETER;
    // The reply buffer must hold at least a read request, because the driver's answer is read
    // straight into it, once and without retry.
    if (reply_size < ZR_READ_REQUEST_SIZE)
        return ZRTL_STS_INVALID_BUFFER;
    ZRTL_LockGuard lock;
    return ZR_OnceOnFreshCore(*core, [&](ZR_Core& opened) {
        return opened.ZR_ConfigRead(reply, reply_size, settings_read(kind), 0);
    });
}
