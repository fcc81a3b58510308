// The commit of the previous configuration: the driver's code word and the
// caller's parameter, nothing of the arrays.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "config/zr_packet.h"
#include "transport/zr_bytes.h"

uint32_t ZR_ApiCommitPreviousConfig(const ZR_CoreInstance* core, uint32_t code, uint32_t parameter)
{
    if (!core)
        return ZRTL_STS_INVALID_PARAMETER;
    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(ZR_COMMAND_BLOCK_SIZE, "ZR_ApiCommitPreviousConfig");
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    return ZR_AttemptOnFreshCore(*core, [&](ZR_Core& opened) {
        std::memset(packet, 0, ZR_COMMAND_SIZE);
        ZR_ByteWriter fields(packet, ZR_COMMAND_SIZE);
        fields.put_u32(ZR_PKT_PARAMETER, parameter);
        fields.put_u32(ZR_PKT_SUB_FUNCTION, code);
        return opened.ZR_ConfigWrite(packet, ZR_COMMAND_SIZE, ZR_FN_COMMIT_PREVIOUS);
    });
}
