// The state file's reader: the lines the machine writes and the same records
// written any other way the format allows read alike, and damaged lines are
// reported with their line number and the first problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sim/state_file.h"
#include "zrsim/machine.h"
#include "zrsim/wire.h"

namespace {

// A machine whose text has every kind of record and texts that need escapes.
std::string showcase_text()
{
    zrsim::Machine m = zrsim::make_preset("showcase");
    // 13 bytes given with their length, so the NUL inside survives: a quote, a backslash, a space,
    // control bytes, DEL, a high byte and a character after the NUL, each needing an escape.
    m.current.arrays[0].device_name = std::string("q\"uote\\ \x01\x7f\xff\0x", 13);
    // A packet fault with a wildcard sub-function, and a clock rate with a fraction, so those
    // encodings are part of the round trip too.
    m.faults.push_back(
        {zrsim::FaultKind::Packet, 7, zrsim::kAny, zrsim::FaultAction::Status, 38, 3});
    m.clock.rate = 2.5;
    return zrsim::format_machine(m);
}

// A line's "key=value" tokens as written, quoted values with their quotes.
std::vector<std::string> split_tokens(const std::string& line, std::string& kind)
{
    // The kind is the text up to the first space; a line without one is all kind and yields no
    // tokens. Tokens split at spaces outside quotes. For example, `disk model="a b" id=0x1` gives
    // kind "disk" and tokens `model="a b"` and `id=0x1`.
    std::vector<std::string> tokens;
    size_t pos = line.find(' ');
    kind = line.substr(0, pos);
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos == line.size())
            break;
        const size_t start = pos;
        bool quoted = false;
        for (; pos < line.size() && (quoted || line[pos] != ' '); ++pos) {
            if (line[pos] == '\\') {
                // Skipping the character after a backslash keeps an escaped quote from ending the
                // quoted text.
                ++pos;
            } else if (line[pos] == '"') {
                quoted = !quoted;
            }
        }
        tokens.push_back(line.substr(start, pos - start));
    }
    return tokens;
}

using LineRewrite =
    std::function<std::string(const std::string& kind, std::vector<std::string> tokens)>;

// Rewrites every line between the first and the end line.
std::string rewrite_lines(const std::string& text, const LineRewrite& rewrite)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        const std::string line = text.substr(start, nl - start);
        start = nl + 1;
        // The header (the first line, while `out` is still empty) and the end line are copied as
        // they are. Every other line goes through `rewrite`, the checksum record included.
        if (out.empty() || line == "end") {
            out += line + '\n';
            continue;
        }
        std::string kind;
        std::vector<std::string> tokens = split_tokens(line, kind);
        out += rewrite(kind, std::move(tokens)) + '\n';
    }
    return out;
}

std::string join(const std::string& kind, const std::vector<std::string>& tokens,
                 const std::string& blank = " ")
{
    std::string line = kind;
    for (const std::string& t : tokens)
        line += blank + t;
    return line;
}

// Applies `f` to each token's value.
LineRewrite each_value(std::function<std::string(const std::string&)> f)
{
    // Splits each token at its first '='. A token without one has npos + 1 == 0 as its split, so
    // the whole token goes to `f` as its value.
    return [f](const std::string& kind, std::vector<std::string> tokens) {
        for (std::string& t : tokens) {
            const size_t eq = t.find('=');
            t = t.substr(0, eq + 1) + f(t.substr(eq + 1));
        }
        return join(kind, tokens);
    };
}

bool is_quoted(const std::string& value)
{
    return !value.empty() && value[0] == '"';
}

std::string parse_and_format(const std::string& text)
{
    zrsim::Machine m;
    std::string error;
    // A failed parse is recorded, and whatever `m` holds is still formatted, so the comparison
    // after it also fails.
    EXPECT_TRUE(zrsim::parse_machine(text, m, error)) << error;
    return zrsim::format_machine(m);
}

