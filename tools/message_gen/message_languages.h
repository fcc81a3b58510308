// Which catalogue file serves each language index of the message table:
// lib/messages/po/<name>.po. Index 0 is English, the template's own texts;
// index 35 is the second Cyrillic slot and serves the Russian texts again.
#pragma once

#include <array>

#include "api/zr_message_table.h"

namespace zr_messages {

constexpr std::array<const char*, ZR_LANGUAGE_COUNT> kLanguageFiles = {
    nullptr, "zh_CN", "zh_TW", "nl", "fr",    "de", "pt_BR",    "it", "ja", "ko", "ru",    "es",
    "sv",    "ar",    "bg",    "hr", "cs",    "da", "et",       "fi", "el", "he", "zh_HK", "hu",
    "lv",    "lt",    "nb",    "pl", "pt_PT", "ro", "sr@latin", "sk", "sl", "th", "tr",    "ru"};

}  // namespace zr_messages
