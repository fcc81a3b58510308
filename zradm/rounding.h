// Rounding to a whole number, halves away from zero, as the C library's
// roundf does; written out because the firmware-shell build has no maths
// library.
#pragma once

#include <cstdint>

// Exact for every float whose magnitude is below 2^63; sizes in megabytes
// are far below that.
constexpr float round_half_away(float value)
{
    if (value < 0.0f)
        return -round_half_away(-value);
    const int64_t whole = static_cast<int64_t>(value);
    // value - whole is exact: whole is value without its fraction bits.
    const float fraction = value - static_cast<float>(whole);
    return static_cast<float>(fraction >= 0.5f ? whole + 1 : whole);
}
