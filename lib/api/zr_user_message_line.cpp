/*
 * Decodes the event-log read reply into a ZR_UserMessageEntry at fixed byte offsets, and turns an
 * entry plus its rendered text into one UTF-16 line: a numeric head, the text, and a tail with the
 * eight parameters. Both numeric parts are first built with snprintf into fixed char buffers, then
 * widened into the caller's buffer through LineSink, which stops quietly once the caller's room is
 * used up.
 */
#include "api/zr_user_message_line.h"

#include <cstdio>

#include "transport/zr_bytes.h"

namespace {

// Longest numeric part of a line: the head before the text or the eight
// parameters after it.
constexpr size_t kPieceSize = 160;

class LineSink {
public:
    // room_ keeps one unit for the terminator. With size 0 there is no room, and finish then
    // writes nothing.
    LineSink(char16_t* out, size_t size) : out_(out), room_(size ? size - 1 : 0) {}

    void put_ascii(const char* text)
    {
        while (*text && length_ < room_)
            out_[length_++] = static_cast<char16_t>(static_cast<unsigned char>(*text++));
    }
    void put(const char16_t* text, size_t length)
    {
        for (size_t i = 0; i < length && length_ < room_; ++i)
            out_[length_++] = text[i];
    }
    size_t finish(size_t size)
    {
        if (size)
            out_[length_] = u'\0';
        return length_;
    }

private:
    char16_t* out_;
    size_t room_;
    size_t length_ = 0;
};

}  // namespace

ZR_UserMessageEntry ZR_ReadUserMessageReply(const uint8_t* reply, size_t size)
{
    const ZR_ByteView view(reply, size);
    ZR_UserMessageEntry entry{};
    entry.Present = view.u32(ZR_UMSG_HAS_ENTRY) != 0;
    entry.NextSequence = view.u32(ZR_UMSG_NEXT_SEQUENCE);
    entry.Number = view.u16(ZR_UMSG_NUMBER);
    entry.Flags = view.u8(ZR_UMSG_FLAGS);
    entry.Sequence = view.u32(ZR_UMSG_SEQUENCE);
    for (size_t i = 0; i < ZR_MESSAGE_PARAMETERS; ++i)
        entry.Parameters[i] = view.u32(ZR_UMSG_PARAMETERS + 4 * i);
    return entry;
}

size_t ZR_FormatUserMessageLine(const ZR_UserMessageEntry& entry,
                                const ZR_RenderedMessage& rendered, char16_t* out, size_t size)
{
    if (!out)
        return 0;
    const uint32_t* p = entry.Parameters;
    char head[kPieceSize];
    // Sequence is cast to int32_t, so values above 0x7FFFFFFF print negative. %05d pads to five
    // digits: sequence 42, flags 3, number 7 start the line "00042: [03] (00007) ", followed by
    // the kind code.
    std::snprintf(head, sizeof head, "%05d: [%02x] (%05d) %s - ",
                  static_cast<int32_t>(entry.Sequence), entry.Flags, entry.Number,
                  ZR_MessageKindCode(rendered.Kind));
    char tail[kPieceSize];
    // Each parameter prints as signed, so 0xFFFFFFFF shows as -1. The closing newline counts
    // toward the returned length.
    std::snprintf(tail, sizeof tail, " =END= (%d)(%d)(%d)(%d)(%d)(%d)(%d)(%d)\n",
                  static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]),
                  static_cast<int32_t>(p[2]), static_cast<int32_t>(p[3]),
                  static_cast<int32_t>(p[4]), static_cast<int32_t>(p[5]),
                  static_cast<int32_t>(p[6]), static_cast<int32_t>(p[7]));
    LineSink sink(out, size);
    sink.put_ascii(head);
    // The text is bounded by rendered.Length, not by a terminator.
    sink.put(rendered.Text, rendered.Length);
    sink.put_ascii(tail);
    return sink.finish(size);
}
