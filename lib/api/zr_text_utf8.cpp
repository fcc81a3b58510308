// The library's texts are UTF-16; front ends print UTF-8.
#include "api/zr_api.h"

namespace {

// U+FFFD, the code point that stands in for any surrogate without its partner.
constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool is_low_surrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Decodes the code point at in[*at]; an unpaired surrogate becomes U+FFFD.
char32_t next_code_point(const char16_t* in, size_t* at)
{
    // The post-increment moves past the unit just read. A high surrogate at the end of the text is
    // followed by the terminator, which fails is_low_surrogate, so the check never reads past the
    // string's end.
    const char16_t c = in[(*at)++];
    if (is_high_surrogate(c) && is_low_surrogate(in[*at])) {
        const char16_t low = in[(*at)++];
        // Combines the pair into one code point. For example, D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00);
    }
    if (is_high_surrogate(c) || is_low_surrogate(c))
        return kReplacement;
    return c;
}

// Picks the 1 to 4 byte form by range. Input from next_code_point is at most 0x10FFFF and never a
// surrogate, so the four-byte branch covers 0x10000 to 0x10FFFF.
size_t encode(char32_t cp, unsigned char (&bytes)[4])
{
    if (cp < 0x80) {
        bytes[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace

size_t ZR_ApiUtf16ToUtf8(const char16_t* in, char* out, size_t size)
{
    // Nothing is written when out is null or size is 0. A null in still produces an empty,
    // terminated string.
    if (!out || size == 0)
        return 0;
    size_t length = 0;
    size_t at = 0;
    while (in && in[at]) {
        unsigned char bytes[4];
        const size_t count = encode(next_code_point(in, &at), bytes);
        // A code point that would not fit whole before the terminator ends the copy, so no partial
        // sequence is written. For example, "aé€" with size 4: a (1) and é (2) fill 3 bytes, €
        // needs 3 more, and the result is 3.
        if (length + count > size - 1)
            break;
        for (size_t i = 0; i < count; ++i)
            out[length++] = static_cast<char>(bytes[i]);
    }
    out[length] = '\0';
    return length;
}
