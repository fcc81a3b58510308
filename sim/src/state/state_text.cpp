// The machine's state file: one record per line, "kind key=value ...".
// Readers ignore kinds and keys they do not know and give missing keys their
// defaults, so later versions can add fields without breaking older files.
// The file must end with an "end" line; without it the file is torn. Since
// version 2 a checksum line comes right before it, so damage anywhere in the
// file is found even where it still reads as records (a kind word turned
// into another, a value with a digit changed).
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "quoted_text.h"
#include "zrsim/files.h"
#include "zrsim/wire.h"

namespace zrsim {

namespace {

using detail::append_quoted;

// The first non-comment line must be this word, one blank and a positive version number, such as
// "zrsim-machine 2"; anything else, or a version above kFormatVersion, refuses the whole file.
constexpr std::string_view kMagic = "zrsim-machine";
// Version 1 files, from before the checksum, still load.
constexpr int kFormatVersion = 2;
// A file whose first line gives this version or a higher one must have a checksum line before its
// end line. A version 1 file may go straight to end, and then nothing compares its records against
// a sum.
constexpr int kFirstChecksummedVersion = 2;
// The one field of the checksum line. The writer puts 0x and eight hexadecimal digits after it;
// the reader takes any value parse_integer accepts into a uint32_t, so a decimal checksum is read
// too.
constexpr std::string_view kChecksumKey = "crc32";

// CRC-32 (IEEE 802.3, reflected), the checksum of the record lines, eight
// bytes a step: table k gives a byte's contribution k bytes before the end
// of the step. Every process parses the whole file once, so this is kept
// well below the cost of reading the records.
constexpr std::array<std::array<uint32_t, 256>, 8> kCrcTables = [] {
    // Built at compile time. tables[0] is the usual one-byte table for the reflected polynomial
    // 0xEDB88320, and each later table is derived from the one before it, so no table is written
    // out by hand.
    std::array<std::array<uint32_t, 256>, 8> tables{};
    // Entry n is byte n run through eight shift-and-xor rounds: the change one byte makes to the
    // CRC state.
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    // tables[k][n] is tables[k-1][n] pushed through one more zero byte: its low byte is shifted
    // out and folded back in through tables[0]. That is the contribution of byte n when k more
    // bytes follow it in the same eight-byte step.
    for (size_t k = 1; k < 8; ++k) {
        for (uint32_t n = 0; n < 256; ++n)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    }
    return tables;
}();

// The running checksum: each record line as read (without its line end) and
// a newline. Comments and empty lines are left out, so annotating a file or
// changing its line ends keeps it intact.
class LineChecksum {
public:
    // Adds a record line the way the writer emits it: its text, then exactly one newline. A line
    // read with a CR LF end has already lost its CR, so the sum does not depend on the line ends.
    void add_line(std::string_view line)
    {
        add(line);
        add("\n");
    }
    // Bytes may be fed in any split: adding two halves gives the same state as adding the whole at
    // once. That is why format_machine can sum its output in one call while parse_machine sums
    // line by line.
    void add(std::string_view bytes)
    {
        const auto& t = kCrcTables;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        size_t left = bytes.size();
        uint32_t c = state_;
        // Each step takes eight bytes. The first four are xored into the state as one
        // little-endian word, and that word's bytes plus the next four raw bytes are looked up in
        // tables 7 down to 0, so byte j of the step goes through table 7 - j. The xor of the eight
        // lookups is the state after all eight bytes.
        for (; left >= 8; p += 8, left -= 8) {
            const uint32_t low = c ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                      uint32_t{p[3]} << 24);
            c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
                t[4][low >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        }
        // Fewer than eight bytes are left, e.g. the lone newline from add_line; they go one at a
        // time through tables[0], the ordinary byte-wise CRC step.
        for (; left != 0; ++p, --left)
            c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
        state_ = c;
    }
    // The final xor with all ones is applied only here; the state keeps running, so value() can be
    // read and more bytes added afterwards.
    uint32_t value() const { return ~state_; }

private:
    // Starts at all ones, as CRC-32 does, so leading zero bytes still change the sum.
    uint32_t state_ = 0xFFFFFFFFu;
};

// The first control byte of a line (NUL, DEL, ...); the writer escapes them
// all, so a line holding one is damaged.
// Looks at eight bytes a step: a byte below 0x20, or one equal to 0x7F, in
// a word sets its byte's high bit in the test; the step with one is then
// read byte by byte.
std::optional<unsigned char> control_byte(std::string_view line)
{
    // kOnes has 1 in every byte; multiplying it by a byte value repeats that value in all eight
    // bytes, e.g. kOnes * 0x20 is 0x2020202020202020.
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    size_t i = 0;
    // Only whole eight-byte words are tested here. The loop stops at the first word whose test is
    // set, or where fewer than eight bytes remain, and the byte loop below then starts from that
    // point.
    for (; i + 8 <= line.size(); i += 8) {
        uint64_t x = 0;
        // memcpy reads the eight bytes without any alignment demand on line.data(). The byte order
        // inside x does not matter, since the test only asks whether any byte is flagged.
        std::memcpy(&x, line.data() + i, sizeof x);
        // Bytes equal to 0x7F become zero in del, so the second term looks for a zero byte with
        // the same subtract-and-mask test that the first term uses for bytes below 0x20.
        const uint64_t del = x ^ (kOnes * 0x7F);
        if ((((x - kOnes * 0x20) & ~x) | ((del - kOnes) & ~del)) & kHighs)
            break;
    }
    // The exact check. Whatever the word test said, this loop decides: it looks at every byte from
    // i to the end of the line and returns the first one below 0x20 or equal to 0x7F. A tab or a
    // stray CR inside a line is refused this way.
    for (; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7F)
            return c;
    }
    return std::nullopt;
}

// Kinds are lower-case words; a later version's kind is one too.
bool well_formed_kind(std::string_view word)
{
    // The first character must be a lower-case letter and the rest letters, digits, '_' or '-':
    // "driver_file" passes, while "Disk", "9x" and an empty word do not. parse_machine applies
    // this only to kinds it does not know.
    if (word.empty() || word[0] < 'a' || word[0] > 'z')
        return false;
    return std::ranges::all_of(word, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// ---- writing ----

// Writes " key=value" for each field. Fields equal to the record type's
// default are left out: readers give missing keys their defaults, and the
// file stays short enough to parse quickly on every process's first access.
class LineWriter {
public:
    // Appends to `out`. With `defaults`, a field whose text equals the one at the same position in
    // `defaults` is skipped; without it every field is written, as on the driver, fault and
    // computer lines.
    explicit LineWriter(std::string& out, const std::vector<std::string>* defaults = nullptr)
        : out_(&out),
          defaults_(defaults)
    {
    }
    // A writer that only records each field's text, to learn the defaults.
    explicit LineWriter(std::vector<std::string>& collect) : collect_(&collect) {}

    // Integers only. A bool becomes 0 or 1, the form both readers take back; anything else becomes
    // its decimal text, e.g. 300 gives "300".
    template <class T>
    void num(const char* key, const T& v)
    {
        static_assert(std::is_integral_v<T>);
        if constexpr (std::is_same_v<T, bool>) {
            emit(key, v ? "1" : "0");
        } else {
            emit(key, std::to_string(v));
        }
    }
    // Written as 0x and lower-case hex digits, e.g. 255 gives "0xff". Both readers accept the 0x
    // form through num. The buffer holds 0x, sixteen digits and the terminator.
    template <class T>
    void hex(const char* key, const T& v)
    {
        char buf[24];
        std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
        emit(key, buf);
    }
    // %.17g prints seventeen significant digits, enough for from_chars in parse_real to give back
    // the same double. The buffer fits the longest form, with sign, point and exponent.
    void real(const char* key, const double& v)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        emit(key, buf);
    }
    void text(const char* key, const std::string& v)
    {
        std::string quoted;
        append_quoted(quoted, v);
        emit(key, quoted);
    }
    void word(const char* key, const char* v) { emit(key, v); }
    void letter(const char* key, const char& v) { emit(key, std::string(1, v)); }
    // Writes the word that `words` pairs with `v`. parse_choice reads with the same table, so the
    // writer and both readers share one list of words per value.
    template <class E, size_t N>
    void choice(const char* key, const E& v, const std::pair<E, const char*> (&words)[N])
    {
        for (const auto& [value, word] : words) {
            if (value == v)
                emit(key, word);
        }
    }

private:
    // Every call takes the next index, whether it writes or not, so index n always means the n-th
    // field in the field function's order. That is what lets the collecting pass and a writing
    // pass be compared field by field.
    void emit(const char* key, const std::string& value)
    {
        const size_t index = index_++;
        if (collect_) {
            collect_->push_back(value);
            return;
        }
        // A field is left out only when its text equals the blank record's text. The reader starts
        // from a blank record, so it ends with the same value for that field.
        if (defaults_ && index < defaults_->size() && (*defaults_)[index] == value)
            return;
        *out_ += ' ';
        *out_ += key;
        *out_ += '=';
        *out_ += value;
    }

    std::string* out_ = nullptr;
    const std::vector<std::string>* defaults_ = nullptr;
    std::vector<std::string>* collect_ = nullptr;
    // Counts fields in call order and is never reset, so one writer serves one line only.
    size_t index_ = 0;
};

// ---- reading ----

// Every process that touches the machine parses the whole file once, so the
// reader works on views into the file text and copies only the texts it
// keeps. Record lines (the bulk of the file) are read in step with the
// writer's field order straight from the text; any other line, and a record
// line that does not read that way, is split into tokens and its fields are
// looked up by key.

template <class T>
bool parse_integer(std::string_view s, T& out)
{
    // A bool takes only "0" or "1"; "true", "01" and an empty value are refused.
    if constexpr (std::is_same_v<T, bool>) {
        if (s == "0" || s == "1") {
            out = s == "1";
            return true;
        }
        return false;
    } else {
        int base = 10;
        // A 0x or 0X prefix switches to base 16 only when something follows it: "0x1f" reads as
        // 31, while "0x" alone stays decimal and then fails on the x.
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            s.remove_prefix(2);
            base = 16;
        }
        T value{};
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
        // from_chars must use the whole text and fit T: "12a" stops early, "256" into a uint8_t
        // gives result_out_of_range, and "-1" into an unsigned type is invalid. `out` is changed
        // only on success.
        if (ec != std::errc() || end != s.data() + s.size() || s.empty())
            return false;
        out = value;
        return true;
    }
}

// The whole text must be a number that from_chars reads in general floating-point form. It also
// takes "inf" and "nan", which the callers' range tests then refuse.
bool parse_real(std::string_view s, double& out)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return false;
    out = value;
    return true;
}