TEST(StateTextTest, EveryWayOfWritingARecordReadsAlike)
{
    const std::string text = showcase_text();
    // The unchanged text must round-trip first; otherwise the variants prove nothing.
    ASSERT_EQ(parse_and_format(text), text);
    const struct {
        const char* name;
        LineRewrite rewrite;
    } cases[] = {
        {"more blanks between and after the fields",
         [](const std::string& kind, std::vector<std::string> tokens) {
             // Three blanks between fields and two after the last one.
             return join(kind, tokens, "   ") + "  ";
         }},
        {"fields in reverse order",
         [](const std::string& kind, std::vector<std::string> tokens) {
             std::reverse(tokens.begin(), tokens.end());
             return join(kind, tokens);
         }},
        {"unknown keys first and last",
         [](const std::string& kind, std::vector<std::string> tokens) {
             // Keys the reader does not know are skipped, even a quoted one holding a space.
             tokens.insert(tokens.begin(), "later_key=\"a b\"");
             tokens.push_back("other_key=0x5");
             return join(kind, tokens);
         }},
        {"every text character escaped", each_value([](const std::string& v) {
             if (!is_quoted(v))
                 return v;
             std::string out = "\"";
             for (size_t i = 1; i + 1 < v.size(); ++i) {
                 // An existing escape is kept whole: "\xNN" takes 4 characters and every other
                 // escape 2. Every other character becomes a lower-case "\xNN".
                 if (v[i] == '\\') {
                     out += v.substr(i, v[i + 1] == 'x' ? 4 : 2);
                     i += v[i + 1] == 'x' ? 3 : 1;
                     continue;
                 }
                 char hex[5];
                 std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(v[i]));
                 out += hex;
             }
             return out + '"';
         })},
        {"plain values quoted",
         each_value([](const std::string& v) { return is_quoted(v) ? v : '"' + v + '"'; })},
        {"numbers in hexadecimal", each_value([](const std::string& v) {
             // Only decimal values of two or more digits are rewritten, with an upper-case "0X"
             // prefix and upper-case digits, so the reader must accept either case.
             if (v.size() < 2 || v.find_first_not_of("0123456789") != std::string::npos)
                 return v;
             char hex[24];
             std::snprintf(hex, sizeof hex, "0X%llX", std::stoull(v));
             return std::string(hex);
         })},
        {"numbers with leading zeros", each_value([](const std::string& v) {
             if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos ||
                 v.size() == 1)
                 return v;
             // 24 zeros make the text longer than any 64-bit decimal, so the reader must judge a
             // value's range by its value, not its length.
             return std::string(24, '0') + v;
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rewritten lines no longer match the checksum, so it is removed; the variant must
        // differ from the original and still format back to it exactly.
        const std::string variant = simtest::without_checksum(rewrite_lines(text, c.rewrite));
        ASSERT_NE(variant, text);
        EXPECT_EQ(parse_and_format(variant), text);
    }
}

TEST(StateTextTest, LineEndsCommentsAndEmptyLinesAreSkipped)
{
    const std::string text = showcase_text();
    std::string variant;
    // Every newline, the one after the end line included, becomes CR LF followed by an empty line
    // and a comment line.
    for (char c : text) {
        if (c == '\n')
            variant += "\r\n\n# a note\n";
        else
            variant += c;
    }
    EXPECT_EQ(parse_and_format(variant), text);
}

TEST(StateTextTest, EscapedTextsSurviveTheLinesLaterFields)
{
    // The first line with fields, so the reader's room for them grows while
    // it reads the fields after the texts.
    const std::string text = "zrsim-machine 1\nconfig name=current\n"
                             "disk model=\"M\\x41\" vendor=\"a\\\"b\" serial=\"\\x53\\x31\" "
                             "firmware=\"\\\\\" id=0x1 route=2 core=3 word=4 "
                             "word2=5 capacity=6 type=7 state=8 global_spare=9 features=10 "
                             "port_type=11 controller=1 channel=2 removed=1\n"
                             "end\n";
    zrsim::Machine m;
    std::string error;
    ASSERT_TRUE(zrsim::parse_machine(text, m, error)) << error;
    ASSERT_EQ(m.current.disks.size(), 1u);
    const zrsim::Disk& d = m.current.disks[0];
    // The last fields on the line, port_type and removed, still read correctly after the four
    // escaped texts are decoded.
    EXPECT_EQ(d.model, "MA");
    EXPECT_EQ(d.vendor, "a\"b");
    EXPECT_EQ(d.serial, "S1");
    EXPECT_EQ(d.firmware, "\\");
    EXPECT_EQ(d.port_type, 11u);
    EXPECT_TRUE(d.removed);
}

TEST(StateTextTest, ARepeatedKeyReadsItsFirstValue)
{
    zrsim::Machine m;
    std::string error;
    ASSERT_TRUE(zrsim::parse_machine(
        "zrsim-machine 1\nconfig name=current\ndisk route=7 capacity=5 route=9\nend\n", m, error))
        << error;
    ASSERT_EQ(m.current.disks.size(), 1u);
    // The second route=9 is ignored, and capacity, read between the two, is still taken.
    EXPECT_EQ(m.current.disks[0].device_route, 7u);
    EXPECT_EQ(m.current.disks[0].capacity, 5u);
}

TEST(StateTextTest, DamagedLinesAreReportedWithTheFirstProblem)
{
    const struct {
        const char* line;  // the third line, inside the current configuration
        const char* error;
    } cases[] = {
        {"disk route=70000", "line 3: bad value '70000' for route"},
        {"disk route=-1", "line 3: bad value '-1' for route"},
        {"disk route=0x", "line 3: bad value '0x' for route"},
        {"disk route=12x", "line 3: bad value '12x' for route"},
        {"disk route=", "line 3: bad value '' for route"},
        {"disk id=0x1ffffffffffffffff", "line 3: bad value '0x1ffffffffffffffff' for id"},
        {"disk capacity=18446744073709551616",
         "line 3: bad value '18446744073709551616' for capacity"},
        {"disk channel=256", "line 3: bad value '256' for channel"},
        {"disk removed=2", "line 3: bad value '2' for removed"},
        {"disk route=\"1\\x\"", "line 3: malformed line"},
        {"disk model=\"abc", "line 3: malformed line"},
        {"disk model=\"a\"b", "line 3: malformed line"},
        {"disk route=1 =2", "line 3: malformed line"},
        {"disk route=1 loose", "line 3: malformed line"},
        {"element id=1", "line 3: element outside an array"},
        {"element id=1 loose", "line 3: malformed line"},
        {"array first=1 second=1\ndisk id=1",
         "line 4: array element count does not match its counts"},
        {"volume letter=\"c\"", "line 3: bad value 'c' for letter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        zrsim::Machine m;
        std::string error;
        const std::string text =
            std::string("zrsim-machine 1\nconfig name=current\n") + c.line + "\nend\n";
        EXPECT_FALSE(zrsim::parse_machine(text, m, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
