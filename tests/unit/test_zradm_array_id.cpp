// The ID create-copy draws for its new array: the C runtime's classic
// sequence for the seed (after seed 1 it is 41, 18467, 6334, 26500, 19169,
// 15724, 11478, 29358), four draws to an ID, drawn again while an array of
// the snapshot has it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "zradm/array_id.h"

namespace {

constexpr uint64_t id_of(uint64_t d1, uint64_t d2, uint64_t d3, uint64_t d4)
{
    return d1 << 48 | d2 << 32 | d3 << 16 | d4;
}

struct FreeConfig {
    void operator()(ZR_ConfigInfo* c) const { std::free(c); }
};

std::unique_ptr<ZR_ConfigInfo, FreeConfig> snapshot(std::initializer_list<uint64_t> ids)
{
    std::unique_ptr<ZR_ConfigInfo, FreeConfig> c(
        static_cast<ZR_ConfigInfo*>(std::calloc(1, sizeof(ZR_ConfigInfo))));
    for (uint64_t id : ids) {
        ZR_ArrayInfo& a = c->Arrays[c->ArrayCount];
        a.PartCount = 1;
        a.Parts[0].DeviceRoute = c->ArrayCount + 1;
        a.Parts[0].ID = id;
        ++c->ArrayCount;
    }
    return c;
}

TEST(ZradmArrayId, SeededWithTheLowWordOfTheFirstArraysId)
{
    EXPECT_EQ(draw_array_id(*snapshot({0xabcdef0000000001ull})), id_of(41, 18467, 6334, 26500));
}

TEST(ZradmArrayId, DrawnAgainWhileAnArrayHasIt)
{
    const uint64_t first = id_of(41, 18467, 6334, 26500);
    EXPECT_EQ(draw_array_id(*snapshot({1, first})), id_of(19169, 15724, 11478, 29358));
}

// Without arrays the seed is 0; the draws are those of that seed.
TEST(ZradmArrayId, NoArraysSeedsWithZero)
{
    EXPECT_EQ(draw_array_id(*snapshot({})), draw_array_id(*snapshot({0x1234567800000000ull})));
}

}  // namespace
