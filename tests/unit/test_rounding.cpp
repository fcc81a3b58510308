// zradm rounds sizes to whole megabytes without the maths library; the
// listing must read exactly as it did with roundf.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "zradm/rounding.h"

namespace {

// Every sector count the listing rounds: all sizes below 1000 MB, converted
// the way the listing converts them.
TEST(WholeMegabytes, EverySectorCountBelowAGigabyteRoundsAsRoundf)
{
    uint32_t differences = 0;
    for (uint64_t sectors = 0;; ++sectors) {
        const float megabytes = static_cast<float>(sectors) * 512.0f / 1000000.0f;
        if (megabytes >= 1000.0f)
            break;
        if (round_half_away(megabytes) != std::round(megabytes) && ++differences <= 5)
            ADD_FAILURE() << sectors << " sectors: " << megabytes;
    }
    EXPECT_EQ(differences, 0u);
}

// Halves and their float neighbours, where a rounding by adding 0.5 goes
// wrong, on both sides of zero.
TEST(WholeMegabytes, HalvesAndTheirNeighboursRoundAsRoundf)
{
    const float infinity = std::numeric_limits<float>::infinity();
    for (int twice = -4000; twice <= 4000; ++twice) {
        const float half = static_cast<float>(twice) / 2.0f;
        for (const float value :
             {std::nextafter(half, -infinity), half, std::nextafter(half, infinity)})
            EXPECT_EQ(round_half_away(value), std::round(value)) << value;
    }
    for (const float value : {0.49999997f, 8388607.5f, 8388608.0f, 16777217.0f, 1.0e18f})
        EXPECT_EQ(round_half_away(value), std::round(value)) << value;
}

}  // namespace