// A drive letter: exactly one upper-case letter from A to Z, so "c" or "CD" is refused.
bool parse_letter(std::string_view s, char& out)
{
    if (s.size() != 1 || s[0] < 'A' || s[0] > 'Z')
        return false;
    out = s[0];
    return true;
}

// The inverse of LineWriter::choice: `s` must equal one of the table's words exactly, and it
// selects the value paired with that word.
template <class E, size_t N>
bool parse_choice(std::string_view s, E& out, const std::pair<E, const char*> (&words)[N])
{
    for (const auto& [value, word] : words) {
        if (s == word) {
            out = value;
            return true;
        }
    }
    return false;
}

// One key=value pair of a line. The views point into the line's text and are valid only as long as
// that text is.
struct Token {
    std::string_view key;
    std::string_view written;  // the value as written, without its quotes
    bool escaped = false;      // the value is `unescaped` instead
    std::string unescaped;

    // Not kept as a view: a view into `unescaped` would not survive the
    // token vector's growth.
    std::string_view value() const { return escaped ? std::string_view(unescaped) : written; }
};

// A line's tokens; the vector is reused from line to line, so the strings
// that hold unescaped values keep their storage.
struct Tokens {
    // items grows and is never shrunk. count says how many entries belong to the current line, so
    // entries past it are left over from longer lines and must not be read.
    std::vector<Token> items;
    size_t count = 0;
};

// Decodes a quoted value with escapes, from just after its opening quote;
// leaves `p` after the closing quote.
bool unquote(const char*& p, const char* end, std::string& out)
{
    out.clear();
    while (p != end) {
        const char c = *p++;
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (p == end)
            return false;
        const char e = *p++;
        if (e == '"' || e == '\\') {
            out += e;
        } else if (e == 'x' && end - p >= 2) {
            unsigned value = 0;
            const auto [stop, ec] = std::from_chars(p, p + 2, value, 16);
            if (ec != std::errc() || stop != p + 2)
                return false;
            out += static_cast<char>(value);
            p += 2;
        } else {
            return false;
        }
    }
    return false;
}

// Splits "kind k=v k="quoted v"" into its tokens (the kind is the text up
// to the first blank). False for a malformed line.
bool tokenize(std::string_view line, Tokens& tokens)
{
    // Any number of blanks separate tokens, and a value holds blanks only inside quotes. On false,
    // `tokens` may hold part of the line and must not be used.
    const char* p = line.data();
    const char* const end = p + line.size();
    // The kind word is skipped here; callers take it from the line themselves.
    while (p != end && *p != ' ')
        ++p;
    tokens.count = 0;
    for (;;) {
        while (p != end && *p == ' ')
            ++p;
        if (p == end)
            return true;
        const char* const key = p;
        while (p != end && *p != '=' && *p != ' ')
            ++p;
        // A key must be non-empty and end at '=': "k" with no '=', "k v" and "=v" all make the
        // line malformed.
        if (p == end || *p == ' ' || p == key)
            return false;
        if (tokens.count == tokens.items.size())
            tokens.items.emplace_back();
        Token& t = tokens.items[tokens.count++];
        t.key = std::string_view(key, static_cast<size_t>(p - key));
        const char* const value = ++p;
        // Quoted value: first scan for the closing quote, stopping early at a backslash. Without a
        // backslash the value is a view of the text between the quotes and nothing is copied; with
        // one, the value is decoded into `unescaped` from its start again.
        if (p != end && *p == '"') {
            ++p;
            while (p != end && *p != '"' && *p != '\\')
                ++p;
            if (p == end)
                return false;
            t.escaped = *p == '\\';
            if (t.escaped) {
                p = value + 1;
                if (!unquote(p, end, t.unescaped))
                    return false;
            } else {
                t.written = std::string_view(value + 1, static_cast<size_t>(p - value - 1));
                ++p;
            }
            // The closing quote must end the token, so a quote followed directly by more text
            // makes the line malformed.
            if (p != end && *p != ' ')
                return false;
        } else {
            // Unquoted value: it runs to the next blank and may be empty, as in "k=".
            while (p != end && *p != ' ')
                ++p;
            t.escaped = false;
            t.written = std::string_view(value, static_cast<size_t>(p - value));
        }
    }
}

// Reads a line's fields by key from its tokens. The search starts after the
// previous hit, where the next field usually is.
class LineReader {
public:
    // Bad values go into `error`, which the caller shares across the line and checks after all
    // fields are read. Missing keys leave their field as it was, which is the blank record's
    // default.
    LineReader(const Tokens& tokens, std::string& error) : tokens_(tokens), error_(error) {}

    // Absent key: nothing happens. Present but not an integer that fits T: the field keeps its old
    // value and bad() notes the problem.
    template <class T>
    void num(std::string_view key, T& v)
    {
        if (const std::optional<std::string_view> s = find(key); s && !parse_integer(*s, v))
            bad(key, *s);
    }
    template <class T>
    void hex(std::string_view key, T& v)
    {
        // parse_integer already takes both the 0x and the decimal form, so a hex field reads
        // exactly like num.
        num(key, v);
    }
    void real(std::string_view key, double& v)
    {
        if (const std::optional<std::string_view> s = find(key); s && !parse_real(*s, v))
            bad(key, *s);
    }
    // Any text is accepted. The value is copied out of the token because the token's view dies
    // with the line.
    void text(std::string_view key, std::string& v)
    {
        if (const std::optional<std::string_view> s = find(key))
            v.assign(*s);
    }
    void letter(std::string_view key, char& v)
    {
        if (const std::optional<std::string_view> s = find(key); s && !parse_letter(*s, v))
            bad(key, *s);
    }
    template <class E, size_t N>
    void choice(std::string_view key, E& v, const std::pair<E, const char*> (&words)[N])
    {
        if (const std::optional<std::string_view> s = find(key); s && !parse_choice(*s, v, words))
            bad(key, *s);
    }
    // The search starts at the token after the last hit and wraps around, so fields asked for in
    // written order are each found on the first comparison. If a key is written twice, which copy
    // is found depends on where the search starts.
    std::optional<std::string_view> find(std::string_view key)
    {
        const size_t count = tokens_.count;
        for (size_t n = 0, i = next_; n < count; ++n, ++i) {
            if (i >= count)
                i = 0;
            if (tokens_.items[i].key == key) {
                next_ = i + 1;
                return tokens_.items[i].value();
            }
        }
        return std::nullopt;
    }

private:
    // Only the first bad value is kept, so the reported problem is the earliest field asked for on
    // the line.
    void bad(std::string_view key, std::string_view value)
    {
        if (error_.empty()) {
            error_ = "bad value '";
            error_ += value;
            error_ += "' for ";
            error_ += key;
        }
    }
    const Tokens& tokens_;
    size_t next_ = 0;
    std::string& error_;
};

// Each byte's value as a hexadecimal digit; 16 for bytes that are none.
constexpr std::array<uint8_t, 256> kDigitValue = [] {
    // 16 is above any base used here, so `digit >= Base` rejects non-digits in both bases and, in
    // base 10, the letters a to f as well.
    std::array<uint8_t, 256> values{};
    values.fill(16);
    for (int c = 0; c < 10; ++c)
        values['0' + c] = static_cast<uint8_t>(c);
    for (int c = 0; c < 6; ++c)
        values['a' + c] = values['A' + c] = static_cast<uint8_t>(10 + c);
    return values;
}();

// Reads a record line straight from its text, asking for the fields in the
// order the writer writes them: each is either the next token or absent.
// It gives up at the first thing it does not expect (a key it does not ask
// for next, an escape, a value that does not convert, bad syntax), and
// done() is then false; LineReader reads such a line again from the start
// and decides, as it always has, what the line means or what is wrong with
// it. Everything it stored before giving up is stored again by that reading.
class StepReader {
public:
    // `fields` is the line after its kind.
    explicit StepReader(std::string_view fields)
        : p_(fields.data()),
          end_(fields.data() + fields.size())
    {
        skip_blanks();
    }

    // True only if every field was taken in order and nothing followed. A line with an extra key
    // this reader does not ask for is not done and goes to LineReader, which ignores keys it does
    // not know.
    bool done() const { return ok_ && p_ == end_; }

