/*
 * Builds and runs the rows of the manage-command tables. The chainable ManageRow modifiers each
 * fill one field and return the same row. run_row reads the row through GetParam, moves the
 * simulated machine to the row's preset and applies its setup. It then clears the journal and runs
 * zradm once with the row's input, comparing output, exit status, empty standard error and the
 * packets rendered by packets_sent against the row. Only when the row names listed, unlisted or
 * shown pieces does it run a second zradm listing or `zrsim show`, matched line by line through
 * holds and expect_lines.
 */
#include "e2e/manage_rows.h"

#include <sstream>
#include <utility>

#include "e2e/harness.h"
#include "protocol/zr_wire.h"

namespace e2e {

namespace {

// Finds the line a ListedLine is checked against. With an empty Start the whole text stands as the
// line; otherwise it is the first line that begins with Start, since rfind at position 0 tests for
// a prefix. On true, line holds what was found.
bool holds(const std::string& text, const ListedLine& want, std::string& line)
{
    if (want.Start.empty()) {
        line = text;
        return true;
    }
    std::istringstream in(text);
    while (std::getline(in, line))
        if (line.rfind(want.Start, 0) == 0)
            return true;
    return false;
}

// Each wanted line fails once when no line begins with its Start. Piece is checked only on a found
// line, so a missing line gives one failure, not two.
void expect_lines(const std::string& text, const std::vector<ListedLine>& lines,
                  const std::string& source)
{
    for (const ListedLine& want : lines) {
        std::string line;
        const bool found = holds(text, want, line);
        EXPECT_TRUE(found) << source << " has no line beginning \"" << want.Start << "\":\n"
                           << text;
        if (found) {
            EXPECT_NE(line.find(want.Piece), std::string::npos)
                << source << " lacks \"" << want.Piece << "\": " << line;
        }
    }
}

}  // namespace

ManageRow& ManageRow::on(std::string name_of_preset)
{
    preset = std::move(name_of_preset);
    return *this;
}

// With a setup already present, both are wrapped into one lambda that runs the earlier one first.
// So given(a).given(b) runs a, then b.
ManageRow& ManageRow::given(std::function<void()> state)
{
    if (!setup) {
        setup = std::move(state);
        return *this;
    }
    setup = [earlier = std::move(setup), state = std::move(state)] {
        earlier();
        state();
    };
    return *this;
}

ManageRow& ManageRow::answering(std::string text)
{
    input = std::move(text);
    return *this;
}

ManageRow& ManageRow::sends(std::string packets)
{
    sent = std::move(packets);
    return *this;
}

ManageRow& ManageRow::listed_by(std::vector<std::string> command)
{
    listing = std::move(command);
    return *this;
}

// lists appends, so a row may name several lines; unlists replaces its single piece instead.
ManageRow& ManageRow::lists(ListedLine line)
{
    listed.push_back(std::move(line));
    return *this;
}

ManageRow& ManageRow::unlists(std::string piece)
{
    unlisted = std::move(piece);
    return *this;
}

ManageRow& ManageRow::shows(ListedLine line)
{
    shown.push_back(std::move(line));
    return *this;
}

// Only name, args, expected and exit status are set; every other field keeps its default until a
// modifier changes it.
ManageRow row(std::string name, std::vector<std::string> args, std::string expected,
              int exit_status)
{
    ManageRow r;
    r.name = std::move(name);
    r.args = std::move(args);
    r.expected = std::move(expected);
    r.exit_status = exit_status;
    return r;
}

void PrintTo(const ManageRow& row, std::ostream* os)
{
    *os << row.name;
}

std::string row_name(const ::testing::TestParamInfo<ManageRow>& info)
{
    return info.param.name;
}

// Keeps only writes that are not ZR_FN_READ. Each becomes "function:sub_function", then " detail"
// when there is one, then " status=N" unless the outcome is Status with ZR_STS_SUCCESS. For
// example, a successful write of function 3, sub-function 0, with detail "list arrays=3" gives
// "3:0 list arrays=3\n".
std::string packets_sent(const std::vector<zrsim::JournalEntry>& journal)
{
    std::string packets;
    for (const zrsim::JournalEntry& e : journal) {
        if (e.direction != zrsim::JournalDirection::Write || e.function == ZR_FN_READ)
            continue;
        packets += std::to_string(e.function) + ":" + std::to_string(e.sub_function);
        if (!e.detail.empty())
            packets += " " + e.detail;
        if (e.outcome != zrsim::JournalOutcome::Status || e.status != ZR_STS_SUCCESS)
            packets += " status=" + std::to_string(e.status);
        packets += "\n";
    }
    return packets;
}

void ManageRowTest::run_row()
{
    const ManageRow& row = GetParam();
    if (!running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    // The preset is switched only when it differs from the one the fixture already holds.
    if (row.preset != preset_)
        use_preset(row.preset);
    if (row.setup)
        row.setup();
    // A fatal failure raised by an ASSERT inside the setup helpers stops the row before its
    // command runs.
    if (HasFatalFailure())
        return;
    // The journal is enabled and cleared only after setup, so packets from setup runs do not count
    // toward sent.
    enable_journal();
    zrsim::journal_clear();
    RunOptions options;
    options.input = row.input;
    const RunResult r = run_zradm(row.args, options);

    // The tool's output begins with two empty lines ahead of the text the row expects.
    EXPECT_EQ(r.out, "\n\n" + row.expected);
    EXPECT_EQ(r.exit_status, row.exit_status) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(packets_sent(journal()), row.sent);

    // The listing is run with the row's own listing arguments, and only when some listed or
    // unlisted piece is to be checked.
    if (!row.listed.empty() || !row.unlisted.empty()) {
        const RunResult listing = run_zradm(row.listing);
        expect_lines(listing.out, row.listed, "zradm listing");
        if (!row.unlisted.empty()) {
            EXPECT_EQ(listing.out.find(row.unlisted), std::string::npos) << listing.out;
        }
    }
    if (!row.shown.empty())
        expect_lines(e2e::run_zrsim({"show"}).out, row.shown, "zrsim show");
}

}  // namespace e2e
