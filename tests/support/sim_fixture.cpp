/*
 * Gives each test its own simulated-machine state directory: SetUp creates it with mkdtemp under
 * /dev/shm when that is usable, otherwise under the system temp directory, exports it as
 * ZRSIM_DIR, then resets the machine to preset_, so preset_ must be set before SetUp. TearDown
 * unsets the variable and deletes the directory. The journal and fault helpers forward to zrsim
 * calls, and run_command prefixes each shell command with the same ZRSIM_DIR so child processes
 * see this test's machine.
 */
#include "support/sim_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// The machine syncs every change to disk; in memory that costs nothing, so
// the suite runs several times faster there.
std::filesystem::path machine_parent_dir()
{
    // Write and search permission are both needed to create entries inside the directory.
    const char* shared_memory = "/dev/shm";
    if (std::filesystem::is_directory(shared_memory) && ::access(shared_memory, W_OK | X_OK) == 0)
        return shared_memory;
    return std::filesystem::temp_directory_path();
}

}  // namespace

void SimMachineTest::SetUp()
{
    std::string pattern = (machine_parent_dir() / "zrsim-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place within pattern's buffer; on failure the assertion ends
    // SetUp before the reset.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Exported before zrsim::reset runs, with overwrite on, replacing any value a previous test
    // left.
    setenv("ZRSIM_DIR", dir_.c_str(), 1);
    zrsim::reset(preset_);
}

void SimMachineTest::TearDown()
{
    unsetenv("ZRSIM_DIR");
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void SimMachineTest::use_preset(const std::string& name)
{
    zrsim::reset(name);
}

void SimMachineTest::enable_journal()
{
    zrsim::journal_enable(true);
}

std::vector<zrsim::JournalEntry> SimMachineTest::journal() const
{
    return zrsim::journal_entries();
}

std::vector<std::string> SimMachineTest::journal_lines() const
{
    return zrsim::journal_lines();
}

void SimMachineTest::add_fault(const zrsim::FaultRule& rule)
{
    zrsim::fault_add(rule);
}

void SimMachineTest::answer_next(uint32_t function, uint32_t sub_function, uint32_t status,
                                 uint32_t count)
{
    // Fields not set below keep FaultRule's defaults.
    zrsim::FaultRule rule;
    rule.function = function;
    rule.sub_function = sub_function;
    rule.action = zrsim::FaultAction::Status;
    rule.status = status;
    rule.count = count;
    zrsim::fault_add(rule);
}

std::string SimMachineTest::zrsim_path()
{
    const char* bin = std::getenv("ZR_TEST_BIN_DIR");
    // An empty ZR_TEST_BIN_DIR counts as unset.
    return std::string(bin && *bin ? bin : ZR_TEST_DEFAULT_BIN_DIR) + "/sim/zrsim";
}

SimMachineTest::CommandResult SimMachineTest::run_command(const std::string& command) const
{
    CommandResult result;
    // The single quotes keep the directory one shell word.
    const std::string full = "ZRSIM_DIR='" + dir_ + "' " + command;
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe)
        return result;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        result.output.append(buf, n);
    const int status = pclose(pipe);
    // exit_status stays -1 when popen fails or the command ended without a normal exit; output
    // holds stdout only.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

SimMachineTest::CommandResult SimMachineTest::run_zrsim(const std::string& args) const
{
    // The tool path is quoted and its stderr discarded.
    return run_command("'" + zrsim_path() + "' " + args + " 2>/dev/null");
}