    // Fast path for plain unsigned digits. Anything else (a sign, too many digits, a value above
    // T's maximum, no digits at all) stops, and LineReader then gives the exact verdict.
    template <size_t N, class T>
    void num(const char (&key)[N], T& v)
    {
        if (!at(key))
            return;
        if constexpr (std::is_same_v<T, bool>) {
            if (p_ == end_ || (*p_ != '0' && *p_ != '1'))
                return stop();
            v = *p_++ == '1';
        } else {
            // As parse_integer: a "0x" prefix only when digits follow it.
            const bool hex =
                end_ - p_ > 2 && p_[0] == '0' && (p_[1] == 'x' || p_[1] == 'X') && p_[2] != ' ';
            // The 0x test mirrors parse_integer's. "0x" followed by a blank is not hex, so
            // digits<10> reads "0" and end_value stops at the x, just as parse_integer fails on
            // it.
            if (hex)
                p_ += 2;
            uint64_t value = 0;
            // A value read in 64 bits but larger than T, e.g. 256 for a uint8_t, stops here;
            // LineReader then reports it as a bad value.
            if (!(hex ? digits<16>(value) : digits<10>(value)) ||
                value > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
                return stop();
            }
            v = static_cast<T>(value);
        }
        // After a number the next byte must be a blank or the end, so "12a" stops the reader
        // rather than being taken as 12.
        end_value();
    }
    template <size_t N, class T>
    void hex(const char (&key)[N], T& v)
    {
        num(key, v);
    }
    template <size_t N>
    void real(const char (&key)[N], double& v)
    {
        // convert stops the reader when parse_real fails, and end_value runs only if the reader is
        // still going.
        if (at(key) && convert(parse_real(plain_value(), v)))
            end_value();
    }
    template <size_t N>
    void text(const char (&key)[N], std::string& v)
    {
        if (!at(key))
            return;
        // An unquoted text value is taken as it stands. A quoted one is taken only when no
        // backslash comes before its closing quote, because escapes are left to tokenize and
        // unquote.
        if (p_ == end_ || *p_ != '"') {
            v.assign(plain_value());
        } else {
            const std::string_view rest(p_ + 1, static_cast<size_t>(end_ - p_ - 1));
            const size_t quote = rest.find('"');
            const std::string_view value = rest.substr(0, quote);
            if (quote == std::string_view::npos || value.find('\\') != std::string_view::npos)
                return stop();
            v.assign(value);
            // p_ moves past the closing quote, and end_value then demands a blank or the end right
            // after it.
            p_ = value.data() + value.size() + 1;
        }
        end_value();
    }
    template <size_t N>
    void letter(const char (&key)[N], char& v)
    {
        if (at(key) && convert(parse_letter(plain_value(), v)))
            end_value();
    }
    template <size_t N, class E, size_t M>
    void choice(const char (&key)[N], E& v, const std::pair<E, const char*> (&words)[M])
    {
        if (at(key) && convert(parse_choice(plain_value(), v, words)))
            end_value();
    }

private:
    // The digits of a value that fits 64 bits whatever its digits are (at
    // most 19 decimal or 16 hexadecimal ones). A sign, more digits, or none
    // at all are left to parse_integer.
    template <unsigned Base>
    bool digits(uint64_t& out)
    {
        // At most 19 decimal or 16 hex digits are read, so value * Base + digit cannot wrap:
        // nineteen nines are still below 2^64. A 20th digit stays unread, and end_value then stops
        // on it.
        constexpr std::ptrdiff_t kMostDigits = Base == 16 ? 16 : 19;
        const char* p = p_;
        const char* const limit = p + std::min(end_ - p, kMostDigits);
        uint64_t value = 0;
        for (; p != limit; ++p) {
            const unsigned digit = kDigitValue[static_cast<unsigned char>(*p)];
            if (digit >= Base)
                break;
            value = value * Base + digit;
        }
        if (p == p_)
            return false;
        p_ = p;
        out = value;
        return true;
    }
    // Whether the next token is `key`=; moves to its value.
    template <size_t N>
    bool at(const char (&key)[N])
    {
        // N counts the literal's terminating NUL, so length is the key's own length. The byte
        // after the key must be '=': asking for "error0" does not match "error0_second=", because
        // the byte after "error0" there is '_'. Once stopped, at() is false for every later key.
        constexpr size_t length = N - 1;
        if (!ok_ || static_cast<size_t>(end_ - p_) <= length || p_[length] != '=' ||
            std::char_traits<char>::compare(p_, key, length) != 0) {
            return false;
        }
        p_ += length + 1;
        return true;
    }
    // An unquoted value: up to the next blank. A quote there would start a
    // quoted value, which only text fields read.
    std::string_view plain_value()
    {
        // After stopping on a quote it returns an empty view. The parse that follows fails on it,
        // which changes nothing because the reader has already stopped.
        const char* const start = p_;
        if (p_ != end_ && *p_ == '"') {
            stop();
            return {};
        }
        const char* p = start;
        while (p != end_ && *p != ' ')
            ++p;
        p_ = p;
        return {start, static_cast<size_t>(p - start)};
    }
    // Passes the parse result on as the reader's state, so a failed conversion both stops the
    // reader and tells the caller to skip end_value.
    bool convert(bool converted)
    {
        if (!converted)
            stop();
        return ok_;
    }
    // A value ends at a blank or at the end of the line.
    void end_value()
    {
        // Also skips the blanks before the next key, so at() can compare that key right at p_.
        if (p_ != end_ && *p_ != ' ')
            return stop();
        skip_blanks();
    }
    void skip_blanks()
    {
        const char* p = p_;
        while (p != end_ && *p == ' ')
            ++p;
        p_ = p;
    }
    // Once stopped, the reader never resumes: at() refuses every later key, so all the remaining
    // fields are left to LineReader.
    void stop() { ok_ = false; }

    const char* p_;
    const char* end_;
    bool ok_ = true;
};

// ---- fields of each record kind, shared by the writer and the reader ----

template <class V, class C>
void controller_fields(V& v, C& c)
{
    // Each field function is the single list of a record kind's keys. LineWriter uses it to write
    // lines and to collect defaults, StepReader to read in order, and LineReader to read by key. A
    // key added at the end reads as its default from files that lack it; reordering keys only
    // sends lines to the slower LineReader.
    v.hex("id", c.id);
    v.num("route", c.device_route);
    v.num("core", c.core_route);
    v.hex("word", c.device_word);
    v.text("name", c.name);
    v.text("bios", c.bios_build);
    v.num("max_array_size", c.max_array_size);
    v.num("ports", c.number_of_ports);
    v.hex("pci_vendor", c.pci_vendor_id);
    v.hex("pci_device", c.pci_device_id);
    v.num("number", c.number);
    v.hex("pci_sub_vendor", c.pci_sub_vendor_id);
    v.hex("pci_sub_device", c.pci_sub_device_id);
    v.hex("wwid", c.wwid);
    v.hex("orig_pci_vendor", c.orig_pci_vendor_id);
    v.hex("orig_pci_device", c.orig_pci_device_id);
    v.hex("pci_location", c.pci_location);
}

template <class V, class D>
void disk_fields(V& v, D& d)
{
    v.hex("id", d.id);
    v.num("route", d.device_route);
    v.num("core", d.core_route);
    v.hex("word", d.device_word);
    v.hex("word2", d.device_word2);
    v.num("capacity", d.capacity);
    v.hex("type", d.type);
    v.hex("state", d.state);
    v.num("global_spare", d.global_spare);
    v.hex("features", d.features);
    v.hex("port_type", d.port_type);
    v.text("firmware", d.firmware);
    v.text("model", d.model);
    v.text("serial", d.serial);
    v.text("vendor", d.vendor);
    v.num("controller", d.controller);
    v.num("channel", d.channel);
    v.num("removed", d.removed);
    v.num("initialisations", d.initialisations);
    v.num("metadata_cleared", d.metadata_cleared);
    v.hex("inject1", d.injected_error[0]);
    v.hex("inject2", d.injected_error[1]);
    v.hex("inject3", d.injected_error[2]);
    v.hex("error0", d.error_settings[0].value);
    v.hex("error0_second", d.error_settings[0].second);
    v.hex("error1", d.error_settings[1].value);
    v.hex("error1_second", d.error_settings[1].second);
    v.hex("error2", d.error_settings[2].value);
    v.hex("error2_second", d.error_settings[2].second);
    // The LED state is written and read as one of kLedNames' words, not as a number.
    v.choice("led", d.led, kLedNames);
}

template <class V, class A>
void array_fields(V& v, A& a)
{
    // An array line and its destination line are both written and read with this same list.
    v.hex("id", a.id);
    v.num("route", a.device_route);
    v.num("core", a.core_route);
    v.num("state", a.state);
    v.num("type", a.type);
    v.num("task", a.task_type);
    v.num("task_state", a.task_state);
    v.num("capacity", a.capacity);
    v.num("protect_start", a.protect_start);
    v.num("generation", a.generation);
    v.num("first", a.first_count);
    v.num("second", a.second_count);
    v.num("protect_size", a.protect_size);
    v.hex("cache", a.cache);
    v.num("progress", a.progress);
    v.hex("attributes", a.attributes);
    v.num("distributed_spares", a.distributed_spare_count);
    v.num("preferred", a.preferred_element);
    v.num("priority", a.task_priority);
    v.text("name", a.device_name);
    v.num("references", a.reference_count);
    v.hex("copy_from", a.copy_from_id);
    v.hex("copy_to", a.copy_to_id);
    v.hex("override1", a.element_id_override1);
    v.hex("override2", a.element_id_override2);
    v.num("cache_tag", a.cache_tag_size);
    v.num("os_drive", a.os_drive);
    v.num("task_start", a.task_start_ms);
    v.num("task_end", a.task_end_ms);
    v.num("task_outcome", a.task_outcome);
    v.num("task_paused", a.task_paused_ms);
    v.num("task_counted", a.task_io_counted);
}

template <class V, class E>
void element_fields(V& v, E& e)
{
    v.hex("id", e.id);
    v.num("route", e.device_route);
    v.num("core", e.core_route);
    v.hex("word", e.device_word);
    v.num("offset", e.offset);
    v.num("size", e.size);
    v.num("data_offset", e.data_offset);
    v.num("data_size", e.data_size);
    v.hex("flags", e.error_flags);
}

template <class V, class R>
void reference_fields(V& v, R& r)
{
    v.hex("id", r.id);
    v.num("route", r.device_route);
    v.num("core", r.core_route);
    v.hex("word", r.word);
}

template <class V, class S>
void sep_fields(V& v, S& s)
{
    v.hex("id", s.id);
    v.num("route", s.device_route);
    v.num("core", s.core_route);
    v.hex("word", s.device_word);
    v.text("vendor", s.vendor);
    v.text("product", s.product);
    v.text("revision", s.revision);
    v.text("serial", s.serial);
}

// A disk's health data: a `smart` line right after its `disk` line, then
// its attributes, logged errors (each followed by the commands before it),
// self-tests and, on NVMe and SAS disks, their health pages' fields.
template <class V, class H>
void smart_fields(V& v, H& h)
{
    // The smart line carries only these scalars. The disk's attributes, logged errors and
    // self-tests follow as lines of their own, and read_health appends each one.
    v.num("version", h.log_version);
    v.num("summary", h.summary_log_sectors);
    v.num("comprehensive", h.comprehensive_log_sectors);
    v.num("ext_comprehensive", h.ext_comprehensive_log_sectors);
    v.num("self_test", h.self_test_log_sectors);
    v.num("ext_self_test", h.ext_self_test_log_sectors);
    v.num("revision", h.attribute_revision);
    v.num("errors", h.error_count);
    v.num("self_tests", h.self_test_count);
}

template <class V, class A>
void attribute_fields(V& v, A& a)
{
    v.num("id", a.id);
    v.hex("flags", a.flags);
    v.num("current", a.current);
    v.num("worst", a.worst);
    v.num("threshold", a.threshold);
    v.num("raw", a.raw);
}

template <class V, class E>
void logged_error_fields(V& v, E& e)
{
    v.hex("error", e.error);
    v.hex("status", e.status);
    v.num("count", e.count);
    v.num("lba", e.lba);
    v.hex("device", e.device);
    v.num("state", e.state);
    v.num("hours", e.life_hours);
}

template <class V, class C>
void logged_command_fields(V& v, C& c)
{
    v.hex("command", c.command);
    v.hex("features", c.features);
    v.num("count", c.count);
    v.num("lba", c.lba);
    v.hex("device", c.device);
    v.hex("control", c.control);
    v.num("ms", c.timestamp_ms);
}

template <class V, class T>
void self_test_fields(V& v, T& t)
{
    v.num("test", t.test);
    v.hex("status", t.status);
    v.num("hours", t.life_hours);
    v.num("checkpoint", t.checkpoint);
    v.num("lba", t.failing_lba);
}

