// The mail notifier's pieces without a network: the reply reader over bytes
// given in pieces of any size, the message text, the Date field and the
// texts that name servers and machines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "util/zr_mail_address.h"
#include "util/zr_mail_message.h"
#include "util/zr_mail_reply.h"

namespace {

// The server's bytes, handed out `piece` at a time.
struct ByteStream {
    std::string bytes;
    // piece is the most bytes one receive hands over, and at is how far the bytes have been handed
    // out.
    size_t piece;
    size_t at = 0;

    static size_t receive(void* context, char* buffer, size_t size)
    {
        auto* s = static_cast<ByteStream*>(context);
        // The copy is bounded by the caller's room, the piece size and what remains. For example,
        // 8 bytes in pieces of 3 come out as 3, 3, 2, and then 0 once at reaches the end.
        size_t n = std::min({size, s->piece, s->bytes.size() - s->at});
        s->bytes.copy(buffer, n, s->at);
        s->at += n;
        return n;
    }
};

// Exactly `replies` reads are made, so the expected lists end with the 0 returned for each read
// past the end.
std::vector<uint32_t> codes_of(const std::string& bytes, size_t piece, size_t replies)
{
    ByteStream stream{bytes, piece};
    ZR_MailReplyReader reader(ByteStream::receive, &stream);
    std::vector<uint32_t> codes;
    for (size_t i = 0; i < replies; ++i)
        codes.push_back(reader.read_reply());
    return codes;
}

TEST(MailReplyReader, ReadsWholeRepliesWhateverPiecesTheyArriveIn)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<uint32_t> codes;
    };
    // A bad line gives 0 and reading goes on with the next line ("hello" then 250). The codes 600,
    // 160 and 260 are all read as 0. A stream that stops inside a line or inside a multi-line
    // reply gives 0. NUL and 0xff bytes inside a line do not cut it short.
    const Case cases[] = {
        {"one line", "220 mail.example.com ready\r\n", {220, 0}},
        {"lines of one reply", "250-first\r\n250-second\r\n250 last\r\n354 go\r\n", {250, 354, 0}},
        {"the last line's code counts", "250-fine\r\n550 not fine\r\n", {550, 0}},
        {"a code alone", "250\r\n221\n", {250, 221, 0}},
        {"line feed without carriage return", "220 hi\n250 ok\n", {220, 250, 0}},
        {"a line longer than the buffer",
         "250 " + std::string(5000, 'x') + "\r\n354 " + std::string(2045, 'y') + "\r\n",
         {250, 354, 0}},
        {"a continuation longer than the buffer",
         "250-" + std::string(4096, '-') + "\r\n250 ok\r\n",
         {250, 0}},
        {"a line that is no reply", "hello\r\n250 ok\r\n", {0, 250, 0}},
        {"codes outside SMTP's", "600 x\r\n160 x\r\n260 x\r\n250 ok\r\n", {0, 0, 0, 250}},
        {"a digit short", "25 ok\r\n", {0, 0}},
        {"a bad separator", "250x\r\n250_ok\r\n", {0, 0, 0}},
        {"the stream ends in a line", "250 ok", {0, 0}},
        {"the stream ends in a reply", "250-more to come\r\n", {0, 0}},
        {"nothing at all", "", {0, 0}},
        {"bytes beyond text", std::string("250 \0\xff\r\n", 8), {250, 0}},
    };
    for (const Case& c : cases) {
        // Pieces of 1 and 3 split codes and CRLF pairs across receives, and 4096 delivers most
        // streams at once.
        for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(codes_of(c.bytes, piece, c.codes.size()), c.codes);
        }
    }
}

// Collects what a writer hands on, one string per hand-over; fails the
// hand-over numbered fail_at (from 0) and every later one.
struct Collector {
    std::vector<std::string> sent;
    // SIZE_MAX means no hand-over ever fails.
    size_t fail_at = SIZE_MAX;

    static bool transmit(void* context, const char* data, size_t length)
    {
        auto* c = static_cast<Collector*>(context);
        // A failure adds nothing to sent, so once the count reaches fail_at every later hand-over
        // fails too.
        if (c->sent.size() >= c->fail_at)
            return false;
        c->sent.emplace_back(data, length);
        return true;
    }
    std::string all() const
    {
        std::string text;
        for (const std::string& s : sent)
            text += s;
        return text;
    }
};

std::string body_as_sent(const char* body)
{
    Collector out;
    ZR_MailWriter w(Collector::transmit, &out);
    ZR_MailWriteBody(w, body);
    EXPECT_TRUE(w.flush());
    return out.all();
}

