// Any message number, parameters, language and template text: the renderer
// must keep within its 255 code units and terminate the text, whatever the
// template holds (a template is never a format), and the line an entry
// becomes must keep within the caller's size. The same bytes, read as a
// driver's event-log reply, must read without leaving the reply.
//
// Input: bytes 0-1 the message number (little endian), byte 2 the language,
// byte 3 the row's kind, bytes 4-35 the eight parameters, bytes 36-37 the
// line's size in code units; the rest is the template, UTF-16 little endian.
// The one-row table holds the template under the number (1011 when the
// number is a trace record's, so unknown numbers render it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/zr_api.h"
#include "api/zr_message_render.h"
#include "api/zr_user_message_line.h"

namespace {

constexpr size_t kHeader = 38;

uint32_t u32_at(const uint8_t* data, size_t at)
{
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
           static_cast<uint32_t>(data[at + 3]) << 24;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    const uint16_t number = static_cast<uint16_t>(data[0] | data[1] << 8);
    ZR_MessageEvent event{number, {}, data[2]};
    for (size_t i = 0; i < ZR_MESSAGE_PARAMETERS; ++i)
        event.Parameters[i] = u32_at(data, 4 + 4 * i);
    const size_t line_size = data[36] | data[37] << 8;

    std::vector<char16_t> text;
    for (size_t at = kHeader; at + 1 < size; at += 2)
        text.push_back(static_cast<char16_t>(data[at] | data[at + 1] << 8));
    text.push_back(u'\0');
    ZR_MessageRow row{
        number >= ZR_FIRST_TABLE_MESSAGE ? number : static_cast<uint16_t>(ZR_MSG_UNKNOWN_NUMBER),
        data[3],
        0,
        {}};
    for (auto& t : row.Text)
        t = text.data();

    ZR_RenderedMessage rendered;
    ZR_RenderMessageWith({&row, 1}, event, rendered);
    check(rendered.Length <= ZR_MESSAGE_TEXT_MAX);
    check(rendered.Text[rendered.Length] == u'\0');

    const ZR_UserMessageEntry entry = ZR_ReadUserMessageReply(data, size);
    std::vector<char16_t> line(line_size);
    const size_t written = ZR_FormatUserMessageLine(entry, rendered, line.data(), line.size());
    check(line_size == 0 ? written == 0 : written < line_size && line[written] == u'\0');

    std::vector<char> utf8(1 + line_size % 64);
    const size_t bytes = ZR_ApiUtf16ToUtf8(rendered.Text, utf8.data(), utf8.size());
    check(bytes < utf8.size() && utf8[bytes] == '\0');
    return 0;
}
