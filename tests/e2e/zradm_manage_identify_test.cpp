// zradm -M -b and -x end to end: which disks blink, that the blink-off
// code follows however the wait ends, and the console given back as it was.
// The table runs with standard input not a terminal (a byte or its end is
// the key); the terminal cases run the tool on a pseudo-terminal and look
// at its mode from the terminal's side.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/manage_rows.h"
#include "e2e/manage_setup.h"
#include "protocol/zr_wire.h"

namespace {

using namespace e2e;

const std::string kWaitText = "hit any key to exit\n\n";

// The identify codes and their blink-off for the listed disks, one packet
// per disk.
std::string blinks(const std::string& code, const std::string& led, const std::vector<int>& disks)
{
    std::string sent;
    for (int d : disks)
        sent += "29:" + std::to_string(std::stoul(code, nullptr, 16)) + " code=" + code +
                " disks=" + std::to_string(d) + " led=" + led + "\n";
    return sent;
}

std::string blink_and_off(const std::string& code, const std::string& led,
                          const std::vector<int>& disks)
{
    return blinks(code, led, disks) + blinks("0x402b", "off", disks);
}

void disk_1_pulled(zrsim::Machine& m)
{
    zrsim::apply_disk_change(m, zrsim::DiskChange::Remove, 1);
}

// Array 3, a RAID0 of disks 8 and 9, on its way to a RAID5 that takes in
// disk 6.
void array_3_growing_onto_disk_6(zrsim::Machine& m)
{
    zrsim::Array& source = *zrsim::find_array(m.current, 3);
    zrsim::Array target = source;
    target.type = ZR_LD_TYPE_PARITY;
    target.first_count = 1;
    target.second_count = 3;
    zrsim::Element added = source.elements.back();
    added.id = zrsim::find_disk(m.current, 6)->id;
    added.device_route = 6;
    target.elements.push_back(added);
    for (zrsim::Array* a : {&source, &target}) {
        a->task_type = ZR_TASK_TRANSFORM;
        a->task_state = ZR_TASK_STATE_STARTED;
    }
    source.destination = {target};
}

std::vector<ManageRow> cases()
{
    const std::string identify = "0x4005";
    return {
        row("ArrayAndDisk", {"-M", "-b", "-a", "1", "-d", "2"},
            "specify array or disks, not both\n", 1),
        row("Nothing", {"-M", "-b"}, "no array or disks specified\n", 1),
        row("TwoDisks", {"-M", "-b", "-d", "2", "3"},
            "only allowed to specify one array or one disk at a time\n", 1),
        row("TwoArrays", {"-M", "-b", "-a", "2", "3"},
            "only allowed to specify one array or one disk at a time\n", 1),
        // The words after the extended value are not read.
        row("XtendBeforeTheDisk", {"-M", "-x", "7", "-d", "2"}, "no array or disks specified\n", 1),
        row("Disk", {"-M", "-b", "-d", "2"}, "identifying disk 2\n" + kWaitText, 0)
            .sends(blink_and_off(identify, "identify", {2}))
            .answering("x"),
        row("DiskAtTheEndOfInput", {"-M", "-b", "-d", "2"}, "identifying disk 2\n" + kWaitText, 0)
            .sends(blink_and_off(identify, "identify", {2})),
        row("DiskXtend", {"-M", "-d", "2", "-x", "7"},
            "blinking disk 2 with eXtended pattern 7\n" + kWaitText, 0)
            .sends(blink_and_off("0x4027", "pattern7", {2}))
            .answering("x"),
        row("Array", {"-M", "-b", "-a", "2"}, "identifying array 2\n" + kWaitText, 0)
            .sends(blink_and_off(identify, "identify", {0, 1, 2, 3}))
            .answering("x"),
        row("ArrayXtend", {"-M", "-a", "3", "-x", "5"}, "identifying array 3\n" + kWaitText, 0)
            .sends(blink_and_off("0x4025", "pattern5", {8, 9}))
            .answering("x"),
        // A pulled member is passed over.
        row("ArrayWithoutAMember", {"-M", "-b", "-a", "2"}, "identifying array 2\n" + kWaitText, 0)
            .sends(blink_and_off(identify, "identify", {0, 2, 3}))
            .given([] { change_machine(disk_1_pulled); })
            .answering("x"),
        // A transformation blinks the disks of the new layout.
        row("ArrayInTransformation", {"-M", "-b", "-a", "3"}, "identifying array 3\n" + kWaitText,
            0)
            .sends(blink_and_off(identify, "identify", {8, 9, 6}))
            .given([] { change_machine(array_3_growing_onto_disk_6); })
            .answering("x"),
        // The LED is put out even when the blink was refused, and no key is awaited.
        row("BlinkRefused", {"-M", "-b", "-d", "2"},
            "identifying disk 2\n" + kWaitText + "identify failure disk 2\n", 1)
            .sends("29:16389 injected status=9\n" + blinks("0x402b", "off", {2}))
            .given([] { refuse_next(ZR_FN_DISK_COMMAND, ZR_PD_CMD_IDENTIFY, 9); }),
        row("BlinkOffRefused", {"-M", "-b", "-d", "2"},
            "identifying disk 2\n" + kWaitText + "identify off failure disk 2\n", 1)
            .sends(blinks(identify, "identify", {2}) + "29:16427 injected status=9\n")
            .given([] { refuse_next(ZR_FN_DISK_COMMAND, ZR_PD_CMD_IDENTIFY_OFF, 9); })
            .answering("x"),
    };
}

class ZradmManageIdentify : public ManageRowTest {};

TEST_P(ZradmManageIdentify, Runs)
{
    run_row();
}

INSTANTIATE_TEST_SUITE_P(Table, ZradmManageIdentify, ::testing::ValuesIn(cases()), row_name);

// ---- on a terminal ----------------------------------------------------------

// zradm with a pseudo-terminal as its console and controlling terminal. The
// test keeps the terminal's side open to read its mode while the tool runs
// and after it ended.
class TerminalRun {
public:
    explicit TerminalRun(const std::vector<std::string>& args)
    {
        if (openpty(&master_, &terminal_, nullptr, nullptr, nullptr) != 0)
            return;
        tcgetattr(terminal_, &mode_before_);
        pid_ = fork();
        if (pid_ == 0)
            exec_on_terminal(args);
    }

