// Disk commands sent one disk at a time: cache settings, identify LEDs,
// SMART polling, for the listed disks or every disk of the core.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "api/zr_disk_packets.h"
#include "api/zr_disk_selection.h"

namespace {

constexpr const char* kTag = "ZR_ApiManagePhysicalDevice";

// How far a batch has come over its attempts. A disk is done once the driver
// answered its command with anything but a stale generation; the first such
// answer other than success is the batch's result. Listed disks are done in
// list order; in all mode the disks are known by ID, since a fresh
// configuration may list them otherwise.
class Batch {
public:
    explicit Batch(bool all) : all_(all) {}
    ~Batch()
    {
        if (ids_)
            ZRTL_Free(ids_);
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Room to note `more` disks done; false when there is none.
    bool reserve(uint32_t more)
    {
        if (!all_ || more <= room_ - done_ids_)
            return true;
        const uint32_t room = done_ids_ + more;
        auto* ids = static_cast<uint64_t*>(
            ZRTL_AllocFunc(static_cast<uint32_t>(room * sizeof(uint64_t)), kTag));
        if (!ids)
            return false;
        if (ids_) {
            std::memcpy(ids, ids_, done_ids_ * sizeof(uint64_t));
            ZRTL_Free(ids_);
        }
        ids_ = ids;
        room_ = room;
        return true;
    }

    bool done(uint32_t position, const ZR_C_PhysicalDevice& disk) const
    {
        if (!all_)
            return position < done_listed_;
        for (uint32_t i = 0; i < done_ids_; ++i)
            if (ids_[i] == disk.ID)
                return true;
        return false;
    }

    void answered(uint32_t position, const ZR_C_PhysicalDevice& disk, uint32_t status)
    {
        if (all_)
            ids_[done_ids_++] = disk.ID;
        else
            done_listed_ = position + 1;
        failed(status);
    }

    void failed(uint32_t status)
    {
        if (first_failure_ == ZR_STS_SUCCESS)
            first_failure_ = status;
    }

    uint32_t first_failure() const { return first_failure_; }

private:
    bool all_;
    uint32_t done_listed_ = 0;
    uint64_t* ids_ = nullptr;
    uint32_t done_ids_ = 0;
    uint32_t room_ = 0;
    uint32_t first_failure_ = ZR_STS_SUCCESS;
};

struct ManageRequest {
    ZR_DiskSelection selection;
    ZR_DiskCommand command;
};

// One attempt: the command to every disk not yet done, one packet each. A
// stale generation ends the attempt, as every later packet would meet it.
uint32_t send_batch(ZR_Core& core, const ManageRequest& r, Batch& batch)
{
    ZR_SelectedDisks disks(kTag);
    const uint32_t resolved = disks.resolve(core, r.selection);
    if (resolved == ZR_STS_NO_MEMORY_AVAILABLE || !batch.reserve(disks.count()))
        return ZR_STS_NO_MEMORY_AVAILABLE;
    const uint32_t length =
        ZR_DiskListLength(r.selection.all ? core.PhysicalCount : r.selection.count);
    ZRTL_AlignedBlock block(length + ZRTL_PAGE_SIZE, kTag);
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    for (uint32_t i = 0; i < disks.count(); ++i) {
        if (batch.done(i, disks.at(i)))
            continue;
        ZR_BuildDiskCommand(packet, length, r.command, disks, i, 1);
        const uint32_t status = core.ZR_ConfigWrite(packet, length, ZR_FN_DISK_COMMAND);
        if (status == ZR_STS_INVALID_GENERATION_NUMBER)
            return status;
        batch.answered(i, disks.at(i), status);
    }
    batch.failed(resolved);
    return ZR_STS_SUCCESS;
}

}  // namespace

uint32_t ZR_ApiManagePhysicalDevice(const ZR_CoreInstance* core, uint32_t disk_count,
                                    const ZR_DevicePath* disks, uint32_t all, uint32_t code,
                                    uint32_t parameter)
{
    ManageRequest request = {{}, {code, parameter}};
    ZR_CoreInstance target;
    const uint32_t status =
        ZR_DiskCommandTarget(core, disk_count, disks, all, request.selection, target);
    if (status != ZR_STS_SUCCESS)
        return status;
    ZRTL_LockGuard lock;
    Batch batch(request.selection.all);
    const uint32_t last = ZR_AttemptOnFreshCore(
        target, [&](ZR_Core& opened) { return send_batch(opened, request, batch); });
    return batch.first_failure() != ZR_STS_SUCCESS ? batch.first_failure() : last;
}
