// Driver event messages: rendering with the message table and with rows
// made to show a fault, the debug-trace records with their nesting, the
// line an event-log entry becomes, the reader, posting and trace commands
// against the simulated driver, and forwarding to the system event log.
#include <gtest/gtest.h>
#include <syslog.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "api/zr_api.h"
#include "api/zr_error_log.h"
#include "api/zr_message_packets.h"
#include "api/zr_message_render.h"
#include "api/zr_trace_state.h"
#include "api/zr_user_message_line.h"
#include "config/zr_packet.h"
#include "platform/linux/zr_platform_syslog.h"
#include "support/device_paths.h"
#include "support/expected_packet.h"
#include "support/sim_fixture.h"
#include "zrsim/machine.h"

namespace {

using testpaths::kCore;

// Converts into a fixed 4 KiB stack buffer and returns a copy.
std::string utf8(const char16_t* text)
{
    char out[4 * 1024];
    ZR_ApiUtf16ToUtf8(text, out, sizeof out);
    return out;
}

// kind holds the two-letter code that ZR_MessageKindCode gives, such as CR or VL.
struct Rendered {
    std::string text;
    std::string kind;
};

// The event starts with zeroed parameters, and the eight given ones are copied over them. rows
// picks the table, so a test can render from rows of its own.
Rendered render_with(const ZR_MessageRows& rows, uint32_t number,
                     std::array<uint32_t, 8> parameters = {}, uint32_t language = 0)
{
    ZR_MessageEvent event{number, {}, language};
    std::memcpy(event.Parameters, parameters.data(), sizeof event.Parameters);
    ZR_RenderedMessage out;
    ZR_RenderMessageWith(rows, event, out);
    return {utf8(out.Text), ZR_MessageKindCode(out.Kind)};
}

Rendered render(uint32_t number, std::array<uint32_t, 8> parameters = {}, uint32_t language = 0)
{
    return render_with(ZR_LibraryMessageRows(), number, parameters, language);
}

// Rows of a test's own: one text for every language, or one per language.
class TestRows {
public:
    // The same pointer serves every language. TestRows keeps only the pointers, so the texts must
    // outlive the rows. The third field is left at 0.
    TestRows& row(uint16_t number, uint8_t kind, const char16_t* text)
    {
        ZR_MessageRow r{number, kind, 0, {}};
        for (auto& t : r.Text)
            t = text;
        rows_.push_back(r);
        return *this;
    }
    // Reads exactly ZR_LANGUAGE_COUNT pointers from texts.
    TestRows& row_by_language(uint16_t number, uint8_t kind, const char16_t* const* texts)
    {
        ZR_MessageRow r{number, kind, 0, {}};
        for (size_t i = 0; i < ZR_LANGUAGE_COUNT; ++i)
            r.Text[i] = texts[i];
        rows_.push_back(r);
        return *this;
    }
    // A view into rows_ that stays valid only until rows_ grows, so tests add all their rows
    // before taking it.
    ZR_MessageRows rows() const { return {rows_.data(), rows_.size()}; }

private:
    std::vector<ZR_MessageRow> rows_;
};

class Messages : public ::testing::Test {
protected:
    // Trace rendering keeps a nesting level across calls. Resetting it gives each test the same
    // starting level.
    void SetUp() override { ZR_ResetTraceState(); }
};

struct RenderCase {
    uint32_t number;
    std::array<uint32_t, 8> parameters;
    const char* text;
    const char* kind;
};

TEST_F(Messages, TheLibraryTableRendersInsertsInAnyOrderAndUnknownNumbersAs1011)
{
    // Inserts take their parameter by number, whatever their order in the text: 1154 shows
    // parameter 3 first. 1068 shows four parameters as a dotted address, and 1128 shows a
    // parameter in lowercase hex. An unknown number, 4242 or 0, renders row 1011 with the event
    // number as its ID and the first four parameters in hex; parameters 5 to 8 are dropped.
    // Rendering 1011 itself takes all five inserts from the parameters.
    const RenderCase cases[] = {
        {1015, {3}, "Array 3 has gone critical.", "CR"},
        {1001, {}, "Initialized messages space, starting message logging.", "VL"},
        {1039, {}, "Drive Disconnected.", "WA"},
        {1014, {12}, "Array 12 has been deleted.", "IN"},
        {1154, {1, 2, 7}, "Array 7 assigned dedicated spare on controller 1 channel 2.", "IN"},
        {1068, {10, 0, 0, 254}, "System is being remotely managed by 10.0.0.254.", "WA"},
        {1128, {0xAB, 50}, "Downloading flash image to controller ab, percent complete 50.", "IN"},
        {1011,
         {300, 0x10, 0x20, 0x30, 0x40},
         "Could not find message ID 300 (0x12c) for translation, p1=0x10, p2=0x20, p3=0x30, "
         "p4=0x40.",
         "CR"},
        {4242,
         {1, 2, 3, 4, 5, 6, 7, 8},
         "Could not find message ID 4242 (0x1092) for translation, p1=0x1, p2=0x2, p3=0x3, "
         "p4=0x4.",
         "CR"},
        {0,
         {9},
         "Could not find message ID 0 (0x0) for translation, p1=0x9, p2=0x0, p3=0x0, p4=0x0.",
         "CR"},
    };
    for (const RenderCase& c : cases) {
        const Rendered r = render(c.number, c.parameters);
        EXPECT_EQ(r.text, c.text) << c.number;
        EXPECT_EQ(r.kind, c.kind) << c.number;
    }
}

TEST_F(Messages, ALanguageOutsideTheTableIsEnglish)
{
    // Language i gets "L" plus the letter 'a' + i, so each index can be recognised. Index 35 gives
    // 'a' + 35 = 0x84, which UTF-8 writes as C2 84.
    std::vector<std::u16string> texts;
    for (size_t i = 0; i < ZR_LANGUAGE_COUNT; ++i)
        texts.push_back(u"L" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u" %1!d!");
    std::vector<const char16_t*> pointers;
    for (const auto& t : texts)
        pointers.push_back(t.c_str());
    const TestRows rows = TestRows().row_by_language(1015, ZR_MSG_KIND_CRITICAL, pointers.data());
    const struct {
        uint32_t language;
        const char* text;
    } cases[] = {{0, "La 3"},  {5, "Lf 3"},      {35, "L\xc2\x84 3"},
                 {36, "La 3"}, {0xFFFF, "La 3"}, {0x10005, "La 3"}};
    for (const auto& c : cases)
        EXPECT_EQ(render_with(rows.rows(), 1015, {3}, c.language).text, c.text) << c.language;
}

TEST_F(Messages, WithoutRow1011AnUnknownNumberHasAFixedEnglishLine)
{
    // The rows hold 1015 but no 1011, so the fallback line comes from the renderer itself and ends
    // with a newline.
    const TestRows rows = TestRows().row(1015, ZR_MSG_KIND_CRITICAL, u"x");
    const Rendered r = render_with(rows.rows(), 4242, {1, 2, 3, 4});
    EXPECT_EQ(r.text, "CANNOT TRANSLATE, msg_id=4242 (0x1092), p1=0x1, p2=0x2, p3=0x3, p4=0x4\n");
    EXPECT_EQ(r.kind, "CR");
}

// Template text is never a format: anything but a whitelisted insert shows
// the defect marker and the rest of the text is copied as it stands.
TEST_F(Messages, DefectiveTemplatesShowTheMarkerAndNothingElseHappens)
{
    // The marker ?**? stands where the renderer gives up, and copying resumes after it. A bare %
    // or a bad insert number loses only the %, so "%9!d!" keeps "9!d!". A whole insert with a spec
    // outside the whitelist is replaced entirely. Without a closing ! in reach, as in "%1d",
    // "%1!d" or the overlong spec, only the % with its number and any ! is lost. In the last case
    // %1!d! gives 42, "%2!%3!" is a bad insert, and "d!" is copied.
    const struct {
        const char16_t* text;
        const char* expected;
    } cases[] = {
        {u"a %n b", "a ?**?n b"},
        {u"%s and %x", "?**?s and ?**?x"},
        {u"100%", "100?**?"},
        {u"%1!n!", "?**?"},
        {u"%1!ld!", "?**?"},
        {u"%1!#d!", "?**?"},
        {u"%1!05s!", "?**?"},
        {u"%1!+s!", "?**?"},
        {u"%1!999999d!", "?**?"},
        {u"%1!256d!", "?**?"},
        {u"%1!.300x!", "?**?"},
        {u"%1!*d!", "?**?"},
        {u"%1!!", "?**?"},
        {u"%9!d!", "?**?9!d!"},
        {u"%0!d!", "?**?0!d!"},
        {u"%1d", "?**?d"},
        {u"%1!d", "?**?d"},
        {u"%1!dddddddddddddddd!", "?**?dddddddddddddddd!"},
        {u"%1!d!%2!%3!d!", "42?**?d!"},
    };
    for (const auto& c : cases) {
        const TestRows rows = TestRows().row(1013, ZR_MSG_KIND_CRITICAL, c.text);
        EXPECT_EQ(render_with(rows.rows(), 1013, {42, 7, 9}).text, c.expected) << utf8(c.text);
    }
    TestRows missing;
    // A null text pointer renders as the marker alone.
    missing.row(1013, ZR_MSG_KIND_CRITICAL, nullptr);
    EXPECT_EQ(render_with(missing.rows(), 1013).text, "?**?");
}

TEST_F(Messages, WhitelistedConversionsFormatEachInsertOnItsOwn)
{
    // Flags, width and precision apply to each insert on its own. "+d" reads 0xFFFFFFFF as -1,
    // while "u" gives 4294967295. The s conversion yields the text "bogus" here, padded or cut by
    // its width and precision.
    const struct {
        const char16_t* text;
        uint32_t value;
        const char* expected;
    } cases[] = {
        {u"%1!08X!", 0xBEEF, "0000BEEF"},
        {u"[%1!-5d!]", 42, "[42   ]"},
        {u"%1!+d!", 0xFFFFFFFF, "-1"},
        {u"%1! d!", 5, " 5"},
        {u"%1!u!", 0xFFFFFFFF, "4294967295"},
        {u"%1!#x!", 255, "0xff"},
        {u"%1!.3x!", 10, "00a"},
        {u"[%1!-7s!]", 5, "[bogus  ]"},
        {u"[%1!.2s!]", 5, "[bo]"},
        {u"Массив %1!d! 阵列", 5, "Массив 5 阵列"},
    };
    for (const auto& c : cases) {
        const TestRows rows = TestRows().row(1013, ZR_MSG_KIND_CRITICAL, c.text);
        EXPECT_EQ(render_with(rows.rows(), 1013, {c.value}).text, c.expected) << utf8(c.text);
    }
}

TEST_F(Messages, ARenderedTextStopsAt255CodeUnits)
{
    // Each insert is 255 wide, so the first alone gives 254 blanks then '7' and reaches the limit.
    // The second insert adds nothing, and the terminator sits at index ZR_MESSAGE_TEXT_MAX.
    const TestRows rows = TestRows().row(1013, ZR_MSG_KIND_CRITICAL, u"%1!255d!%1!255d!");
    ZR_MessageEvent event{1013, {7}, 0};
    ZR_RenderedMessage out;
    ZR_RenderMessageWith(rows.rows(), event, out);
    EXPECT_EQ(out.Length, ZR_MESSAGE_TEXT_MAX);
    EXPECT_EQ(out.Text[ZR_MESSAGE_TEXT_MAX], u'\0');
    EXPECT_EQ(out.Text[0], u' ');
    EXPECT_EQ(out.Text[254], u'7');
}

// One trace record to render, with its expected text and the nesting level expected after it.
struct TraceStep {
    uint32_t number;
    std::array<uint32_t, 8> parameters;
    std::string text;
    int32_t level_after;
};

std::string blanks(size_t n)
{
    return std::string(n, ' ');
}

TEST_F(Messages, TraceRecordsIndentByTheNestingLevel)
{
    const std::string enter =
        "TRACE: Entering Routine, NestID: 0x0000001F, Routine: bogus File: bogus, Line: 10";
    // Following the level after each step: an entering record raises the level, then indents by
    // it, so two entries indent by 0 and 1 and leave level 1. An exit indents by the level, then
    // lowers it: 1, then 0. The record-7 exits leave 0 and then -1, and a second one stays at -1.
    // Records 5, 3 and 4 indent by the level, here 1. Records 8 and 9 always take 40 blanks.
    // Record 1 gives the cached string for its key, with nothing in front.
    const TraceStep steps[] = {
        {2, {0x1F, 100, 101, 10}, enter, 0},
        {2, {0x1F, 100, 101, 10}, " " + enter, 1},
        {5, {12, 555}, " TRACE: [Line: 12] bogus", 1},
        {8, {}, blanks(40) + "*********** TRACE SUSPENDED ************", 1},
        {9, {}, blanks(40) + "*********** TRACE RESTARTED AFTER BEING SUSPENDED ************", 1},
        {1, {777}, "bogus", 1},
        {3,
         {0xA, 2, 3, 4, 5, 6, 7, 8},
         " TRACE: ...IOC=0000000A, Route=2, DevInt=3, SectStrt=4.00000005, SCnt=6, Flg=7, State=8",
         1},
        {4,
         {0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x10},
         " TRACE: ...IOC: RetSts=A AdrElm=B, AdrLst=C, AdrOff=D, PhysAddr=e.0000000F, AddrSize=10",
         1},
        {6, {33, 1}, " TRACE: Exiting Routine [Line: 33], bogus", 0},
        {7, {}, "TRACE: Exiting Routine (no other info available)", -1},
        {7, {}, "TRACE: Exiting Routine (no other info available)", -1},
    };
    for (const TraceStep& s : steps) {
        const Rendered r = render(s.number, s.parameters);
        EXPECT_EQ(r.text, s.text) << s.number;
        EXPECT_EQ(r.kind, "VL") << s.number;
        EXPECT_EQ(ZR_TraceLevel(), s.level_after) << s.number;
    }
}

TEST_F(Messages, TwoEntriesAndAnExitIndentZeroOneOneAndLeaveLevelZero)
{
    const std::string exit = "TRACE: Exiting Routine (no other info available)";
    // The first call enters at indent 0 and the second at indent 1. The exit then indents by 1 and
    // brings the level back to 0.
    EXPECT_EQ(render(2, {1}).text.find("TRACE: Entering"), 0u);
    EXPECT_EQ(render(2, {1}).text.find("TRACE: Entering"), 1u);
    EXPECT_EQ(render(7).text, " " + exit);
    EXPECT_EQ(ZR_TraceLevel(), 0);
}

TEST_F(Messages, TheNestingLevelStopsAtFortyAndTheCacheAtAThousandSlots)
{
    // The level stops at 40 however many entries follow, so the record afterwards is indented by
    // 40 blanks.
    for (int i = 0; i < 45; ++i)
        render(2);
    EXPECT_EQ(render(5, {1, 2}).text, blanks(40) + "TRACE: [Line: 1] bogus");
    EXPECT_EQ(ZR_TraceLevel(), 40);
    // Keys past twice the slot count still give "bogus", so every key yields a string.
    for (uint32_t key = 0; key < 2 * ZR_TRACE_STRING_SLOTS + 5; ++key)
        EXPECT_STREQ(ZR_TraceString(key), "bogus");
}

// Entries of the event log as the driver answers them, read into lines.
std::vector<uint8_t> entry_reply(uint16_t number, uint8_t flags, uint32_t sequence, uint32_t next,
                                 std::array<uint32_t, 8> parameters)
{
    // The reply is the size of one read request. The word at 8 is set to 1 and the word at 12
    // holds the next sequence. The entry starts at 512 with its number, then a filler byte, the
    // flags, its sequence and eight parameters.
    std::vector<uint8_t> reply(ZR_READ_REQUEST_SIZE, 0);
    // Copies the first width bytes of v, which on a little-endian host are its low bytes.
    auto put = [&](size_t at, uint64_t v, size_t width) { std::memcpy(&reply[at], &v, width); };
    put(8, 1, 4);
    put(12, next, 4);
    put(512, number, 2);
    put(514, 0xEE, 1);
    put(515, flags, 1);
    put(516, sequence, 4);
    for (size_t i = 0; i < 8; ++i)
        put(520 + 4 * i, parameters[i], 4);
    return reply;
}

std::u16string line_of(const std::vector<uint8_t>& reply, size_t reply_size, uint32_t language,
                       size_t size, size_t* written = nullptr)
{
    // Reads the entry, renders it in the given language from the library table, then formats the
    // line. The buffer has four guard units past size, all '#', so a write beyond size would show.
    const ZR_UserMessageEntry entry = ZR_ReadUserMessageReply(reply.data(), reply_size);
    ZR_MessageEvent event{entry.Number, {}, language};
    std::memcpy(event.Parameters, entry.Parameters, sizeof event.Parameters);
    ZR_RenderedMessage rendered;
    ZR_RenderMessage(event, rendered);
    std::u16string out(size + 4, u'#');
    const size_t n = ZR_FormatUserMessageLine(entry, rendered, out.data(), size);
    if (written)
        *written = n;
    return out;
}

TEST_F(Messages, AnEntryBecomesOneLineWithFlagsInHexadecimal)
{
    const auto reply = entry_reply(1015, 0xA5, 77, 78, {3, 0xFFFFFFFF, 0, 0, 0, 0, 0, 9});
    const ZR_UserMessageEntry entry = ZR_ReadUserMessageReply(reply.data(), reply.size());
    EXPECT_TRUE(entry.Present);
    EXPECT_EQ(entry.NextSequence, 78u);
    // Sequence and number are zero-padded to five digits, and the flags are two lowercase hex
    // digits. The kind, the text and =END= follow, then each parameter as a signed decimal, so
    // 0xFFFFFFFF prints as -1.
    const std::string expected =
        "00077: [a5] (01015) CR - Array 3 has gone critical. =END= (3)(-1)(0)(0)(0)(0)(0)(9)\n";
    size_t written = 0;
    const std::u16string line = line_of(reply, reply.size(), 0, 200, &written);
    EXPECT_EQ(utf8(line.c_str()), expected);
    // The count written is in UTF-16 units. The line is ASCII, so it equals the byte length.
    EXPECT_EQ(written, expected.size());
}

TEST_F(Messages, ALineIsCutToTheCallersSize)
{
    const auto reply = entry_reply(1014, 0x01, 5, 6, {2});
    const std::string whole =
        "00005: [01] (01014) IN - Array 2 has been deleted. =END= (2)(0)(0)(0)(0)(0)(0)(0)\n";
    // size counts the terminator, so size units hold size - 1 characters; size 10 keeps "00005:
    // [0". A size of the whole line plus one or more keeps it whole. The unit at index size always
    // stays '#'.
    const size_t sizes[] = {1, 10, 30, whole.size(), whole.size() + 1, 400};
    for (size_t size : sizes) {
        size_t written = 99;
        const std::u16string line = line_of(reply, reply.size(), 0, size, &written);
        const std::string kept = whole.substr(0, std::min(size - 1, whole.size()));
        EXPECT_EQ(utf8(line.c_str()), kept) << size;
        EXPECT_EQ(written, kept.size()) << size;
        EXPECT_EQ(line[size], u'#') << size;
    }
    // Size 0 writes nothing at all, not even a terminator.
    const std::u16string untouched = line_of(reply, reply.size(), 0, 0);
    EXPECT_EQ(untouched, std::u16string(4, u'#'));
}

TEST_F(Messages, AShortReplyReadsItsMissingFieldsAsZero)
{
    const auto reply = entry_reply(1031, 0x02, 9, 10, {1, 2, 3, 4, 5, 6, 7, 8});
    // 528 bytes end after the first two parameters, at 520 and 524, so parameter 2 onward reads as
    // zero.
    const ZR_UserMessageEntry entry = ZR_ReadUserMessageReply(reply.data(), 528);
    EXPECT_EQ(entry.Parameters[1], 2u);
    EXPECT_EQ(entry.Parameters[2], 0u);
    EXPECT_EQ(entry.Parameters[7], 0u);
    // 16 bytes hold the header only, yet the entry counts as present, with number 0.
    const ZR_UserMessageEntry header_only = ZR_ReadUserMessageReply(reply.data(), 16);
    EXPECT_TRUE(header_only.Present);
    EXPECT_EQ(header_only.Number, 0u);
    // A null reply of size 0 is no entry.
    EXPECT_FALSE(ZR_ReadUserMessageReply(nullptr, 0).Present);
}

TEST(MessageText, Utf16BecomesUtf8WithoutCuttingACharacter)
{
    // size is the whole buffer, terminator included, and a character is written only when it fits
    // with room for the terminator. Cyrillic letters take 2 bytes each, so size 5 holds two and
    // size 4 holds one. 阵 takes 3 bytes and fits in 4, but the four-byte emoji does not. An
    // unpaired surrogate becomes U+FFFD, and the return value is the length without the
    // terminator.
    const struct {
        const char16_t* in;
        size_t size;
        const char* expected;
    } cases[] = {
        {u"Array", 64, "Array"},
        {u"Массив", 64, "Массив"},
        {u"Массив", 5, "Ма"},
        {u"Массив", 4, "М"},
        {u"阵列", 4, "阵"},
        {u"\U0001F600!", 64, "\xF0\x9F\x98\x80!"},
        {u"\U0001F600", 4, ""},
        {u"a\xD800z", 64, "a\xEF\xBF\xBDz"},
        {u"\xDC00", 64, "\xEF\xBF\xBD"},
        {u"x", 1, ""},
    };
    for (const auto& c : cases) {
        char out[64];
        // The '#' fill shows that the terminator is written even when nothing else fits.
        std::memset(out, '#', sizeof out);
        const size_t n = ZR_ApiUtf16ToUtf8(c.in, out, c.size);
        EXPECT_STREQ(out, c.expected) << c.size;
        EXPECT_EQ(n, std::strlen(c.expected));
    }
}

// The reader, the posting and trace commands against the simulated driver.
// Where the driver's answer matters, an injected status-1 answer stands in:
// it answers a read with a bare header (no entry, next sequence 0).
class MessageOperations : public SimMachineTest {
protected:
    void SetUp() override
    {
        SimMachineTest::SetUp();
        ZR_ResetTraceState();
        // The journal records each exchange with the simulated driver, which traffic() turns into
        // lines.
        enable_journal();
    }
    void TearDown() override
    {
        // Clears any stop request and the message sink so that neither outlives the test. The sink
        // points at messages_, which dies with the fixture.
        ZR_ApiStopWaiting(0);
        ZRTL_SetMessageSink(nullptr, nullptr);
        SimMachineTest::TearDown();
    }

