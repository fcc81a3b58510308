// The mail notifier against mail servers on loopback: a real one (Debian's
// aiosmtpd) for what arrives, scripted ones for refusals and silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "api/zr_api.h"
#include "support/scripted_smtp_server.h"
#include "support/smtp_sink.h"
#include "transport/zrtl.h"
#include "util/zr_mail.h"

namespace {

// These three texts appear in every send and in each expected header and envelope below, so
// changing one changes what every transcript must contain.
constexpr char kRecipient[] = "admin@example.com";
constexpr char kSender[] = "raid@example.com";
constexpr char kSubject[] = "WS-17 - zradm Event Message";

// What a message carries before its body, the Date field's value left out.
const std::string kHeaderAfterDate = std::string("From: ") + kSender + "\r\nTo: " + kRecipient +
                                     "\r\nSubject: " + kSubject +
                                     "\r\nMIME-Version: 1.0\r\n"
                                     "Content-Type: text/plain; charset=UTF-8\r\n"
                                     "Content-Transfer-Encoding: 8bit\r\n\r\n";

// The pattern must match at offset 0 of the received content, so Date has to be the first field.
// Its match length marks where kHeaderAfterDate has to begin.
const std::regex kDateField(
    R"(Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d [+-]\d{4}\r\n)");

// Recipient, sender and subject are fixed, and the ZR_SendMail result code is returned as it is.
uint32_t send_mail(const std::string& server, const std::string& body)
{
    return ZR_SendMail(kRecipient, kSender, server.c_str(), kSubject, body.c_str());
}

// The client's side of a conversation with the parts that differ between
// machines and moments (this machine's name, the date) replaced by markers.
std::string normalised(std::string transcript)
{
    // The HELO argument is this machine's name and the Date value is the send time. Both are
    // masked on every line that carries them, so the transcripts compare equal across machines and
    // runs.
    transcript = std::regex_replace(transcript, std::regex("HELO [^\r\n]*\r\n"), "HELO <name>\r\n");
    return std::regex_replace(transcript, std::regex("Date: [^\r\n]*\r\n"), "Date: <date>\r\n");
}

std::string with_crlf(const std::string& text)
{
    // Every LF gets a CR in front of it, so this is only applied to text that has no CR already,
    // such as the digest below.
    return std::regex_replace(text, std::regex("\n"), "\r\n");
}

class MailToRealServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        // When no SMTP server can be run here, the test is skipped with the reason rather than
        // failed.
        if (!SmtpSink::available(&why))
            GTEST_SKIP() << why;
        sink_ = std::make_unique<SmtpSink>();
        ASSERT_TRUE(sink_->started()) << "the SMTP server did not start";
    }

    // Sends one mail and returns its body as the server received it, after
    // checking its envelope and every header field.
    std::string sent_and_received(const std::string& body)
    {
        // Counting the messages first lets the test pick out the one this send adds, number before
        // + 1, even if the sink already holds earlier ones.
        const int before = sink_->message_count();
        EXPECT_EQ(send_mail(sink_->address(), body), uint32_t{ZR_MAIL_SENT});
        auto message = sink_->message(before + 1);
        // An empty body is returned so that the caller's comparison also fails, without
        // dereferencing a missing message.
        if (!message) {
            ADD_FAILURE() << "the server has no message";
            return {};
        }
        EXPECT_EQ(message->sender, kSender);
        EXPECT_EQ(message->recipients, std::vector<std::string>{kRecipient});
        std::smatch date;
        const std::string& content = message->content;
        // The search only finds Date somewhere in the content, so the position check is what
        // requires it to come first.
        EXPECT_TRUE(std::regex_search(content, date, kDateField) && date.position(0) == 0)
            << content.substr(0, 200);
        const size_t header_end = date.length(0);
        EXPECT_EQ(content.substr(header_end, kHeaderAfterDate.size()), kHeaderAfterDate);
        // std::min keeps the start inside the content: when the header came out shorter than
        // expected, substr would throw on a start past the end.
        return content.substr(std::min(content.size(), header_end + kHeaderAfterDate.size()));
    }

    std::unique_ptr<SmtpSink> sink_;
};

TEST_F(MailToRealServer, AShortMailArrivesWithItsHeadersAndLeavesNoBlockBehind)
{
    // With the counts equal before and after, the send has returned every block it took from the
    // ZRTL allocator.
    const uint32_t blocks = ZRTL_AllocationCount();
    EXPECT_EQ(sent_and_received("Disk on port 3 failed\n"), "Disk on port 3 failed\r\n");
    EXPECT_EQ(ZRTL_AllocationCount(), blocks);
}

