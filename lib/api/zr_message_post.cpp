// Writing to the driver's event log: posting an entry, and tossing the
// entries it has not yet flushed.
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_core_attempts.h"
#include "api/zr_message_packets.h"
#include "config/zr_core_commands.h"
#include "config/zr_packet.h"
#include "transport/zr_bytes.h"

// Clears the whole packet first, so every byte outside the parameter, number and parameter fields
// is sent as zero.
void ZR_BuildPostMessage(uint8_t* packet, uint32_t number,
                         const uint32_t (&parameters)[ZR_POST_PARAMETER_COUNT], uint32_t parameter)
{
    std::memset(packet, 0, ZR_COMMAND_SIZE);
    ZR_ByteWriter fields(packet, ZR_COMMAND_SIZE);
    fields.put_u32(ZR_PKT_PARAMETER, parameter);
    // The number goes at offset 32 and the eight parameters at 36 + 4 * i, so p8 takes bytes 64 to
    // 67.
    fields.put_u32(ZR_POST_NUMBER, number);
    for (size_t i = 0; i < ZR_POST_PARAMETER_COUNT; ++i)
        fields.put_u32(ZR_POST_PARAMETERS + 4 * i, parameters[i]);
}

uint32_t ZR_ApiSendMessage(const ZR_CoreInstance* core, uint32_t number, uint32_t p1, uint32_t p2,
                           uint32_t p3, uint32_t p4, uint32_t p5, uint32_t p6, uint32_t p7,
                           uint32_t p8, uint32_t parameter)
{
    // A null core is rejected before the lock is taken or the block is allocated.
    if (!core)
        return ZRTL_STS_INVALID_PARAMETER;
    const uint32_t parameters[ZR_POST_PARAMETER_COUNT] = {p1, p2, p3, p4, p5, p6, p7, p8};
    // The lock is held from here until the return, across the allocation and the attempt.
    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(ZR_COMMAND_BLOCK_SIZE, "ZR_ApiSendMessage");
    uint8_t* packet = block.data();
    if (!packet)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    return ZR_AttemptOnFreshCore(*core, [&](ZR_Core& opened) {
        // The packet is filled inside the callback, just before the write, from the parameters
        // copied into the local array above.
        ZR_BuildPostMessage(packet, number, parameters, parameter);
        return opened.ZR_ConfigWrite(packet, ZR_COMMAND_SIZE, ZR_FN_POST_MESSAGE);
    });
}

uint32_t ZR_ApiTossUnflushLogs(const ZR_CoreInstance* core, int all_cores, uint32_t parameter)
{
    // Delegates to the shared command helper with the flush-logs function, passing all_cores and
    // parameter through unchanged.
    return ZR_SimpleConfigWriteCommand(core, ZR_FN_FLUSH_LOGS, all_cores, parameter);
}