template <class V, class N>
void nvme_fields(V& v, N& n)
{
    v.hex("warning", n.critical_warning);
    v.num("temperature", n.temperature_k);
    v.num("spare", n.available_spare);
    v.num("spare_threshold", n.spare_threshold);
    v.num("used", n.percentage_used);
    v.num("units_read", n.data_units_read);
    v.num("units_written", n.data_units_written);
    v.num("host_reads", n.host_reads);
    v.num("host_writes", n.host_writes);
    v.num("busy_minutes", n.busy_minutes);
    v.num("power_cycles", n.power_cycles);
    v.num("power_on_hours", n.power_on_hours);
    v.num("unsafe_shutdowns", n.unsafe_shutdowns);
    v.num("media_errors", n.media_errors);
    v.num("error_entries", n.error_entries);
    v.num("warning_minutes", n.warning_temperature_minutes);
    v.num("critical_minutes", n.critical_temperature_minutes);
    v.num("sensor1", n.sensors_k[0]);
    v.num("sensor2", n.sensors_k[1]);
    v.num("sensor3", n.sensors_k[2]);
    v.num("sensor4", n.sensors_k[3]);
    v.num("sensor5", n.sensors_k[4]);
    v.num("sensor6", n.sensors_k[5]);
    v.num("sensor7", n.sensors_k[6]);
    v.num("sensor8", n.sensors_k[7]);
}

template <class V, class S>
void scsi_fields(V& v, S& s)
{
    v.hex("asc", s.asc);
    v.hex("ascq", s.ascq);
    v.num("temperature", s.temperature_c);
    v.num("trip", s.trip_temperature_c);
}

// The words the clock line uses for each ClockMode, shared by the writer and both readers.
constexpr std::pair<ClockMode, const char*> kClockModes[] = {
    {ClockMode::Run, "run"},
    {ClockMode::Frozen, "frozen"},
    {ClockMode::Virtual, "virtual"},
};

template <class V, class K>
void clock_fields(V& v, K& k)
{
    // The mode comes first. parse_machine's clock branch also honours a frozen=1 key after these
    // fields are read.
    v.choice("mode", k.mode, kClockModes);
    v.real("rate", k.rate);
    v.num("sim_ms", k.anchor_sim_ms);
    v.num("real_ms", k.anchor_real_ms);
}

template <class V, class O>
void volume_fields(V& v, O& o)
{
    v.letter("letter", o.letter);
    v.num("type", o.drive_type);
}

template <class V, class X>
void extent_fields(V& v, X& x)
{
    v.num("on_disk", x.on_disk);
    v.num("route", x.route);
    v.num("start", x.start);
    v.num("length", x.length);
}

template <class V, class S>
void service_fields(V& v, S& s)
{
    v.text("name", s.name);
    v.text("display", s.display_name);
    v.text("exe", s.executable);
    v.num("start_type", s.start_type);
    v.num("state", s.state);
    v.num("pending", s.pending_queries);
    v.num("pending_left", s.pending_left);
}

template <class V, class F>
void driver_file_fields(V& v, F& f)
{
    v.text("name", f.name);
    v.text("version", f.product_version);
}

template <class V, class P>
void param_fields(V& v, P& p)
{
    // An event's eight parameters, written as p1 to p8; p must have at least eight elements.
    v.num("p1", p[0]);
    v.num("p2", p[1]);
    v.num("p3", p[2]);
    v.num("p4", p[3]);
    v.num("p5", p[4]);
    v.num("p6", p[5]);
    v.num("p7", p[6]);
    v.num("p8", p[7]);
}

template <class V, class E>
void event_fields(V& v, E& e)
{
    v.num("seq", e.sequence);
    v.num("number", e.number);
    v.hex("flags", e.flags);
    param_fields(v, e.params);
}

template <class V, class E>
void system_event_fields(V& v, E& e)
{
    v.num("time_ms", e.time_ms);
    v.hex("code", e.code);
    param_fields(v, e.params);
}

// The event log's and the trace's own counters, on one line.
template <class V, class M>
void event_log_fields(V& v, M& m)
{
    // Takes the whole Machine because the counters live in two of its members. write_line is
    // called with m itself, so the defaults it compares with come from a blank Machine.
    v.num("next", m.events.next_sequence);
    v.num("unflushed", m.events.unflushed);
    v.num("trace_level", m.trace.level);
    v.num("trace_written", m.trace.written);
    v.num("trace_lost", m.trace.lost);
}

// The driver's statistics counters, on one line; each key is as wide as
// its counter, so a value beyond it does not read. The worst latency of
// each lower device has a key of its own.
template <class V, class S>
void stats_fields(V& v, S& s)
{
    v.num("host", s.host_sectors);
    v.num("disk", s.disk_sectors);
    v.num("bus_active_max", s.bus_active_max);
    v.num("bus_requests", s.bus_requests);
    v.num("bus_read", s.bus_sectors_read);
    v.num("bus_write", s.bus_sectors_write);
    v.num("core_active_max", s.core_active_max);
    v.num("core_requests", s.core_requests);
    v.num("core_read", s.core_sectors_read);
    v.num("core_write", s.core_sectors_write);
    v.num("read_cache", s.read_cache_access);
    v.num("write_cache", s.write_cache_access);
    v.num("read_ghost_hits", s.read_ghost_hit);
    v.num("write_ghost_hits", s.write_ghost_hit);
    v.num("read_hits", s.read_cache_hit);
    v.num("write_hits", s.write_cache_hit);
    v.num("read_blocked", s.read_data_blocked);
    v.num("write_blocked", s.write_data_blocked);
    v.num("mem_move_max", s.mem_move_max);
    v.num("mem_xor_max", s.mem_xor_max);
    v.num("merges", s.merge_total);
    v.num("merges_blocked", s.merge_blocked);
    v.num("stream_lookups", s.stream_lookups);
    v.num("stream_hits", s.stream_hits);
    v.num("stream_prefetches", s.stream_prefetches);
    v.num("stream_data_hits", s.stream_data_hit);
    v.num("parity_reads", s.parity_read_access);
    v.num("parity_read_hits", s.parity_read_hit);
    v.num("old_data_reads", s.old_data_access);
    v.num("old_data_hits", s.old_data_hit);
    v.num("rmw", s.rmw_access);
    v.num("rmw_hits", s.rmw_hit);
    v.num("stripe_writes", s.stripe_writes);
    v.num("partial_stripe_writes", s.stripe_writes_partial);
    v.num("non_stripe_writes", s.non_stripe_writes);
    v.num("one_trip_writes", s.one_trip_writes);
    v.num("two_trip_writes", s.two_trip_writes);
    v.num("flushes", s.flush_accessed);
    v.num("flush_pool", s.flush_pool_accessed);
    v.num("touched_regions", s.touched_region_writes);
    v.num("page_promotes", s.page_promotes);
    v.num("worst_latency", s.worst_latency);
    v.num("worst_route", s.worst_latency_route);
    v.num("worst_device", s.worst_latency_device);
    v.num("lower0", s.worst_latency_lower[0]);
    v.num("lower1", s.worst_latency_lower[1]);
    v.num("lower2", s.worst_latency_lower[2]);
    v.num("lower3", s.worst_latency_lower[3]);
    v.num("lower4", s.worst_latency_lower[4]);
    v.num("lower5", s.worst_latency_lower[5]);
    v.num("lower6", s.worst_latency_lower[6]);
    v.num("lower7", s.worst_latency_lower[7]);
    v.num("lower8", s.worst_latency_lower[8]);
    v.num("lower9", s.worst_latency_lower[9]);
    v.num("lower10", s.worst_latency_lower[10]);
    v.num("lower11", s.worst_latency_lower[11]);
    v.num("lower12", s.worst_latency_lower[12]);
    v.num("lower13", s.worst_latency_lower[13]);
    v.num("lower14", s.worst_latency_lower[14]);
    v.num("lower15", s.worst_latency_lower[15]);
    v.num("lower16", s.worst_latency_lower[16]);
    v.num("lower17", s.worst_latency_lower[17]);
    v.num("lower18", s.worst_latency_lower[18]);
    v.num("lower19", s.worst_latency_lower[19]);
    v.num("lower20", s.worst_latency_lower[20]);
    v.num("lower21", s.worst_latency_lower[21]);
    v.num("lower22", s.worst_latency_lower[22]);
    v.num("lower23", s.worst_latency_lower[23]);
    v.num("lower24", s.worst_latency_lower[24]);
    v.num("lower25", s.worst_latency_lower[25]);
    v.num("lower26", s.worst_latency_lower[26]);
    v.num("lower27", s.worst_latency_lower[27]);
    v.num("lower28", s.worst_latency_lower[28]);
    v.num("lower29", s.worst_latency_lower[29]);
    v.num("lower30", s.worst_latency_lower[30]);
    v.num("lower31", s.worst_latency_lower[31]);
    // Ties the 32 lowerN keys above to the array's size. If kLatencyLowerCount changes, the key
    // list has to change with it.
    static_assert(kLatencyLowerCount == 32);
    v.num("worst_simple", s.worst_simple_latency);
    v.num("worst_direct", s.worst_direct_latency);
    v.num("worst_file", s.worst_file_latency);
    v.num("clean_buffers", s.clean_buffers);
}

// What a reader of the logs relies on: sequences that only grow and stay
// below the next one, counts within the rings' bounds.
std::string check_logs(const Machine& m)
{
    // Runs once all lines are read, on the finished machine. The first rule broken is returned as
    // the error text; an empty string means every rule holds.
    const EventLog& log = m.events;
    if (log.next_sequence == 0)
        return "event sequence 0";
    if (log.entries.size() > kEventLogCapacity)
        return "more events than the log keeps";
    // last starts at 0, so a sequence of 0 is refused, and each entry must be strictly above the
    // one before it. With next_sequence 5, entries 2, 3, 4 pass, while 2, 2 or 4, 3 fail, and so
    // does an entry of 5.
    uint32_t last = 0;
    for (const EventEntry& e : log.entries) {
        if (e.sequence <= last || e.sequence >= log.next_sequence)
            return "event sequence " + std::to_string(e.sequence) + " out of order";
        last = e.sequence;
    }
    if (log.unflushed > log.entries.size())
        return "more unflushed events than events";
    const TraceLog& t = m.trace;
    if (t.level > 3)
        return "trace level above 3";
    if (t.records.size() > kTraceCapacity)
        return "more trace records than the trace keeps";
    // Neither the lost count nor the number of records kept may exceed `written`, and each kept
    // record's sequence must be at most `written`.
    if (t.lost > t.written || t.records.size() > t.written)
        return "more trace records than were written";
    last = 0;
    for (const EventEntry& r : t.records) {
        // Trace records may carry only the event numbers 1 to 9.
        if (r.number < 1 || r.number > 9)
            return "trace record number " + std::to_string(r.number) + " outside 1 to 9";
        if (r.sequence <= last || r.sequence > t.written)
            return "trace record " + std::to_string(r.sequence) + " out of order";
        last = r.sequence;
    }
    if (m.system_events.size() > kSystemEventCapacity)
        return "more system events than the log keeps";
    return {};
}

