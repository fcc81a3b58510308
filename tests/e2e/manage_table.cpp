/*
 * Implements the ManageCase row builders and ManageTableTest::run_row. Each builder takes the case
 * by value, sets one field and returns the copy, so calls nest as in the header's example. run_row
 * sets the machine up in a fixed order: preset, an earlier zradm command, a direct machine change,
 * then the driver answers queued by refusals. Only then does it enable the journal and run the
 * command. Listing checks follow only when listed or unlisted is set.
 */
#include "e2e/manage_table.h"

#include "e2e/harness.h"
#include "protocol/zr_wire.h"

namespace e2e {

void PrintTo(const ManageCase& c, std::ostream* os)
{
    *os << c.name;
}

ManageCase row(std::string name, std::vector<std::string> args, std::string expected,
               int exit_status, std::string sent)
{
    ManageCase c;
    c.name = std::move(name);
    c.args = std::move(args);
    c.expected = std::move(expected);
    c.exit_status = exit_status;
    c.sent = std::move(sent);
    return c;
}

ManageCase in_preset(ManageCase c, std::string preset)
{
    c.preset = std::move(preset);
    return c;
}

ManageCase after(ManageCase c, std::vector<std::string> before)
{
    c.before = std::move(before);
    return c;
}

ManageCase changed(ManageCase c, void (*change)(zrsim::Machine&))
{
    c.change = change;
    return c;
}

ManageCase answered(ManageCase c, std::string input)
{
    c.input = std::move(input);
    return c;
}

// refused queues status 9 and taken queues ZR_STS_SUCCESS. Both append in call order, and run_row
// hands them to answer_next in that order.
ManageCase refused(ManageCase c, uint32_t function, uint32_t sub_function)
{
    c.refusals.push_back({function, sub_function, 9});
    return c;
}

ManageCase taken(ManageCase c, uint32_t function, uint32_t sub_function)
{
    c.refusals.push_back({function, sub_function, ZR_STS_SUCCESS});
    return c;
}

ManageCase listing(ManageCase c, std::string listed, std::string unlisted)
{
    c.listed = std::move(listed);
    c.unlisted = std::move(unlisted);
    return c;
}

std::string row_name(const ::testing::TestParamInfo<ManageCase>& info)
{
    return info.param.name;
}

// Renders packets in the same form as packets_sent: writes other than ZR_FN_READ, with " status=N"
// whenever the packet was not a successful Status.
std::string command_packets(const std::vector<zrsim::JournalEntry>& journal)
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

void ManageTableTest::run_row()
{
    const ManageCase& c = GetParam();
    if (!running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    if (c.preset != preset_)
        use_preset(c.preset);
    // The earlier command must exit 0; otherwise the ASSERT ends the row before anything else
    // runs.
    if (!c.before.empty()) {
        const RunResult before = run_zradm(c.before);
        ASSERT_EQ(before.exit_status, 0) << before.out;
    }
    if (c.change) {
        // The change runs inside with_machine and always reports success.
        ASSERT_TRUE(zrsim::with_machine([&c](zrsim::Machine& m) {
            c.change(m);
            return true;
        }));
    }
    for (const Refusal& r : c.refusals)
        answer_next(r.function, r.sub_function, r.status);
    enable_journal();

    RunOptions options;
    options.input = c.input;
    const RunResult r = run_zradm(c.args, options);
    EXPECT_EQ(r.out, "\n\n" + c.expected);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(command_packets(journal()), c.sent);

    // With neither piece set, no listing is run.
    if (c.listed.empty() && c.unlisted.empty())
        return;
    // The listing command here is always "-M -qa"; this struct has no field to change it.
    const RunResult listing = run_zradm({"-M", "-qa"});
    if (!c.listed.empty()) {
        EXPECT_NE(listing.out.find(c.listed), std::string::npos) << listing.out;
    }
    if (!c.unlisted.empty()) {
        EXPECT_EQ(listing.out.find(c.unlisted), std::string::npos) << listing.out;
    }
}

}  // namespace e2e
