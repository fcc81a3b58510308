// One row of a manage command's end-to-end table: the command, the machine
// it meets, and what must come of it (the exact output and exit status,
// what reached the driver, and the change in the next listing).
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

struct ManageCase {
    std::string name;
    std::vector<std::string> args;
    std::string expected;  // the output after the two leading empty lines
    int exit_status = 0;
    std::string preset = "default";
    std::function<void()> setup;  // shapes the machine before the run
    std::string input;            // standard input: the answers to prompts
    // Every command that reached the driver (configuration reads aside),
    // one line each: "sub-function detail status=N"; empty: nothing did.
    std::string sent;
    std::vector<std::string> listing = {"-M", "-qa"};
    std::string listed;  // a piece of the listing after the run
    std::string shown;   // a piece of `zrsim show` after the run
};

// Failure lists and test runners name a case by its name.
void PrintTo(const ManageCase& c, std::ostream* os);
std::string manage_case_name(const ::testing::TestParamInfo<ManageCase>& info);

// Builders of rows: a row and what it meets or must leave.
ManageCase manage_row(std::string name, std::vector<std::string> args, std::string expected,
                      int exit_status, std::string sent = "");
ManageCase on_preset(std::string preset, ManageCase c);
ManageCase after(std::function<void()> setup, ManageCase c);
ManageCase answered(std::string input, ManageCase c);
ManageCase listed(std::string piece, ManageCase c,
                  std::vector<std::string> listing = {"-M", "-qa"});
ManageCase shown(std::string piece, ManageCase c);

// Machine shapes for the setup of a row.
namespace manage_setup {
void run_zrsim(const std::vector<std::string>& args);
// The next command of this sub-function of the manage-array function is
// answered with the status, without the driver acting on it.
void refuse_next(uint32_t sub_function, uint32_t status);
void make_foreign(uint16_t array);
void take_offline(uint16_t array);
void clear_global_spare(uint16_t disk);
void set_disk_state(uint16_t disk, uint32_t state);
void add_dedicated_spares(uint16_t array, const std::vector<uint16_t>& disks);
void clear_dedicated_spares(uint16_t array);
}  // namespace manage_setup

class ManageCaseTest : public SimMachineTest, public ::testing::WithParamInterface<ManageCase> {
protected:
    void run_case(const ManageCase& c);
};
