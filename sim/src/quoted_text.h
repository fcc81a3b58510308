// Texts written inside a line of the state file or the journal: in double
// quotes, with quotes and backslashes escaped and every byte outside
// printable ASCII as \xHH, so a name with blanks, a " # " or a line end
// cannot be mistaken for the line's own fields.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zrsim::detail {

inline void append_quoted(std::string& out, std::string_view s)
{
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    out += '"';
}

}  // namespace zrsim::detail
