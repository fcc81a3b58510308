/*
 * Keeps each unit's low byte; out needs room for every unit of in plus the terminator.
 */
#include "transport/zrtl_services.h"

size_t zr_w_to_s_copy(char* out, const char16_t* in)
{
    size_t n = 0;
    for (; in[n] != 0; ++n)
        out[n] = static_cast<char>(in[n] & 0xFF);
    out[n] = '\0';
    return n;
}
