// Reads a gettext catalogue (.po or .pot) as translators' editors write it:
// entries of comments, msgctxt, msgid and msgstr, each string one or more
// quoted pieces that join, with the escapes \" \\ \n and \t. Obsolete
// entries (#~) and previous texts (#|) are skipped. What the message
// catalogue never uses (plural forms, other escapes) is refused with its
// line, so a translator hears about it instead of losing a text quietly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zr_messages {

struct PoEntry {
    int line = 0;       // of the entry's msgid
    int text_line = 0;  // of its msgstr
    bool has_context = false;
    std::string context;
    std::string id;
    std::string text;  // the msgstr
    bool fuzzy = false;
    // "#." lines, without the marker and the blanks around the comment.
    std::vector<std::string> extracted_comments;
};

struct PoError {
    int line = 0;
    std::string message;
};

// Appends the entries of text to entries in file order; false, with error
// set, at the first fault.
bool read_po(std::string_view text, std::vector<PoEntry>& entries, PoError& error);

}  // namespace zr_messages
