// The alarm buzzer of one core or of every core that answers.
#include <cstring>

#include "api/zr_api.h"
#include "config/zr_core.h"
#include "config/zr_core_commands.h"
#include "config/zr_packet.h"
#include "transport/zr_bytes.h"

namespace {

// The buzzer follows the moment it is told; a command refused because the
// configuration changed is not sent again.
uint32_t buzz_core(const ZR_CoreInstance& record, uint8_t* packet, uint32_t on)
{
    ZR_CoreRecordName name(record);
    ZR_Core core(name.machine, name.core, 0);
    if (!core.HasHandle())
        return ZR_STS_INVALID_CORE_HANDLE;
    std::memset(packet, 0, ZR_COMMAND_SIZE);
    ZR_ByteWriter(packet, ZR_COMMAND_SIZE).put_u32(ZR_PKT_SUB_FUNCTION, on);
    return core.ZR_ConfigWrite(packet, ZR_COMMAND_SIZE, on ? ZR_FN_BUZZER_ON : ZR_FN_BUZZER_OFF);
}

}  // namespace

uint32_t ZR_ApiBuzz(const ZR_CoreInstance* core, int all_cores, uint32_t, uint32_t on)
{
    if (!core && !all_cores)
        return ZRTL_STS_INVALID_PARAMETER;
    ZRTL_LockGuard lock;
    ZR_CoreInstance listed;
    const ZR_CoreInstance* targets = core;
    uint32_t target_count = 1;
    if (all_cores) {
        uint32_t status = ZR_FindCoreInstances(&listed, sizeof listed, &target_count);
        if (status != ZR_STS_SUCCESS)
            return status;
        if (target_count == 0)
            return ZR_STS_INVALID_CORE_HANDLE;
        targets = &listed;
    }
    ZRTL_AlignedBlock block(ZR_COMMAND_BLOCK_SIZE, "ZR_ApiBuzz");
    if (!block.data())
        return ZR_STS_NO_MEMORY_AVAILABLE;
    uint32_t result = ZR_STS_INVALID_CORE_HANDLE;
    for (uint32_t i = 0; i < target_count; ++i) {
        result = buzz_core(targets[i], block.data(), on);
        if (result == ZR_STS_INVALID_CORE_HANDLE)
            break;
    }
    return result;
}