// Maps a kind to its word on a fault line. A value outside the named cases is written as packet,
// which is also what read_fault takes when the kind is missing.
const char* fault_kind_word(FaultKind k)
{
    switch (k) {
    case FaultKind::Packet: return "packet";
    case FaultKind::Channel: return "channel";
    case FaultKind::ScsiInquiry: return "scsi-inquiry";
    case FaultKind::Task: return "task";
    }
    return "packet";
}

// A value outside the named cases is written as fail, which is also what read_fault takes when the
// action is missing.
const char* fault_action_word(FaultAction a)
{
    switch (a) {
    case FaultAction::Status: return "status";
    case FaultAction::Fail: return "fail";
    case FaultAction::Eof: return "eof";
    case FaultAction::Stop: return "stop";
    }
    return "fail";
}

template <class Record, class Fields>
void write_line(std::string& out, const char* kind, const Record& r, Fields fields)
{
    // This static lives in each instantiation, and each call site's lambda is a type of its own,
    // so every record kind gets its own defaults. They are collected once, on first use, by
    // running the field function over a value-initialised Record, so Record must be
    // default-constructible.
    static const std::vector<std::string> defaults = [&] {
        std::vector<std::string> values;
        LineWriter collect(values);
        const Record blank{};
        fields(collect, blank);
        return values;
    }();
    out += kind;
    // Fields are compared with those defaults by position, so a field function must make the same
    // calls in the same order for every record.
    LineWriter w(out, &defaults);
    fields(w, r);
    out += '\n';
}

void write_health(std::string& out, const DiskHealth& h)
{
    // The smart line comes first, since read_health refuses any other health line until the disk
    // has one. Each error's commands follow it, because the reader attaches commands to the last
    // logged error.
    write_line(out, "smart", h, [](auto& v, auto& r) { smart_fields(v, r); });
    for (const SmartAttribute& a : h.attributes)
        write_line(out, "attr", a, [](auto& v, auto& r) { attribute_fields(v, r); });
    for (const LoggedError& e : h.errors) {
        write_line(out, "errorlog", e, [](auto& v, auto& r) { logged_error_fields(v, r); });
        for (const LoggedCommand& c : e.commands)
            write_line(out, "errorcmd", c, [](auto& v, auto& r) { logged_command_fields(v, r); });
    }
    for (const SelfTestResult& t : h.self_tests)
        write_line(out, "selftest", t, [](auto& v, auto& r) { self_test_fields(v, r); });
    // nvme and scsi lines appear only when that page differs from a blank one. The reader leaves a
    // missing page blank, so the result is the same.
    if (h.nvme != NvmeHealth{})
        write_line(out, "nvme", h.nvme, [](auto& v, auto& r) { nvme_fields(v, r); });
    if (h.scsi != ScsiHealth{})
        write_line(out, "scsi", h.scsi, [](auto& v, auto& r) { scsi_fields(v, r); });
}

void write_config(std::string& out, const char* name, const Config& c)
{
    // Written by hand: the config line has one field and no defaults to compare against.
    out += "config name=";
    out += name;
    out += '\n';
    for (const Controller& x : c.controllers)
        write_line(out, "controller", x, [](auto& v, auto& r) { controller_fields(v, r); });
    for (const Disk& x : c.disks) {
        write_line(out, "disk", x, [](auto& v, auto& r) { disk_fields(v, r); });
        if (x.health)
            write_health(out, *x.health);
    }
    for (const Array& array : c.arrays) {
        // The first layout for_each_layout gives is written as an array line, and each later one
        // as a destination line with its own elements, parents and spares. The reader attaches a
        // destination to the array line above it.
        const char* kind = "array";
        for_each_layout(array, [&](const Array& a) {
            write_line(out, kind, a, [](auto& v, auto& r) { array_fields(v, r); });
            for (const Element& e : a.elements)
                write_line(out, "element", e, [](auto& v, auto& r) { element_fields(v, r); });
            for (const DeviceRef& p : a.parents)
                write_line(out, "parent", p, [](auto& v, auto& r) { reference_fields(v, r); });
            for (const DeviceRef& s : a.spares)
                write_line(out, "spare", s, [](auto& v, auto& r) { reference_fields(v, r); });
            kind = "destination";
        });
    }
    for (const Sep& x : c.seps)
        write_line(out, "sep", x, [](auto& v, auto& r) { sep_fields(v, r); });
}

// Looks up kind and action first; the caller reads the numeric fields afterwards. A missing kind
// reads as packet and a missing action as fail, while an unknown word fails with `error` set.
bool read_fault(LineReader& r, FaultRule& f, std::string& error)
{
    const std::optional<std::string_view> kind = r.find("kind");
    const std::optional<std::string_view> action = r.find("action");
    if (!kind || *kind == "packet") {
        f.kind = FaultKind::Packet;
    } else if (*kind == "channel") {
        f.kind = FaultKind::Channel;
    } else if (*kind == "scsi-inquiry") {
        f.kind = FaultKind::ScsiInquiry;
    } else if (*kind == "task") {
        f.kind = FaultKind::Task;
    } else {
        error = "unknown fault kind '" + std::string(*kind) + "'";
        return false;
    }
    if (!action || *action == "fail") {
        f.action = FaultAction::Fail;
    } else if (*action == "status") {
        f.action = FaultAction::Status;
    } else if (*action == "eof") {
        f.action = FaultAction::Eof;
    } else if (*action == "stop") {
        f.action = FaultAction::Stop;
    } else {
        error = "unknown fault action '" + std::string(*action) + "'";
        return false;
    }
    return true;
}

// Smart through Scsi must stay together and in this order, because is_health_kind tests the range
// between them.
enum class Kind {
    Other,
    End,
    Driver,
    Generation,
    Journal,
    Clock,
    Fault,
    Computer,
    Volume,
    Extent,
    Service,
    DriverFile,
    Config,
    Controller,
    Disk,
    Array,
    Destination,
    Element,
    Parent,
    Spare,
    Sep,
    Smart,
    Attribute,
    LoggedError,
    LoggedCommand,
    SelfTest,
    Nvme,
    Scsi,
    Checksum,
    EventLogCounters,
    Stats,
    Event,
    TraceRecord,
    SystemEventLine,
};

// Whole-word matches only: "disks" or "Disk" gives Other.
Kind kind_of(std::string_view word)
{
    // The kinds a large machine has most lines of come first.
    static constexpr std::pair<std::string_view, Kind> kKinds[] = {
        {"disk", Kind::Disk},
        {"element", Kind::Element},
        {"array", Kind::Array},
        {"spare", Kind::Spare},
        {"parent", Kind::Parent},
        {"destination", Kind::Destination},
        {"controller", Kind::Controller},
        {"sep", Kind::Sep},
        {"attr", Kind::Attribute},
        {"smart", Kind::Smart},
        {"selftest", Kind::SelfTest},
        {"errorlog", Kind::LoggedError},
        {"errorcmd", Kind::LoggedCommand},
        {"nvme", Kind::Nvme},
        {"scsi", Kind::Scsi},
        {"config", Kind::Config},
        {"volume", Kind::Volume},
        {"extent", Kind::Extent},
        {"service", Kind::Service},
        {"driver_file", Kind::DriverFile},
        {"fault", Kind::Fault},
        {"event", Kind::Event},
        {"trace", Kind::TraceRecord},
        {"sysevent", Kind::SystemEventLine},
        {"eventlog", Kind::EventLogCounters},
        {"stats", Kind::Stats},
        {"driver", Kind::Driver},
        {"generation", Kind::Generation},
        {"journal", Kind::Journal},
        {"clock", Kind::Clock},
        {"computer", Kind::Computer},
        {"checksum", Kind::Checksum},
        {"end", Kind::End},
    };
    // A linear scan, ordered so the common kinds stop early. An unmatched word gives Other, which
    // the caller checks with well_formed_kind.
    for (const auto& [name, kind] : kKinds) {
        if (word == name)
            return kind;
    }
    return Kind::Other;
}

// An array line names its element count, so its elements need one
// allocation. A damaged count must not make the reader allocate a lot: the
// line is refused later anyway when its elements do not match.
void reserve_elements(Array& a)
{
    // The product of the counts is taken in 64 bits and at most 256 elements are reserved, so a
    // damaged count such as a million by a million costs no large allocation. Further elements
    // still load, and the vector grows as usual.
    constexpr uint64_t kMostReserved = 256;
    a.elements.reserve(std::min(uint64_t{a.first_count} * a.second_count, kMostReserved));
}

bool counts_match(const Array& a)
{
    // An array must get exactly first_count * second_count element lines, e.g. 12 for 3 by 4.
    // parse_machine checks this before the next controller, disk, array, SEP or destination line,
    // and at the end of the file.
    const uint64_t cells = uint64_t{a.first_count} * a.second_count;
    return cells == a.elements.size();
}

// ---- what a configuration may hold ----

// The line each record of a configuration came from, in the order of its
// vectors, so the checks after reading can name the line of a problem.
struct LayoutLines {
    // Entry n is the line number of the n-th element, parent or spare of one layout, kept in step
    // with the Array's vectors as lines are read.
    std::vector<size_t> elements;
    std::vector<size_t> parents;
    std::vector<size_t> spares;
};

// `line` is the array line itself; own and destination hold the member lines of its two layouts.
struct ArrayLines {
    size_t line = 0;
    LayoutLines own;
    LayoutLines destination;
};

// One per configuration, indexed like its Config vectors, so an index found during the checks
// leads back to a line number.
struct ConfigLines {
    std::vector<size_t> controllers;
    std::vector<size_t> disks;
    std::vector<ArrayLines> arrays;
    std::vector<size_t> seps;
};

// The problem on the earliest line; its text is made only when kept.
struct Problem {
    size_t line = 0;
    std::string why;

    template <class Explain>
    void note(size_t at, Explain explain)
    {
        // Line numbers start at 1, so 0 means nothing has been noted yet. A new note replaces the
        // kept one only when it is on an earlier line, and explain runs only then, so no message
        // text is built for problems that are not kept.
        if (line == 0 || at < line) {
            line = at;
            why = explain();
        }
    }
};

