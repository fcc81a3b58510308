// The computer's name and sleeping on the machine's clock.
#include "support/sim_fixture.h"
#include "zrsim/os.h"
#include "zrsim/wire.h"

namespace {

// The fixture builds a fresh simulated machine for each test; the name checks below assume its
// default name, which is 8 letters long.
class SystemTest : public SimMachineTest {};

TEST_F(SystemTest, ComputerName)
{
    char out[32];
    EXPECT_EQ(zrsim::os::computer_name(out, sizeof out), 8u);
    EXPECT_STREQ(out, "ZRSIM-PC");
    // A buffer of exactly 8 bytes fits the 8 letters of "ZRSIM-PC" but not the terminating NUL, so
    // the call returns 0 and does not write a cut-off name.
    EXPECT_EQ(zrsim::os::computer_name(out, 8), 0u) << "no room for the NUL";
    zrsim::set_computer_name("LAB-07");
    EXPECT_EQ(zrsim::os::computer_name(out, sizeof out), 6u);
    EXPECT_STREQ(out, "LAB-07");
    // Each name is refused: an empty one, one with a space, one 16 characters long and one with a
    // dot.
    for (const char* bad : {"", "has space", "SIXTEEN-LETTERS1", "dot.name"}) {
        EXPECT_THROW(zrsim::set_computer_name(bad), zrsim::Error) << bad;
    }
}

TEST_F(SystemTest, VirtualSleepsMoveTheClockAndReturnAtOnce)
{
    zrsim::clock_virtual();
    const int64_t start = zrsim::clock_now_ms();
    for (int i = 0; i < 600; ++i)
        zrsim::os::sleep(500);
    // 600 sleeps of 500 ms each add 300000 ms to the virtual clock without waiting in real time.
    EXPECT_EQ(zrsim::clock_now_ms(), start + 300000);
    // clock_advance counts in seconds, so 60 adds 60000 ms and gives start + 360000.
    zrsim::clock_advance(60);
    EXPECT_EQ(zrsim::clock_now_ms(), start + 360000);
    EXPECT_EQ(zrsim::load_machine().clock.mode, zrsim::ClockMode::Virtual);
}

TEST_F(SystemTest, ClockModesSurviveASaveAndReadBack)
{
    for (const auto mode :
         {zrsim::ClockMode::Frozen, zrsim::ClockMode::Virtual, zrsim::ClockMode::Run}) {
        zrsim::Machine m = zrsim::make_preset("default");
        m.clock.mode = mode;
        zrsim::Machine back;
        std::string error;
        ASSERT_TRUE(zrsim::parse_machine(zrsim::format_machine(m), back, error)) << error;
        EXPECT_EQ(back.clock.mode, mode);
    }
}

}  // namespace
