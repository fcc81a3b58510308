// End-to-end harness: runs the real zradm (or zrsim) binary with an argv
// vector (fork/exec, no shell), optional standard input, and captures its
// standard output, standard error and exit status. The simulated machine comes from SimMachineTest
// (a fresh $ZRSIM_DIR per test, inherited by the child).
#pragma once

#include <string>
#include <vector>

namespace e2e {

// Where the child's standard output goes.
enum class Output {
    Captured,  // a pipe, read into RunResult::out
    Full,      // /dev/full: every write fails with ENOSPC
    Closed,    // no descriptor 1 at all
};

struct RunOptions {
    std::string input;          // written to the child's standard input, then closed
    bool unprivileged = false;  // as root: drop to nobody (65534) before exec
    Output output = Output::Captured;
};

struct RunResult {
    int exit_status = -1;  // -1 when the child did not exit normally
    int signal = 0;        // the terminating signal, if any
    std::string out;       // standard output
    std::string err;       // standard error
};

// <build>/zradm/zradm; ZR_TEST_BIN_DIR names another build directory.
std::string zradm_path();

bool running_as_root();

// A path to the zradm binary that the unprivileged user can execute: the
// built binary when every directory above it is traversable by others and
// the file is executable by others, else a 0755 copy in a 0755 temporary
// directory (made once per process).
std::string zradm_path_for_nobody();

RunResult run_zradm(const std::vector<std::string>& args, const RunOptions& options = {});

// <build>/sim/zrsim; ZR_TEST_BIN_DIR names another build directory.
std::string zrsim_path();

RunResult run_zrsim(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace e2e