// The same 0x form LineWriter::hex writes, so an error names an ID as it appears in the file.
std::string hex_id(uint64_t id)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(id));
    return buf;
}

// A disk or array by its route and ID, and where it is in its vector.
struct Named {
    uint16_t route = 0;
    uint64_t id = 0;
    size_t index = 0;
};

// Sorted by route, with the position in the file breaking ties, so among records sharing a route
// the earlier one comes first. check_references searches this order.
template <class Record>
std::vector<Named> by_route(const std::vector<Record>& records)
{
    std::vector<Named> index;
    index.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        index.push_back({records[i].device_route, records[i].id, i});
    std::ranges::sort(index, {}, [](const Named& n) { return std::pair(n.route, n.index); });
    return index;
}

// Notes every record whose route or ID an earlier one of its kind has: the
// driver finds disks and arrays by either.
void check_unique(std::vector<Named> index, const std::vector<size_t>& lines, const char* what,
                  Problem& problem)
{
    const auto same = [&](auto key, const char* name, auto text) {
        for (size_t i = 1; i < index.size(); ++i) {
            if (key(index[i]) != key(index[i - 1]))
                continue;
            problem.note(lines[index[i].index], [&] {
                return std::string(what) + " " + name + " " + text(key(index[i])) +
                       " used twice (also on line " + std::to_string(lines[index[i - 1].index]) +
                       ")";
            });
        }
    };
    same([](const Named& n) { return n.route; }, "route",
         [](uint16_t route) { return std::to_string(route); });
    // Resorts by ID for the second pass. `index` is a copy, so the route order that the caller's
    // vector keeps for check_references is untouched.
    std::ranges::sort(index, {}, [](const Named& n) { return std::pair(n.id, n.index); });
    same([](const Named& n) { return n.id; }, "ID", hex_id);
}

// An element, parent or spare names a record by route and ID; both must be
// those of one record of its configuration.
template <class Reference>
void check_references(const std::vector<Reference>& refs, const std::vector<size_t>& lines,
                      const std::vector<Named>& targets, const char* what, const char* target,
                      Problem& problem)
{
    // lower_bound finds the first target with the reference's route, and the reference passes only
    // if that record also has the same ID. A route paired with another record's ID is noted, and
    // so is a route that no record has.
    for (size_t i = 0; i < refs.size(); ++i) {
        const uint16_t route = refs[i].device_route;
        const auto found = std::ranges::lower_bound(targets, route, {}, &Named::route);
        if (found != targets.end() && found->route == route && found->id == refs[i].id)
            continue;
        problem.note(lines[i], [&] {
            return std::string(what) + " names no " + target + " of its configuration (route " +
                   std::to_string(route) + ", ID " + hex_id(refs[i].id) + ")";
        });
    }
}

// The most records of a kind the driver keeps; the library's snapshot of a
// configuration has room for as many.
constexpr size_t kMostControllers = 19;
constexpr size_t kMostDisks = 304;
constexpr size_t kMostSeps = 76;

// Two limits: how many records of each kind the driver keeps, and whether all records fit one
// configuration reply.
void check_counts(const Config& c, const ConfigLines& lines, Problem& problem)
{
    const struct {
        size_t count;
        const std::vector<size_t>& lines;
        size_t most;
        const char* what;
    } limits[] = {
        {c.controllers.size(), lines.controllers, kMostControllers, "controllers"},
        {c.disks.size(), lines.disks, kMostDisks, "disks"},
        {c.seps.size(), lines.seps, kMostSeps, "SEPs"},
    };
    for (const auto& limit : limits) {
        if (limit.count > limit.most) {
            // limit.lines[limit.most] is the line of the first record beyond the limit: with 305
            // disks it is the 305th disk line, at index 304.
            problem.note(limit.lines[limit.most], [&] {
                return std::string("more ") + limit.what + " than the driver keeps (" +
                       std::to_string(limit.most) + ")";
            });
        }
    }
    // The driver answers a configuration read with one reply; the first
    // record, in the reply's order, that does not fit is the problem.
    size_t size = ZR_PACKET_HEADER_SIZE + sizeof(uint32_t);
    // grow adds a record's bytes and notes the record that first goes past ZR_CONFIG_REPLY_SIZE.
    // It returns false from then on, so the loops below stop and only that first record is blamed.
    const auto grow = [&](size_t bytes, size_t at, const char* what) {
        size += bytes;
        if (size > ZR_CONFIG_REPLY_SIZE) {
            problem.note(at, [&] {
                return std::string(what) + " does not fit the driver's configuration reply (" +
                       std::to_string(ZR_CONFIG_REPLY_SIZE) + " bytes)";
            });
        }
        return size <= ZR_CONFIG_REPLY_SIZE;
    };
    bool fits = true;
    for (size_t i = 0; fits && i < c.controllers.size(); ++i)
        fits = grow(kControllerRecordSize, lines.controllers[i], "controller");
    for (size_t i = 0; fits && i < c.disks.size(); ++i)
        fits = c.disks[i].removed || grow(kDiskRecordSize, lines.disks[i], "disk");
    for (size_t i = 0; fits && i < c.arrays.size(); ++i) {
        size_t bytes = 0;
        // An array's share of the reply is array_record_size summed over all its layouts, its
        // destination included, and it is blamed on the array line.
        for_each_layout(c.arrays[i], [&](const Array& a) { bytes += array_record_size(a); });
        fits = grow(bytes, lines.arrays[i].line, "array");
    }
    for (size_t i = 0; fits && i < c.seps.size(); ++i)
        fits = grow(kSepRecordSize, lines.seps[i], "SEP");
}

// What the driver could never have written: records it cannot tell apart,
// members and spares that are not there, more than it keeps.
bool check_config(const Config& c, const ConfigLines& lines, std::string& error)
{
    // All checks note into one Problem, so the error names the earliest offending line, whichever
    // check found it.
    Problem problem;
    const std::vector<Named> disks = by_route(c.disks);
    const std::vector<Named> arrays = by_route(c.arrays);
    std::vector<size_t> array_lines;
    array_lines.reserve(lines.arrays.size());
    for (const ArrayLines& a : lines.arrays)
        array_lines.push_back(a.line);
    check_unique(disks, lines.disks, "disk", problem);
    check_unique(arrays, array_lines, "array", problem);
    for (size_t i = 0; i < c.arrays.size(); ++i) {
        const Array& array = c.arrays[i];
        const LayoutLines* layout = &lines.arrays[i].own;
        for_each_layout(array, [&](const Array& a) {
            // A tier's elements are arrays.
            const bool tier = a.type == ZR_LD_TYPE_RAIDTIER;
            check_references(a.elements, layout->elements, tier ? arrays : disks, "element",
                             tier ? "array" : "disk", problem);
            check_references(a.parents, layout->parents, arrays, "parent", "array", problem);
            check_references(a.spares, layout->spares, disks, "spare", "disk", problem);
            // The first layout checked is the array's own, and every later one uses the
            // destination's line lists, in the same order write_config and parse_machine use.
            layout = &lines.arrays[i].destination;
        });
    }
    check_counts(c, lines, problem);
    if (problem.line == 0)
        return true;
    error = "line " + std::to_string(problem.line) + ": " + problem.why;
    return false;
}

// Where health lines go: the disk whose line was read last, while only its
// health lines have followed it, and its last logged error.
struct HealthTarget {
    // Both pointers point into vectors of the machine being read. They stay valid because disks
    // are added only by disk lines and errors only by errorlog lines, and each of those lines
    // resets or replaces the pointer it could invalidate.
    Disk* disk = nullptr;
    LoggedError* error = nullptr;
};

// Depends on the order of the Kind enumerators.
bool is_health_kind(Kind kind)
{
    return kind >= Kind::Smart && kind <= Kind::Scsi;
}

constexpr const char* kMalformed = "malformed line";

// Reads a health line with `read` (false for a malformed line) into the disk
// above it. Returns why the line is refused: out of place, more entries than
// a disk's logs keep, values no disk reports; empty when it is fine.
template <class Read>
std::string read_health(Kind kind, HealthTarget& t, Read read)
{
    // disk is null unless the last known record line was a disk or one of its health lines, so a
    // health line after an array or a service line is out of place.
    if (!t.disk)
        return "health data outside a disk";
    // An error's commands follow it directly.
    if (kind != Kind::LoggedError && kind != Kind::LoggedCommand)
        t.error = nullptr;
    if (kind == Kind::Smart) {
        // A second smart line for the same disk is refused rather than replacing the first.
        if (t.disk->health)
            return "disk with two smart lines";
        return read(t.disk->health.emplace(), [](auto& v, auto& r) { smart_fields(v, r); })
                   ? ""
                   : kMalformed;
    }
    if (!t.disk->health)
        return "health data before its disk's smart line";
    DiskHealth& h = *t.disk->health;
    const auto too_many = [](const char* what, size_t most) {
        return "more " + std::string(what) + " than a disk keeps (" + std::to_string(most) + ")";
    };
    switch (kind) {
    case Kind::Attribute: {
        // The capacity check comes before emplace_back, so a disk never holds more than
        // kMaxAttributes attributes; logged errors, commands and self-tests are guarded the same
        // way.
        if (h.attributes.size() == kMaxAttributes)
            return too_many("attributes", kMaxAttributes);
        SmartAttribute& a = h.attributes.emplace_back();
        if (!read(a, [](auto& v, auto& r) { attribute_fields(v, r); }))
            return kMalformed;
        if (a.id == 0)
            return "attribute ID 0";
        // The new attribute is already in the vector, so a count of 2 or more means an earlier
        // line had the same ID.
        if (std::ranges::count(h.attributes, a.id, &SmartAttribute::id) > 1)
            return "attribute ID " + std::to_string(a.id) + " used twice";
        return a.raw > kMaxRaw48 ? "attribute raw value beyond 48 bits" : "";
    }
    case Kind::LoggedError: {
        if (h.errors.size() == kMaxLoggedErrors)
            return too_many("logged errors", kMaxLoggedErrors);
        t.error = &h.errors.emplace_back();
        if (!read(*t.error, [](auto& v, auto& r) { logged_error_fields(v, r); }))
            return kMalformed;
        return t.error->lba > kMaxLba48 ? "error LBA beyond 48 bits" : "";
    }
    case Kind::LoggedCommand: {
        // Any health line other than errorlog or errorcmd clears t.error, so commands attach only
        // right after their error line or its other commands.
        if (!t.error)
            return "errorcmd outside a logged error";
        if (t.error->commands.size() == kMaxErrorCommands)
            return too_many("commands of an error", kMaxErrorCommands);
        LoggedCommand& c = t.error->commands.emplace_back();
        if (!read(c, [](auto& v, auto& r) { logged_command_fields(v, r); }))
            return kMalformed;
        return c.lba > kMaxLba48 ? "command LBA beyond 48 bits" : "";
    }
    case Kind::SelfTest: {
        if (h.self_tests.size() == kMaxSelfTests)
            return too_many("self-tests", kMaxSelfTests);
        SelfTestResult& r = h.self_tests.emplace_back();
        if (!read(r, [](auto& v, auto& x) { self_test_fields(v, x); }))
            return kMalformed;
        return r.failing_lba > kMaxLba48 ? "self-test LBA beyond 48 bits" : "";
    }
    case Kind::Nvme:
        if (!read(h.nvme, [](auto& v, auto& r) { nvme_fields(v, r); }))
            return kMalformed;
        // Both spare values are percentages, so neither may exceed 100.
        return h.nvme.available_spare > 100 || h.nvme.spare_threshold > 100
                   ? "spare percentage above 100"
                   : "";
    case Kind::Scsi:
        return read(h.scsi, [](auto& v, auto& r) { scsi_fields(v, r); }) ? "" : kMalformed;
    default: return kMalformed;
    }
}

}  // namespace

