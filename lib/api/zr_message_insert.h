// The inserts of a message template, "%N!conv!": parameter N (1 to 8)
// formatted by one whitelisted conversion. Template text is never used as a
// format: each insert is checked and formatted on its own, so a translation
// that strays can show a defect marker but never read or write memory.
#pragma once

#include <cstddef>
#include <cstdint>

// Shown in place of an insert the template gets wrong.
constexpr char16_t ZR_INSERT_DEFECT[] = u"?**?";

struct ZR_Insert {
    uint32_t Parameter;  // 1 to 8
    char Conversion;     // d, u, x, X or s
    char Format[16];     // the printf conversion built from the checked insert
};

// Reads the insert that starts at text[0] == '%' (length code units are
// there). Returns how many code units it spans; *valid says whether it is a
// well-formed insert (insert filled) or a defect to be shown as
// ZR_INSERT_DEFECT in the place of those code units.
size_t ZR_ReadInsert(const char16_t* text, size_t length, ZR_Insert& insert, bool* valid);

// Formats a number insert, or a string one from its text, into out (size
// bytes, terminated); returns the length written.
size_t ZR_FormatInsert(const ZR_Insert& insert, uint32_t value, const char* string, char* out,
                       size_t size);
