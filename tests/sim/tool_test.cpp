// The zrsim tool: exit statuses and the lines people and scripts rely on.
#include "support/sim_fixture.h"
#include "zrsim/os.h"

namespace {

// Fixture for driving the zrsim binary as a child process; its helpers merge error output into the
// result and search that output.
class ToolTest : public SimMachineTest {
protected:
    // The tool's path is wrapped in single quotes so it reaches the shell as one word, while
    // `args` is appended as is and split by the shell, which is why tests quote arguments holding
    // spaces or backslashes themselves; `2>&1` makes messages written to standard error appear in
    // `output`.
    CommandResult with_stderr(const std::string& args) const
    {
        return run_command("'" + zrsim_path() + "' " + args + " 2>&1");
    }
    // A plain substring search rather than a line match, so a short expected text such as "Disks
    // (12)" passes wherever it appears in the output.
    static bool has(const CommandResult& r, const std::string& text)
    {
        return r.output.find(text) != std::string::npos;
    }
};

// Each argument set is malformed: an unknown word, a missing or extra operand, a non-numeric or
// zero value, or an unknown option value. The empty string runs the tool with no arguments at all.
TEST_F(ToolTest, UsageErrorsExitWith2AndShowTheUsageLine)
{
    for (const char* args : {"",
                             "frobnicate",
                             "show extra",
                             "reset --colour red",
                             "inject 7",
                             "inject 7 --status",
                             "inject x:1 --fail",
                             "inject 7 --fail --count 0",
                             "disk explode 1",
                             "disk fail",
                             "disk fail abc",
                             "clock advance",
                             "clock rate fast",
                             "journal sideways",
                             "computer-name a b",
                             "service ZR_Service",
                             "service ZR_Service pending",
                             "service ZR_Service pause",
                             "service install X",
                             "service install X x.exe --start never",
                             "driver-version zrraid.sys",
                             "driver-remove"}) {
        // Tags any failure with the arguments that caused it, since every iteration checks the
        // same two expectations.
        SCOPED_TRACE(args);
        const auto r = with_stderr(args);
        // Status 2 marks a malformed command line; the later tests get status 1 from well-formed
        // commands that fail.
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_TRUE(has(r, "usage: zrsim")) << r.output;
    }
}

TEST_F(ToolTest, HelpAndPresets)
{
    const auto help = run_zrsim("help");
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_TRUE(has(help, "inject FN[:SUB]"));
    // The listing is compared exactly: one name per line in alphabetical order, and the same names
    // appear comma-separated in the reset error below.
    EXPECT_EQ(run_zrsim("presets").output, "default\nempty\nmax\nnodriver\nshowcase\n");
}

TEST_F(ToolTest, ResetToUnknownPresetFailsNamingTheValidOnes)
{
    // An unknown preset is a well-formed command that fails, so it exits with 1, not the usage
    // status 2.
    const auto r = with_stderr("reset --preset huge");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(has(r, "default, empty, max, nodriver, showcase")) << r.output;
    EXPECT_EQ(run_zrsim("reset --preset empty").exit_status, 0);
    // Reads back the machine state the tool stored, which shows the empty preset has no arrays.
    EXPECT_TRUE(zrsim::load_machine().current.arrays.empty());
}

TEST_F(ToolTest, ShowDescribesTheMachine)
{
    const auto r = run_zrsim("show");
    ASSERT_EQ(r.exit_status, 0);
    // Taken from the stored machine so the check does not depend on how many changes the fixture
    // has made.
    const std::string generation = std::to_string(zrsim::load_machine().generation);
    // Labels are padded to 13 columns, for example "Driver:" with six spaces.
    const std::string lines[] = {"Driver:      present",
                                 "Generation:  " + generation,
                                 "Journal:     off",
                                 "Controllers (1)",
                                 "Disks (12)",
                                 "Arrays (3)",
                                 "SEPs (1)",
                                 "Faults:      none",
                                 "Samsung SSD 980 PRO 1TB",
                                 "NVMe Gen4 x4",
                                 "global spare",
                                 "spare of 2"};
    for (const std::string& line : lines) {
        EXPECT_TRUE(has(r, line)) << line << "\n" << r.output;
    }
    EXPECT_TRUE(has(r, "RAID5   NORMAL")) << r.output;
    // The trailing space after "0" keeps "C: ... 0" from matching a drive list such as "0,1"; F:
    // spans drives 1 and 2.
    const std::string system_lines[] = {
        "Computer:    ZRSIM-PC",       "Volumes (4)",   "C:     fixed     0 ",
        "F:     fixed     1,2 ",       "E:     CD-ROM", "ZR_Service       running",
        "zrcfg.sys        9.3.2-00160"};
    for (const std::string& line : system_lines) {
        EXPECT_TRUE(has(r, line)) << line << "\n" << r.output;
    }
    use_preset("nodriver");
    EXPECT_TRUE(has(run_zrsim("show"), "Driver:      absent"));
}

TEST_F(ToolTest, JournalCommands)
{
    EXPECT_EQ(run_zrsim("journal on").exit_status, 0);
    EXPECT_TRUE(zrsim::load_machine().journal_enabled);
    EXPECT_TRUE(has(run_zrsim("show"), "Journal:     on"));
    uint32_t error = 0;
    // The config device is opened through the simulated OS layer in this process, and the one
    // transfer below becomes journal entry 1.
    auto* config = zrsim::os::open_device("\\\\.\\ZRConfig0", &error);
    ASSERT_NE(config, nullptr);
    uint8_t mailbox[1024] = {};
    uint32_t completion = 0;
    zrsim::os::transfer(config, false, mailbox, 0, sizeof mailbox, &completion);
    zrsim::os::close_device(config);
    EXPECT_EQ(run_zrsim("journal").output,
              "1 R ch=1 off=0 len=1024 fn=- sub=- target=- status=1\n");
    EXPECT_EQ(run_zrsim("journal clear").exit_status, 0);
    // A cleared journal lists nothing at all, unlike `inject list`, which prints "no faults
    // pending".
    EXPECT_EQ(run_zrsim("journal").output, "");
    EXPECT_EQ(run_zrsim("journal off").exit_status, 0);
    EXPECT_FALSE(zrsim::load_machine().journal_enabled);
}

TEST_F(ToolTest, InjectCommands)
{
    // The FN:SUB form is parsed into the function and sub-function fields checked below; an
    // omitted `--count` becomes 1, as the listing shows for "30 eof".
    EXPECT_EQ(run_zrsim("inject 7:31912 --status 38 --count 2").exit_status, 0);
    EXPECT_EQ(run_zrsim("inject 30 --eof").exit_status, 0);
    EXPECT_EQ(run_zrsim("inject channel --count 3").exit_status, 0);
    EXPECT_EQ(run_zrsim("inject scsi-inquiry").exit_status, 0);
    // Faults are listed in the order they were injected.
    EXPECT_EQ(run_zrsim("inject list").output,
              "7:31912 status=38 count=2\n30 eof count=1\nchannel count=3\nscsi-inquiry count=1\n");
    EXPECT_TRUE(has(run_zrsim("show"), "  7:31912 status=38 count=2"));
    // fault_list reads the pending faults from the stored machine in this process.
    const auto faults = zrsim::fault_list();
    ASSERT_EQ(faults.size(), 4u);
    EXPECT_EQ(faults[0].function, ZR_FN_MANAGE_ARRAY);
    EXPECT_EQ(faults[0].sub_function, ZR_MANAGE_CACHE);
    EXPECT_EQ(faults[0].action, zrsim::FaultAction::Status);
    EXPECT_EQ(faults[0].status, 38u);
    EXPECT_EQ(run_zrsim("inject clear").exit_status, 0);
    EXPECT_EQ(run_zrsim("inject list").output, "no faults pending\n");
}

TEST_F(ToolTest, DiskCommands)
{
    // The argument is a disk route; failing disk 1 leaves the array at index 1, a RAID5, critical.
    EXPECT_EQ(run_zrsim("disk fail 1").output, "disk 1: failed\n");
    EXPECT_EQ(zrsim::load_machine().current.arrays.at(1).state, ZR_LD_STATE_CRITICAL);
    EXPECT_TRUE(has(run_zrsim("show"), "RAID5   CRITICAL"));
    EXPECT_EQ(run_zrsim("disk remove 11").exit_status, 0);
    EXPECT_TRUE(has(run_zrsim("show"), "removed"));
    EXPECT_EQ(run_zrsim("disk insert 11").exit_status, 0);
    // A route that matches no disk is a failing command, status 1, not a usage error.
    const auto r = with_stderr("disk fail 42");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(has(r, "no disk with route 42")) << r.output;
}

TEST_F(ToolTest, ServiceCommands)
{
    EXPECT_EQ(run_zrsim("service").output, "ZR_Service running\n");
    // Sets the pending-query count of ZR_Service, which is checked on `services[0]` after the
    // state changes below.
    EXPECT_EQ(run_zrsim("service ZR_Service pending 2").exit_status, 0);
    EXPECT_EQ(run_zrsim("service ZR_Service stop").output, "service ZR_Service: stop-pending\n");
    EXPECT_EQ(run_zrsim("service ZR_Service stopped").output, "service ZR_Service: stopped\n");
    // A second stop of a stopped service fails with status 1.
    EXPECT_EQ(with_stderr("service ZR_Service stop").exit_status, 1);
    // Installed services are appended, so Other becomes `services[1]`.
    EXPECT_EQ(run_zrsim("service install Other 'C:\\o.exe' --display 'An other' --start auto")
                  .exit_status,
              0);
    const zrsim::Machine m = zrsim::load_machine();
    ASSERT_EQ(m.services.size(), 2u);
    EXPECT_EQ(m.services[1].display_name, "An other");
    EXPECT_EQ(m.services[1].start_type, ZR_SERVICE_AUTO_START);
    EXPECT_EQ(m.services[0].pending_queries, 2u);
    EXPECT_EQ(run_zrsim("service Other remove").exit_status, 0);
    const auto r = with_stderr("service Ghost running");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(has(r, "no service named 'Ghost'")) << r.output;
}

TEST_F(ToolTest, ComputerNameAndDriverFiles)
{
    EXPECT_EQ(run_zrsim("computer-name").output, "computer name: ZRSIM-PC\n");
    EXPECT_EQ(run_zrsim("computer-name BUILD-01").output, "computer name: BUILD-01\n");
    // The quotes pass "not valid" as one argument, so the failure comes from the space in the
    // name, not from the argument count.
    EXPECT_EQ(with_stderr("computer-name 'not valid'").exit_status, 1);
    EXPECT_EQ(run_zrsim("driver-version zrraid.sys 9.3.3-00001").exit_status, 0);
    EXPECT_TRUE(has(run_zrsim("show"), "zrraid.sys       9.3.3-00001"));
    EXPECT_EQ(run_zrsim("driver-remove zrcfg.sys").exit_status, 0);
    EXPECT_EQ(with_stderr("driver-remove zrcfg.sys").exit_status, 1);
    // Two files remain after one was removed; the second removal of the same file failed and
    // removed nothing.
    EXPECT_EQ(zrsim::load_machine().driver_files.size(), 2u);
}

TEST_F(ToolTest, ClockCommands)
{
    // With the clock frozen nothing else moves it, so the advance below can be checked to the
    // millisecond: 90 seconds is 90000 ms.
    EXPECT_TRUE(has(run_zrsim("clock freeze"), "frozen"));
    const int64_t before = zrsim::clock_now_ms();
    EXPECT_EQ(run_zrsim("clock advance 90").exit_status, 0);
    EXPECT_EQ(zrsim::clock_now_ms(), before + 90000);
    EXPECT_TRUE(has(run_zrsim("clock run"), "running at rate 1"));
    EXPECT_TRUE(has(run_zrsim("clock rate 4"), "running at rate 4"));
    EXPECT_EQ(zrsim::load_machine().clock.rate, 4.0);
    EXPECT_TRUE(has(run_zrsim("clock virtual"), "virtual"));
    EXPECT_EQ(zrsim::load_machine().clock.mode, zrsim::ClockMode::Virtual);
    // A bare `clock` only reports the clock and exits with 0.
    EXPECT_EQ(run_zrsim("clock").exit_status, 0);
}

}  // namespace