// Writes the machine's settings first (magic, driver, generation, journal, clock, faults,
// computer), then its lists, the configurations, the checksum of all of it and end. Order matters
// wherever the reader attaches a line to the one above it: extents to their volume, health lines
// to their disk, members to their array.
std::string format_machine(const Machine& m)
{
    std::string out;
    // Only a size guess, 256 bytes plus 800 per disk or array; the string still grows as needed.
    out.reserve(256 + 400 * (m.current.disks.size() + m.current.arrays.size()) * 2);
    out += kMagic;
    out += ' ';
    out += std::to_string(kFormatVersion);
    out += '\n';
    out += "driver present=";
    out += m.driver_present ? '1' : '0';
    // Optional driver fields are written only when they differ from their defaults, through a
    // LineWriter without defaults so they take the same " key=value" form as other lines.
    if (m.task_seconds_per_percent != kDefaultTaskSecondsPerPercent) {
        LineWriter(out).real("task_seconds_per_percent", m.task_seconds_per_percent);
    }
    if (!m.disabled_layouts.empty())
        LineWriter(out).word("disabled_layouts", format_code_list(m.disabled_layouts).c_str());
    if (m.buzzer)
        out += " buzzer=1";
    out += "\ngeneration value=" + std::to_string(m.generation);
    out += "\njournal enabled=";
    out += m.journal_enabled ? '1' : '0';
    out += '\n';
    write_line(out, "clock", m.clock, [](auto& v, auto& r) { clock_fields(v, r); });
    // Fault lines are written by hand: fn and sub are left out when they are kAny, and count is
    // always written, since the reader drops a rule whose count is 0.
    for (const FaultRule& f : m.faults) {
        out += "fault";
        LineWriter w(out);
        w.word("kind", fault_kind_word(f.kind));
        if (f.function != kAny)
            w.num("fn", f.function);
        if (f.sub_function != kAny)
            w.num("sub", f.sub_function);
        w.word("action", fault_action_word(f.action));
        w.num("status", f.status);
        w.num("count", f.count);
        out += '\n';
    }
    out += "computer";
    LineWriter(out).text("name", m.computer_name);
    out += '\n';
    for (const Volume& v : m.volumes) {
        write_line(out, "volume", v, [](auto& w, auto& r) { volume_fields(w, r); });
        for (const VolumeExtent& x : v.extents)
            write_line(out, "extent", x, [](auto& w, auto& r) { extent_fields(w, r); });
    }
    for (const Service& x : m.services)
        write_line(out, "service", x, [](auto& v, auto& r) { service_fields(v, r); });
    for (const DriverFile& x : m.driver_files)
        write_line(out, "driver_file", x, [](auto& v, auto& r) { driver_file_fields(v, r); });
    if (m.events.next_sequence != 1 || m.trace.level != 0 || m.trace.written != 0)
        write_line(out, "eventlog", m, [](auto& v, auto& r) { event_log_fields(v, r); });
    for (const EventEntry& e : m.events.entries)
        write_line(out, "event", e, [](auto& v, auto& r) { event_fields(v, r); });
    for (const EventEntry& e : m.trace.records)
        write_line(out, "trace", e, [](auto& v, auto& r) { event_fields(v, r); });
    for (const SystemEvent& e : m.system_events)
        write_line(out, "sysevent", e, [](auto& v, auto& r) { system_event_fields(v, r); });
    if (m.stats != DriverStats{})
        write_line(out, "stats", m.stats, [](auto& v, auto& r) { stats_fields(v, r); });
    write_config(out, "current", m.current);
    write_config(out, "previous", m.previous);
    if (!m.taken_out.arrays.empty())
        write_config(out, "taken_out", m.taken_out);
    // The checksum covers every byte written so far, the magic line included. Each line ends in
    // exactly one newline, so this equals the reader's line-by-line sum over the same lines.
    LineChecksum sum;
    sum.add(out);
    char checksum[40];
    // %08x always gives eight digits after the 0x, with leading zeros where needed.
    std::snprintf(checksum, sizeof checksum, "checksum %s=0x%08x\n", kChecksumKey.data(),
                  sum.value());
    out += checksum;
    out += "end\n";
    return out;
}

