// The driver's answer to an event-log read (read 4098) and the one line of
// text an entry becomes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/zr_message_render.h"

// Byte offsets in the reply.
constexpr size_t ZR_UMSG_HAS_ENTRY = 8;
constexpr size_t ZR_UMSG_NEXT_SEQUENCE = 12;
constexpr size_t ZR_UMSG_NUMBER = 512;
constexpr size_t ZR_UMSG_FLAGS = 515;
constexpr size_t ZR_UMSG_SEQUENCE = 516;
constexpr size_t ZR_UMSG_PARAMETERS = 520;

struct ZR_UserMessageEntry {
    bool Present;           // the reply carries an entry
    uint32_t NextSequence;  // the sequence number to ask for next time
    uint16_t Number;
    uint8_t Flags;
    uint32_t Sequence;  // the entry's own
    uint32_t Parameters[ZR_MESSAGE_PARAMETERS];
};

// Reads a reply of size bytes; fields outside it read as zero.
ZR_UserMessageEntry ZR_ReadUserMessageReply(const uint8_t* reply, size_t size);

// Writes the entry's line, with its rendered text, into out: at most
// size - 1 code units and a terminator (nothing when size is 0). Returns
// the code units written before the terminator.
size_t ZR_FormatUserMessageLine(const ZR_UserMessageEntry& entry,
                                const ZR_RenderedMessage& rendered, char16_t* out, size_t size);