TEST(MailMessage, BodyLinesEndInCrLfAndLinesOfDotsAreStuffed)
{
    // Every line ends in CRLF, and a last line without an end gains one. A leading dot is doubled
    // while other dots stay as they are. A bare CR counts as a line end, so "\r\r\n" gives two.
    // The lone-dot terminator is added even to an empty body.
    const std::pair<const char*, const char*> cases[] = {
        {"", ".\r\n"},
        {"one\n", "one\r\n.\r\n"},
        {"one", "one\r\n.\r\n"},
        {".\n", "..\r\n.\r\n"},
        {".", "..\r\n.\r\n"},
        {"a\n.\nb", "a\r\n..\r\nb\r\n.\r\n"},
        {"..x\r\n.y\r\n", "...x\r\n..y\r\n.\r\n"},
        {"a.b\n x.\n", "a.b\r\n x.\r\n.\r\n"},
        {"\n\n", "\r\n\r\n.\r\n"},
        {"cr\rlf\ncrlf\r\n\r\r\n", "cr\r\nlf\r\ncrlf\r\n\r\n\r\n.\r\n"},
        {"\r\n.", "\r\n..\r\n.\r\n"},
    };
    for (const auto& [body, sent] : cases)
        EXPECT_EQ(body_as_sent(body), sent) << body;
}

TEST(MailMessage, ALongBodyGoesOutInBufferSizedPiecesAndStopsAtTheFirstFailure)
{
    // The body is 5 buffers plus 10 bytes with no line end. With "\r\n.\r\n" added, it goes out as
    // 5 full pieces plus 15 bytes: 6 hand-overs, of which only flush sends a partial one.
    const std::string body(5 * ZR_MAIL_SEND_BUFFER_SIZE + 10, 'x');
    Collector whole;
    ZR_MailWriter w(Collector::transmit, &whole);
    ZR_MailWriteBody(w, body.c_str());
    EXPECT_TRUE(w.flush());
    EXPECT_EQ(whole.all(), body + "\r\n.\r\n");
    ASSERT_EQ(whole.sent.size(), 6u);
    EXPECT_EQ(whole.sent[0].size(), ZR_MAIL_SEND_BUFFER_SIZE);

    Collector broken;
    // The first two hand-overs are accepted and the third fails. After that, flush keeps returning
    // false and later text such as QUIT is not handed on, so sent stays at 2.
    broken.fail_at = 2;
    ZR_MailWriter failing(Collector::transmit, &broken);
    ZR_MailWriteBody(failing, body.c_str());
    EXPECT_FALSE(failing.flush());
    EXPECT_EQ(broken.sent.size(), 2u);
    failing.text("QUIT\r\n");
    EXPECT_FALSE(failing.flush());
    EXPECT_EQ(broken.sent.size(), 2u);
}

TEST(MailMessage, TheHeaderKeepsItsFieldsInOrder)
{
    // The last field is the offset from UTC in minutes: 60 prints as +0100.
    const ZRPF_LocalTime time{2024, 3, 5, 14, 7, 9, 60};
    Collector out;
    ZR_MailWriter w(Collector::transmit, &out);
    ZR_MailWriteHeader(w, &time, "raid@example.com", "admin@example.com", "Disk failed");
    EXPECT_TRUE(w.flush());
    EXPECT_EQ(out.all(), "Date: Tue, 05 Mar 2024 14:07:09 +0100\r\n"
                         "From: raid@example.com\r\n"
                         "To: admin@example.com\r\n"
                         "Subject: Disk failed\r\n"
                         "MIME-Version: 1.0\r\n"
                         "Content-Type: text/plain; charset=UTF-8\r\n"
                         "Content-Transfer-Encoding: 8bit\r\n"
                         "\r\n");
}

