// Any bytes as a mail server's replies, handed to the reply reader in
// pieces of any size: the reader must never read outside the bytes, never ask
// for more after the stream ended, and give for every reply exactly the
// code a plain reading of the lines gives (the last line's code, 0 for a
// line that is no reply line or a reply the stream cut short).
//
// Input: byte 0 picks the size of the pieces (1 to 255, 4096 for 0); the
// rest is what the server sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/zr_mail_reply.h"

namespace {

struct Stream {
    const uint8_t* bytes;
    size_t size;
    size_t piece;
    size_t at = 0;
    bool ended = false;

    static size_t receive(void* context, char* buffer, size_t room)
    {
        auto* s = static_cast<Stream*>(context);
        if (s->ended)
            std::abort();
        size_t n = s->size - s->at;
        if (n > s->piece)
            n = s->piece;
        if (n > room)
            n = room;
        for (size_t i = 0; i < n; ++i)
            buffer[i] = static_cast<char>(s->bytes[s->at + i]);
        s->at += n;
        s->ended = n == 0;
        return n;
    }
};

struct Line {
    bool valid;
    bool more;
    uint32_t code;
};

// A line as RFC 5321 writes it: digits 2-5, 0-5, 0-9, then "-", " ", CR or
// the line's end.
Line read_plainly(const std::string& line)
{
    Line l{false, false, 0};
    if (line.size() < 3 || line[0] < '2' || line[0] > '5' || line[1] < '0' || line[1] > '5' ||
        line[2] < '0' || line[2] > '9')
        return l;
    l.code = static_cast<uint32_t>(std::stoi(line.substr(0, 3)));
    const char separator = line.size() > 3 ? line[3] : ' ';
    l.more = separator == '-';
    l.valid = l.more || separator == ' ' || separator == '\r';
    return l;
}

// The codes of the replies, one 0 for each reply that fails, then one 0 for
// the end of the stream.
std::vector<uint32_t> expected_codes(const uint8_t* data, size_t size)
{
    std::vector<Line> lines;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(read_plainly(line));
            line.clear();
        } else {
            line += static_cast<char>(data[i]);
        }
    }
    std::vector<uint32_t> codes;
    size_t next = 0;
    while (next < lines.size()) {
        uint32_t code = 0;
        while (next < lines.size()) {
            const Line& l = lines[next++];
            if (!l.valid || !l.more) {
                code = l.valid ? l.code : 0;
                break;
            }
        }
        codes.push_back(code);
    }
    // A reply the end cut short already gave its 0; otherwise the end gives one.
    const bool cut_short = !lines.empty() && lines.back().valid && lines.back().more;
    if (!cut_short)
        codes.push_back(0);
    return codes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Stream stream{data + 1, size - 1, data[0] ? data[0] : size_t{4096}};
    ZR_MailReplyReader reader(Stream::receive, &stream);
    const std::vector<uint32_t> expected = expected_codes(data + 1, size - 1);
    for (uint32_t code : expected) {
        if (reader.read_reply() != code)
            std::abort();
    }
    if (!stream.ended || stream.at != stream.size || reader.read_reply() != 0)
        std::abort();
    return 0;
}
