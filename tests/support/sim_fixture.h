// A fresh simulated machine for every test.
//
// SimMachineTest makes a private state directory (mkdtemp, in /dev/shm when
// it can), points ZRSIM_DIR at it, resets it to a preset and removes it
// afterwards, so tests never share a machine and run in parallel safely.
//
//   class MyTest : public SimMachineTest {};           // "default" preset
//   TEST_F(MyTest, Works) {
//       use_preset("max");                              // switch preset
//       enable_journal();
//       add_fault({.function = 7, .action = zrsim::FaultAction::Fail});
//       ... drive the library ...
//       EXPECT_EQ(journal().back().status, 1u);
//       auto r = run_zrsim("show");                    // the real tool
//   }
//
// A test class may set `preset_` in its constructor to start from another
// preset.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zrsim/machine.h"

class SimMachineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Resets this test's machine to another preset.
    void use_preset(const std::string& name);
    const std::string& state_dir() const { return dir_; }

    void enable_journal();
    std::vector<zrsim::JournalEntry> journal() const;
    std::vector<std::string> journal_lines() const;
    void add_fault(const zrsim::FaultRule& rule);
    // The next `count` packets of the function and sub-function (kAny for
    // every one) are answered with `status` without the driver acting on
    // them: 1 takes them as done, any other status refuses them.
    static void answer_next(uint32_t function, uint32_t sub_function, uint32_t status,
                            uint32_t count = 1);

    struct CommandResult {
        int exit_status = -1;
        std::string output;  // stdout only
    };
    // <build>/sim/zrsim; ZR_TEST_BIN_DIR names another build directory.
    static std::string zrsim_path();
    // Runs a shell command with this test's ZRSIM_DIR.
    CommandResult run_command(const std::string& command) const;
    // Runs zrsim with the given (shell-quoted as needed) arguments.
    CommandResult run_zrsim(const std::string& args) const;

    std::string preset_ = "default";

private:
    std::string dir_;
};