    // "fn=39 len=1024 status=38" for commands, "read=4098" for reads.
    std::vector<std::string> traffic() const
    {
        std::vector<std::string> lines;
        for (const auto& e : journal()) {
            // A read shows as its write-direction journal entry, keyed by sub-function.
            // Configuration and status reads are left out, so only the reads a test asks for
            // remain.
            if (e.function == ZR_FN_READ && e.direction == zrsim::JournalDirection::Write &&
                e.sub_function != ZR_CFG_READ_CONFIG && e.sub_function != ZR_CFG_READ_STATUS)
                lines.push_back("read=" + std::to_string(e.sub_function));
            // Every other function is listed with its packet length and the status answered; kAny
            // entries are skipped.
            if (e.function != ZR_FN_READ && e.function != zrsim::kAny)
                lines.push_back("fn=" + std::to_string(e.function) + " len=" +
                                std::to_string(e.length) + " status=" + std::to_string(e.status));
        }
        return lines;
    }

    std::string messages_;
    void collect_messages()
    {
        // Each text the library writes to its sink is appended to messages_, which is passed as
        // the context.
        ZRTL_SetMessageSink(
            [](void* context, const char* text) {
                static_cast<std::string*>(context)->append(text);
            },
            &messages_);
    }
};

TEST_F(MessageOperations, AReadWithoutAnEntryEmptiesTheTextAndUpdatesTheSequence)
{
    // The injected answer is a bare success header, so the read finds no entry.
    answer_next(ZR_FN_READ, ZR_CFG_READ_EVENT_MESSAGE, ZR_STS_SUCCESS);
    char16_t text[16];
    std::fill(std::begin(text), std::end(text), u'X');
    uint32_t sequence = 77;
    // With no entry the text becomes empty and the sequence takes the header's next value, 0, in
    // place of 77. Exactly one read goes out.
    EXPECT_EQ(ZR_ApiGetUserMessage(&kCore, text, 16, &sequence, 0, 0), 54u);
    EXPECT_EQ(text[0], u'\0');
    EXPECT_EQ(sequence, 0u);
    EXPECT_EQ(traffic(), std::vector<std::string>{"read=4098"});
}

TEST_F(MessageOperations, AWaitEndsAtItsLimitWithTheLockReleasedMeanwhile)
{
    // The virtual clock lets waiting advance time without sleeping. The answer is queued for up to
    // 100 reads.
    zrsim::clock_virtual();
    answer_next(ZR_FN_READ, ZR_CFG_READ_EVENT_MESSAGE, ZR_STS_SUCCESS, 100);
    const int64_t before = zrsim::clock_now_ms();
    char16_t text[8];
    uint32_t sequence = 3;
    // Three seconds of waiting give four reads, one at the start and one after each second, and
    // exactly 3000 ms on the clock.
    EXPECT_EQ(ZR_ApiGetUserMessageWait(&kCore, text, 8, &sequence, 3, 0), 54u);
    EXPECT_EQ(traffic(), std::vector<std::string>(4, "read=4098"));
    EXPECT_EQ(zrsim::clock_now_ms() - before, 3000);

    // Asked to stop, a reader reads once and does not wait.
    zrsim::journal_clear();
    // After a stop request even a waiting reader reads once. The request is cleared before the
    // next part.
    ZR_ApiStopWaiting(1);
    EXPECT_EQ(ZR_ApiGetUserMessage(&kCore, text, 8, &sequence, 1, 0), 54u);
    EXPECT_EQ(traffic(), std::vector<std::string>{"read=4098"});
    ZR_ApiStopWaiting(0);

    // Waiting as such has its documented limit.
    zrsim::journal_clear();
    const int64_t start = zrsim::clock_now_ms();
    // ZR_ApiGetUserMessage, asked to wait, waits ZR_USER_MESSAGE_DEFAULT_WAIT seconds in all.
    EXPECT_EQ(ZR_ApiGetUserMessage(&kCore, text, 8, &sequence, 1, 0), 54u);
    EXPECT_EQ(zrsim::clock_now_ms() - start, ZR_USER_MESSAGE_DEFAULT_WAIT * 1000);
}

TEST_F(MessageOperations, TheReaderRefusesBadArgumentsAndAMissingDriver)
{
    char16_t text[8] = {u'X'};
    uint32_t sequence = 5;
    // A null path, sequence or text gives 7 before anything is sent, as the empty traffic shows.
    EXPECT_EQ(ZR_ApiGetUserMessage(nullptr, text, 8, &sequence, 0, 0), 7u);
    EXPECT_EQ(ZR_ApiGetUserMessage(&kCore, text, 8, nullptr, 0, 0), 7u);
    EXPECT_EQ(ZR_ApiGetUserMessage(&kCore, nullptr, 8, &sequence, 0, 0), 7u);
    EXPECT_TRUE(traffic().empty());
    use_preset("nodriver");
    // Without the driver the status is 8, and the caller's sequence stays as it was.
    EXPECT_EQ(ZR_ApiGetUserMessage(&kCore, text, 8, &sequence, 0, 0), 8u);
    EXPECT_EQ(sequence, 5u);
}

TEST_F(MessageOperations, AFailedReadKeepsTheSequence)
{
    add_fault({.function = ZR_FN_READ,
               .sub_function = ZR_CFG_READ_EVENT_MESSAGE,
               .action = zrsim::FaultAction::Fail});
    char16_t text[8] = {u'X'};
    uint32_t sequence = 5;
    // A failed read reports neither 53 nor 54, keeps the sequence, and still empties the text.
    const uint32_t status = ZR_ApiGetUserMessage(&kCore, text, 8, &sequence, 1, 0);
    EXPECT_NE(status, 53u);
    EXPECT_NE(status, 54u);
    EXPECT_EQ(sequence, 5u);
    EXPECT_EQ(text[0], u'\0');
}

TEST_F(MessageOperations, APostedMessageCarriesItsNumberAndParametersAndIsSentAgainOn38)
{
    // Filling with 0xEE shows which bytes the builder writes: every byte outside the listed fields
    // ends up zero.
    std::vector<uint8_t> packet(ZR_COMMAND_SIZE, 0xEE);
    ZR_BuildPostMessage(packet.data(), 1128, {1, 2, 3, 4, 5, 6, 7, 0xFFFFFFFF}, 9);
    Expected expected(ZR_COMMAND_SIZE);
    // The last argument goes to offset 16 and the number to 32. The eight parameters go to 36
    // through 64, four bytes each.
    expected.u32(16, 9).u32(32, 1128);
    for (uint32_t i = 0; i < 7; ++i)
        expected.u32(36 + 4 * i, i + 1);
    expected.u32(64, 0xFFFFFFFF);
    EXPECT_EQ(packet, expected.bytes());

    answer_next(ZR_FN_POST_MESSAGE, zrsim::kAny, ZR_STS_INVALID_GENERATION_NUMBER, 3);
    // Status 38 is answered three times, and the call gives up with 38 after its third attempt.
    // Each attempt is a 1024-byte function-39 packet.
    EXPECT_EQ(ZR_ApiSendMessage(&kCore, 1129, 1, 0, 0, 0, 0, 0, 0, 0, 1), 38u);
    EXPECT_EQ(traffic(), std::vector<std::string>(3, "fn=39 len=1024 status=38"));
    zrsim::journal_clear();
    answer_next(ZR_FN_POST_MESSAGE, zrsim::kAny, ZR_STS_INVALID_GENERATION_NUMBER, 1);
    answer_next(ZR_FN_POST_MESSAGE, zrsim::kAny, ZR_STS_SUCCESS, 1);
    // One 38 and then success: the second attempt goes through and the call returns 1.
    EXPECT_EQ(ZR_ApiSendMessage(&kCore, 1129, 1, 0, 0, 0, 0, 0, 0, 0, 1), 1u);
    EXPECT_EQ(traffic(),
              (std::vector<std::string>{"fn=39 len=1024 status=38", "fn=39 len=1024 status=1"}));
    EXPECT_EQ(ZR_ApiSendMessage(nullptr, 1129, 1, 0, 0, 0, 0, 0, 0, 0, 1), 7u);
}

TEST_F(MessageOperations, TossingUnflushedEntriesIsFunction18)
{
    answer_next(ZR_FN_FLUSH_LOGS, zrsim::kAny, ZR_STS_SUCCESS);
    // Tossing sends a single 1024-byte function-18 packet.
    EXPECT_EQ(ZR_ApiTossUnflushLogs(&kCore, 0, 1), 1u);
    EXPECT_EQ(traffic(), std::vector<std::string>{"fn=18 len=1024 status=1"});
}

TEST_F(MessageOperations, TraceControlsSendTheirFunctionAndNothingForOthers)
{
    const struct {
        uint32_t control;
        uint32_t function;
    } cases[] = {{0, 20}, {1, 19}, {2, 22}, {3, 21}};
    for (const auto& c : cases) {
        zrsim::journal_clear();
        answer_next(c.function, zrsim::kAny, ZR_STS_SUCCESS);
        EXPECT_EQ(ZR_DebugTrace(&kCore, c.control), 0);
        EXPECT_EQ(traffic(), std::vector<std::string>{"fn=" + std::to_string(c.function) +
                                                      " len=512 status=1"})
            << c.control;
    }
    zrsim::journal_clear();
    EXPECT_EQ(ZR_DebugTrace(&kCore, 4), 0);
    EXPECT_TRUE(traffic().empty());
    // The driver's refusal is not reported; a stale generation is retried.
    answer_next(ZR_FN_TRACE_ON, zrsim::kAny, ZR_STS_INVALID_GENERATION_NUMBER, 3);
    // Three stale answers mean three attempts, and the result is still 0.
    EXPECT_EQ(ZR_DebugTrace(&kCore, 1), 0);
    EXPECT_EQ(traffic(), std::vector<std::string>(3, "fn=19 len=512 status=38"));
}

TEST_F(MessageOperations, TraceReadsCopyTheStartOfTheReply)
{
    answer_next(ZR_FN_READ, ZR_CFG_READ_TRACE_STATE, ZR_STS_SUCCESS);
    // Filled with 9, so a word the read left alone would show.
    uint32_t state[ZR_TRACE_STATE_WORDS] = {9, 9, 9, 9, 9};
    ASSERT_EQ(ZR_DebugTraceGetState(&kCore, state), 0);
    // A bare success header: status, channel, then zeros.
    EXPECT_EQ(state[0], 1u);
    EXPECT_NE(state[1], 0u);
    EXPECT_EQ(state[2] | state[3] | state[4], 0u);

    answer_next(ZR_FN_READ, ZR_CFG_READ_TRACE_ITEM, ZR_STS_SUCCESS);
    // Four extra bytes of 0xEE past the item show that exactly ZR_TRACE_ITEM_SIZE bytes are
    // copied.
    std::vector<uint8_t> item(ZR_TRACE_ITEM_SIZE + 4, 0xEE);
    ASSERT_EQ(ZR_DebugTraceGetTraceItem(&kCore, item.data()), 0);
    EXPECT_EQ(item[0], 1u);
    EXPECT_EQ(item[24], 2u);  // the revision the driver answers with
    EXPECT_EQ(item[ZR_TRACE_ITEM_SIZE], 0xEE);
    // The state read is sub-function 4110 and the item read is 4111.
    EXPECT_EQ(traffic(), (std::vector<std::string>{"read=4110", "read=4111"}));

    // A null state gives -1, and so does either read without the driver.
    EXPECT_EQ(ZR_DebugTraceGetState(&kCore, nullptr), -1);
    use_preset("nodriver");
    EXPECT_EQ(ZR_DebugTraceGetState(&kCore, state), -1);
    EXPECT_EQ(ZR_DebugTraceGetTraceItem(&kCore, item.data()), -1);
}

TEST_F(MessageOperations, ErrorLogEventsReachTheSystemLogOrSayWhyNot)
{
    collect_messages();
    // An unknown number returns 3 and says so on the message sink.
    EXPECT_EQ(ZRTL_WriteErrorLog(4242, 1, 2, 3, 4, 5, 6, 7, 8), 3u);
    EXPECT_EQ(messages_, "Couldn't translate message number 4242\n");

    // Kinds 9 and 0 cannot be translated as priorities, so both rows return 3 as well.
    const TestRows rows = TestRows().row(1500, 9, u"odd kind").row(1501, 0, u"no kind");
    const uint32_t parameters[8] = {};
    messages_.clear();
    EXPECT_EQ(ZR_WriteErrorLogWith(rows.rows(), 1500, parameters), 3u);
    EXPECT_EQ(ZR_WriteErrorLogWith(rows.rows(), 1501, parameters), 3u);
    EXPECT_EQ(messages_, "Couldn't translate priority 9\nCouldn't translate priority 0\n");

    // The driver takes the event into the system event log, as an error
    // (kind 4) with its eight parameters, and nothing is said.
    messages_.clear();
    EXPECT_EQ(ZRTL_WriteErrorLog(1015, 3, 4, 5, 6, 7, 8, 9, 10), 1u);
    EXPECT_EQ(messages_, "");
    const std::vector<zrsim::SystemEvent> events = zrsim::load_machine().system_events;
    ASSERT_FALSE(events.empty());
    // The code is 0xC1E00000 plus the message number, here 0xC1E003F7.
    EXPECT_EQ(events.back().code, 0xC1E00000u + 1015);
    EXPECT_EQ(events.back().params, (std::array<uint32_t, 8>{3, 4, 5, 6, 7, 8, 9, 10}));

    use_preset("nodriver");
    messages_.clear();
    // Without the driver the write returns 3, and the sink gets a message starting with the prefix
    // shown.
    EXPECT_EQ(ZRTL_WriteErrorLog(1015, 3, 0, 0, 0, 0, 0, 0, 0), 3u);
    EXPECT_EQ(messages_.rfind("Error: CreatFile Failed : ", 0), 0u);
}

// What the simulated driver logs for a change reads back through the
// library in the catalogue's words: a failed disk, then the new generation.
TEST_F(MessageOperations, TheDriversEventsReadBackInTheirLanguage)
{
    // Fails disk 6, then looks it up to build the expected text from its controller and channel.
    zrsim::disk_change(zrsim::DiskChange::Fail, 6);
    const zrsim::Disk disk = *zrsim::find_disk(zrsim::load_machine().current, 6);
    // Each read asks for no wait and moves sequence on to the next entry.
    auto read = [&](uint32_t& sequence, uint32_t language) {
        char16_t line[512];
        EXPECT_EQ(ZR_ApiGetUserMessage(&testpaths::kCore, line, 512, &sequence, 0, language),
                  uint32_t{ZR_STS_VALID_USER_MESSAGE});
        char text[1024];
        ZR_ApiUtf16ToUtf8(line, text, sizeof text);
        return std::string(text);
    };
    uint32_t sequence = 1;
    const std::string failed = read(sequence, 0);
    const std::string expected = "Drive failed on controller " + std::to_string(disk.controller) +
                                 " channel " + std::to_string(disk.channel) + ". =END=";
    EXPECT_NE(failed.find("(01013) CR - " + expected), std::string::npos) << failed;
    // The read after the failure finds the 1037 configuration change.
    EXPECT_NE(read(sequence, 0).find("(01037) IN - Config Change. =END="), std::string::npos);

    // Reading again from sequence 1 in language 5 gives the same failure in German.
    sequence = 1;
    const std::string german = read(sequence, 5);
    EXPECT_NE(german.find("(01013) CR - Laufwerk an Controller " + std::to_string(disk.controller)),
              std::string::npos)
        << german;
}

TEST(MessageSyslog, KindsMapToDaemonPriorities)
{
    // Kinds 1 and 2 map to info, 3 to warning, 4 and 5 to error, and 0 and 6 to notice.
    const int expected[] = {LOG_NOTICE, LOG_INFO, LOG_INFO,  LOG_WARNING,
                            LOG_ERR,    LOG_ERR,  LOG_NOTICE};
    for (uint8_t kind = 0; kind < 7; ++kind)
        EXPECT_EQ(ZRPF_SyslogPriority(kind), expected[kind]) << int(kind);
}

}  // namespace
