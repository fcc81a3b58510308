// Raw commands to one disk: the read carries the disk's answer back, the
// write carries data out. Both travel as configuration reads whose reply
// the driver writes from byte 0: its status of the command, the disk's
// status word, the NVMe completion, sense data and the data area.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "api/zr_disk_packets.h"
#include "config/zr_paths.h"

namespace {

// One call's arguments as pass_through carries them into each attempt; sub_function picks read or
// write and tag names the work block.
struct PassThroughCall {
    const char* disk;
    uint32_t sub_function;
    const char* tag;
    ZR_PassThroughDescriptor* descriptor;
    void* data;
    uint32_t control, data_length;
    uint32_t* device_status;
};

bool is_write(const PassThroughCall& c)
{
    return c.sub_function == ZR_CFG_WRITE_PASS_THROUGH;
}

// Runs once per attempt, so the disk is looked up in that attempt's configuration and the whole
// buffer is redone. A write's data is copied in before building because ZR_BuildPassThrough zeroes
// only the head below ZR_PASS_THROUGH_DATA.
uint32_t send(ZR_Core& core, const PassThroughCall& c, uint8_t* buffer, uint32_t size)
{
    const uint32_t index = core.FindPhysicalDevice(c.disk);
    if (index == core.PhysicalCount)
        return ZR_STS_PHYSICAL_DEVICE_NOT_FOUND;
    std::memset(buffer, 0, size);
    if (is_write(c) && c.data_length)
        std::memcpy(buffer + ZR_PASS_THROUGH_DATA, c.data, c.data_length);
    const uint32_t built = ZR_BuildPassThrough(
        buffer, size, {c.descriptor, c.control, c.data_length}, *core.PhysicalDevices[index]);
    if (built != ZR_STS_SUCCESS)
        return built;
    // The request and its reply share the buffer; the driver writes its answer from byte 0.
    return core.ZR_ConfigRead(buffer, size, c.sub_function, 0);
}

uint32_t pass_through(const ZR_CoreInstance& core, const PassThroughCall& c)
{
    if (ZR_CoreNumberOfPath(c.disk) != core.Number)
        return ZR_STS_INVALID_CORE_HANDLE;
    const uint32_t size = ZR_PassThroughBufferSize(c.data_length);
    // The lock covers every attempt and the reading of the reply, so the buffer is not reused
    // while the reply is taken.
    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(size + ZRTL_PAGE_SIZE, c.tag);
    uint8_t* buffer = block.data();
    if (!buffer)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    const uint32_t status =
        ZR_AttemptOnFreshCore(core, [&](ZR_Core& opened) { return send(opened, c, buffer, size); });
    // A failed attempt returns its own status without reading the reply; on success the caller
    // gets the driver's command status instead.
    if (status != ZR_STS_SUCCESS)
        return status;
    return ZR_TakePassThroughReply(
        buffer, size, {c.descriptor, c.data, c.data_length, is_write(c), c.device_status});
}

// data is not checked here: a zero data_length may come with null data.
bool arguments_given(const ZR_CoreInstance* core, const char* disk,
                     const ZR_PassThroughDescriptor* descriptor, const uint32_t* device_status)
{
    return core && disk && descriptor && device_status;
}

}  // namespace

uint32_t ZR_ApiPhysicalDevicePassThroughRead(const ZR_CoreInstance* core, const char* disk,
                                             uint32_t control, ZR_PassThroughDescriptor* descriptor,
                                             void* data, uint32_t data_length,
                                             uint32_t* device_status)
{
    if (!arguments_given(core, disk, descriptor, device_status))
        return ZRTL_STS_INVALID_PARAMETER;
    // Reads are limited by ZR_PASS_THROUGH_READ_MAX; a nonzero length needs a data pointer.
    if (data_length > ZR_PASS_THROUGH_READ_MAX || (data_length && !data))
        return ZRTL_STS_INVALID_BUFFER;
    return pass_through(*core,
                        {disk, ZR_CFG_READ_PASS_THROUGH, "ZR_ApiPhysicalDevicePassThroughRead",
                         descriptor, data, control, data_length, device_status});
}

uint32_t ZR_ApiPhysicalDevicePassThroughWrite(const ZR_CoreInstance* core, const char* disk,
                                              uint32_t control,
                                              ZR_PassThroughDescriptor* descriptor, void* data,
                                              uint32_t data_length, uint32_t* device_status)
{
    if (!arguments_given(core, disk, descriptor, device_status))
        return ZRTL_STS_INVALID_PARAMETER;
    // The same checks as the read, against the write's own limit.
    if (data_length > ZR_PASS_THROUGH_WRITE_MAX || (data_length && !data))
        return ZRTL_STS_INVALID_BUFFER;
    return pass_through(*core,
                        {disk, ZR_CFG_WRITE_PASS_THROUGH, "ZR_ApiPhysicalDevicePassThroughWrite",
                         descriptor, data, control, data_length, device_status});
}
