// Why a run could not do its work, end to end: a simulated machine that
// cannot be reached or read leaves zradm's output as it is and adds one line
// on standard error naming the file and the cause as zrsim names them; a
// failed configuration read says so the same way; and neither tool reports
// success when its standard output did not take everything.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/sim_fixture.h"

namespace {

const std::string kNoControllers = "\n\nmain: no controllers found\n";
const std::string kNothingSelected =
    "\n\nno controllers, arrays, or disks supplied try -qa instead\n";

void write_file(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// A state file that cannot be opened even by root: a directory in its place.
void directory_instead_of(const std::string& path)
{
    ::unlink(path.c_str());
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
}

class ReasonTest : public SimMachineTest {
protected:
    // What zrsim says on standard error about the same machine, as zradm
    // should say it.
    std::string zrsim_says(const std::vector<std::string>& args)
    {
        const e2e::RunResult r = e2e::run_zrsim(args);
        EXPECT_EQ(r.exit_status, 1) << r.err;
        const std::string prefix = "zrsim: ";
        if (r.err.compare(0, prefix.size(), prefix) != 0)
            return "(zrsim said: " + r.err + ")";
        return "zradm: " + r.err.substr(prefix.size());
    }
};

struct UnreachableCase {
    std::string name;
    std::string file;  // the state file that is damaged
    std::function<void(const std::string& path)> damage;
    std::string preset = "default";
};

void PrintTo(const UnreachableCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<UnreachableCase> unreachable_cases()
{
    return {
        {"MachineDoesNotParse", "machine",
         [](const std::string& path) { write_file(path, "not a machine\n"); }},
        {"MachineIsTorn", "machine",
         [](const std::string& path) { write_file(path, "zrsim-machine 1\ndriver present=1\n"); }},
        {"MachineCannotBeRead", "machine", directory_instead_of},
        {"LockCannotBeOpened", "lock", directory_instead_of},
    };
}

class ZradmUnreachable : public ReasonTest,
                         public ::testing::WithParamInterface<UnreachableCase> {};

// Nothing reaches the driver, so zradm finds no controller; its standard
// output stays the same, and the one line on standard error is zrsim's own
// reason for the same machine.
TEST_P(ZradmUnreachable, NamesTheCauseOnStandardError)
{
    const UnreachableCase& c = GetParam();
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    const std::string path = state_dir() + "/" + c.file;
    c.damage(path);
    const std::string reason = zrsim_says({"show"});
    EXPECT_NE(reason.find(path), std::string::npos) << reason;

    const e2e::RunResult r = e2e::run_zradm({"-M", "-qa"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, kNoControllers);
    EXPECT_EQ(r.err, reason);
}

INSTANTIATE_TEST_SUITE_P(Table, ZradmUnreachable, ::testing::ValuesIn(unreachable_cases()),
                         [](const ::testing::TestParamInfo<UnreachableCase>& info) {
                             return info.param.name;
                         });

class ZradmReadFails : public ReasonTest {};

// The channels file holds the driver's channels: the core is found, every
// transfer fails, and the listing selects nothing.
TEST_F(ZradmReadFails, ChannelsThatCannotBeOpenedAreNamed)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    const std::string path = state_dir() + "/channels";
    directory_instead_of(path);
    const e2e::RunResult r = e2e::run_zradm({"-M", "-qa"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, kNothingSelected);
    EXPECT_EQ(r.err, "zradm: the state file " + path + " is a directory, not a regular file\n");
}

// A configuration read the driver fails reads as an empty configuration, so
// -qa selects nothing and the listing says what it says for no selection;
// the error output says that the read failed, with the transfer's error.
TEST_F(ZradmReadFails, AnInjectedReadFailureIsReported)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    struct Row {
        zrsim::FaultAction action;
        std::string err;
    };
    const Row rows[] = {
        {zrsim::FaultAction::Fail,
         "zradm: cannot read the controller's configuration (error 1117)\n"},
        {zrsim::FaultAction::Eof, "zradm: cannot read the controller's configuration (error 38)\n"},
    };
    for (const Row& row : rows) {
        use_preset("default");
        add_fault({.function = 1, .sub_function = 4096, .action = row.action, .count = 100});
        const e2e::RunResult r = e2e::run_zradm({"-M", "-qa"});
        EXPECT_EQ(r.exit_status, 1) << row.err;
        EXPECT_EQ(r.out, kNothingSelected) << row.err;
        EXPECT_EQ(r.err, row.err);
    }
}

// A reachable machine without a driver is an answer, not a failure to reach
// the machine: nothing on standard error.
TEST_F(ZradmReadFails, AMachineWithoutDriverAddsNoReason)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    use_preset("nodriver");
    const e2e::RunResult r = e2e::run_zradm({"-M", "-qa"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, kNoControllers);
    EXPECT_EQ(r.err, "");
}

struct LostOutputCase {
    std::string name;
    bool zradm = true;
    std::vector<std::string> args;
    e2e::Output output = e2e::Output::Full;
    int exit_status = 1;
    std::string err;
};

void PrintTo(const LostOutputCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<LostOutputCase> lost_output_cases()
{
    const std::string zradm_lost = "zradm: cannot write standard output\n";
    return {
        {"ZradmListingToFullDisk", true, {"-M", "-qa"}, e2e::Output::Full, 1, zradm_lost},
        {"ZradmListingToClosedOutput", true, {"-M", "-qa"}, e2e::Output::Closed, 1, zradm_lost},
        {"ZradmHelpToFullDisk", true, {"-M", "-?"}, e2e::Output::Full, 1, zradm_lost},
        {"ZrsimShowToFullDisk",
         false,
         {"show"},
         e2e::Output::Full,
         1,
         "zrsim: cannot write standard output: No space left on device\n"},
        {"ZrsimShowToClosedOutput",
         false,
         {"show"},
         e2e::Output::Closed,
         1,
         "zrsim: cannot write standard output: Bad file descriptor\n"},
        {"ZrsimChangeToFullDisk",
         false,
         {"journal", "on"},
         e2e::Output::Full,
         1,
         "zrsim: cannot write standard output: No space left on device\n"},
        // Nothing was to be written: a usage error stays one, with its own
        // message only.
        {"ZrsimUsageErrorToClosedOutput",
         false,
         {"bogus"},
         e2e::Output::Closed,
         2,
         "zrsim: unknown command 'bogus'\nusage: zrsim COMMAND [ARGS] (try 'zrsim help')\n"},
    };
}

class LostOutput : public SimMachineTest, public ::testing::WithParamInterface<LostOutputCase> {};

TEST_P(LostOutput, FailsTheRunWithAMessage)
{
    const LostOutputCase& c = GetParam();
    if (c.zradm && !e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    e2e::RunOptions options;
    options.output = c.output;
    const e2e::RunResult r =
        c.zradm ? e2e::run_zradm(c.args, options) : e2e::run_zrsim(c.args, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, c.exit_status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // Without a descriptor 1 the first file opened gets that number: the
    // text must not have gone into a state file instead.
    struct stat lock {};
    ASSERT_EQ(::stat((state_dir() + "/lock").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_size, 8);
    EXPECT_EQ(e2e::run_zrsim({"show"}).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, LostOutput, ::testing::ValuesIn(lost_output_cases()),
                         [](const ::testing::TestParamInfo<LostOutputCase>& info) {
                             return info.param.name;
                         });

// The same commands with an output that takes everything succeed without a
// word on standard error, so the check above is no false alarm.
TEST_F(LostOutput, AWorkingOutputStaysQuiet)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    const e2e::RunResult zradm = e2e::run_zradm({"-M", "-qa"});
    EXPECT_EQ(zradm.exit_status, 0);
    EXPECT_EQ(zradm.err, "");
    const e2e::RunResult zrsim = e2e::run_zrsim({"show"});
    EXPECT_EQ(zrsim.exit_status, 0);
    EXPECT_EQ(zrsim.err, "");
    EXPECT_NE(zrsim.out.find("Machine:     " + state_dir() + "\n"), std::string::npos);
}

}  // namespace
