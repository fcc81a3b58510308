// Drive letters, fixed drives, the OS disk of an array and service control,
// against the simulated machine's operating-system view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/zr_api.h"
#include "support/sim_fixture.h"
#include "zrsim/machine.h"

namespace {

// Every test here runs against the simulated machine that SimMachineTest prepares. Tests needing
// another layout call use_preset before anything else.
class OsServices : public SimMachineTest {};

// A zero or negative count both turn into an empty vector. That lets "no extents" and "error"
// cases compare with {}, and the raw return is checked directly where the difference matters.
std::vector<int> arrays_behind(const char* drive)
{
    int out[ZRTL_MAX_VOLUME_EXTENTS];
    int n = ZRTL_MapNtDriveLetter(nullptr, drive, out);
    return n > 0 ? std::vector<int>(out, out + n) : std::vector<int>{};
}

TEST_F(OsServices, DriveLettersMapToTheArraysBehindThem)
{
    EXPECT_EQ(arrays_behind("C:"), (std::vector<int>{1}));
    EXPECT_EQ(arrays_behind("D:"), (std::vector<int>{2}));
    // A volume spanning two arrays names both, in extent order.
    EXPECT_EQ(arrays_behind("F:"), (std::vector<int>{2, 3}));
    EXPECT_EQ(arrays_behind("E:"), std::vector<int>{});  // the optical drive has no extents

    // An unknown letter prints "Invalid Handle" on stdout and yields no arrays. Stdout is captured
    // to check the text.
    testing::internal::CaptureStdout();
    EXPECT_EQ(arrays_behind("Q:"), std::vector<int>{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid Handle\n");
    // A null output buffer is refused with -1 before any lookup.
    EXPECT_EQ(ZRTL_MapNtDriveLetter(nullptr, "C:", nullptr), -1);
}

// The system folder lies on C:, so its drive maps as C: does.
TEST_F(OsServices, TheSystemDriveMapsLikeItsLetter)
{
    int out[ZRTL_MAX_VOLUME_EXTENTS];
    const int n = ZRTL_MapSystemDriveLetter(out);
    // The count must be positive before it is used to build the vector from the buffer.
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::vector<int>(out, out + n), arrays_behind("C:"));
    EXPECT_EQ(ZRTL_MapSystemDriveLetter(nullptr), -1);
}

TEST_F(OsServices, DriverFileVersionsAreCutToTheCallersRoom)
{
    char version[ZR_PRODUCT_VERSION_SIZE];
    // The full version string fits here. With a 6-byte buffer the call still reports 1 but keeps
    // only the first five characters plus the terminator. A missing file returns 0 and writes
    // "Unknown" instead of leaving the buffer untouched.
    EXPECT_EQ(ZR_ApiGetDriverFileVersion("zrraid.sys", version, sizeof version), 1u);
    EXPECT_STREQ(version, "9.3.2-00162");
    char short_room[6];
    EXPECT_EQ(ZR_ApiGetDriverFileVersion("zrraid.sys", short_room, sizeof short_room), 1u);
    EXPECT_STREQ(short_room, "9.3.2");
    EXPECT_EQ(ZR_ApiGetDriverFileVersion("nothere.sys", version, sizeof version), 0u);
    EXPECT_STREQ(version, "Unknown");
}

TEST_F(OsServices, AVolumeOnAPlainDiskNamesNoArray)
{
    // On the "empty" preset C: lies on a plain disk. The call returns 0, not the -1 used for bad
    // arguments.
    use_preset("empty");
    int out[ZRTL_MAX_VOLUME_EXTENTS];
    EXPECT_EQ(ZRTL_MapNtDriveLetter(nullptr, "C:", out), 0);
}

TEST_F(OsServices, FixedDrives)
{
    // The buffer is prefilled with 'x' so that leftover bytes would show. "CDF" proves the result
    // is terminated after the fixed drives, with optical E: left out.
    char letters[27] = "xxxxxxxxxxxxxxxxxxxxxxxxxx";
    EXPECT_EQ(ZRTL_NTGetDriveArray(sizeof letters, letters), 1u);
    EXPECT_STREQ(letters, "CDF");
}

TEST_F(OsServices, OsDiskOfAnArray)
{
    const ZR_CoreInstance core = {1, ".", "Core1"};
    char text[16] = "";
    // Array 1 maps to OS disk "0" and array 3 to "2". Array 9, absent from the machine, returns 3
    // rather than 1.
    EXPECT_EQ(ZR_ApiArrayToOsDevice(&core, 1, text, sizeof text), 1u);
    EXPECT_STREQ(text, "0");
    EXPECT_EQ(ZR_ApiArrayToOsDevice(&core, 3, text, sizeof text), 1u);
    EXPECT_STREQ(text, "2");
    EXPECT_EQ(ZR_ApiArrayToOsDevice(&core, 9, text, sizeof text), 3u);
    EXPECT_EQ(ZR_ApiGetLinuxMountPoints(), 43u);
}

TEST_F(OsServices, ServiceActions)
{
    zrsim::clock_virtual();  // pending states are waited for without real sleeps
    const char* name = "ZR_Service";
    // 1 means success or running and 3 means stopped or absent, as the pairs below show. A query
    // after STOP flips from 1 to 3.
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_QUERY), 1u);
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_STOP), 1u);
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_QUERY), 3u);
    // Marking the service pending makes START wait for it to settle, on the virtual clock, before
    // its follow-up query reports it running.
    zrsim::service_set_pending(name, 3);
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_START), 1u);
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_QUERY), 1u);
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_SET_ON_DEMAND), 1u);
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_EXISTS), 1u);
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_REMOVE), 1u);
    // After REMOVE, both EXISTS and QUERY report 3.
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_EXISTS), 3u);
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_QUERY), 3u);
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_STOP), 1u);  // nothing to stop

    // Reinstalling creates the service again with the given program and runs it.
    EXPECT_EQ(ZR_ApiServiceControl(name, "C:\\Program Files\\ZR\\zrsvc.exe", ZR_SERVICE_REINSTALL),
              1u);
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_QUERY), 1u);
    bool found = false;
    // The machine state is reloaded to confirm REINSTALL stored the given program and an automatic
    // start type, not just that it returned 1.
    for (const zrsim::Service& s : zrsim::load_machine().services)
        if (s.name == name) {
            found = true;
            EXPECT_EQ(s.executable, "C:\\Program Files\\ZR\\zrsvc.exe");
            EXPECT_EQ(s.start_type, ZR_SERVICE_AUTO_START);
        }
    EXPECT_TRUE(found);
}

TEST_F(OsServices, ServicesThatDoNotExist)
{
    // The "nodriver" preset has no such service, so every real action returns 3.
    use_preset("nodriver");
    const char* name = "ZR_Service";
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_QUERY), 3u);
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_EXISTS), 3u);
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_START), 3u);
    EXPECT_EQ(ZR_ApiServiceControl(name, "", ZR_SERVICE_SET_AUTOMATIC), 3u);
    // An unknown action reports whether the last failure was a missing service.
    EXPECT_EQ(ZR_ApiServiceControl(name, "", 0x99), 1u);
}

TEST(TextCopy, KeepsTheLowByteOfEachUnit)
{
    char out[8];
    // The return is the number of units copied. Each 16-bit unit keeps only its low byte, so
    // U+0141 becomes 0x41. An empty input copies nothing but still terminates the output.
    EXPECT_EQ(zr_w_to_s_copy(out, u"AB"), 2u);
    EXPECT_STREQ(out, "AB");
    EXPECT_EQ(zr_w_to_s_copy(out, u"\u0141x"), 2u);
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(zr_w_to_s_copy(out, u""), 0u);
    EXPECT_STREQ(out, "");
}

}  // namespace
