/*
 * Parses a catalogue line by line with a small state machine. Reader holds the entry being built,
 * which keywords it has seen, and which string a quoted continuation line extends. An entry is
 * pushed to the output when a blank line, a comment or a keyword other than msgstr follows its
 * msgstr, or at the end of the text. read_po calls end after the last line so that the last entry
 * is kept. Every refusal records the number of the line being read.
 */
#include "message_gen/po_reader.h"

namespace zr_messages {
namespace {

// The string a following quoted line appends to. It is none after an entry is finished, so a stray
// quoted line is an error.
enum class Field { none, context, id, text };

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool starts_with_word(std::string_view line, std::string_view word)
{
    return line.substr(0, word.size()) == word &&
           (line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t' ||
            line[word.size()] == '"');
}

// One quoted piece: `"..."` and nothing but blanks after it.
bool read_quoted(std::string_view s, std::string& out, std::string& message)
{
    // Pieces append to out, which is how several quoted lines join into one string.
    s = trim(s);
    if (s.empty() || s.front() != '"') {
        message = "expected a quoted text";
        return false;
    }
    static constexpr struct {
        char code;
        char value;
    } kEscapes[] = {{'"', '"'}, {'\\', '\\'}, {'n', '\n'}, {'t', '\t'}};
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            if (!trim(s.substr(i + 1)).empty()) {
                message = "text after the closing quote";
                return false;
            }
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character ends the loop and is reported as a missing closing
        // quote.
        if (++i == s.size())
            break;
        bool known = false;
        for (const auto& e : kEscapes) {
            if (e.code == s[i]) {
                out += e.value;
                known = true;
            }
        }
        if (!known) {
            message = std::string("unknown escape \\") + s[i] +
                      " (the catalogue uses only \\\" \\\\ \\n and \\t)";
            return false;
        }
    }
    message = "missing closing quote";
    return false;
}

class Reader {
public:
    explicit Reader(std::vector<PoEntry>& entries) : entries_(entries) {}

    bool line(std::string_view s, int number, PoError& error)
    {
        line_ = number;
        if (!s.empty() && s.back() == '\r')
            s.remove_suffix(1);
        std::string_view t = trim(s);
        if (t.empty()) {
            // A blank line closes an entry only once its msgstr has been read; between msgid and
            // msgstr it is ignored.
            if (has_text_)
                finish();
            return true;
        }
        if (t.front() == '#')
            return comment(t, error);
        if (t.front() == '"')
            return continuation(t, error);
        return keyword(t, error);
    }

    bool end(PoError& error)
    {
        // An entry that has msgctxt or msgid but no msgstr at the end of the text is refused.
        // Comments with no entry after them are dropped.
        if (started_keywords() && !has_text_)
            return fail(error, "entry without msgstr");
        if (has_text_)
            finish();
        return true;
    }

private:
    bool started_keywords() const { return current_.has_context || has_id_; }

    bool fail(PoError& error, std::string message)
    {
        error.line = line_;
        error.message = std::move(message);
        return false;
    }

    void finish()
    {
        entries_.push_back(std::move(current_));
        current_ = PoEntry{};
        has_id_ = has_text_ = false;
        field_ = Field::none;
    }

    bool comment(std::string_view t, PoError& error)
    {
        // A comment after a msgstr starts the next entry, so the previous one is finished. Between
        // msgctxt or msgid and msgstr a comment is refused.
        if (has_text_)
            finish();
        else if (started_keywords())
            return fail(error, "comment inside an entry");
        // Every "#~" line resets the entry again, and since these lines never reach keyword, the
        // obsolete msgid and msgstr are never stored.
        if (t.substr(0, 2) == "#~") {
            // An obsolete entry: the comments gathered so far belong to it.
            current_ = PoEntry{};
            return true;
        }
        // Only "#." and "#," lines are kept; "#:", "#|" and plain "#" lines fall through and are
        // ignored.
        if (t.substr(0, 2) == "#.") {
            current_.extracted_comments.emplace_back(trim(t.substr(2)));
        } else if (t.substr(0, 2) == "#,") {
            std::string_view flags = t.substr(2);
            // For "#, fuzzy, c-format" the pieces "fuzzy" and "c-format" are trimmed and compared,
            // so only the whole word fuzzy sets the flag.
            while (!flags.empty()) {
                size_t comma = flags.find(',');
                if (trim(flags.substr(0, comma)) == "fuzzy")
                    current_.fuzzy = true;
                flags =
                    comma == std::string_view::npos ? std::string_view{} : flags.substr(comma + 1);
            }
        }
        return true;
    }

    bool continuation(std::string_view t, PoError& error)
    {
        std::string* target = field_ == Field::context ? &current_.context
                              : field_ == Field::id    ? &current_.id
                              : field_ == Field::text  ? &current_.text
                                                       : nullptr;
        if (!target)
            return fail(error, "quoted text without msgctxt, msgid or msgstr before it");
        std::string message;
        if (!read_quoted(t, *target, message))
            return fail(error, message);
        return true;
    }

    bool keyword(std::string_view t, PoError& error)
    {
        // Checked before the keyword match, because starts_with_word rejects the '_' and '[' after
        // msgid and msgstr, and these lines would otherwise get the generic unexpected-line error.
        if (t.substr(0, 12) == "msgid_plural" || t.substr(0, 7) == "msgstr[")
            return fail(error, "plural forms are not used in the message catalogue");
        Field field = starts_with_word(t, "msgctxt")  ? Field::context
                      : starts_with_word(t, "msgid")  ? Field::id
                      : starts_with_word(t, "msgstr") ? Field::text
                                                      : Field::none;
        if (field == Field::none)
            return fail(error, "unexpected line (not a comment, keyword or quoted text)");
        // A new msgctxt or msgid after a msgstr begins the next entry even without a blank line
        // between them.
        if (has_text_ && field != Field::text)
            finish();
        std::string* target = nullptr;
        switch (field) {
        case Field::context:
            if (current_.has_context || has_id_)
                return fail(error, "msgctxt must come once, before msgid");
            current_.has_context = true;
            target = &current_.context;
            t.remove_prefix(7);
            break;
        case Field::id:
            if (has_id_)
                return fail(error, "msgid without msgstr before it");
            has_id_ = true;
            current_.line = line_;
            target = &current_.id;
            t.remove_prefix(5);
            break;
        case Field::text:
            if (!has_id_ || has_text_)
                return fail(error, "msgstr must come once, after msgid");
            has_text_ = true;
            current_.text_line = line_;
            target = &current_.text;
            t.remove_prefix(6);
            break;
        case Field::none: break;
        }
        field_ = field;
        std::string message;
        if (!read_quoted(t, *target, message))
            return fail(error, message);
        return true;
    }

    std::vector<PoEntry>& entries_;
    PoEntry current_;
    bool has_id_ = false;
    bool has_text_ = false;
    Field field_ = Field::none;
    int line_ = 0;
};

}  // namespace

bool read_po(std::string_view text, std::vector<PoEntry>& entries, PoError& error)
{
    // A UTF-8 byte order mark is skipped so the first line can start with a keyword or comment.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    Reader reader(entries);
    int number = 0;
    // Lines are numbered from 1. A final newline adds no empty line, and a last line without one
    // is still read.
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view s = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!reader.line(s, ++number, error))
            return false;
    }
    return reader.end(error);
}

}  // namespace zr_messages
