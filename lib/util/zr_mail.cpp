/*
 * Sends one mail by walking the kDialogue table over a socket. ZR_MailSend checks the texts, takes
 * a Session from the tracked allocator and starts Mail with the cached host name;
 * connect_and_converse resolves and connects, swaps an unfit HELO name for the connection's local
 * address, and converse runs the steps. Each step writes its command through the session's writer,
 * flushes it, reads one reply and compares the reply's code.
 */
#include "util/zr_mail.h"

#include <cstdio>
#include <new>

#include "platform/zr_platform.h"
#include "transport/zrtl.h"
#include "util/zr_mail_address.h"
#include "util/zr_mail_message.h"
#include "util/zr_mail_reply.h"

namespace {

constexpr char kAllocationTag[] = "ZR_MailSend";
// What HELO carries when this machine has neither a fit name nor an address
// on the connection.
constexpr char kFallbackHelloName[] = "localhost";

// Indexed by result number.
constexpr const char* kResultTexts[] = {
    "",
    "",
    "Mail Error - Can't allocate memory\n",
    "Mail Error - Can't open mail server\n",
    "Mail Error - Mail server not ready\n",
    "Mail Error - Send error from server\n",
    "Mail Error - Recipient not found\n",
    "Mail Error - Send failure from server\n",
};

// Read each time a connection is made; ZR_MailSetTimeout changes it for later sends.
uint32_t g_timeout_ms = ZR_MAIL_DEFAULT_TIMEOUT_MS;

// This machine's network name, looked up once per process: the lookup may
// take a while and the name does not change.
char g_host_name[ZR_MAIL_HOST_SIZE];
bool g_host_name_known = false;

struct Mail {
    const char* recipient;
    const char* sender;
    const char* subject;
    const char* body;
    char hello[ZR_MAIL_HOST_SIZE];
};

struct Session {
    // The callbacks get this session as context and read its socket member on every call, so they
    // reach the server only once connect has set socket.
    Session() : reader(receive, this), writer(transmit, this) {}

    static size_t receive(void* context, char* buffer, size_t size)
    {
        size_t received = 0;
        auto* session = static_cast<Session*>(context);
        // A failed receive reports 0 bytes, as if nothing arrived.
        return ZRPF_SocketReceive(session->socket, buffer, size, &received) == 0 ? received : 0;
    }
    static bool transmit(void* context, const char* data, size_t length)
    {
        return ZRPF_SocketSend(static_cast<Session*>(context)->socket, data, length) == 0;
    }

