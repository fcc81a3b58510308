// The driver's user messages as the library renders them: one row per
// message number, in ascending order, with its kind and its text in each of
// the 36 languages. The rows are made at build time from the translators'
// catalogue (lib/messages/), so the library needs no files at run time.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t ZR_LANGUAGE_COUNT = 36;

// Kinds, shown as "VL", "IN", "WA", "CR" and "LG".
constexpr uint8_t ZR_MSG_KIND_VERBOSE = 1;
constexpr uint8_t ZR_MSG_KIND_INFO = 2;
constexpr uint8_t ZR_MSG_KIND_WARNING = 3;
constexpr uint8_t ZR_MSG_KIND_CRITICAL = 4;
constexpr uint8_t ZR_MSG_KIND_LOG = 5;

struct ZR_MessageRow {
    uint16_t Number;
    uint8_t Kind;
    uint8_t Unused;
    const char16_t* Text[ZR_LANGUAGE_COUNT];  // by language index; never null
};

extern const ZR_MessageRow ZR_MessageTable[];
extern const size_t ZR_MessageTableSize;