TEST_F(MailToRealServer, ADigestOfFortyKilobytesArrivesWhole)
{
    std::string digest;
    // Lines are added until the text reaches 40 KiB. Each line ends in a bare LF, so the expected
    // text is the same one with CRLF endings.
    for (int i = 0; digest.size() < 40 * 1024; ++i)
        digest += "Tue 05 Mar 2024 14:07:09 - Disk on port " + std::to_string(i % 8) +
                  " failed, event " + std::to_string(i) + "\n";
    EXPECT_EQ(sent_and_received(digest), with_crlf(digest));
}

TEST_F(MailToRealServer, BodiesArriveAsWritten)
{
    struct Case {
        const char* name;
        std::string body;
        std::string received;
    };
    // The received column holds the body as the server stores it: dots the client doubles come
    // back single, a bare CR or LF becomes CRLF, a last line without an end gains one, and an
    // empty body arrives empty.
    const Case cases[] = {
        {"a line of a single dot", "before\n.\nafter\n", "before\r\n.\r\nafter\r\n"},
        {"lines beginning with dots", ".hidden\n..two\n", ".hidden\r\n..two\r\n"},
        {"an empty body", "", ""},
        {"a last line without its end", "no end", "no end\r\n"},
        {"mixed line ends", "crlf\r\nlf\ncr\rend\n", "crlf\r\nlf\r\ncr\r\nend\r\n"},
        {"UTF-8 text of several scripts",
         "Laufwerk ausgefallen: Größe 2 TB\nОшибка диска\nディスク障害\nفشل القرص\n",
         "Laufwerk ausgefallen: Größe 2 TB\r\nОшибка диска\r\nディスク障害\r\nفشل القرص\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sent_and_received(c.body), c.received);
    }
}

// The replies are what the scripted server sends, one per client step, in order. client_sent is
// the client's side after normalised().
struct Conversation {
    const char* name;
    std::vector<std::string> replies;
    uint32_t result;
    std::string client_sent;
};

const std::string kHello = "HELO <name>\r\n";
const std::string kEnvelope =
    kHello + "MAIL FROM:<" + kSender + ">\r\nRCPT TO:<" + kRecipient + ">\r\n";
// The message ends with the lone-dot line that closes DATA. QUIT is left out here, because after a
// refusal it is never sent.
const std::string kMessage =
    "Date: <date>\r\n" + kHeaderAfterDate + "Disk on port 3 failed\r\n.\r\n";
const std::string kWholeMail = kEnvelope + "DATA\r\n" + kMessage;

TEST(MailDialogue, EachRefusalEndsTheDialogueWithItsResult)
{
    // A refused greeting gives NOT_READY before the client says anything, and a refused HELO gives
    // SEND_ERROR. Any refusal from MAIL FROM onward gives NO_RECIPIENT. The transcripts show that
    // no QUIT follows any refusal.
    const Conversation conversations[] = {
        {"greeting 554", {"554 no service\r\n"}, ZR_MAIL_NOT_READY, ""},
        {"HELO refused", {"220 ready\r\n", "501 bad name\r\n"}, ZR_MAIL_SEND_ERROR, kHello},
        {"MAIL FROM refused",
         {"220 ready\r\n", "250 hello\r\n", "553 sender refused\r\n"},
         ZR_MAIL_NO_RECIPIENT,
         kHello + "MAIL FROM:<" + kSender + ">\r\n"},
        {"RCPT TO refused",
         {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "550 no such user\r\n"},
         ZR_MAIL_NO_RECIPIENT,
         kEnvelope},
        {"DATA refused",
         {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "503 bad sequence\r\n"},
         ZR_MAIL_NO_RECIPIENT,
         kEnvelope + "DATA\r\n"},
        {"message refused",
         {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "354 go ahead\r\n",
          "554 rejected\r\n"},
         ZR_MAIL_NO_RECIPIENT,
         kWholeMail},
    };
    for (const Conversation& c : conversations) {
        SCOPED_TRACE(c.name);
        // A new server per case keeps each transcript to that case's dialogue.
        ScriptedSmtpServer server(c.replies);
        EXPECT_EQ(send_mail(server.address(), "Disk on port 3 failed\n"), c.result);
        EXPECT_EQ(normalised(server.transcript()), c.client_sent);
    }
}

TEST(MailDialogue, RepliesOfManyLinesOrLongLinesAreReadWhole)
{
    const std::string long_line = "250 " + std::string(5000, 'x') + "\r\n";
    // A reply ends only at a line whose code is followed by a space, and that last line's code
    // decides the outcome. In the long-line case, the two 5000-character lines answer HELO and
    // MAIL FROM, and the 3000-character continuation answers RCPT TO. A line without a code ends
    // the dialogue after HELO.
    const Conversation conversations[] = {
        {"multi-line greeting and HELO reply",
         {"220-mail.example.com\r\n220-no UCE\r\n220 ready\r\n",
          "250-mail.example.com\r\n250-SIZE 10240000\r\n250 8BITMIME\r\n", "250 ok\r\n",
          "250 ok\r\n", "354 go ahead\r\n", "250 queued\r\n", "221 bye\r\n"},
         ZR_MAIL_SENT,
         kWholeMail + "QUIT\r\n"},
        {"a reply line longer than any buffer",
         {"220 ready\r\n", long_line, long_line, "250-" + std::string(3000, 'y') + "\r\n250 ok\r\n",
          "354 go ahead\r\n", "250 queued\r\n", "221 bye\r\n"},
         ZR_MAIL_SENT,
         kWholeMail + "QUIT\r\n"},
        {"a multi-line reply whose last line refuses",
         {"220 ready\r\n", "250 hello\r\n", "250-first\r\n550 but no\r\n"},
         ZR_MAIL_NO_RECIPIENT,
         kHello + "MAIL FROM:<" + kSender + ">\r\n"},
        {"a reply line without its code",
         {"220 ready\r\n", "hello\r\n"},
         ZR_MAIL_SEND_ERROR,
         kHello},
    };
    for (const Conversation& c : conversations) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer server(c.replies);
        EXPECT_EQ(send_mail(server.address(), "Disk on port 3 failed\n"), c.result);
        EXPECT_EQ(normalised(server.transcript()), c.client_sent);
    }
}

