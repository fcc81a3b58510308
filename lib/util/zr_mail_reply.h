// Reads an SMTP server's replies from a stream of bytes. A reply is one or
// more lines; each line is a three-digit code, then "-" when more lines of
// the same reply follow, or " " (or nothing) on the last one, then any text,
// up to a line feed (a carriage return before it belongs to the line end).
// Lines may be of any length: only their first four characters are kept, the
// rest is read and dropped, so a long line never splits into two replies.
#pragma once

#include <cstddef>
#include <cstdint>

// Where the bytes come from: up to size of them into buffer. Returns how many
// arrived, 0 when the stream ended, failed or ran out of time.
typedef size_t (*ZR_MailReceive)(void* context, char* buffer, size_t size);

// Bytes read from the stream at a time.
constexpr size_t ZR_MAIL_REPLY_BUFFER_SIZE = 2048;

class ZR_MailReplyReader {
public:
    ZR_MailReplyReader(ZR_MailReceive receive, void* context);

    // Reads the next whole reply and returns its code, the code of its last
    // line: 200 to 559 as SMTP writes them (first digit 2 to 5, second 0 to
    // 5). 0 when the stream ends before the reply does or a line is not a
    // reply line; the reader then stands after the offending line.
    uint32_t read_reply();

private:
    // The code of a line whose first characters are prefix (length of them
    // kept, at most 4), and whether another line follows; false when the
    // line is not a reply line.
    static bool parse_line(const char* prefix, size_t length, uint32_t* code, bool* more);
    // Reads one line up to its line feed, keeping its first characters in
    // prefix; false when the stream ends first.
    bool read_line(char* prefix, size_t* length);
    bool fill();

    ZR_MailReceive receive_;
    void* context_;
    char buffer_[ZR_MAIL_REPLY_BUFFER_SIZE];
    size_t start_ = 0;
    size_t end_ = 0;
    bool ended_ = false;
};
