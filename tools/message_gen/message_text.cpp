/*
 * Checks one message text against the rules in a fixed order: UTF-8, then control characters, then
 * length, then inserts. It stops at the first failure and leaves a message for the translator. On
 * success MessageText holds the UTF-16 text and the sorted inserts, so the inserts of two texts
 * compare as plain vectors.
 */
#include "message_gen/message_text.h"

#include <algorithm>
#include <cstdint>

namespace zr_messages {
namespace {

// Takes the decoded value, so the C1 controls U+0080 to U+009F are caught as well as the ASCII
// controls and DEL.
bool is_control(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The conversion between the two "!" of an insert.
bool valid_conversion(std::string_view conv)
{
    if (conv == "s")
        return true;
    if (conv.empty() || std::string_view("duxX").find(conv.back()) == std::string_view::npos)
        return false;
    conv.remove_suffix(1);
    // '0' counts as a flag, so in "08d" it is stripped and the width left is "8"; "123d" leaves
    // three digits and is refused.
    while (!conv.empty() && std::string_view("-+ #0").find(conv.front()) != std::string_view::npos)
        conv.remove_prefix(1);
    return conv.size() <= 2 && std::all_of(conv.begin(), conv.end(), is_digit);
}

bool list_inserts(std::string_view text, std::vector<std::string>& inserts, std::string& message)
{
    for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at)) {
        // For "%1!d!" at 0, text[2] is '!', close is the '!' at 4 and the conversion is "d". A '%'
        // not followed by a digit and '!' gets no close and is refused, so "%%" is never accepted.
        size_t close = text.size() > at + 3 && text[at + 2] == '!' ? text.find('!', at + 3)
                                                                   : std::string_view::npos;
        bool numbered = at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '8';
        if (!numbered || close == std::string_view::npos ||
            !valid_conversion(text.substr(at + 3, close - at - 3))) {
            message = "\"%\" at byte " + std::to_string(at) +
                      " is not an insert %N!conv! (N 1 to 8; conv s, or d u x X with flags "
                      "and width)";
            return false;
        }
        inserts.emplace_back(text.substr(at, close + 1 - at));
        at = close + 1;
    }
    std::sort(inserts.begin(), inserts.end());
    return true;
}

}  // namespace

bool utf8_to_utf16(std::string_view text, std::u16string& out)
{
    size_t i = 0;
    while (i < text.size()) {
        auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
        uint8_t lead = byte(i);
        size_t extra = lead < 0x80                    ? 0
                       : lead >= 0xC2 && lead <= 0xDF ? 1
                       : lead >= 0xE0 && lead <= 0xEF ? 2
                       : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                      : 4;
        // Leads 0x80 to 0xC1 and above 0xF4 can never start a valid sequence; the size test
        // refuses a sequence cut off by the end of the text.
        if (extra == 4 || i + extra >= text.size())
            return false;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (byte(i + k) & 0x3F);
        }
        // Values below these minimums are overlong: E0 80 80 decodes to 0, below 0x800, and is
        // refused.
        static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c >= 0x10000) {
            // For U+1F600, 0xF600 >> 10 is 0x3D and 0xF600 & 0x3FF is 0x200, giving D83D DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += extra + 1;
    }
    return true;
}

bool check_message_text(std::string_view text, MessageText& out, std::string& message)
{
    out = MessageText{};
    if (!utf8_to_utf16(text, out.utf16)) {
        message = "not valid UTF-8";
        return false;
    }
    for (char16_t c : out.utf16) {
        if (is_control(c)) {
            message = "holds a control character (a message is one line of plain text)";
            return false;
        }
    }
    // Counts UTF-16 units, so a character past U+FFFF uses two of the 255.
    if (out.utf16.size() > kMaxMessageUnits) {
        message = "longer than the " + std::to_string(kMaxMessageUnits) +
                  " characters a rendered message can hold";
        return false;
    }
    return list_inserts(text, out.inserts, message);
}

std::string join_inserts(const std::vector<std::string>& inserts)
{
    if (inserts.empty())
        return "none";
    std::string all;
    for (const std::string& insert : inserts)
        all += (all.empty() ? "" : " ") + insert;
    return all;
}

}  // namespace zr_messages
