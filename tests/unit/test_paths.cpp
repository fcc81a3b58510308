// Device paths and device lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/zr_objects.h"
#include "config/zr_paths.h"

namespace {

// Each slot is zeroed before snprintf writes into it. A long path is cut to the slot, and the
// bytes after the terminator are known zeros for code that reads whole slots.
std::vector<ZR_DevicePath> make_list(std::initializer_list<const char*> paths)
{
    std::vector<ZR_DevicePath> list(paths.size());
    size_t i = 0;
    for (const char* p : paths) {
        std::memset(list[i], 0, sizeof list[i]);
        std::snprintf(list[i], sizeof list[i], "%s", p);
        ++i;
    }
    return list;
}

TEST(DevicePath, TrailingBlankBelowTen)
{
    char path[ZR_PATH_SIZE];
    // Device numbers below 10 get one trailing blank, so "Device3 " has the same length as
    // "Device12". From 10 upward no blank is added.
    ZR_BuildDevicePath(path, sizeof path, "//./Core1/Route", 0, 3);
    EXPECT_STREQ(path, "//./Core1/Route0/Device3 ");
    ZR_BuildDevicePath(path, sizeof path, "//./Core1/Route", 0, 12);
    EXPECT_STREQ(path, "//./Core1/Route0/Device12");
    ZR_BuildDevicePath(path, sizeof path, "//./Core1/Route", 2, 10);
    EXPECT_STREQ(path, "//./Core1/Route2/Device10");
}

TEST(DevicePath, ArrayPathHasNoTrailingBlank)
{
    char path[ZR_PATH_SIZE];
    ASSERT_TRUE(ZR_FormatArrayPath(path, sizeof path, "//./Core1/Route", 0, 3));
    EXPECT_STREQ(path, "//./Core1/Route0/Device3");
    // The largest 16-bit route and device numbers are written in full.
    ASSERT_TRUE(ZR_FormatArrayPath(path, sizeof path, "//./Core1/Route", 65535, 65535));
    EXPECT_STREQ(path, "//./Core1/Route65535/Device65535");
}

// A path that would be cut to the slot is refused and leaves nothing behind
// that could pass for an array's path; one that just fits is kept whole.
TEST(DevicePath, ArrayPathThatDoesNotFitIsRefused)
{
    char path[ZR_PATH_SIZE];
    // The route prefix is sized so the finished path fills the slot to exactly one byte short,
    // leaving room only for the terminator.
    const std::string fits(sizeof path - 1 - std::strlen("0/Device3"), 'R');
    ASSERT_TRUE(ZR_FormatArrayPath(path, sizeof path, fits.c_str(), 0, 3));
    EXPECT_EQ(std::strlen(path), sizeof path - 1);

    const std::string one_too_many = fits + "R";
    // Prefilling with 'x' shows that a refused path leaves an empty string, not a cut-off prefix.
    std::memset(path, 'x', sizeof path);
    EXPECT_FALSE(ZR_FormatArrayPath(path, sizeof path, one_too_many.c_str(), 0, 3));
    EXPECT_STREQ(path, "");
}

TEST(DevicePath, MatchingIgnoresOneTrailingBlankOfTheStoredPath)
{
    const char* stored = "//./Core1/Route0/Device3 ";
    // The stored path may carry one trailing blank and still match with or without it. Extra
    // blanks, a shorter query, or a longer stored number ("Device31" against "Device3") do not
    // match. A null query never matches.
    EXPECT_TRUE(ZR_PathMatches(stored, "//./Core1/Route0/Device3"));
    EXPECT_TRUE(ZR_PathMatches(stored, "//./Core1/Route0/Device3 "));
    EXPECT_FALSE(ZR_PathMatches(stored, "//./Core1/Route0/Device"));
    EXPECT_FALSE(ZR_PathMatches(stored, "//./Core1/Route0/Device3  "));
    EXPECT_FALSE(ZR_PathMatches("//./Core1/Route0/Device31", "//./Core1/Route0/Device3"));
    EXPECT_FALSE(ZR_PathMatches(stored, nullptr));
}

TEST(DevicePath, CoreNumber)
{
    // "core" is found case-insensitively and the digits after it are read. The first occurrence
    // wins even inside "score", and "Core" with no digits gives 0.
    EXPECT_EQ(ZR_CoreNumberOfPath("//./Core1/Route0/Device3 "), 1u);
    EXPECT_EQ(ZR_CoreNumberOfPath("//./CORE27/Route0/Device0"), 27u);
    EXPECT_EQ(ZR_CoreNumberOfPath("//./score5/core7"), 5u);  // the first "core" counts
    EXPECT_EQ(ZR_CoreNumberOfPath("//./Route0/Device0"), 0u);
    EXPECT_EQ(ZR_CoreNumberOfPath("//./Core/Route0"), 0u);
    EXPECT_EQ(ZR_CoreNumberOfPath(nullptr), 0u);
    // Only the first 80 characters of a path count.
    std::string far = std::string(78, 'x') + "Core3";
    EXPECT_EQ(ZR_CoreNumberOfPath(far.c_str()), 0u);
}

TEST(DeviceList, CommonCore)
{
    auto same = make_list({"//./Core1/Route0/Device1 ", "//./core1/Route0/Device2 "});
    // All paths on the same core give that core's number. Mixed cores, a path with no core, or a
    // count of 0 give 0.
    EXPECT_EQ(ZR_CommonCoreOfList(same.data(), 2), 1u);
    auto mixed = make_list({"//./Core1/Route0/Device1 ", "//./Core2/Route0/Device2 "});
    EXPECT_EQ(ZR_CommonCoreOfList(mixed.data(), 2), 0u);
    auto none = make_list({"//./Route0/Device1 "});
    EXPECT_EQ(ZR_CommonCoreOfList(none.data(), 1), 0u);
    EXPECT_EQ(ZR_CommonCoreOfList(same.data(), 0), 0u);
}

TEST(DeviceList, FilterByCore)
{
    auto list = make_list(
        {"//./Core1/Route0/Device1 ", "//./Core2/Route0/Device2 ", "//./Core1/Route0/Device4 "});
    std::vector<ZR_DevicePath> out(3);
    // Matching paths are copied to the output in their original order, and the count is returned.
    EXPECT_EQ(ZR_FilterListByCore(list.data(), 3, 1, out.data()), 2u);
    EXPECT_STREQ(out[0], "//./Core1/Route0/Device1 ");
    EXPECT_STREQ(out[1], "//./Core1/Route0/Device4 ");
    EXPECT_EQ(ZR_FilterListByCore(list.data(), 3, 2, list.data()), 3u);
    EXPECT_STREQ(list[1], "//./Core2/Route0/Device2 ");
}

TEST(DeviceList, Validation)
{
    ZR_CoreInstance core{1, ".", "Core1"};
    auto core1 = make_list({"//./Core1/Route0/Device1 ", "//./Core1/Route0/Device2 "});
    auto core2 = make_list({"//./Core2/Route0/Device3 "});
    auto mixed = make_list({"//./Core1/Route0/Device1 ", "//./Core2/Route0/Device2 "});
    uint32_t number = 0;

    // A good call returns 1 and writes the element list's core to number.
    EXPECT_EQ(ZR_ValidateCoreDeviceLists(&core, 2, 0, core1.data(), nullptr, &number), 1u);
    EXPECT_EQ(number, 1u);
    // Each combination here returns 63: spares on a different core, elements on mixed cores, zero
    // elements, or a null list. Which combinations return 63 and which return 61 is pinned here.
    EXPECT_EQ(ZR_ValidateCoreDeviceLists(&core, 2, 1, core1.data(), core2.data(), &number), 63u);
    EXPECT_EQ(ZR_ValidateCoreDeviceLists(&core, 2, 0, mixed.data(), nullptr, &number), 63u);
    EXPECT_EQ(ZR_ValidateCoreDeviceLists(&core, 1, 1, core2.data(), core1.data(), &number), 63u);
    // Spares on one core against elements with none in common.
    EXPECT_EQ(ZR_ValidateCoreDeviceLists(&core, 2, 2, mixed.data(), core1.data(), &number), 61u);
    EXPECT_EQ(ZR_ValidateCoreDeviceLists(&core, 0, 0, core1.data(), core1.data(), &number), 63u);
    EXPECT_EQ(ZR_ValidateCoreDeviceLists(&core, 2, 2, nullptr, nullptr, &number), 63u);
    EXPECT_EQ(ZR_ValidateCoreDeviceLists(&core, 2, 0, nullptr, core1.data(), &number), 63u);
}

}  // namespace