class MailTimeOut : public ::testing::Test {
protected:
    // A 200 ms timeout lets each silent server end its case quickly. TearDown restores the default
    // because the setting stays in effect for any send that follows.
    void SetUp() override { ZR_MailSetTimeout(200); }
    void TearDown() override { ZR_MailSetTimeout(ZR_MAIL_DEFAULT_TIMEOUT_MS); }
};

TEST_F(MailTimeOut, AServerThatFallsSilentEndsTheDialogue)
{
    // Silence maps like refusal: at the greeting it gives NOT_READY, after HELO SEND_ERROR, and
    // after the message NO_RECIPIENT. Silence after QUIT still counts as sent, since the message
    // was already queued.
    const Conversation conversations[] = {
        {"silent from the start", {}, ZR_MAIL_NOT_READY, ""},
        {"silent after HELO", {"220 ready\r\n"}, ZR_MAIL_SEND_ERROR, kHello},
        {"silent after the message",
         {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "354 go ahead\r\n"},
         ZR_MAIL_NO_RECIPIENT,
         kWholeMail},
        {"silent after QUIT, whose reply does not matter",
         {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "354 go ahead\r\n",
          "250 queued\r\n"},
         ZR_MAIL_SENT,
         kWholeMail + "QUIT\r\n"},
    };
    for (const Conversation& c : conversations) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer server(c.replies);
        EXPECT_EQ(send_mail(server.address(), "Disk on port 3 failed\n"), c.result);
        EXPECT_EQ(normalised(server.transcript()), c.client_sent);
    }
}

TEST(MailServerText, NothingListeningOrABadServerTextCannotOpenTheServer)
{
    ClosedPort closed;
    EXPECT_EQ(send_mail(closed.address(), "body"), uint32_t{ZR_MAIL_NO_SERVER});

    LoopbackListener listener;
    const std::string port = std::to_string(listener.port());
    // The server texts here have an empty port, no host, port 0, ports above 65535, non-digits, a
    // second colon, a space, an empty text, and a name that does not resolve. Each one must fail
    // as NO_SERVER.
    for (const std::string& server :
         std::vector<std::string>{"127.0.0.1:", ":" + port, "127.0.0.1:0", "127.0.0.1:65536",
                                  "127.0.0.1:123456", "127.0.0.1:2x5", "127.0.0.1:" + port + ":25",
                                  "127.0.0.1: " + port, "", "host.invalid.:" + port}) {
        SCOPED_TRACE(server);
        EXPECT_EQ(send_mail(server, "body"), uint32_t{ZR_MAIL_NO_SERVER});
    }
    // No pending connection on the listener shows that none of those texts got as far as
    // connecting to its port.
    EXPECT_FALSE(listener.has_pending_connection());
}

