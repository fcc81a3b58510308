// The driver's debug trace: switching it, and reading its state and its
// records. These report 0, or -1 when they could not ask the driver; what
// the driver answered to a switch is not reported.
#include <cstring>

#include "api/zr_api.h"
#include "config/zr_core.h"
#include "config/zr_core_commands.h"
#include "config/zr_packet.h"
#include "transport/zr_bytes.h"

namespace {

constexpr int32_t kDone = 0;
constexpr int32_t kNotAsked = -1;
constexpr uint32_t kReadBlockSize = ZR_READ_REQUEST_SIZE + ZRTL_PAGE_SIZE;

// Control values and the functions that carry them.
constexpr uint32_t kTraceFunctions[] = {ZR_FN_TRACE_OFF, ZR_FN_TRACE_ON, ZR_FN_TRACE_2,
                                        ZR_FN_TRACE_3};

// Reads sub_function and copies the first length bytes of the reply.
int32_t read_trace(const ZR_CoreInstance* record, uint32_t sub_function, void* out, size_t length,
                   const char* tag)
{
    if (!record || !out)
        return kNotAsked;
    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(kReadBlockSize, tag);
    uint8_t* reply = block.data();
    if (!reply)
        return kNotAsked;
    ZR_CoreRecordName name(*record);
    ZR_Core core(name.machine, name.core, 0);
    if (!core.HasHandle())
        return kNotAsked;
    std::memset(reply, 0, ZR_READ_REQUEST_SIZE);
    if (core.ZR_ConfigRead(reply, ZR_READ_REQUEST_SIZE, sub_function, 0) != ZR_STS_SUCCESS)
        return kNotAsked;
    std::memcpy(out, reply, length);
    return kDone;
}

}  // namespace

int32_t ZR_DebugTrace(const ZR_CoreInstance* core, uint32_t control)
{
    if (!core || control >= sizeof kTraceFunctions / sizeof kTraceFunctions[0])
        return kDone;
    ZRTL_LockGuard lock;
    ZRTL_AlignedBlock block(ZR_COMMAND_BLOCK_SIZE, "ZR_DebugTrace");
    uint8_t* packet = block.data();
    if (!packet)
        return kNotAsked;
    ZR_CoreRecordName name(*core);
    uint32_t status = ZR_STS_INVALID_GENERATION_NUMBER;
    for (int i = 0; i < ZR_WRITE_ATTEMPTS && status == ZR_STS_INVALID_GENERATION_NUMBER; ++i) {
        ZR_Core opened(name.machine, name.core, 0);
        std::memset(packet, 0, ZR_PACKET_HEADER_SIZE);
        status = opened.ZR_ConfigWrite(packet, ZR_PACKET_HEADER_SIZE, kTraceFunctions[control]);
    }
    return kDone;
}

int32_t ZR_DebugTraceGetState(const ZR_CoreInstance* core, uint32_t* state)
{
    if (!state)
        return kNotAsked;
    uint8_t words[ZR_TRACE_STATE_WORDS * 4];
    const int32_t result =
        read_trace(core, ZR_CFG_READ_TRACE_STATE, words, sizeof words, "ZR_DebugTraceGetState");
    if (result != kDone)
        return result;
    const ZR_ByteView view(words, sizeof words);
    for (size_t i = 0; i < ZR_TRACE_STATE_WORDS; ++i)
        state[i] = view.u32(4 * i);
    return kDone;
}

int32_t ZR_DebugTraceGetTraceItem(const ZR_CoreInstance* core, void* item)
{
    return read_trace(core, ZR_CFG_READ_TRACE_ITEM, item, ZR_TRACE_ITEM_SIZE,
                      "ZR_DebugTraceGetTraceItem");
}
