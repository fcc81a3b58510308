// Splitting disks off a mirror into an array of their own.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "api/zr_device_ref.h"
#include "config/zr_packet.h"
#include "config/zr_paths.h"
#include "transport/zr_bytes.h"

namespace {

constexpr size_t kLayout = 32;
constexpr size_t kArray = 36;
constexpr size_t kDiskCount = 52;
constexpr size_t kFirstCount = 56;
constexpr size_t kSecondCount = 60;
constexpr size_t kHide = 64;
constexpr size_t kDisks = 68;

// The split-off array: which disks make it and how, or none of that, which
// leaves the choice to the driver.
struct SplitShape {
    // All zero, with no disks, when the caller gave no usable description.
    uint32_t layout, disk_count, first_count, second_count;
    const ZR_DevicePath* disks;
};

SplitShape shape_of(uint32_t layout, uint32_t disk_count, uint32_t first_count,
                    uint32_t second_count, const ZR_DevicePath* disks)
{
    // The product is taken in 64 bits so that 65536 by 65536, which wraps to 0 in 32 bits, can't
    // pass for a list of 0 disks; the counts must multiply to exactly disk_count, e.g. 2 by 3 for
    // 6 disks.
    const bool described = first_count != 0 && second_count != 0 &&
                           uint64_t{first_count} * second_count == disk_count &&
                           (layout == ZR_LD_TYPE_STRIPE_MIRROR || layout == ZR_LD_TYPE_VOLUME) &&
                           disks;
    if (!described)
        return {ZR_LD_TYPE_STRIPE_MIRROR, 0, 0, 0, nullptr};
    return {layout, disk_count, first_count, second_count, disks};
}

// The array, the given disks and the caller's core must agree.
uint32_t check_cores(const ZR_CoreInstance& core, const char* array, uint32_t disk_count,
                     const ZR_DevicePath* disks)
{
    const uint32_t array_core = ZR_CoreNumberOfPath(array);
    if (array_core == 0)
        return ZR_STS_INVALID_LOGICAL_DEVICE;
    // Disks are checked only when a list is given; without one, the array's core alone decides.
    if (disks && disk_count) {
        const uint32_t disk_core = ZR_CommonCoreOfList(disks, disk_count);
        if (disk_core == 0)
            return ZR_STS_INVALID_DEVICE_LIST;
        if (disk_core != array_core)
            return ZR_STS_DEVICE_LIST_SPAN_MULTI_CORE;
    }
    // The array's core must also be the caller's core, since the command is sent to that core.
    return array_core == core.Number ? ZR_STS_SUCCESS : ZR_STS_INVALID_LOGICAL_DEVICE;
}

uint32_t split_length(const SplitShape& shape)
{
    // Uses first times second count, which equals disk_count when described and 0 otherwise, so a
    // fallback shape needs only the 1024-byte base packet.
    return (shape.first_count * shape.second_count * ZR_DEVICE_REF_SIZE + 1535) / 512 * 512;
}

uint32_t send_split(ZR_Core& core, const char* array_path, const SplitShape& shape, uint32_t hide,
                    uint32_t parameter, uint8_t* packet, uint32_t length)
{
    std::memset(packet, 0, length);
    ZR_ByteWriter fields(packet, length);
    // The array is resolved first; a disk that names nothing then fails the whole command, and
    // nothing is written to the driver.
    uint32_t index = core.FindLogicalDevice(array_path);
    if (index == core.LogicalCount)
        return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
    ZR_PutArrayRef(fields, kArray, *core.LogicalDevices[index]);
    for (uint32_t i = 0; i < shape.disk_count; ++i) {
        uint32_t disk = core.FindPhysicalDevice(shape.disks[i]);
        if (disk == core.PhysicalCount)
            return ZR_STS_PHYSICAL_DEVICE_NOT_FOUND;
        // Disk references follow one after another from offset 68, past the fixed words that end
        // with the hide word at 64.
        ZR_PutDiskRef(fields, ZR_DeviceRefAt(kDisks, i), *core.PhysicalDevices[disk]);
    }
    fields.put_u32(ZR_PKT_PARAMETER, parameter);
    fields.put_u32(kLayout, shape.layout);
    fields.put_u32(kDiskCount, shape.disk_count);
    fields.put_u32(kFirstCount, shape.first_count);
    fields.put_u32(kSecondCount, shape.second_count);
    fields.put_u32(kHide, hide);
    return core.ZR_ConfigWrite(packet, length, ZR_FN_SPLIT);
}

}  // namespace

uint32_t ZR_ApiSplitLogicalDevice(const ZR_CoreInstance* core, const char* array, uint32_t layout,
                                  uint32_t disk_count, uint32_t first_count, uint32_t second_count,
                                  const ZR_DevicePath* disks, uint32_t hide, uint32_t parameter)
{
    // Only the disk count is bounded here; layout and the two counts go to shape_of, which never
    // refuses.
    if (!core || !array || disk_count > ZR_MAX_ELEMENTS)
        return ZRTL_STS_INVALID_PARAMETER;
    uint32_t status = check_cores(*core, array, disk_count, disks);
    if (status != ZR_STS_SUCCESS)
        return status;

    // check_cores looked at the caller's disks even when the shape built here then discards them.
    const SplitShape shape = shape_of(layout, disk_count, first_count, second_count, disks);
    const uint32_t length = split_length(shape);
    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(length + ZRTL_PAGE_SIZE, "ZR_ApiSplitLogicalDevice");
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    // The lambda captures packet and length, so each attempt rewrites the same buffer, which
    // send_split clears first.
    return ZR_AttemptOnFreshCore(*core, [&](ZR_Core& opened) {
        return send_split(opened, array, shape, hide, parameter, packet, length);
    });
}
