// Rows of the manage-command tables: a command run on a fresh simulated
// machine, the exact output and exit status, every packet other than a
// configuration read that reached the driver, and the change the next
// listing shows.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace e2e {

// A line of a listing: the first line that begins with Start must hold Piece.
struct ListedLine {
    std::string Start;
    std::string Piece;
};

struct ManageRow {
    std::string name;
    std::vector<std::string> args;
    std::string expected;  // the output after the two leading empty lines
    int exit_status = 0;
    std::string preset = "default";
    std::function<void()> setup;  // brings the machine into the row's state
    std::string input;
    // "fn=F sub=S status=T detail" of every packet written to the driver
    // other than a configuration read, in order; empty: nothing reached it.
    std::vector<std::string> sent;
    std::vector<ListedLine> listed;  // lines of the next zradm -M -qa
    std::vector<ListedLine> shown;   // lines of the next zrsim show

    ManageRow& on(std::string name_of_preset);
    ManageRow& given(std::function<void()> state);
    ManageRow& answering(std::string text);
    ManageRow& sends(std::vector<std::string> packets);
    ManageRow& lists(ListedLine line);
    ManageRow& shows(ListedLine line);
};

// A row that expects output and exit status; the rest is added by the
// modifiers above.
ManageRow row(std::string name, std::vector<std::string> args, std::string expected,
              int exit_status);

// Failure lists and test runners name a row by its name.
void PrintTo(const ManageRow& row, std::ostream* os);

// Runs the row on the test's machine and checks everything it names.
void run_manage_row(const ManageRow& row);

// Machine states for the rows, each saved at once.
// A task standing still at progress (thousandths of a percent).
void set_task(uint16_t array, uint32_t type, uint32_t state, uint32_t progress = 0);
void set_array_state(uint16_t array, uint32_t state);
void set_array_type(uint16_t array, uint32_t type);
void set_disk_type(uint16_t disk, uint32_t type);
// source copies onto target: the source runs the task at progress, the
// target names the source it copies from.
void set_copy(uint16_t source, uint16_t target, uint32_t progress);
// The array is shown in a second layout of first x second elements (its own
// members, repeated as needed), as a rebuild or failover shows it.
void set_second_layout(uint16_t array, uint32_t first, uint32_t second);
// The next count packets of function:sub_function are refused with status.
void refuse_next(uint32_t function, uint32_t sub_function, uint32_t status = 3, uint32_t count = 1);
// Runs zradm once before the row; it must exit 0.
void run_before(const std::vector<std::string>& args);

}  // namespace e2e
