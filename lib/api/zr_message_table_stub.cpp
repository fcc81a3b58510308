// TEMPORARY: a small English-only message table so the renderer builds and
// runs before the generated catalogue lands; every language points at the
// English text. The table generated from lib/messages/ replaces this file.
#include "api/zr_message_table.h"

// Expands to a braced list of 36 copies of t, one for each ZR_LANGUAGE_COUNT slot. If the count
// grows without another t here, the extra Text entries are value-initialised to null, and expand
// shows them as the defect marker.
#define ZR_EVERY_LANGUAGE(t)                                                                       \
    {                                                                                              \
        t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t,  \
            t, t, t, t, t, t                                                                       \
    }
// The u prefix is pasted onto the first literal of the text. For a split text such as row 1011,
// adjacent literal concatenation takes that prefix, so the whole string is char16_t.
#define ZR_ROW(number, kind, text)                                                                 \
    {                                                                                              \
        number, kind, 0, ZR_EVERY_LANGUAGE(u##text)                                                \
    }

namespace {
// These short aliases exist only to keep each row on one line.
constexpr uint8_t VL = ZR_MSG_KIND_VERBOSE;
constexpr uint8_t IN = ZR_MSG_KIND_INFO;
constexpr uint8_t WA = ZR_MSG_KIND_WARNING;
constexpr uint8_t CR = ZR_MSG_KIND_CRITICAL;
}  // namespace

// Rows are searched linearly and the first match wins, so a duplicate number hides the later row.
// Row 1011 is the one render_unknown uses: it formats the unknown number twice, in decimal and in
// hex, then the four event parameters in hex. Removing that row switches unknown numbers to the
// fixed English line.
const ZR_MessageRow ZR_MessageTable[] = {
    ZR_ROW(1001, VL, "Initialized messages space, starting message logging."),
    ZR_ROW(1002, IN, "Found message space, starting message logging from last entry."),
    ZR_ROW(1003, CR, "Version mismatch caused initialization, some messages may have been lost."),
    ZR_ROW(1008, CR, "Lost critical user information entries."),
    ZR_ROW(1011, CR,
           "Could not find message ID %1!d! (0x%1!x!) for translation, p1=0x%2!x!, p2=0x%3!x!, "
           "p3=0x%4!x!, p4=0x%5!x!."),
    ZR_ROW(1012, IN, "Core rescan command received."),
    ZR_ROW(1013, CR, "Drive failed on controller %1!d! channel %2!d!."),
    ZR_ROW(1014, IN, "Array %1!d! has been deleted."),
    ZR_ROW(1015, CR, "Array %1!d! has gone critical."),
    ZR_ROW(1016, CR, "Array %1!d! has gone offline."),
    ZR_ROW(1017, WA, "A rebuild task has resumed on Array %1!d!."),
    ZR_ROW(1019, CR, "A rebuild task has failed on Array %1!d!."),
    ZR_ROW(1022, CR, "A transform task has failed on Array %1!d!."),
    ZR_ROW(1027, IN, "A create task has completed for Array %1!d!."),
    ZR_ROW(1031, IN, "Array %1!d! Split, New Array %2!d!."),
    ZR_ROW(1034, IN, "Array %1!d! cache policy change to READ."),
    ZR_ROW(1037, IN, "Config Change."),
    ZR_ROW(1038, IN, "New Drive Connected."),
    ZR_ROW(1039, WA, "Drive Disconnected."),
    ZR_ROW(1047, WA, "Medium error on controller %1!d! channel %2!d!."),
    ZR_ROW(1052, IN, "Block number low=0x%1!x!, high=0x%2!x!."),
    ZR_ROW(1056, CR, "Non recoverable medium error on Array %1!d!, Data may be lost."),
    ZR_ROW(1061, CR, "SMART Device reports THRESHOLD EXCEEDED on controller %1!d! channel %2!d!."),
    ZR_ROW(1068, WA, "System is being remotely managed by %1!d!.%2!d!.%3!d!.%4!d!."),
    ZR_ROW(1097, IN, "A transform task has paused on Array %1!d!."),
    ZR_ROW(1106, IN, "A copy task has been removed, unlink successful on Array %1!d!."),
    ZR_ROW(1114, IN, "Array scan pass %1!d! has started on Array %2!d!."),
    ZR_ROW(1128, IN, "Downloading flash image to controller %1!x!, percent complete %2!d!."),
    ZR_ROW(1129, IN, "Downloading flash image to IOC completed to controller %1!x!."),
    ZR_ROW(1132, IN, "Drive assigned as global spare on controller %1!d! channel %2!d!."),
    ZR_ROW(1135, IN, "Hid Array %1!d!."),
    ZR_ROW(1153, WA, "Forced Recovery of Offline Array %1!d!."),
    ZR_ROW(1154, IN, "Array %3!d! assigned dedicated spare on controller %1!d! channel %2!d!."),
    ZR_ROW(1167, CR, "A secure erase task has failed for Array %1!d!."),
    ZR_ROW(1182, IN,
           "A user request has set LED eXtended state 1 (OKAY) for controller %1!d!, slot %2!d!."),
    ZR_ROW(1192, IN, "A user request has restored led LED state for controller %1!d!, slot %2!d!."),
};

// The count comes from the array's own size, so adding or removing rows needs no change here.
const size_t ZR_MessageTableSize = sizeof ZR_MessageTable / sizeof ZR_MessageTable[0];