    ZRPF_Socket* socket = nullptr;
    ZR_MailReplyReader reader;
    ZR_MailWriter writer;
};

void command(ZR_MailWriter& w, const char* verb, const char* argument, const char* end)
{
    w.text(verb);
    w.text(argument);
    w.text(end);
}

void write_hello(ZR_MailWriter& w, const Mail& mail)
{
    command(w, "HELO ", mail.hello, "\r\n");
}

void write_mail_from(ZR_MailWriter& w, const Mail& mail)
{
    command(w, "MAIL FROM:<", mail.sender, ">\r\n");
}

void write_rcpt_to(ZR_MailWriter& w, const Mail& mail)
{
    command(w, "RCPT TO:<", mail.recipient, ">\r\n");
}

void write_data(ZR_MailWriter& w, const Mail&)
{
    w.text("DATA\r\n");
}

void write_message(ZR_MailWriter& w, const Mail& mail)
{
    ZRPF_LocalTime now{};
    const bool known = ZRPF_GetLocalTime(&now);
    // Without a local time the header is written with a null time.
    ZR_MailWriteHeader(w, known ? &now : nullptr, mail.sender, mail.recipient, mail.subject);
    ZR_MailWriteBody(w, mail.body);
}

void write_quit(ZR_MailWriter& w, const Mail&)
{
    w.text("QUIT\r\n");
}

struct Step {
    void (*write)(ZR_MailWriter& w, const Mail& mail);  // null: the server speaks first
    uint32_t expected;  // the reply code that lets the dialogue go on; 0: any reply, or none
    ZR_MailResult not_sent;
    ZR_MailResult refused;
};

// A write that cannot be flushed ends the dialogue with not_sent; a reply code other than expected
// ends it with refused. Example: RCPT TO answered 550 gives NoRecipient, and a HELO that cannot be
// sent gives SendError. QUIT's expected of 0 means any reply, or none, still gives Sent.
constexpr Step kDialogue[] = {
    {nullptr, 220, ZR_MailResult::NotReady, ZR_MailResult::NotReady},
    {write_hello, 250, ZR_MailResult::SendError, ZR_MailResult::SendError},
    {write_mail_from, 250, ZR_MailResult::SendError, ZR_MailResult::NoRecipient},
    {write_rcpt_to, 250, ZR_MailResult::SendError, ZR_MailResult::NoRecipient},
    {write_data, 354, ZR_MailResult::SendFailure, ZR_MailResult::NoRecipient},
    {write_message, 250, ZR_MailResult::SendFailure, ZR_MailResult::NoRecipient},
    {write_quit, 0, ZR_MailResult::SendFailure, ZR_MailResult::Sent},
};

ZR_MailResult converse(Session& session, const Mail& mail)
{
    for (const Step& step : kDialogue) {
        if (step.write) {
            step.write(session.writer, mail);
            if (!session.writer.flush())
                return step.not_sent;
        }
        const uint32_t code = session.reader.read_reply();
        if (step.expected && code != step.expected)
            return step.refused;
    }
    return ZR_MailResult::Sent;
}

// The lookup runs outside the lock so other callers are not held while it waits; if two threads
// race, the first to store wins and both return that name.
void local_host_name(char* out, size_t size)
{
    {
        ZRTL_LockGuard lock;
        if (g_host_name_known) {
            std::snprintf(out, size, "%s", g_host_name);
            return;
        }
    }
    char found[ZR_MAIL_HOST_SIZE];
    ZRPF_GetNetworkHostName(found, sizeof found);
    ZRTL_LockGuard lock;
    if (!g_host_name_known) {
        std::snprintf(g_host_name, sizeof g_host_name, "%s", found);
        g_host_name_known = true;
    }
    std::snprintf(out, size, "%s", g_host_name);
}

// A machine name HELO cannot carry (an empty one, or one with characters a
// domain name has not) gives way to the address this end of the connection
// has.
void fit_hello_name(ZRPF_Socket* socket, char* name, size_t size)
{
    if (ZR_MailIsDomainName(name))
        return;
    uint32_t local = 0;
    if (ZRPF_SocketLocalAddress(socket, &local) == 0)
        ZR_MailAddressLiteral(local, name, size);
    else
        std::snprintf(name, size, "%s", kFallbackHelloName);
}

ZR_MailResult connect_and_converse(Session& session, const char* server, Mail& mail)
{
    ZR_MailServer where;
    uint32_t address = 0;
    if (!ZR_MailParseServer(server, &where) || !ZR_MailServerAddress(where, &address) ||
        ZRPF_SocketConnect(address, where.Port, g_timeout_ms, &session.socket) != 0)
        return ZR_MailResult::NoServer;
    fit_hello_name(session.socket, mail.hello, sizeof mail.hello);
    const ZR_MailResult result = converse(session, mail);
    // The socket is closed whatever converse returned, including after a refusal that ends the
    // dialogue before QUIT.
    ZRPF_SocketClose(session.socket);
    return result;
}

}  // namespace

ZR_MailResult ZR_MailSend(const char* recipient, const char* sender, const char* server,
                          const char* subject, const char* body)
{
    // body is only checked for null: it may carry line ends, which the other texts may not.
    if (!ZR_MailTextIsClean(recipient) || !ZR_MailTextIsClean(sender) ||
        !ZR_MailTextIsClean(server) || !ZR_MailTextIsClean(subject) || !body)
        return ZR_MailResult::SendError;
    void* block = ZRTL_AllocFunc(sizeof(Session), kAllocationTag);
    if (!block)
        return ZR_MailResult::NoMemory;
    Mail mail{recipient, sender, subject, body, {}};
    // The cached name goes in first; fit_hello_name may replace it once the socket is open.
    local_host_name(mail.hello, sizeof mail.hello);
    const ZR_MailResult result = connect_and_converse(*new (block) Session, server, mail);
    ZRTL_Free(block);
    return result;
}

const char* ZR_MailResultText(uint32_t result)
{
    // Results past the table, 8 and up, give the empty text.
    return result < sizeof kResultTexts / sizeof kResultTexts[0] ? kResultTexts[result] : "";
}

void ZR_MailSetTimeout(uint32_t milliseconds)
{
    g_timeout_ms = milliseconds;
}
