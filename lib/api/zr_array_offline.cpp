// Prepare to remove: takes arrays, and so their disks, out of the driver's
// configuration until a rescan brings them back.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_array_selection.h"
#include "api/zr_core_attempts.h"
#include "api/zr_device_ref.h"
#include "config/zr_packet.h"
#include "transport/zr_bytes.h"

namespace {

constexpr const char* kTag = "ZR_ApiOfflineLogicalDevice";

constexpr size_t kCount = 32;
constexpr size_t kEntries = 36;

// Rounds the reference bytes up to a whole 512-byte block and adds 1024 bytes: 100 bytes of
// references give (100 + 1535) / 512 * 512 = 1536, and none give 1024.
uint32_t offline_length(uint32_t entries)
{
    return (entries * ZR_DEVICE_REF_SIZE + 1535) / 512 * 512;
}

uint32_t send_offline(ZR_Core& core, const ZR_ArraySelection& selection, uint32_t parameter)
{
    const uint32_t entries = ZR_SelectionSize(selection, core);
    // An all-mode selection on a configuration with no arrays sends nothing and counts as success.
    if (entries == 0)
        return ZR_STS_SUCCESS;
    const uint32_t length = offline_length(entries);
    // The block is a page longer than the packet, while only length bytes are cleared, written and
    // sent.
    ZRTL_AlignedBlock block(length + ZRTL_PAGE_SIZE, kTag);
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    std::memset(packet, 0, length);
    ZR_ByteWriter fields(packet, length);
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t index = ZR_SelectedArray(selection, core, i);
        // A listed path that names no array in this configuration fails the whole call before
        // anything is sent.
        if (index == core.LogicalCount)
            return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
        ZR_PutArrayRef(fields, ZR_DeviceRefAt(kEntries, i), *core.LogicalDevices[index]);
    }
    fields.put_u32(ZR_PKT_PARAMETER, parameter);
    // The count word must match the number of references written above.
    fields.put_u32(kCount, entries);
    return core.ZR_ConfigWrite(packet, length, ZR_FN_PREPARE_REMOVE);
}

}  // namespace

uint32_t ZR_ApiOfflineLogicalDevice(const ZR_CoreInstance* core, uint32_t array_count,
                                    const ZR_DevicePath* arrays, uint32_t all, uint32_t parameter)
{
    // All mode still needs array_count and arrays: ZR_SelectionCore refuses a selection whose
    // paths name no array on core 1.
    if (!core || (array_count == 0 && all == 0) || (array_count != 0 && !arrays) ||
        array_count > ZR_MAX_LISTED_ARRAYS)
        return ZRTL_STS_INVALID_PARAMETER;
    const ZR_ArraySelection selection = {arrays, array_count, all != 0};
    ZR_CoreInstance target;
    uint32_t status = ZR_SelectionCore(selection, *core, target);
    if (status != ZR_STS_SUCCESS)
        return status;
    ZRTL_LockGuard lock;
    return ZR_AttemptOnFreshCore(
        target, [&](ZR_Core& opened) { return send_offline(opened, selection, parameter); });
}
