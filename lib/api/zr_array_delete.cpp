// Deleting arrays, and re-initialising the disk a deleted legacy array
// leaves behind.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_array_selection.h"
#include "api/zr_core_attempts.h"
#include "api/zr_device_ref.h"
#include "config/zr_core.h"
#include "config/zr_packet.h"
#include "transport/zr_bytes.h"

namespace {

constexpr const char* kTag = "ZR_ApiDeleteLogicalDevice";

namespace erase {
// The driver deletes arrays in use (members of a tier) only when this word
// is set.
constexpr size_t kForce = 20;
constexpr size_t kAll = 32;
constexpr size_t kCount = 36;
constexpr size_t kEntries = 40;
}  // namespace erase

namespace reinitialise {
constexpr size_t kAll = 32;
constexpr size_t kCount = 36;
constexpr size_t kMode = 40;
constexpr size_t kDisk = 44;
}  // namespace reinitialise

uint32_t delete_length(uint32_t entries)
{
    return ((entries + 64) * ZR_DEVICE_REF_SIZE + 511) / 512 * 512;
}

// The disks of the deleted legacy arrays, as the configuration the delete
// was built from showed them, by ID: the delete takes the arrays' routes
// with it.
class LegacyDisks {
public:
    LegacyDisks() = default;
    ~LegacyDisks() { release(); }
    LegacyDisks(const LegacyDisks&) = delete;
    LegacyDisks& operator=(const LegacyDisks&) = delete;

    bool reset(uint32_t room)
    {
        release();
        count_ = 0;
        ids_ = static_cast<uint64_t*>(
            ZRTL_AllocFunc(static_cast<uint32_t>(room * sizeof(uint64_t)), kTag));
        return ids_ != nullptr;
    }

    // Notes the first element's disk of a legacy array that lies on a
    // legacy disk.
    void note(const ZR_Core& core, const ZR_C_LogicalDevice& array)
    {
        const ZR_C_LogicalElement* first = array.Element(0);
        if (array.Type != ZR_LD_TYPE_LEGACY || !first)
            return;
        uint32_t disk = core.FindPhysicalDeviceById(first->ID);
        if (disk < core.PhysicalCount && core.PhysicalDevices[disk]->Type == ZR_PD_TYPE_LEGACY)
            ids_[count_++] = first->ID;
    }

    uint32_t count() const { return count_; }
    uint64_t at(uint32_t index) const { return ids_[index]; }

private:
    void release()
    {
        if (ids_)
            ZRTL_Free(ids_);
        ids_ = nullptr;
    }

    uint64_t* ids_ = nullptr;
    uint32_t count_ = 0;
};

struct DeleteRequest {
    ZR_ArraySelection selection;
    uint32_t all, force, parameter;
};

// One attempt: the selected arrays of this configuration into one packet.
// sent says whether there was anything to delete.
uint32_t send_delete(ZR_Core& core, const DeleteRequest& r, LegacyDisks& legacy, bool& sent)
{
    sent = false;
    const uint32_t entries = ZR_SelectionSize(r.selection, core);
    if (entries == 0)
        return ZR_STS_SUCCESS;
    const uint32_t length = delete_length(entries);
    ZRTL_AlignedBlock block(length + ZRTL_PAGE_SIZE, kTag);
    uint8_t* packet = block.data();
    if (!packet || !legacy.reset(entries))
        return ZR_STS_NO_MEMORY_AVAILABLE;
    std::memset(packet, 0, length);
    ZR_ByteWriter fields(packet, length);
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t index = ZR_SelectedArray(r.selection, core, i);
        if (index == core.LogicalCount)
            return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
        const ZR_C_LogicalDevice& array = *core.LogicalDevices[index];
        if (array.ReferenceCount != 0 && !r.force)
            return ZR_STS_LOGICAL_DEVICE_IN_USE;
        ZR_PutArrayRef(fields, ZR_DeviceRefAt(erase::kEntries, i), array);
        legacy.note(core, array);
    }
    fields.put_u32(ZR_PKT_PARAMETER, r.parameter);
    fields.put_u32(erase::kForce, r.force ? 1 : 0);
    fields.put_u32(erase::kAll, r.selection.all ? r.all : 0);
    fields.put_u32(erase::kCount, entries);
    sent = true;
    return core.ZR_ConfigWrite(packet, length, ZR_FN_DELETE);
}

// Function 4 for one disk, found again by its ID in a fresh configuration.
uint32_t reinitialise_disk(const ZR_CoreInstance& record, uint64_t disk_id)
{
    ZRTL_AlignedBlock block(ZR_COMMAND_BLOCK_SIZE, kTag);
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    return ZR_AttemptOnFreshCore(record, [&](ZR_Core& core) {
        uint32_t index = core.FindPhysicalDeviceById(disk_id);
        if (index == core.PhysicalCount)
            return uint32_t{ZR_STS_PHYSICAL_DEVICE_NOT_FOUND};
        std::memset(packet, 0, ZR_COMMAND_SIZE);
        ZR_ByteWriter fields(packet, ZR_COMMAND_SIZE);
        fields.put_u32(reinitialise::kAll, 0);
        fields.put_u32(reinitialise::kCount, 1);
        fields.put_u32(reinitialise::kMode, 0);
        ZR_PutDiskRef(fields, reinitialise::kDisk, *core.PhysicalDevices[index]);
        return core.ZR_ConfigWrite(packet, ZR_COMMAND_SIZE, ZR_FN_INIT_DISKS);
    });
}

// After a delete: the legacy disks re-initialised, the first refusal ending
// the work, then the configuration read once more, so that a driver that
// went away meanwhile is not reported as a success.
uint32_t after_delete(const ZR_CoreInstance& record, const LegacyDisks& legacy)
{
    for (uint32_t i = 0; i < legacy.count(); ++i) {
        uint32_t status = reinitialise_disk(record, legacy.at(i));
        if (status != ZR_STS_SUCCESS)
            return status;
    }
    ZR_CoreRecordName name(record);
    ZR_Core core(name.machine, name.core, 0);
    return core.HasHandle() ? ZR_STS_SUCCESS : ZR_STS_INVALID_CORE_HANDLE;
}

}  // namespace

uint32_t ZR_ApiDeleteLogicalDevice(const ZR_CoreInstance* core, uint32_t array_count,
                                   const ZR_DevicePath* arrays, uint32_t all, uint32_t force,
                                   uint32_t parameter)
{
    if (!core || (array_count == 0 && all == 0) || (array_count != 0 && !arrays) ||
        array_count > ZR_MAX_LISTED_ARRAYS)
        return ZRTL_STS_INVALID_PARAMETER;
    const DeleteRequest request = {{arrays, array_count, all != 0}, all, force, parameter};
    ZR_CoreInstance target;
    uint32_t status = ZR_SelectionCore(request.selection, *core, target);
    if (status != ZR_STS_SUCCESS)
        return status;
    ZRTL_LockGuard lock;
    LegacyDisks legacy;
    bool sent = false;
    status = ZR_AttemptOnFreshCore(
        target, [&](ZR_Core& opened) { return send_delete(opened, request, legacy, sent); });
    if (status != ZR_STS_SUCCESS || !sent)
        return status;
    return after_delete(target, legacy);
}
