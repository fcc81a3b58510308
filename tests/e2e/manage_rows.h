// Rows of the manage-command tables: a command run on a fresh simulated
// machine in the row's preset and state, with its standard input; the exact
// output and exit status, every packet other than a configuration read that
// reached the driver, and the change the next listing and `zrsim show` show.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace e2e {

// A line of a listing: the first line that begins with Start must hold Piece;
// without a Start, Piece may stand anywhere in the listing.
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
    std::string input;            // standard input: the answers to prompts
    // Every packet written to the driver other than a configuration read, in
    // order, one line each: "FN:SUB detail", with " status=N" when the driver
    // did not take it as done; empty: nothing reached it.
    std::string sent;
    std::vector<std::string> listing = {"-M", "-qa"};
    std::vector<ListedLine> listed;  // lines of the listing after the run
    std::string unlisted;            // a piece the listing no longer holds
    std::vector<ListedLine> shown;   // lines of `zrsim show` after the run

    ManageRow& on(std::string name_of_preset);
    // States add up: each runs after those given before it.
    ManageRow& given(std::function<void()> state);
    ManageRow& answering(std::string text);
    ManageRow& sends(std::string packets);
    ManageRow& listed_by(std::vector<std::string> command);
    ManageRow& lists(ListedLine line);
    ManageRow& unlists(std::string piece);
    ManageRow& shows(ListedLine line);
};

// A row that expects output and exit status; the rest is added by the
// modifiers above.
ManageRow row(std::string name, std::vector<std::string> args, std::string expected,
              int exit_status);

// Failure lists and test runners name a row by its name, not by its bytes.
void PrintTo(const ManageRow& row, std::ostream* os);
std::string row_name(const ::testing::TestParamInfo<ManageRow>& info);

// The packets of the journal, in the form of ManageRow::sent.
std::string packets_sent(const std::vector<zrsim::JournalEntry>& journal);

class ManageRowTest : public SimMachineTest, public ::testing::WithParamInterface<ManageRow> {
protected:
    // Runs the row on the test's machine and checks everything it names.
    void run_row();
};

}  // namespace e2e
