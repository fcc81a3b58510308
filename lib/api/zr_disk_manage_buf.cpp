// A disk command for one disk that may hand back a page of data: the SMART
// and health logs are read this way.
#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "api/zr_disk_packets.h"
#include "api/zr_disk_selection.h"
#include "config/zr_paths.h"

namespace {

constexpr const char* kTag = "ZR_ApiManagePhysicalDeviceBuf";

// The only core whose disks hand back pages.
constexpr uint32_t kPageCore = 1;

bool returns_data(uint32_t code)
{
    return code >= ZR_PD_CMD_FIRST_DATA && code <= ZR_PD_CMD_LAST_DATA;
}

struct BufRequest {
    ZR_DiskSelection selection;
    ZR_DiskCommand command;
    void* reply;
    uint32_t reply_size;
};

// The command, then, once the driver took it, the page it staged on this
// core's channel: a fresh core would have another channel and no page.
uint32_t send_one(ZR_Core& core, const BufRequest& r, uint8_t* packet, uint32_t& read_status)
{
    ZR_SelectedDisks disks(kTag);
    const uint32_t resolved = disks.resolve(core, r.selection);
    if (resolved != ZR_STS_SUCCESS)
        return resolved;
    // One page comes back, so the command names one disk; in all mode the
    // core must have exactly one disk (its own records do not count).
    if (disks.count() != 1)
        return ZRTL_STS_INVALID_PARAMETER;
    const uint32_t length = ZR_DiskListLength(1);
    ZR_BuildDiskCommand(packet, length, r.command, disks, 0, 1);
    const uint32_t status = core.ZR_ConfigWrite(packet, length, ZR_FN_DISK_COMMAND);
    if (status == ZR_STS_SUCCESS && returns_data(r.command.code))
        read_status = core.ZR_ConfigRead(r.reply, r.reply_size, ZR_CFG_READ_DISK_DATA, 0);
    return status;
}

}  // namespace

uint32_t ZR_ApiManagePhysicalDeviceBuf(const ZR_CoreInstance* core, uint32_t disk_count,
                                       const ZR_DevicePath* disks, uint32_t all, uint32_t code,
                                       void* reply, uint32_t reply_size, uint32_t,
                                       uint32_t parameter)
{
    if (!core)
        return ZRTL_STS_INVALID_PARAMETER;
    if (disk_count == 0 || !disks || disk_count > ZR_MAX_LISTED_DISKS)
        return ZR_STS_INVALID_DEVICE_LIST;
    const uint32_t disk_core = ZR_CommonCoreOfList(disks, disk_count);
    if (disk_core != kPageCore || disk_core != core->Number)
        return ZR_STS_INVALID_DEVICE_LIST;
    if (!all && disk_count != 1)
        return ZRTL_STS_INVALID_PARAMETER;
    if (returns_data(code) && !reply)
        return ZRTL_STS_INVALID_PARAMETER;
    if (returns_data(code) && reply_size < ZR_READ_REQUEST_SIZE)
        return ZRTL_STS_INVALID_BUFFER;

    const BufRequest request = {
        {disks, disk_count, all != 0}, {code, parameter}, reply, reply_size};
    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(ZR_DiskListLength(1) + ZRTL_PAGE_SIZE, kTag);
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    uint32_t read_status = ZR_STS_SUCCESS;
    const uint32_t status = ZR_AttemptOnFreshCore(
        *core, [&](ZR_Core& opened) { return send_one(opened, request, packet, read_status); });
    if (status != ZR_STS_SUCCESS)
        return status;
    return returns_data(code) ? read_status : uint32_t{ZRTL_STS_INVALID_PARAMETER};
}