TEST(MailServerText, AServerNamedByHostNameAndPortIsReached)
{
    ScriptedSmtpServer server({"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n",
                               "354 go ahead\r\n", "250 queued\r\n", "221 bye\r\n"});
    const std::string address = server.address();
    // The host is replaced by "localhost" while the ":port" part of the scripted server's address
    // is kept, so the name has to be resolved.
    const std::string by_name = "localhost" + address.substr(address.find(':'));
    EXPECT_EQ(send_mail(by_name, "Disk on port 3 failed\n"), uint32_t{ZR_MAIL_SENT});
    EXPECT_EQ(normalised(server.transcript()), kWholeMail + "QUIT\r\n");
}

TEST(MailArguments, TextsThatWouldBreakALineAreRefusedBeforeAnyConnection)
{
    LoopbackListener listener;
    const std::string server = listener.address();
    const std::string server_with_cr = server + "\r";
    struct Case {
        const char* name;
        const char* recipient;
        const char* sender;
        const char* server;
        const char* subject;
        const char* body;
    };
    // Each case has a CR, LF, tab or DEL in one text, or a null recipient or body. Even the server
    // text with a CR is refused as SEND_ERROR rather than NO_SERVER.
    const Case cases[] = {
        {"CR LF in the recipient", "a@b.c\r\nRCPT TO:<x@y.z>", kSender, server.c_str(), kSubject,
         "b"},
        {"LF in the sender", kRecipient, "a@b.c\nDATA", server.c_str(), kSubject, "b"},
        {"CR in the server", kRecipient, kSender, server_with_cr.c_str(), kSubject, "b"},
        {"LF in the subject", kRecipient, kSender, server.c_str(), "x\nBcc: all@example.com", "b"},
        {"a tab in the subject", kRecipient, kSender, server.c_str(), "a\tb", "b"},
        {"DEL in the recipient", kRecipient, "a\x7f@b.c", server.c_str(), kSubject, "b"},
        {"no recipient", nullptr, kSender, server.c_str(), kSubject, "b"},
        {"no body", kRecipient, kSender, server.c_str(), kSubject, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZR_SendMail(c.recipient, c.sender, c.server, c.subject, c.body),
                  uint32_t{ZR_MAIL_SEND_ERROR});
    }
    // With no connection pending, the refusals above happen before any connection is made.
    EXPECT_FALSE(listener.has_pending_connection());
}

TEST(MailArguments, WithoutMemoryForItsBuffersNothingIsSent)
{
    LoopbackListener listener;
    std::vector<void*> blocks;
    // One-byte blocks are taken until the allocator returns null. The assert stops the loop if the
    // allocator does not fail within ZRTL_MAX_ALLOCATIONS blocks.
    while (void* block = ZRTL_AllocFunc(1, "fill")) {
        blocks.push_back(block);
        ASSERT_LE(blocks.size(), size_t{ZRTL_MAX_ALLOCATIONS});
    }
    // The result is kept and every block is freed before the checks, so the allocator is full
    // again for later tests whatever the outcome.
    const uint32_t result = send_mail(listener.address(), "body");
    for (void* block : blocks)
        ZRTL_Free(block);
    EXPECT_EQ(result, uint32_t{ZR_MAIL_NO_MEMORY});
    EXPECT_FALSE(listener.has_pending_connection());
}

TEST(MailErrorText, EachFailureHasItsText)
{
    // Zero, SENT and codes outside the named failures all give an empty text. Each failure gives
    // its own line, ending in a newline.
    const std::pair<uint32_t, const char*> texts[] = {
        {0, ""},
        {ZR_MAIL_SENT, ""},
        {ZR_MAIL_NO_MEMORY, "Mail Error - Can't allocate memory\n"},
        {ZR_MAIL_NO_SERVER, "Mail Error - Can't open mail server\n"},
        {ZR_MAIL_NOT_READY, "Mail Error - Mail server not ready\n"},
        {ZR_MAIL_SEND_ERROR, "Mail Error - Send error from server\n"},
        {ZR_MAIL_NO_RECIPIENT, "Mail Error - Recipient not found\n"},
        {ZR_MAIL_SEND_FAILURE, "Mail Error - Send failure from server\n"},
        {8, ""},
        {0xFFFFFFFF, ""},
    };
    for (const auto& [result, text] : texts)
        EXPECT_STREQ(ZR_MailErrorText(result), text) << result;
}

}  // namespace
