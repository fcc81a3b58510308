// Reading the metadata the driver keeps on a disk.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "api/zr_disk_packets.h"
#include "config/zr_paths.h"

namespace {

constexpr const char* kTag = "ZR_ApiReadDiskMetaData";
constexpr uint32_t kMinimumBuffer = 8192;

// Whole sectors, as the request counts them, and never less than a read
// request.
uint32_t buffer_size(uint32_t length)
{
    const uint32_t sectors = (length + ZR_SECTOR_SIZE - 1) / ZR_SECTOR_SIZE * ZR_SECTOR_SIZE;
    return sectors < kMinimumBuffer ? kMinimumBuffer : sectors;
}

}  // namespace

uint32_t ZR_ApiReadDiskMetaData(const ZR_CoreInstance* core, const char* disk, void* metadata,
                                uint32_t start, uint32_t second_start, uint32_t length,
                                uint32_t parameter)
{
    if (!core || !disk || (length && !metadata))
        return ZRTL_STS_INVALID_PARAMETER;
    if (ZR_CoreNumberOfPath(disk) != core->Number)
        return ZR_STS_INVALID_LOGICAL_DEVICE;
    if (length > ZR_METADATA_READ_MAX)
        return ZRTL_STS_INVALID_BUFFER;

    const ZR_MetadataRequest request = {start, second_start, length, parameter};
    const uint32_t size = buffer_size(length);
    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(size + ZRTL_PAGE_SIZE, kTag);
    uint8_t* buffer = block.data();
    if (!buffer)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    bool read = false;
    const uint32_t status = ZR_AttemptOnFreshCore(*core, [&](ZR_Core& opened) {
        read = false;
        const uint32_t index = opened.FindPhysicalDevice(disk);
        if (index == opened.PhysicalCount)
            return uint32_t{ZR_STS_PHYSICAL_DEVICE_NOT_FOUND};
        ZR_BuildMetadataRequest(buffer, size, request, *opened.PhysicalDevices[index]);
        read = true;
        return opened.ZR_ConfigRead(buffer, size, ZR_CFG_READ_DISK_METADATA, 0);
    });
    // A disk that was not found has no metadata to hand back, so the caller's
    // buffer keeps what it held, also when an earlier attempt found it.
    if (read && length)
        std::memcpy(metadata, buffer, length);
    return status;
}
