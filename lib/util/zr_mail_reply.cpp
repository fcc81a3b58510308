/*
 * Turns the bytes from a ZR_MailReceive callback into SMTP reply codes. fill refills a fixed
 * buffer, read_line consumes one line and keeps at most its first four characters, and parse_line
 * checks them. read_reply repeats this until a line without "-" ends the reply.
 */
#include "util/zr_mail_reply.h"

namespace {

// Code, separator.
constexpr size_t kPrefixSize = 4;

bool in_range(char c, char low, char high)
{
    return c >= low && c <= high;
}

}  // namespace

ZR_MailReplyReader::ZR_MailReplyReader(ZR_MailReceive receive, void* context)
    : receive_(receive),
      context_(context)
{
}

bool ZR_MailReplyReader::fill()
{
    if (ended_)
        return false;
    size_t got = receive_(context_, buffer_, sizeof buffer_);
    // A count larger than the buffer is treated as the end of the stream. ended_ stays set, so
    // receive is not called again.
    if (got == 0 || got > sizeof buffer_) {
        ended_ = true;
        return false;
    }
    start_ = 0;
    end_ = got;
    return true;
}

bool ZR_MailReplyReader::read_line(char* prefix, size_t* length)
{
    *length = 0;
    for (;;) {
        if (start_ == end_ && !fill())
            return false;
        char c = buffer_[start_++];
        if (c == '\n')
            return true;
        // A CR before the LF is kept when it is the fourth character.
        if (*length < kPrefixSize)
            prefix[(*length)++] = c;
    }
}

bool ZR_MailReplyReader::parse_line(const char* prefix, size_t length, uint32_t* code, bool* more)
{
    if (length < 3 || !in_range(prefix[0], '2', '5') || !in_range(prefix[1], '0', '5') ||
        !in_range(prefix[2], '0', '9'))
        return false;
    *code =
        static_cast<uint32_t>((prefix[0] - '0') * 100 + (prefix[1] - '0') * 10 + (prefix[2] - '0'));
    // A bare "250" line ends the reply. "250\r" ends it as well, since the kept CR serves as the
    // separator.
    char separator = length > 3 ? prefix[3] : ' ';
    *more = separator == '-';
    return separator == '-' || separator == ' ' || separator == '\r';
}

uint32_t ZR_MailReplyReader::read_reply()
{
    for (;;) {
        char prefix[kPrefixSize];
        size_t length = 0;
        uint32_t code = 0;
        bool more = false;
        if (!read_line(prefix, &length) || !parse_line(prefix, length, &code, &more))
            return 0;
        if (!more)
            return code;
    }
}
