// Turning a driver event (message number, eight parameters) into one line
// of text in one of the languages of the message table, and the driver's
// debug-trace records into their indented lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/zr_message_table.h"

// The longest rendered text, in UTF-16 code units.
constexpr size_t ZR_MESSAGE_TEXT_MAX = 255;
constexpr size_t ZR_MESSAGE_PARAMETERS = 8;

// Message numbers below this are debug-trace records.
constexpr uint32_t ZR_FIRST_TABLE_MESSAGE = 1000;
// Rendered in place of a number the table lacks.
constexpr uint32_t ZR_MSG_UNKNOWN_NUMBER = 1011;

struct ZR_MessageEvent {
    uint32_t Number;
    uint32_t Parameters[ZR_MESSAGE_PARAMETERS];
    uint32_t Language;  // 0 to 35; anything else is English
};

struct ZR_RenderedMessage {
    char16_t Text[ZR_MESSAGE_TEXT_MAX + 1];  // terminated
    size_t Length;
    uint8_t Kind;
};

// The rows a rendering searches: the library's table, or a caller's own.
struct ZR_MessageRows {
    const ZR_MessageRow* Rows;
    size_t Count;
};

ZR_MessageRows ZR_LibraryMessageRows();

// The row of a message number, or null.
const ZR_MessageRow* ZR_FindMessageRow(const ZR_MessageRows& table, uint32_t number);

// The two-letter code of a kind: "VL", "IN", "WA", "CR", "LG"; "??" for 0
// and "!!" for anything else.
const char* ZR_MessageKindCode(uint8_t kind);

// Renders an event with the rows given. Trace records move the process-wide
// nesting level and fill the string cache: the caller holds the library
// lock.
void ZR_RenderMessageWith(const ZR_MessageRows& table, const ZR_MessageEvent& event,
                          ZR_RenderedMessage& out);

// The same with the library's table.
void ZR_RenderMessage(const ZR_MessageEvent& event, ZR_RenderedMessage& out);
