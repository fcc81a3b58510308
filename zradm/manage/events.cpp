// Reading the driver's event log once through: every entry from the asked
// sequence number to the newest, one "EV: " line each, in the language of
// the request.
#include "zradm/cli_print.h"
#include "zradm/manage/handlers.h"
#include "zradm/state.h"

namespace {

// The driver's line is read into 4096 bytes of 16-bit characters; each
// becomes at most three bytes of UTF-8.
constexpr uint32_t kEventTextUnits = 4096 / sizeof(char16_t);
constexpr size_t kEventLineBytes = kEventTextUnits * 3 + 1;

}  // namespace

// No read waits for an entry, so number 0 (the oldest entry the driver
// keeps) and a number n are read alike: forward until the driver has no
// entry. A next number that does not move forward ends the reading too, so a
// driver answering the same entry again cannot keep it going for ever. A
// read the driver refuses fails the command after the lines already shown.
int handle_get_event(const ManageRequest& request)
{
    char16_t text[kEventTextUnits];
    char line[kEventLineBytes];
    const ZR_CoreInstance* core = zradm_current_core();
    const uint32_t language = static_cast<uint32_t>(request.Language);
    uint32_t sequence = request.EventNumber;
    for (;;) {
        const uint32_t asked = sequence;
        const uint32_t status =
            ZR_ApiGetUserMessage(core, text, kEventTextUnits, &sequence, 0, language);
        if (status == ZR_STS_NO_USER_MESSAGE)
            return 1;
        if (status != ZR_STS_VALID_USER_MESSAGE) {
            cli_print("get event failure\n");
            return 0;
        }
        ZR_ApiUtf16ToUtf8(text, line, sizeof line);
        cli_print("EV: %s", line);
        if (sequence <= asked)
            return 1;
    }
}
