// Writes what a mail client sends: command lines and the message text, in
// chunks of a fixed buffer so that a message of any size goes out whole
// without being held in memory twice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/zr_platform.h"

// Where the bytes go: all length of them, or false.
typedef bool (*ZR_MailTransmit)(void* context, const char* data, size_t length);

constexpr size_t ZR_MAIL_SEND_BUFFER_SIZE = 2048;

// Collects text and hands it on a buffer at a time. After the first failed
// hand-over nothing more is sent and flush() reports the failure.
class ZR_MailWriter {
public:
    ZR_MailWriter(ZR_MailTransmit transmit, void* context);

    void text(const char* s);
    void text(const char* s, size_t n);
    // Hands on what is buffered; true when everything written so far went out.
    bool flush();

private:
    ZR_MailTransmit transmit_;
    void* context_;
    char buffer_[ZR_MAIL_SEND_BUFFER_SIZE];
    size_t used_ = 0;
    bool failed_ = false;
};

// The message's header fields and the line after them: Date (when time is
// given), From, To and Subject first, then the MIME fields of a UTF-8 plain
// text sent as 8-bit data.
void ZR_MailWriteHeader(ZR_MailWriter& w, const ZRPF_LocalTime* time, const char* sender,
                        const char* recipient, const char* subject);

// The body as mail data: every line end (LF, CR LF or a lone CR) sent as
// CR LF, a line that begins with "." sent with one more "." before it, a last
// line without its end given one, and the "." line that ends the data.
void ZR_MailWriteBody(ZR_MailWriter& w, const char* body);

// A Date field's value for a local time: "Tue, 05 Mar 2024 14:07:09 +0100".
// The weekday is worked out from the date. Returns the length written (out
// holds size - 1 characters and a terminator; 32 bytes hold every date).
size_t ZR_MailFormatDate(const ZRPF_LocalTime& time, char* out, size_t size);
