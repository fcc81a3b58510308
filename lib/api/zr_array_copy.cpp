// Copying one array onto another as a background task of the source.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "api/zr_device_ref.h"
#include "config/zr_packet.h"
#include "config/zr_paths.h"
#include "transport/zr_bytes.h"

namespace {

// Byte offsets of the copy command's fields: the two array references, then the two extents as u64
// sector counts at 64 and 72, then option and priority as u32 words at 80 and 84.
constexpr size_t kSource = 32;
constexpr size_t kTarget = 48;
constexpr size_t kFirstExtent = 64;
constexpr size_t kSecondExtent = 72;
constexpr size_t kOption = 80;
constexpr size_t kPriority = 84;

// The driver takes an extent as a 21-bit count of MiB; a larger one would
// arrive as some other extent, so it is refused rather than cut.
constexpr uint64_t kLargestExtentMiB = (uint64_t{1} << 21) - 1;
// Turns a MiB count into a count of ZR_SECTOR_SIZE-byte sectors. With extents capped at 2^21 - 1
// MiB and at most 2^20 sectors per MiB, the product stays below 2^41 and cannot wrap a u64.
constexpr uint64_t kSectorsPerMiB = 1024 * 1024 / ZR_SECTOR_SIZE;

struct CopyRequest {
    const char* source;
    const char* target;
    uint64_t first_extent_mib, second_extent_mib;
    uint32_t option, priority;
};

// Any index of LogicalCount or more counts as not found and becomes nullptr, so the caller tests
// only for null.
const ZR_C_LogicalDevice* find_array(const ZR_Core& core, const char* path)
{
    uint32_t index = core.FindLogicalDevice(path);
    return index < core.LogicalCount ? core.LogicalDevices[index] : nullptr;
}

uint32_t send_copy(ZR_Core& core, const CopyRequest& r, uint8_t* packet, uint64_t& source_id)
{
    // Both paths are resolved against the configuration this attempt opened. If either is missing,
    // nothing is written and the packet is left untouched.
    const ZR_C_LogicalDevice* source = find_array(core, r.source);
    const ZR_C_LogicalDevice* target = find_array(core, r.target);
    if (!source || !target)
        return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
    // Zeroing the whole command first leaves every field this function does not set at 0.
    std::memset(packet, 0, ZR_COMMAND_SIZE);
    ZR_ByteWriter fields(packet, ZR_COMMAND_SIZE);
    ZR_PutArrayRef(fields, kSource, *source);
    ZR_PutArrayRef(fields, kTarget, *target);
    fields.put_u64(kFirstExtent, r.first_extent_mib * kSectorsPerMiB);
    fields.put_u64(kSecondExtent, r.second_extent_mib * kSectorsPerMiB);
    fields.put_u32(kOption, r.option);
    fields.put_u32(kPriority, r.priority);
    // The ID is taken from the source array because the copy runs as the source's background task.
    // The wait after the send follows that task.
    source_id = source->ID;
    return core.ZR_ConfigWrite(packet, ZR_COMMAND_SIZE, ZR_FN_COPY);
}

}  // namespace

uint32_t ZR_ApiCopyLogicalDevice(const ZR_CoreInstance* core, const char* source,
                                 const char* target, uint64_t first_extent_mib,
                                 uint64_t second_extent_mib, uint32_t option, uint32_t priority,
                                 uint32_t wait)
{
    // Extents above the 21-bit limit are refused here, before any lock is taken or packet
    // allocated.
    if (!core || !source || !target || first_extent_mib > kLargestExtentMiB ||
        second_extent_mib > kLargestExtentMiB)
        return ZRTL_STS_INVALID_PARAMETER;
    // Both arrays must carry this core's number in their paths. A copy across cores is refused
    // before the configuration is opened.
    if (ZR_CoreNumberOfPath(source) != core->Number || ZR_CoreNumberOfPath(target) != core->Number)
        return ZR_STS_INVALID_LOGICAL_DEVICE;

    const CopyRequest request = {source, target,  first_extent_mib, second_extent_mib,
                                 option, priority};
    // Stays 0 unless send_copy gets as far as finding both arrays. On success it holds the ID
    // written by the last call the lambda made.
    uint64_t source_id = 0;
    uint32_t status;
    {
        // The lock and the command block live only inside this scope. The wait below therefore
        // runs without the lock, after the block has been released.
        ZRTL_LockGuard lock;
        ZRTL_AlignedBlock block(ZR_COMMAND_BLOCK_SIZE, "ZR_ApiCopyLogicalDevice");
        uint8_t* packet = block.data();
        if (!packet)
            return ZR_STS_NO_MEMORY_AVAILABLE;
        // The lambda captures packet and source_id by reference, so each call rebuilds the same
        // packet and overwrites source_id.
        status = ZR_AttemptOnFreshCore(
            *core, [&](ZR_Core& opened) { return send_copy(opened, request, packet, source_id); });
    }
    // A copy that fails or is stopped while the caller waits is a failed copy.
    if (status != ZR_STS_SUCCESS || !wait)
        return status;
    // The wait is given the source array's ID and a first delay of 100 ms.
    return ZR_ApiWaitLogicalDevice(core, source_id, 100);
}
