// A controller's WWID, and the serial number the controller is named by
// when it takes a new one.
#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "api/zr_disk_packets.h"

uint32_t ZR_ApiSetControllerWwid(const ZR_CoreInstance* core, uint64_t controller_id, uint64_t wwid)
{
    if (!core)
        return ZRTL_STS_INVALID_PARAMETER;
    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(ZR_WWID_PACKET_SIZE + ZRTL_PAGE_SIZE, "ZR_ApiSetControllerWwid");
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    // The packet is rebuilt inside each attempt in the one block, so a retry after a stale
    // generation sends the same WWID over a freshly opened core.
    return ZR_AttemptOnFreshCore(*core, [&](ZR_Core& opened) {
        ZR_BuildControllerWwid(packet, controller_id, wwid);
        return opened.ZR_ConfigWrite(packet, ZR_WWID_PACKET_SIZE, ZR_FN_WWID);
    });
}

uint64_t ZR_FindControllerSerialNumber(const ZR_CoreInstance* core, uint32_t index)
{
    if (!core)
        return 0;
    ZRTL_LockGuard lock;
    ZR_CoreRecordName name(*core);
    ZR_Core opened(name.machine, name.core, 0);
    // Returns 0 when the record is null, when the core will not open, or when index is at or past
    // ControllerCount; the serial is read from the configuration opened here.
    if (!opened.HasHandle() || index >= opened.ControllerCount)
        return 0;
    return opened.Controllers[index]->SerialNumber;
}