    ~TerminalRun()
    {
        if (pid_ > 0 && exit_status_ < 0 && signal_ == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            close(master_);
        if (terminal_ >= 0)
            close(terminal_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const termios& mode_before() const { return mode_before_; }

    termios mode() const
    {
        termios now{};
        tcgetattr(terminal_, &now);
        return now;
    }

    // What the tool wrote, line ends as the terminal sends them ("\r\n").
    const std::string& output() const { return output_; }

    // Reads until the output holds text; false after five seconds.
    bool read_until(const std::string& text)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            pollfd fd{master_, POLLIN, 0};
            if (poll(&fd, 1, 50) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0)
                output_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    void type(const std::string& keys) const
    {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The exit status, -1 when the tool ended otherwise (signal_ then says
    // how) or did not end within five seconds.
    int wait_for_exit()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end)
                return -1;
            read_until_quiet();
        }
        read_until_quiet();
        if (WIFSIGNALED(status))
            signal_ = WTERMSIG(status);
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_status_;
    }

private:
    [[noreturn]] void exec_on_terminal(const std::vector<std::string>& args)
    {
        setsid();
        ioctl(terminal_, TIOCSCTTY, 0);
        dup2(terminal_, STDIN_FILENO);
        dup2(terminal_, STDOUT_FILENO);
        dup2(terminal_, STDERR_FILENO);
        close(master_);
        close(terminal_);
        const std::string path = zradm_path();
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }

    void read_until_quiet()
    {
        pollfd fd{master_, POLLIN, 0};
        while (poll(&fd, 1, 20) > 0) {
            char buffer[256];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            output_.append(buffer, static_cast<size_t>(n));
        }
    }

    int master_ = -1;
    int terminal_ = -1;
    pid_t pid_ = -1;
    termios mode_before_{};
    std::string output_;
    int exit_status_ = -1;
    int signal_ = 0;
};

bool same_mode(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

const std::string kTerminalText = "\r\n\r\nidentifying disk 2\r\nhit any key to exit\r\n\r\n";

class ZradmIdentifyOnTerminal : public SimMachineTest {
protected:
    // Starts the blink of disk 2 and waits until its LED is lit.
    bool blinking(TerminalRun& run)
    {
        if (!run.started() || !run.read_until(kTerminalText))
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (packets_sent(journal()).find("led=identify") == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    const std::string kSent = "29:16389 code=0x4005 disks=2 led=identify\n"
                              "29:16427 code=0x402b disks=2 led=off\n";
};

TEST_F(ZradmIdentifyOnTerminal, AKeyEndsTheBlinkAndTheModeIsRestored)
{
    if (!running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    enable_journal();
    TerminalRun run({"-M", "-b", "-d", "2"});
    ASSERT_TRUE(blinking(run)) << run.output();

    // Each key as it is typed, not echoed; Ctrl+C still interrupts.
    const termios waiting = run.mode();
    EXPECT_EQ(waiting.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(waiting.c_lflag & ISIG, 0u);
    EXPECT_NE(run.mode_before().c_lflag & ICANON, 0u);

    run.type("k");
    EXPECT_EQ(run.wait_for_exit(), 0);
    EXPECT_EQ(run.output(), kTerminalText);
    EXPECT_EQ(packets_sent(journal()), kSent);
    EXPECT_TRUE(same_mode(run.mode(), run.mode_before()));
}

// An interrupt or a termination request ends the wait, not the process:
// the LED goes out and the terminal is given back before the tool fails.
TEST_F(ZradmIdentifyOnTerminal, InterruptedTheBlinkStillGoesOut)
{
    if (!running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    for (const bool control_c : {true, false}) {
        SCOPED_TRACE(control_c ? "Ctrl+C" : "SIGTERM");
        use_preset("default");
        enable_journal();
        TerminalRun run({"-M", "-b", "-d", "2"});
        ASSERT_TRUE(blinking(run)) << run.output();
        if (control_c)
            run.type("\x03");
        else
            kill(run.pid(), SIGTERM);
        EXPECT_EQ(run.wait_for_exit(), 1);
        EXPECT_EQ(run.output(), kTerminalText);
        EXPECT_EQ(packets_sent(journal()), kSent);
        EXPECT_TRUE(same_mode(run.mode(), run.mode_before()));
    }
}

}  // namespace
