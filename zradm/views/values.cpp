/*
 * Builds size values and copies snapshot texts into row fields with control bytes masked.
 */
#include "zradm/views/values.h"

#include "zradm/listing_text.h"

SizeValue size_value(uint64_t sectors)
{
    SizeValue size;
    size.Sectors = sectors;
    zradm_size_text(static_cast<int64_t>(sectors), size.Text, sizeof size.Text);
    return size;
}

namespace {

char shown(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f ? '?' : c;
}

}  // namespace

void copy_shown(char* out, size_t size, const char* text, size_t length)
{
    if (size == 0)
        return;
    size_t n = 0;
    // Stops at size-1, length or a NUL, whichever comes first: size 4 and "ab\ncd" give "ab?".
    for (; n + 1 < size && n < length && text[n]; ++n)
        out[n] = shown(text[n]);
    out[n] = '\0';
}