TEST(MailMessage, DateFieldsInTheStandardForm)
{
    // Minute offsets become signed hours and minutes, so -330 gives -0530 and 345 gives +0545. The
    // weekday follows from the date, across a leap day and century years. A second of 60 is
    // printed as given.
    const std::pair<ZRPF_LocalTime, const char*> cases[] = {
        {{2024, 3, 5, 14, 7, 9, 60}, "Tue, 05 Mar 2024 14:07:09 +0100"},
        {{2024, 3, 5, 14, 7, 9, 0}, "Tue, 05 Mar 2024 14:07:09 +0000"},
        {{2024, 3, 5, 14, 7, 9, -330}, "Tue, 05 Mar 2024 14:07:09 -0530"},
        {{2024, 2, 29, 23, 59, 60, 345}, "Thu, 29 Feb 2024 23:59:60 +0545"},
        {{2000, 1, 1, 0, 0, 0, 840}, "Sat, 01 Jan 2000 00:00:00 +1400"},
        {{1999, 12, 31, 12, 30, 0, -720}, "Fri, 31 Dec 1999 12:30:00 -1200"},
        {{2100, 3, 1, 8, 0, 0, 0}, "Mon, 01 Mar 2100 08:00:00 +0000"},
        {{1970, 1, 1, 0, 0, 0, 0}, "Thu, 01 Jan 1970 00:00:00 +0000"},
    };
    for (const auto& [time, text] : cases) {
        char out[32];
        EXPECT_EQ(ZR_MailFormatDate(time, out, sizeof out), std::strlen(text));
        EXPECT_STREQ(out, text);
    }
    char short_room[8];
    // With 8 bytes of room, 7 characters and the terminating NUL are written, and the return
    // counts what was written, not the length that would have been needed.
    EXPECT_EQ(ZR_MailFormatDate(cases[0].first, short_room, sizeof short_room), 7u);
    EXPECT_STREQ(short_room, "Tue, 05");
}

TEST(MailAddress, ServerTextsWithAndWithoutPort)
{
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        uint16_t port;
    };
    // A text without a colon uses port 25. Leading zeros are accepted, and ports 1 through 65535
    // are valid. Signs, spaces, a second colon and a bracketed IPv6 address are refused.
    const Case cases[] = {
        {"mail.example.com", true, "mail.example.com", 25},
        {"192.168.1.2", true, "192.168.1.2", 25},
        {"mail.example.com:2525", true, "mail.example.com", 2525},
        {"127.0.0.1:1", true, "127.0.0.1", 1},
        {"127.0.0.1:65535", true, "127.0.0.1", 65535},
        {"127.0.0.1:00025", true, "127.0.0.1", 25},
        {"", false, "", 0},
        {":25", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:100000", false, "", 0},
        {"host:-1", false, "", 0},
        {"host:+25", false, "", 0},
        {"host:2 5", false, "", 0},
        {"host:25:26", false, "", 0},
        {"[::1]:25", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZR_MailServer server{};
        ASSERT_EQ(ZR_MailParseServer(c.text, &server), c.valid);
        if (c.valid) {
            EXPECT_STREQ(server.Host, c.host);
            EXPECT_EQ(server.Port, c.port);
        }
    }
    // A host of ZR_MAIL_HOST_SIZE - 1 characters fits with its NUL, and one character more is
    // refused.
    const std::string longest(ZR_MAIL_HOST_SIZE - 1, 'h');
    ZR_MailServer server{};
    EXPECT_TRUE(ZR_MailParseServer((longest + ":25").c_str(), &server));
    EXPECT_FALSE(ZR_MailParseServer((longest + "h:25").c_str(), &server));
}

TEST(MailAddress, ADottedAddressIsTakenAsItIs)
{
    ZR_MailServer server{};
    ASSERT_TRUE(ZR_MailParseServer("203.0.113.7:25", &server));
    uint32_t address = 0;
    ASSERT_TRUE(ZR_MailServerAddress(server, &address));
    // The octets 203, 0, 113 and 7 are packed from the high byte to the low byte, giving 0xCB,
    // 0x00, 0x71 and 0x07.
    EXPECT_EQ(address, 0xCB007107u);
}

TEST(MailAddress, NamesHeloCanCarry)
{
    // Each label may hold letters, digits and inner hyphens, up to 63 characters. Empty labels,
    // other characters and non-ASCII letters are refused.
    const std::pair<std::string, bool> cases[] = {
        {"vm", true},
        {"mail.example.com", true},
        {"ws-17.office.example", true},
        {"xn--bcher-kva.example", true},
        {"1.example", true},
        {std::string(63, 'a') + ".example", true},
        {std::string(64, 'a') + ".example", false},
        {"", false},
        {"under_score", false},
        {"-lead.example", false},
        {"trail-.example", false},
        {"two..dots", false},
        {".lead", false},
        {"trail.", false},
        {"space name", false},
        {"bücher", false},
    };
    for (const auto& [name, fit] : cases)
        EXPECT_EQ(ZR_MailIsDomainName(name.c_str()), fit) << name;
    char literal[18];
    ZR_MailAddressLiteral(0xC0A80102, literal, sizeof literal);
    EXPECT_STREQ(literal, "[192.168.1.2]");
}

}  // namespace
