#include "api/zr_message_insert.h"

#include <cstdio>
#include <cstring>

namespace {

// Widths and precisions beyond the longest text only make a defect.
constexpr uint32_t kMaxWidth = 255;
constexpr size_t kMaxDigits = 3;
// A conversion's characters between the two "!": flags, width, precision
// and the letter fit in this many; a closing "!" further away is not this
// insert's.
constexpr size_t kMaxConversion = 12;

struct Conversion {
    char letter;
    const char* flags;  // the flags whose meaning printf defines for it
};

constexpr Conversion kConversions[] = {
    {'d', "-+ 0"}, {'u', "-0"}, {'x', "-#0"}, {'X', "-#0"}, {'s', "-"},
};

const Conversion* find_conversion(char16_t c)
{
    for (const Conversion& conversion : kConversions)
        if (c == static_cast<char16_t>(conversion.letter))
            return &conversion;
    return nullptr;
}

bool is_digit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Reads up to kMaxDigits digits at text[*at]; false when there are more.
bool read_number(const char16_t* text, size_t end, size_t* at, uint32_t* value)
{
    size_t digits = 0;
    *value = 0;
    while (*at < end && is_digit(text[*at])) {
        if (++digits > kMaxDigits)
            return false;
        *value = *value * 10 + static_cast<uint32_t>(text[*at] - u'0');
        ++*at;
    }
    return true;
}

// Checks the conversion text[begin, end) and builds its printf form.
bool build_format(const char16_t* text, size_t begin, size_t end, ZR_Insert& insert)
{
    if (begin == end)
        return false;
    const Conversion* conversion = find_conversion(text[end - 1]);
    if (!conversion)
        return false;
    char* out = insert.Format;
    *out++ = '%';
    size_t at = begin;
    // A leading '0' is the zero-padding flag, not part of the width.
    for (; at < end - 1 && (!is_digit(text[at]) || text[at] == u'0') && text[at] != u'.'; ++at) {
        if (text[at] > 0x7F || !std::strchr(conversion->flags, static_cast<char>(text[at])))
            return false;
        *out++ = static_cast<char>(text[at]);
    }
    size_t number_start = at;
    uint32_t width = 0;
    if (!read_number(text, end - 1, &at, &width) || width > kMaxWidth)
        return false;
    if (at < end - 1 && text[at] == u'.') {
        ++at;
        uint32_t precision = 0;
        if (!read_number(text, end - 1, &at, &precision) || precision > kMaxWidth)
            return false;
    }
    if (at != end - 1)
        return false;
    for (size_t i = number_start; i < end; ++i)
        *out++ = static_cast<char>(text[i]);
    *out = '\0';
    insert.Conversion = conversion->letter;
    return true;
}

}  // namespace

size_t ZR_ReadInsert(const char16_t* text, size_t length, ZR_Insert& insert, bool* valid)
{
    *valid = false;
    size_t at = 1;
    uint32_t parameter = 0;
    if (at >= length || !is_digit(text[at]) || !read_number(text, length, &at, &parameter) ||
        parameter < 1 || parameter > 8)
        return 1;
    if (at >= length || text[at] != u'!')
        return at;
    const size_t begin = ++at;
    while (at < length && text[at] != u'!' && at - begin <= kMaxConversion)
        ++at;
    if (at >= length || text[at] != u'!')
        return begin;
    insert.Parameter = parameter;
    *valid = build_format(text, begin, at, insert);
    return at + 1;
}

size_t ZR_FormatInsert(const ZR_Insert& insert, uint32_t value, const char* string, char* out,
                       size_t size)
{
    int written;
    if (insert.Conversion == 's')
        written = std::snprintf(out, size, insert.Format, string ? string : "");
    else if (insert.Conversion == 'd')
        written = std::snprintf(out, size, insert.Format, static_cast<int32_t>(value));
    else
        written = std::snprintf(out, size, insert.Format, value);
    if (written < 0 || size == 0)
        return 0;
    return static_cast<size_t>(written) < size ? static_cast<size_t>(written) : size - 1;
}
