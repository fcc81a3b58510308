// What a message text may hold, in every language: valid UTF-8 without
// control characters, at most 255 UTF-16 units (a rendered line holds no
// more), and "%" only as an insert "%N!conv!": N from 1 to 8, conv "s" or
// flags (- + blank # 0), a width of at most two digits and one of d u x X.
// A translation keeps exactly the inserts of its English text, in any order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zr_messages {

constexpr size_t kMaxMessageUnits = 255;

struct MessageText {
    std::u16string utf16;
    std::vector<std::string> inserts;  // sorted, each as often as it appears
};

// false, with message set, when text breaks a rule above.
bool check_message_text(std::string_view text, MessageText& out, std::string& message);

// Decodes strict UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF) into UTF-16; false at the first invalid byte.
bool utf8_to_utf16(std::string_view text, std::u16string& out);

// The inserts as one text, "%1!d! %2!x!", for messages to translators.
std::string join_inserts(const std::vector<std::string>& inserts);

}  // namespace zr_messages
