// The mail notifier: one plain-text mail to one recipient through one SMTP
// server, in a single blocking call. The dialogue is HELO, MAIL FROM, RCPT TO,
// DATA, the message and QUIT; any refusal ends it at once, without QUIT, and
// nothing is retried. Recipient, sender, server and subject must be free of
// control characters, or nothing is sent. The body is UTF-8 text of any
// length with any line ends.
#pragma once

#include <cstdint>

enum class ZR_MailResult : uint32_t {
    Sent = 1,         // the server took the mail and QUIT was sent
    NoMemory = 2,     // the dialogue's buffers could not be had
    NoServer = 3,     // the server text is bad, its name unknown, or no connection
    NotReady = 4,     // the server did not greet with 220
    SendError = 5,    // a text was unfit, HELO failed, or MAIL FROM or RCPT TO not sent
    NoRecipient = 6,  // MAIL FROM, RCPT TO or the message not taken, or DATA refused
    SendFailure = 7,  // DATA, the message or QUIT could not be sent completely
};

// How long one send or receive may wait for the server.
constexpr uint32_t ZR_MAIL_DEFAULT_TIMEOUT_MS = 30000;

ZR_MailResult ZR_MailSend(const char* recipient, const char* sender, const char* server,
                          const char* subject, const char* body);

// "Mail Error - ...\n" for results 2 to 7, "" for any other value.
const char* ZR_MailResultText(uint32_t result);

// Changes the time-out of later dialogues (tests wait less than 30 s for a
// server that stays silent).
void ZR_MailSetTimeout(uint32_t milliseconds);