// Fills a local Machine and moves it into `out` only when every line and every check passes, so on
// false `out` is unchanged and `error` says why, mostly as "line N: ...".
bool parse_machine(std::string_view text, Machine& out, std::string& error)
{
    error.clear();
    Machine m;
    // Whatever fault rules a default Machine holds are removed, so the file's fault lines alone
    // decide them.
    m.faults.clear();
    // config, lines, top, array, layout, volume and health mark where the next lines go. Each is
    // set by the line that opens its group and reset where that group cannot go on.
    Config* config = nullptr;
    Array* top = nullptr;    // the array line last read
    Array* array = nullptr;  // where element, parent and spare lines go
    ConfigLines current_lines;
    ConfigLines previous_lines;
    ConfigLines taken_out_lines;
    ConfigLines* lines = nullptr;   // of `config`
    LayoutLines* layout = nullptr;  // of `array`
    Volume* volume = nullptr;
    HealthTarget health;
    bool seen_magic = false;
    bool seen_end = false;
    int version = 0;
    LineChecksum sum;
    bool seen_checksum = false;
    // The first line of a kind this version does not know: a later
    // version's record, or damage the checksum tells apart.
    size_t unknown_line = 0;
    // A view into the file text, used only while parsing that text.
    std::string_view unknown_kind;
    Tokens tokens;
    std::string_view line;
    size_t line_no = 0;
    // Prefixes the current line number and returns false, so every use can be written as return
    // fail(...).
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(line_no) + ": " + why;
        return false;
    };
    // A record line out of place. Such a line has not been split yet; one
    // that does not split is malformed, whatever else is wrong with it.
    auto misplaced = [&](const std::string& why) {
        return fail(tokenize(line, tokens) ? why : "malformed line");
    };
    // Reads a record line into `record`; false for a malformed line.
    auto read = [&](size_t kind_end, auto& record, auto fields) {
        // Two tries. StepReader reads the fields in written order straight from the text; if it
        // stops or leaves text over, tokenize and LineReader read the line again by key. Values
        // LineReader refuses land in `error` while this still returns true, so callers check
        // `error` too.
        StepReader step(line.substr(kind_end));
        fields(step, record);
        if (step.done())
            return true;
        if (!tokenize(line, tokens))
            return false;
        LineReader reader(tokens, error);
        fields(reader, record);
        return true;
    };

    // One line per pass. A last line without a newline is read as well, and text then ends up
    // empty.
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        ++line_no;
        // A CR before the newline is dropped, so CR LF files read, and sum, the same as LF ones.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Control bytes are refused before comments are skipped, so one inside a comment line
        // fails the file too.
        if (const std::optional<unsigned char> c = control_byte(line)) {
            char why[40];
            std::snprintf(why, sizeof why, "control byte 0x%02x in the line", *c);
            return fail(why);
        }
        if (line.empty() || line[0] == '#')
            continue;
        // Only comments and empty lines may follow the end line.
        if (seen_end)
            return fail("text after the end line");

        if (!seen_magic) {
            // The magic line must be the word, one blank, then an integer of at least 1:
            // "zrsim-machine" alone or "zrsim-machine x" both fail.
            if (line.size() <= kMagic.size() + 1 || line.substr(0, kMagic.size()) != kMagic ||
                line[kMagic.size()] != ' ' ||
                !parse_integer(line.substr(kMagic.size() + 1), version) || version < 1) {
                return fail("not a zrsim machine file");
            }
            if (version > kFormatVersion) {
                return fail("unknown format version " + std::to_string(version) +
                            " (this zrsim reads versions 1 to " + std::to_string(kFormatVersion) +
                            ")");
            }
            seen_magic = true;
            // The magic line counts toward the checksum, as format_machine sums it too.
            sum.add_line(line);
            continue;
        }
        // The kind runs to the first blank or to the end of the line; npos from find is clamped to
        // the line's length.
        const size_t kind_end = std::min(line.find(' '), line.size());
        const std::string_view word = line.substr(0, kind_end);
        const Kind kind = kind_of(word);
        // Only end may follow the checksum line, so no record line can sit outside the part the
        // checksum covers.
        if (seen_checksum && kind != Kind::End)
            return fail("record after the checksum line");
        // The checksum line itself is not summed; every other record line, known kind or not, is.
        if (kind != Kind::Checksum)
            sum.add_line(line);
        // A later version's kind may sit among a disk's health lines.
        if (!is_health_kind(kind) && kind != Kind::Other)
            health = HealthTarget();
        bool well_formed = true;
        switch (kind) {
        case Kind::Controller:
        case Kind::Disk:
        case Kind::Array:
        case Kind::Sep:
            // Controllers, disks, arrays and SEPs belong to the configuration named by the last
            // config line; one before any config line is out of place.
            if (!config)
                return misplaced("record outside a configuration");
            // The previous array, or its destination, must have all its element lines before a new
            // record starts.
            if (array && !counts_match(*array))
                return misplaced("array element count does not match its counts");
            top = array = nullptr;
            if (kind == Kind::Controller) {
                lines->controllers.push_back(line_no);
                well_formed = read(kind_end, config->controllers.emplace_back(),
                                   [](auto& v, auto& r) { controller_fields(v, r); });
            } else if (kind == Kind::Disk) {
                lines->disks.push_back(line_no);
                well_formed = read(kind_end, config->disks.emplace_back(),
                                   [](auto& v, auto& r) { disk_fields(v, r); });
                // Health lines that follow go to this disk.
                health.disk = &config->disks.back();
            } else if (kind == Kind::Sep) {
                lines->seps.push_back(line_no);
                well_formed = read(kind_end, config->seps.emplace_back(),
                                   [](auto& v, auto& r) { sep_fields(v, r); });
            } else {
                lines->arrays.push_back({line_no, {}, {}});
                layout = &lines->arrays.back().own;
                top = array = &config->arrays.emplace_back();
                well_formed = read(kind_end, *array, [](auto& v, auto& r) { array_fields(v, r); });
                // reserve_elements runs after the fields are read, because it uses the counts this
                // line gave.
                reserve_elements(*array);
            }
            break;
        case Kind::Destination:
            // top is cleared by every controller, disk, array, SEP and config line, so a
            // destination must come after its own array's members and before any of those lines.
            if (!top)
                return misplaced("destination outside an array");
            if (!counts_match(*array))
                return misplaced("array element count does not match its counts");
            // An array takes at most one destination.
            if (!top->destination.empty())
                return misplaced("array with two destinations");
            array = &top->destination.emplace_back();
            layout = &lines->arrays.back().destination;
            well_formed = read(kind_end, *array, [](auto& v, auto& r) { array_fields(v, r); });
            reserve_elements(*array);
            break;
        case Kind::Element:
        case Kind::Parent:
        case Kind::Spare:
            if (!array)
                return misplaced(std::string(word) + " outside an array");
            if (kind == Kind::Element) {
                layout->elements.push_back(line_no);
                well_formed = read(kind_end, array->elements.emplace_back(),
                                   [](auto& v, auto& r) { element_fields(v, r); });
            } else {
                (kind == Kind::Parent ? layout->parents : layout->spares).push_back(line_no);
                auto& refs = kind == Kind::Parent ? array->parents : array->spares;
                well_formed = read(kind_end, refs.emplace_back(),
                                   [](auto& v, auto& r) { reference_fields(v, r); });
            }
            break;
        case Kind::Smart:
        case Kind::Attribute:
        case Kind::LoggedError:
        case Kind::LoggedCommand:
        case Kind::SelfTest:
        case Kind::Nvme:
        case Kind::Scsi:
            if (const std::string why = read_health(
                    kind, health,
                    [&](auto& record, auto fields) { return read(kind_end, record, fields); });
                !why.empty()) {
                return fail(why);
            }
            break;
        case Kind::Volume:
            volume = &m.volumes.emplace_back();
            if (!read(kind_end, *volume, [](auto& v, auto& r) { volume_fields(v, r); }))
                return fail("malformed line");
            // These checks run only when no bad value was noted, so a malformed letter is reported
            // as a bad value rather than as a missing letter.
            if (error.empty() && volume->letter == 0)
                return fail("volume without a drive letter");
            // If find_volume, asked for this letter, gives a volume other than the new one, an
            // earlier volume already has the letter.
            if (error.empty() && find_volume(m, volume->letter) != volume)
                return fail("drive letter used twice");
            break;
        case Kind::Extent:
            if (!volume)
                return misplaced("extent outside a volume");
            well_formed = read(kind_end, volume->extents.emplace_back(),
                               [](auto& v, auto& r) { extent_fields(v, r); });
            break;
        case Kind::Service:
            well_formed = read(kind_end, m.services.emplace_back(),
                               [](auto& v, auto& r) { service_fields(v, r); });
            break;
        case Kind::DriverFile:
            well_formed = read(kind_end, m.driver_files.emplace_back(),
                               [](auto& v, auto& r) { driver_file_fields(v, r); });
            // As with volumes, the name test waits until no bad value was noted. The duplicate
            // count includes the new entry, so a count above 1 means a repeat.
            if (well_formed && error.empty() && !valid_file_name(m.driver_files.back().name))
                return fail("driver file name is not a plain file name");
            if (well_formed && std::ranges::count(m.driver_files, m.driver_files.back().name,
                                                  &DriverFile::name) > 1)
                return fail("driver file named twice");
            break;
        case Kind::Event:
            // Capacity is checked before adding, so the log never holds more than
            // kEventLogCapacity entries; trace records and system events follow the same pattern.
            if (m.events.entries.size() == kEventLogCapacity)
                return fail("more events than the log keeps");
            well_formed = read(kind_end, m.events.entries.emplace_back(),
                               [](auto& v, auto& r) { event_fields(v, r); });
            break;
        case Kind::TraceRecord:
            if (m.trace.records.size() == kTraceCapacity)
                return fail("more trace records than the trace keeps");
            well_formed = read(kind_end, m.trace.records.emplace_back(),
                               [](auto& v, auto& r) { event_fields(v, r); });
            break;
        case Kind::SystemEventLine:
            if (m.system_events.size() == kSystemEventCapacity)
                return fail("more system events than the log keeps");
            well_formed = read(kind_end, m.system_events.emplace_back(),
                               [](auto& v, auto& r) { system_event_fields(v, r); });
            break;
        case Kind::EventLogCounters:
            well_formed = read(kind_end, m, [](auto& v, auto& r) { event_log_fields(v, r); });
            break;
        case Kind::Stats:
            well_formed = read(kind_end, m.stats, [](auto& v, auto& r) { stats_fields(v, r); });
            if (error.empty() && m.stats.clean_buffers > kCacheBuffers)
                return fail("more clean buffers than the cache has");
            break;
        default: {
            // The few lines of the machine's own settings, and kinds this
            // version does not know.
            if (kind == Kind::Other && !well_formed_kind(word))
                return fail("malformed record kind");
            // These lines are few, so they skip StepReader and go straight to the key lookup.
            if (!tokenize(line, tokens))
                return fail("malformed line");
            LineReader r(tokens, error);
            if (kind == Kind::End) {
                // A file of version 2 or later that reaches end without a checksum line is
                // refused; version 1 files pass.
                if (version >= kFirstChecksummedVersion && !seen_checksum)
                    return fail("no checksum line before the end line");
                seen_end = true;
            } else if (kind == Kind::Checksum) {
                const std::optional<std::string_view> written = r.find(kChecksumKey);
                uint32_t value = 0;
                if (!written || !parse_integer(*written, value))
                    return fail("malformed checksum line");
                // On a mismatch, an unknown kind seen earlier is blamed: a damaged kind word reads
                // as an unknown kind, and the failed sum shows that the file is damaged.
                if (value != sum.value() && unknown_line != 0) {
                    error = "line " + std::to_string(unknown_line) + ": unknown record kind '" +
                            std::string(unknown_kind) + "' in a file whose checksum does not match";
                    return false;
                }
                // With no unknown kind seen, the mismatch is reported on the checksum line itself.
                if (value != sum.value())
                    return fail("checksum does not match the lines above it");
                seen_checksum = true;
            } else if (kind == Kind::Other) {
                // Lines of an unknown kind are otherwise skipped; only the first is remembered,
                // for the checksum's report.
                if (unknown_line == 0) {
                    unknown_line = line_no;
                    unknown_kind = word;
                }
            } else if (kind == Kind::Driver) {
                r.num("present", m.driver_present);
                r.num("buzzer", m.buzzer);
                r.real("task_seconds_per_percent", m.task_seconds_per_percent);
                // Written as a negated range so that a NaN, which from_chars accepts, fails it
                // too.
                if (!(m.task_seconds_per_percent >= 0 && m.task_seconds_per_percent <= 1e6))
                    return fail("task speed out of range");
                if (const auto layouts = r.find("disabled_layouts");
                    layouts && !parse_code_list(*layouts, m.disabled_layouts)) {
                    return fail("bad disabled layouts");
                }
            } else if (kind == Kind::Generation) {
                r.num("value", m.generation);
            } else if (kind == Kind::Journal) {
                r.num("enabled", m.journal_enabled);
            } else if (kind == Kind::Clock) {
                clock_fields(r, m.clock);
                // A frozen=1 key sets the Frozen mode whatever the mode key said.
                if (const std::optional<std::string_view> frozen = r.find("frozen");
                    frozen && *frozen == "1")
                    m.clock.mode = ClockMode::Frozen;
                if (!(m.clock.rate >= 0 && m.clock.rate <= 1e6))
                    return fail("clock rate out of range");
                // Both clock anchors must lie between 0 and kLatestClockMs; the negated test below
                // refuses anything outside.
                const auto in_range = [](int64_t ms) { return ms >= 0 && ms <= kLatestClockMs; };
                if (!in_range(m.clock.anchor_sim_ms) || !in_range(m.clock.anchor_real_ms))
                    return fail("clock time out of range");
            } else if (kind == Kind::Fault) {
                FaultRule f;
                if (!read_fault(r, f, error))
                    return fail(error);
                r.num("fn", f.function);
                r.num("sub", f.sub_function);
                r.num("status", f.status);
                r.num("count", f.count);
                // A rule with count 0 is read but not kept.
                if (f.count != 0)
                    m.faults.push_back(f);
            } else if (kind == Kind::Computer) {
                r.text("name", m.computer_name);
            } else if (kind == Kind::Config) {
                // A config line starts the named configuration over, so a second config line with
                // the same name empties whatever the first one read.
                const std::optional<std::string_view> name = r.find("name");
                if (name && *name == "current") {
                    config = &m.current;
                    lines = &current_lines;
                } else if (name && *name == "previous") {
                    config = &m.previous;
                    lines = &previous_lines;
                } else if (name && *name == "taken_out") {
                    config = &m.taken_out;
                    lines = &taken_out_lines;
                } else {
                    return fail("unknown configuration name");
                }
                *config = Config();
                *lines = ConfigLines();
                top = array = nullptr;
            }
            break;
        }
        }
        // Checked after every line: a malformed line first, then any bad value LineReader noted.
        if (!well_formed)
            return fail("malformed line");
        if (!error.empty())
            return fail(error);
    }
    if (!seen_magic) {
        error = "empty machine file";
        return false;
    }
    if (!seen_end) {
        error = "machine file is truncated (no end line)";
        return false;
    }
    // The last array read must also have all its elements; nothing after it checks this, so the
    // end of the file does.
    if (array && !counts_match(*array)) {
        error = "array element count does not match its counts";
        return false;
    }
    // The log and configuration checks need the whole file, so they run only after every line has
    // been read.
    if (error = check_logs(m); !error.empty())
        return false;
    if (!check_config(m.current, current_lines, error) ||
        !check_config(m.previous, previous_lines, error) ||
        !check_config(m.taken_out, taken_out_lines, error)) {
        return false;
    }
    // Moved, not copied; whatever `out` held before is replaced entirely.
    out = std::move(m);
    return true;
}

}  // namespace zrsim
