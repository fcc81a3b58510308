// The status name table and ZR_ApiZRTLStatusToString.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/zr_status.h"
#include "protocol/zr_wire.h"

namespace {

// Fills the buffer with 'X' first so untouched bytes stay visible, then calls the converter with a
// limit of 64 unless one is given. It returns the text up to the first zero within the limit; the
// 80-byte buffer leaves room past 64 to check that nothing spills.
std::string convert(int32_t status, uint32_t* result, uint32_t size = 64)
{
    char buffer[80];
    std::memset(buffer, 'X', sizeof buffer);
    *result = ZR_ApiZRTLStatusToString(status, buffer, size);
    // strnlen is bounded by size because a cut-short name carries no terminator; with size 10, for
    // example, the result is just the first ten bytes.
    return std::string(buffer, strnlen(buffer, size));
}

TEST(StatusNames, SuccessHasRowOne)
{
    // The result starts at 9 so a call that leaves it untouched cannot pass as 0 or 1.
    uint32_t result = 9;
    EXPECT_EQ(convert(1, &result), "ZR_STS_SUCCESS");
    EXPECT_EQ(result, 1u);
}

// Status 0 still owns a table row, so the result is 1 even though its name is the unknown one.
TEST(StatusNames, ZeroIsUnknownButHasARow)
{
    uint32_t result = 9;
    EXPECT_EQ(convert(0, &result), "ZR_STS_UNKNOWN");
    EXPECT_EQ(result, 1u);
}

// Values 12 through 19 sit inside the table with the unknown name as their row, and the result of
// 1 tells them apart from values with no row at all.
TEST(StatusNames, UnassignedTwelveToNineteenReadUnknownWithResultOne)
{
    for (int32_t s = 12; s <= 19; ++s) {
        uint32_t result = 9;
        EXPECT_EQ(convert(s, &result), "ZR_STS_UNKNOWN") << s;
        EXPECT_EQ(result, 1u) << s;
    }
}

// Past the table, and for any negative value, the converter still writes the unknown name but
// reports 0; INT32_MIN and INT32_MAX probe both ends of the signed range.
TEST(StatusNames, EightyThreeAndNegativeHaveNoRow)
{
    for (int32_t s : {83, 84, 1000, -1, INT32_MIN, INT32_MAX}) {
        uint32_t result = 9;
        EXPECT_EQ(convert(s, &result), "ZR_STS_UNKNOWN") << s;
        EXPECT_EQ(result, 0u) << s;
    }
}

// Status 38's name is longer than ten characters, so a limit of 10 copies exactly its first ten
// bytes with no terminator and still reports 1.
TEST(StatusNames, SizeTenWritesTenBytesAndNoTerminator)
{
    char buffer[32];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(ZR_ApiZRTLStatusToString(38, buffer, 10), 1u);
    EXPECT_EQ(std::string(buffer, 10), "ZR_STS_INV");
    EXPECT_EQ(buffer[10], 'X');  // nothing written past the limit
}

// A name shorter than the limit is followed by zeros up to the limit: "ZR_STS_EOF" fills bytes 0
// to 9, zeros fill 10 to 39, and byte 40 is left alone.
TEST(StatusNames, ShortNamePadsTheLimitWithZeros)
{
    char buffer[80];
    std::memset(buffer, 'X', sizeof buffer);
    ZR_ApiZRTLStatusToString(2, buffer, 40);  // "ZR_STS_EOF"
    EXPECT_STREQ(buffer, "ZR_STS_EOF");
    for (int i = 10; i < 40; ++i)
        EXPECT_EQ(buffer[i], '\0') << i;
    EXPECT_EQ(buffer[40], 'X');
}

// A limit above 64 is cut to 64: "ZR_STS_SUCCESS" takes bytes 0 to 13, zeros run to byte 63, and
// byte 64 of the 100-byte buffer stays 'X'.
TEST(StatusNames, LimitIsAtMostSixtyFour)
{
    char buffer[100];
    std::memset(buffer, 'X', sizeof buffer);
    ZR_ApiZRTLStatusToString(1, buffer, 100);
    for (int i = 14; i < 64; ++i)
        EXPECT_EQ(buffer[i], '\0') << i;
    EXPECT_EQ(buffer[64], 'X');
}

// A zero limit writes no byte yet still reports the row as found.
TEST(StatusNames, SizeZeroWritesNothing)
{
    char buffer[4] = {'X', 'X', 'X', 'X'};
    EXPECT_EQ(ZR_ApiZRTLStatusToString(1, buffer, 0), 1u);
    EXPECT_EQ(buffer[0], 'X');
}

// The transport library's ZRTL codes have their own names, separate from the access layer's ZR
// codes, so the two invalid-buffer constants give different strings.
TEST(StatusNames, AccessLayerAndLibraryNamesDiffer)
{
    EXPECT_STREQ(ZR_ApiGetStatusString(ZRTL_STS_INVALID_BUFFER), "ZRTL_STS_INVALID_BUFFER");
    EXPECT_STREQ(ZR_ApiGetStatusString(ZRTL_STS_INVALID_PARAMETER), "ZRTL_STS_INVALID_PARAMETER");
    EXPECT_STREQ(ZR_ApiGetStatusString(ZR_STS_INVALID_BUFFER), "ZR_STS_INVALID_BUFFER");
}

TEST(StatusNames, EveryRowMatchesItsConstant)
{
    struct Row {
        uint32_t value;
        const char* name;
    };
    const Row rows[] = {
        {ZR_STS_INVALID_CORE_HANDLE, "ZR_STS_INVALID_CORE_HANDLE"},
        {ZR_STS_PHYSICAL_DEVICE_NOT_FOUND, "ZR_STS_PHYSICAL_DEVICE_NOT_FOUND"},
        {ZR_STS_BAD_FUNCTION, "ZR_STS_BAD_FUNCTION"},
        {ZR_STS_NO_CFG_READ_CMD_FOUND, "ZR_STS_NO_CFG_READ_CMD_FOUND"},
        {ZR_STS_INVALID_GENERATION_NUMBER, "ZR_STS_INVALID_GENERATION_NUMBER"},
        {ZR_STS_DEVICE_IS_CRITICAL, "ZR_STS_DEVICE_IS_CRITICAL"},
        {ZR_STS_DEVICE_OFFLINE, "ZR_STS_DEVICE_OFFLINE"},
        {ZR_STS_VALID_USER_MESSAGE, "ZR_STS_VALID_USER_MESSAGE"},
        {ZR_STS_UNSUPPORT_FEATURE_SET, "ZR_STS_UNSUPPORT_FEATURE_SET"},
        {ZR_STS_DEVICE_LIST_SPAN_MULTI_CORE, "ZR_STS_DEVICE_LIST_SPAN_MULTI_CORE"},
        {ZR_STS_CONTROLLER_DEVICE_NOT_FOUND, "ZR_STS_CONTROLLER_DEVICE_NOT_FOUND"},
        {ZR_STS_DEVICE_SMART_ERROR, "ZR_STS_DEVICE_SMART_ERROR"},
        {ZR_STS_LOGICAL_DEVICE_IN_USE, "ZR_STS_LOGICAL_DEVICE_IN_USE"},
        {ZR_STS_LAST_ERROR, "ZR_STS_LAST_ERROR"},
    };
    // Each constant is checked through both lookups: the one returning a pointer, and the copying
    // converter, which must also report a row for it.
    for (const Row& row : rows) {
        EXPECT_STREQ(ZR_ApiGetStatusString(row.value), row.name) << row.value;
        uint32_t result = 0;
        EXPECT_EQ(convert(static_cast<int32_t>(row.value), &result), row.name);
        EXPECT_EQ(result, 1u);
    }
    // Unsigned lookups past the table, up to 0xFFFFFFFF, give the unknown name.
    EXPECT_STREQ(ZR_ApiGetStatusString(83), "ZR_STS_UNKNOWN");
    EXPECT_STREQ(ZR_ApiGetStatusString(0xFFFFFFFFu), "ZR_STS_UNKNOWN");
}

TEST(StatusNames, EveryNameFitsItsField)
{
    // Every row must end before the field size, leaving room for a terminator, and start with
    // "ZR", a prefix the ZRTL names share.
    for (uint32_t s = 0; s < ZR_STATUS_NAME_ROWS; ++s) {
        const char* name = ZR_ApiGetStatusString(s);
        EXPECT_LT(std::strlen(name), ZR_STATUS_NAME_SIZE);
        EXPECT_EQ(std::strncmp(name, "ZR", 2), 0);
    }
}

}  // namespace
