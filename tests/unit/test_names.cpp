// Names of the codes in configuration records.
#include <gtest/gtest.h>

#include "config/zr_names.h"
#include "protocol/zr_wire.h"

namespace {

// One row of the layout table: a logical-drive type code, the two shape values passed to
// ZR_LogicalTypeName as its second and third arguments, and the name expected back.
struct LayoutCase {
    uint32_t type, first, second;
    const char* name;
};

// Most accepted shapes sit next to a near miss with the same type, e.g. parity 1x3 gives RAID5 but
// 1x2 gives UNKNOWN. A looser bound in the name lookup therefore fails a row. Codes 7160 and 0
// check the fallback for a type the table does not know.
const LayoutCase kLayouts[] = {
    {ZR_LD_TYPE_PARITY, 1, 3, "RAID5"},
    {ZR_LD_TYPE_PARITY, 1, 2, "UNKNOWN"},
    {ZR_LD_TYPE_PARITY, 2, 3, "RAID50"},
    {ZR_LD_TYPE_PARITY, 2, 2, "UNKNOWN"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, "RAID1"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 1, 3, "RAID1N"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 1, 1, "UNKNOWN"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 3, 1, "RAID0"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 2, 2, "RAID10"},
    {ZR_LD_TYPE_STRIPE_MIRROR, 4, 3, "RAID10N"},
    {ZR_LD_TYPE_DUAL_PARITY, 1, 4, "RAID6"},
    {ZR_LD_TYPE_DUAL_PARITY, 2, 4, "RAID60"},
    {ZR_LD_TYPE_DUAL_PARITY, 1, 2, "UNKNOWN"},
    {ZR_LD_TYPE_VOLUME, 1, 1, "VOLUME"},
    {ZR_LD_TYPE_LEGACY, 0, 0, "LEGACY"},
    {ZR_LD_TYPE_RAIDABLE, 1, 1, "RAIDABLE"},
    {ZR_LD_TYPE_PROMISE, 1, 1, "PROMISE"},
    {ZR_LD_TYPE_RAIDTIER, 2, 1, "RAIDTIER"},
    {7160, 1, 2, "UNKNOWN"},
    {0, 0, 0, "UNKNOWN"},
};

TEST(CodeNames, LayoutNamesFollowTheElementTableShape)
{
    // The streamed message names the failing row as its type and shape, e.g. "… 1x2", so one bad
    // row does not hide among the others.
    for (const LayoutCase& c : kLayouts)
        EXPECT_STREQ(ZR_LogicalTypeName(c.type, c.first, c.second), c.name)
            << c.type << " " << c.first << "x" << c.second;
}

TEST(CodeNames, ElementErrorsFirstRuleWins)
{
    // Expected names show the rule order. Bits 0x10 and 0x20 together give Fail_Offline even with
    // 0x4000 set. 0x4000 joins only with 0x20 (Fail(NP)_Offline), while 0x10 outranks it alone
    // (0x4010 is Fail). A bit such as 0x8 that no rule tests leaves NoError.
    const struct {
        uint32_t flags;
        const char* name;
    } cases[] = {
        {0x4030, "Fail_Offline"}, {0x30, "Fail_Offline"}, {0x4020, "Fail(NP)_Offline"},
        {0x4010, "Fail"},         {0x10, "Fail"},         {0x20, "Offline"},
        {0x4000, "Fail(NP)"},     {0, "NoError"},         {0x8, "NoError"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ZR_ElementErrorName(c.flags), c.name) << std::hex << c.flags;
}

TEST(CodeNames, CacheWord)
{
    // Only the top two bits decide the name. 0x3FFFFFFF sets every other bit and still reads NC.
    EXPECT_STREQ(ZR_CacheName(0xC0000000), "RW");
    EXPECT_STREQ(ZR_CacheName(0x80000000), "R");
    EXPECT_STREQ(ZR_CacheName(0x40000000), "W");
    EXPECT_STREQ(ZR_CacheName(0), "NC");
    EXPECT_STREQ(ZR_CacheName(0x3FFFFFFF), "NC");
}

TEST(CodeNames, DeviceAndTaskCodes)
{
    // Each lookup is checked on a known code and on the code just past it, e.g. 0x1201 is Core but
    // 0x1202 is Unknown. This pins the edges of each table rather than just one entry.
    EXPECT_STREQ(ZR_PhysicalTypeName(0x1200), "Disk");
    EXPECT_STREQ(ZR_PhysicalTypeName(0x1201), "Core");
    EXPECT_STREQ(ZR_PhysicalTypeName(0x1202), "Unknown");
    EXPECT_STREQ(ZR_PhysicalStateName(0x3002), "SMART_error");
    EXPECT_STREQ(ZR_PhysicalStateName(0x3003), "Unknown");
    EXPECT_STREQ(ZR_GlobalSpareName(256), "Y");
    EXPECT_STREQ(ZR_GlobalSpareName(1), "N");
    EXPECT_STREQ(ZR_LogicalStateName(515), "OUTDATE");
    EXPECT_STREQ(ZR_LogicalStateName(517), "UNKNOWN");
    EXPECT_STREQ(ZR_TransformTypeName(0), "NOT_ACTIVE");
    EXPECT_STREQ(ZR_TransformTypeName(21342), "TIER_MOVE");
    EXPECT_STREQ(ZR_TransformTypeName(21341), "UNKNOWN");
    EXPECT_STREQ(ZR_TransformStateName(0xA1A9), "NOT_ACTIVE");
    EXPECT_STREQ(ZR_TransformStateName(0xA1A7), "NOT_COMPLETED");
    EXPECT_STREQ(ZR_TransformStateName(0xA1AA), "UNKNOWN");
}

TEST(CodeNames, ProgressInPercent)
{
    // The raw progress value is in thousandths of a percent: 12345 becomes 12.345 and 100000
    // becomes 100.
    EXPECT_FLOAT_EQ(ZR_TransformPercentComplete(12345), 12.345f);
    EXPECT_FLOAT_EQ(ZR_TransformPercentComplete(100000), 100.0f);
    char text[16];
    // Formatting with "%3.4f" must give exactly "12.3450". This holds only if the float sits close
    // enough to 12.345 to round there.
    std::snprintf(text, sizeof text, "%3.4f", ZR_TransformPercentComplete(12345));
    EXPECT_STREQ(text, "12.3450");
}

}  // namespace
