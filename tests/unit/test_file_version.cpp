// File descriptions and product versions: the simulated machine's driver
// files, the fixtures made by another toolchain, and host folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include <unistd.h>

#include "support/sim_fixture.h"
#include "util/zr_file_version.h"
#include "zrsim/machine.h"

namespace {

// Folder on the simulated machine that holds the driver files.
constexpr char kDrivers[] = "C:\\Windows\\System32\\drivers";

class FileVersions : public SimMachineTest {};

// The version comes back through a fixed buffer of ZR_VERSION_TEXT_SIZE. The found result is
// handed out only when asked for.
std::string driver_version(const char* file, uint32_t* found = nullptr)
{
    char version[ZR_VERSION_TEXT_SIZE];
    uint32_t result = ZR_GetDriverFileVersion(file, version);
    if (found)
        *found = result;
    return version;
}

TEST_F(FileVersions, DriverFilesOfTheMachine)
{
    uint32_t found = 0;
    // Success returns 1. A missing file returns 0 and still writes "Unknown" into the buffer.
    EXPECT_EQ(driver_version("zrraid.sys", &found), "9.3.2-00162");
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(driver_version("zrcfg.sys"), "9.3.2-00160");
    EXPECT_EQ(driver_version("nothere.sys", &found), "Unknown");
    EXPECT_EQ(found, 0u);

    // A 40-character version comes back cut to 31 characters.
    zrsim::driver_file_set_version("zrraid.sys", std::string(40, '7'));
    EXPECT_EQ(driver_version("zrraid.sys"), std::string(31, '7'));

    // Under the "nodriver" preset, a file that had a version before reports none.
    use_preset("nodriver");
    EXPECT_EQ(driver_version("zrraid.sys", &found), "Unknown");
    EXPECT_EQ(found, 0u);
}

TEST_F(FileVersions, DescriptionsCarryAttributesTimesAndVersionTexts)
{
    ZR_FileDescription descriptions[4];
    // There is room for 4 descriptions but only 3 files match; each description converts to a
    // std::string.
    ASSERT_EQ(ZR_DescribeFiles(kDrivers, "zr*.sys", descriptions, 4), 3u);
    // The first match is zrbottom.sys. A description is the full path followed by "|Name=value"
    // fields.
    std::string first = descriptions[0];
    EXPECT_EQ(
        first.rfind("C:\\Windows\\System32\\drivers\\zrbottom.sys|Attributes=32|CreationTime=", 0),
        0u)
        << first;
    // LastWriteTime has the same month/day/year layout that ZR_FormatFileTime produces.
    const std::regex time(
        "\\|LastWriteTime=\\d\\d/\\d\\d/\\d\\d\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\|");
    EXPECT_TRUE(std::regex_search(first, time)) << first;
    EXPECT_NE(first.find("|FileSize="), std::string::npos);
    EXPECT_NE(first.find("|CompanyName=Qor Storage|"), std::string::npos);
    EXPECT_NE(first.find("|ProductVersion=9.3.2-00162"), std::string::npos);
    // The file name starts right after the folder and one separator.
    EXPECT_EQ(std::string(descriptions[2]).find("zrraid.sys|"), std::string(kDrivers).size() + 1);

    // A folder given with its separator does not get a second one.
    ASSERT_EQ(ZR_DescribeFiles("C:\\Windows\\System32\\drivers\\", "zrcfg.sys", descriptions, 4),
              1u);
    EXPECT_EQ(std::string(descriptions[0]).rfind("C:\\Windows\\System32\\drivers\\zrcfg.sys|", 0),
              0u);
    // The count is capped by the room given, and a pattern with no match returns 0.
    EXPECT_EQ(ZR_DescribeFiles(kDrivers, "zr*.sys", descriptions, 2), 2u);
    EXPECT_EQ(ZR_DescribeFiles(kDrivers, "*.dll", descriptions, 2), 0u);
}

TEST_F(FileVersions, ImagesFromAnotherToolchain)
{
    // ZR_FIXTURES_DIR is set at build time. The ASSERT makes missing fixtures fail with the folder
    // named instead of as wrong versions.
    const std::string folder = std::string(ZR_FIXTURES_DIR) + "/pe";
    ASSERT_EQ(access((folder + "/drv64.sys").c_str(), R_OK), 0)
        << "fixtures not found at " << folder;
    char version[ZR_VERSION_TEXT_SIZE];
    EXPECT_EQ(ZR_GetProductVersion(folder.c_str(), "german.sys", version), 1u);
    EXPECT_STREQ(version, "8.7.1-00001");
    // Only "Product Version" (with a blank) in this one.
    EXPECT_EQ(ZR_GetProductVersion(folder.c_str(), "spaced.sys", version), 1u);
    EXPECT_STREQ(version, "9.1.0-00042");
    // The first file in listing order that has a version gives it.
    EXPECT_EQ(ZR_GetProductVersion(folder.c_str(), "drv*.sys", version), 1u);
    EXPECT_STREQ(version, "9.3.2-00170");
    // No match returns 0 and writes "Unknown".
    EXPECT_EQ(ZR_GetProductVersion(folder.c_str(), "none*.sys", version), 0u);
    EXPECT_STREQ(version, "Unknown");
}

// A version is a field named exactly so, not any text that contains the
// words: here the file's own name does.
TEST_F(FileVersions, OnlyTheVersionFieldCounts)
{
    // state_dir comes from the fixture; the folder is created through the shell.
    const std::string folder = state_dir() + "/host";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    // The file contains plain text, so the version text exists only in its name.
    std::ofstream(folder + "/ProductVersion=6.6.6.sys") << "no image here";
    char version[ZR_VERSION_TEXT_SIZE];
    EXPECT_EQ(ZR_GetProductVersion(folder.c_str(), "*.sys", version), 0u);
    EXPECT_STREQ(version, "Unknown");
}

TEST(FileTimes, FormatAsMonthDayYear)
{
    char text[40];
    // A file time of zero formats as the first instant of 1601.
    ZR_FormatFileTime(0, text, sizeof text);
    EXPECT_STREQ(text, "01/01/1601 00:00:00.000");
    // 2026-12-14 13:04:35.123 UTC.
    const uint64_t unix_ms = 1797253475123ull;
    // 116444736000000000 is the count of 100-ns intervals from 1601 to 1970, and multiplying
    // milliseconds by 10000 turns them into 100-ns units.
    ZR_FormatFileTime(116444736000000000ull + unix_ms * 10000, text, sizeof text);
    EXPECT_STREQ(text, "12/14/2026 13:04:35.123");
    // 951782400000 ms after 1970 is midnight of a leap day, which checks the month and day math
    // across February.
    ZR_FormatFileTime(116444736000000000ull + 951782400000ull * 10000, text, sizeof text);
    EXPECT_STREQ(text, "02/29/2000 00:00:00.000");
}

}  // namespace
