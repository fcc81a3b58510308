// The rows of a manage command family's end-to-end table, and the one way
// they run: a fresh machine in the row's preset, the row's setting up (an
// earlier command, a change to the machine, refusals the driver is to
// answer with), then the command with its input. A row names the exact
// output, the exit status, every command packet that reached the driver
// and what the next listing shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/sim_fixture.h"
#include "zrsim/machine.h"

namespace e2e {

// The driver answers the next packet of this function and sub-function
// with status, without acting on it.
struct Refusal {
    uint32_t function;
    uint32_t sub_function;
    uint32_t status;
};

struct ManageCase {
    std::string name;
    std::vector<std::string> args;
    std::string expected;  // the output after the two leading empty lines
    int exit_status = 0;
    std::string input;
    std::string preset = "default";
    std::vector<std::string> before;            // a zradm command that must succeed first
    void (*change)(zrsim::Machine&) = nullptr;  // a change to the machine first
    std::vector<Refusal> refusals;
    // Every command packet (function 1 reads left out) as "FN:SUB detail",
    // with " status=N" when it was not taken, one per line; empty: none.
    std::string sent;
    std::string listed;    // a piece of the next zradm -M -qa
    std::string unlisted;  // a piece it no longer holds
};

// A row and the settings that tell it from the plain one, to be chained:
// refused(after(row(...), {...}), ...).
ManageCase row(std::string name, std::vector<std::string> args, std::string expected,
               int exit_status, std::string sent = "");
ManageCase in_preset(ManageCase c, std::string preset);
ManageCase after(ManageCase c, std::vector<std::string> before);
ManageCase changed(ManageCase c, void (*change)(zrsim::Machine&));
ManageCase answered(ManageCase c, std::string input);
// The driver refuses the next packet of the function and sub-function
// with status 9.
ManageCase refused(ManageCase c, uint32_t function, uint32_t sub_function);
// The driver takes the next such packet as done without acting on it.
ManageCase taken(ManageCase c, uint32_t function, uint32_t sub_function);
ManageCase listing(ManageCase c, std::string listed, std::string unlisted = "");

// Failure lists and test runners name a row by its name, not by its bytes.
void PrintTo(const ManageCase& c, std::ostream* os);

// The command packets of the journal, in the form of ManageCase::sent.
std::string command_packets(const std::vector<zrsim::JournalEntry>& journal);

class ManageTableTest : public SimMachineTest, public ::testing::WithParamInterface<ManageCase> {
protected:
    void run_row();
};

std::string row_name(const ::testing::TestParamInfo<ManageCase>& info);

}  // namespace e2e
