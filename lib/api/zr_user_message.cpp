// Reading the driver's event log one entry at a time, each entry as one
// line of text in the caller's language. A reader that waits for an entry
// does so with the library lock released, for at most the time it was
// given, and stops early when the process asks every wait to end.
#include <atomic>
#include <cstring>

#include "api/zr_api.h"
#include "api/zr_message_render.h"
#include "api/zr_user_message_line.h"
#include "config/zr_core.h"
#include "platform/zr_platform.h"

namespace {

constexpr uint32_t kReadBlockSize = ZR_READ_REQUEST_SIZE + ZRTL_PAGE_SIZE;
constexpr uint32_t kWaitStepMs = 1000;

// Set from a signal handler as well as from code: lock-free by design.
std::atomic<bool> g_stop_waiting{false};

uint32_t read_entry(ZR_Core& core, uint8_t* reply, uint32_t sequence)
{
    std::memset(reply, 0, ZR_READ_REQUEST_SIZE);
    return core.ZR_ConfigRead(reply, ZR_READ_REQUEST_SIZE, ZR_CFG_READ_EVENT_MESSAGE, sequence);
}

// The lock is the caller's: it is let go for each step of the wait and
// taken again before the next read.
uint32_t read_waiting(ZR_Core& core, uint8_t* reply, uint32_t sequence, uint32_t wait_seconds)
{
    uint32_t status = read_entry(core, reply, sequence);
    for (uint32_t waited = 0; status == ZR_STS_SUCCESS && waited < wait_seconds; ++waited) {
        if (ZR_ReadUserMessageReply(reply, ZR_READ_REQUEST_SIZE).Present || g_stop_waiting.load())
            break;
        ZRTL_Unlock();
        ZRPF_Sleep(kWaitStepMs);
        ZRTL_Lock();
        status = read_entry(core, reply, sequence);
    }
    return status;
}

uint32_t get_user_message(const ZR_CoreInstance* record, char16_t* text, uint32_t text_size,
                          uint32_t* sequence, uint32_t wait_seconds, uint32_t language)
{
    if (!record || !sequence || (text_size && !text))
        return ZRTL_STS_INVALID_PARAMETER;
    ZRTL_LockGuard lock;
    ZR_CoreRecordName name(*record);
    ZR_Core core(name.machine, name.core, 0);
    if (!core.HasHandle())
        return ZR_STS_INVALID_CORE_HANDLE;
    ZRTL_AlignedBlock block(kReadBlockSize, "ZR_ApiGetUserMessage");
    uint8_t* reply = block.data();
    if (!reply)
        return ZR_STS_SPACE_NOT_ALLOCATED;
    const uint32_t status = read_waiting(core, reply, *sequence, wait_seconds);
    if (text_size)
        text[0] = u'\0';
    if (status != ZR_STS_SUCCESS)
        return status;
    const ZR_UserMessageEntry entry = ZR_ReadUserMessageReply(reply, ZR_READ_REQUEST_SIZE);
    *sequence = entry.NextSequence;
    if (!entry.Present)
        return ZR_STS_NO_USER_MESSAGE;
    ZR_MessageEvent event{entry.Number, {}, static_cast<uint16_t>(language)};
    std::memcpy(event.Parameters, entry.Parameters, sizeof event.Parameters);
    ZR_RenderedMessage rendered;
    ZR_RenderMessage(event, rendered);
    ZR_FormatUserMessageLine(entry, rendered, text, text_size);
    return ZR_STS_VALID_USER_MESSAGE;
}

}  // namespace

uint32_t ZR_ApiGetUserMessage(const ZR_CoreInstance* core, char16_t* text, uint32_t text_size,
                              uint32_t* sequence, uint32_t wait, uint32_t language)
{
    return get_user_message(core, text, text_size, sequence,
                            wait ? ZR_USER_MESSAGE_DEFAULT_WAIT : 0, language);
}

uint32_t ZR_ApiGetUserMessageWait(const ZR_CoreInstance* core, char16_t* text, uint32_t text_size,
                                  uint32_t* sequence, uint32_t timeout_seconds, uint32_t language)
{
    return get_user_message(core, text, text_size, sequence, timeout_seconds, language);
}

void ZR_ApiStopWaiting(uint32_t stop)
{
    g_stop_waiting.store(stop != 0);
}
