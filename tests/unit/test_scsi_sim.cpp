// The SCSI probes against the simulated machine's ports and drives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/sim_fixture.h"
#include "transport/zrtl.h"
#include "zrsim/machine.h"

namespace {

class ScsiProbes : public SimMachineTest {
protected:
    static void refuse_inquiry_data(uint32_t times)
    {
        zrsim::FaultRule rule;
        rule.kind = zrsim::FaultKind::ScsiInquiry;
        rule.count = times;
        zrsim::fault_add(rule);
    }
};

TEST_F(ScsiProbes, TheScanFindsTheDriversPort)
{
    uint32_t count = 0;
    int ports[17] = {};
    ASSERT_EQ(ZRTL_ScanConfigPorts(&count, ports, 17), 1u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ports[0], 1);
}

TEST_F(ScsiProbes, WithoutTheDriverNoPortMatches)
{
    use_preset("nodriver");
    uint32_t count = 99;
    EXPECT_EQ(ZRTL_ScanConfigPorts(&count, nullptr, 0), 1u);
    EXPECT_EQ(count, 0u);
}

TEST_F(ScsiProbes, InquiryDataIsAskedForFourTimesBeforeTheScanGivesUp)
{
    refuse_inquiry_data(3);
    uint32_t count = 0;
    EXPECT_EQ(ZRTL_ScanConfigPorts(&count, nullptr, 0), 1u);

    refuse_inquiry_data(4);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZRTL_ScanConfigPorts(&count, nullptr, 0), 3u);
    // The message ends its line, so a listing's next row starts on its own.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error on IOCTL_SCSI_GET_INQUIRY_DATA\n 0\n");
}

TEST_F(ScsiProbes, DrivesNameTheArraysTheyPresent)
{
    zrsim::Machine machine = zrsim::load_machine();
    bool seen = false;
    for (const zrsim::Array& array : machine.current.arrays) {
        if (array.os_drive == zrsim::kNoDrive)
            continue;
        seen = true;
        EXPECT_EQ(ZRTL_ProbeDriveArray(array.os_drive), array.device_route);
        char text[16] = "";
        EXPECT_EQ(ZRTL_FindArrayDrive(array.device_route, text, sizeof text), 1u);
        EXPECT_EQ(std::string(text), std::to_string(array.os_drive));
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(ZRTL_ProbeDriveArray(48), -1);
    EXPECT_EQ(ZRTL_ProbeDriveArray(-1), -1);
    char text[16] = "untouched";
    EXPECT_EQ(ZRTL_FindArrayDrive(999, text, sizeof text), 3u);
    EXPECT_STREQ(text, "untouched");
}

// Inquiry data walks over hand-made replies: chains, loops and offsets that
// point outside the reply.
TEST(InquiryDataWalk, StaysInsideTheReply)
{
    uint8_t data[2048] = {};
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(data + at, &v, 4); };
    data[0] = 2;          // two buses
    put32(4 + 4, 100);    // bus 0 chain starts at 100
    put32(12 + 4, 2040);  // bus 1 chain starts too near the end
    put32(100 + 8, 200);  // 100 -> 200
    put32(200 + 8, 100);  // 200 -> 100: a loop
    EXPECT_FALSE(ZRTL_InquiryDataHasConfigDevice(data, sizeof data));

    std::memcpy(data + 200 + 12 + 8, "Qor-RAIDConfiguration", 21);
    EXPECT_TRUE(ZRTL_InquiryDataHasConfigDevice(data, sizeof data));
    EXPECT_FALSE(ZRTL_InquiryDataHasConfigDevice(data, 230));  // record cut short

    uint8_t buses_only[64] = {255};  // more buses than the reply holds
    EXPECT_FALSE(ZRTL_InquiryDataHasConfigDevice(buses_only, sizeof buses_only));
}

}  // namespace
