/*
 * Defines table-driven cases for zradm management commands and the code that runs them against the
 * simulated machine. manage_row builds a row, and wrappers such as on_preset or answered take and
 * return a ManageCase by value so they nest around it. manage_setup helpers change the simulated
 * configuration, either directly through zrsim::with_machine or by running the zrsim binary.
 * run_case applies preset and setup, turns on the journal, runs zradm as root and compares its
 * output, exit status and non-read writes with the row.
 */
#include "e2e/manage_case.h"

#include "e2e/harness.h"
#include "protocol/zr_wire.h"
#include "zrsim/machine.h"
#include "zrsim/model.h"

// gtest prints a parameter with this; only the name is shown.
void PrintTo(const ManageCase& c, std::ostream* os)
{
    *os << c.name;
}

// gtest appends this to the test name, so each row's name must be unique and usable in a test
// name.
std::string manage_case_name(const ::testing::TestParamInfo<ManageCase>& info)
{
    return info.param.name;
}

ManageCase manage_row(std::string name, std::vector<std::string> args, std::string expected,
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

ManageCase on_preset(std::string preset, ManageCase c)
{
    c.preset = std::move(preset);
    return c;
}

ManageCase after(std::function<void()> setup, ManageCase c)
{
    c.setup = std::move(setup);
    return c;
}

ManageCase answered(std::string input, ManageCase c)
{
    c.input = std::move(input);
    return c;
}

ManageCase listed(std::string piece, ManageCase c, std::vector<std::string> listing)
{
    c.listed = std::move(piece);
    c.listing = std::move(listing);
    return c;
}

ManageCase shown(std::string piece, ManageCase c)
{
    c.shown = std::move(piece);
    return c;
}

namespace manage_setup {

namespace {

template <typename Change>
void change_array(uint16_t route, Change change)
{
    // ASSERT_TRUE needs a void function, hence these wrappers; an unknown route fails the test and
    // applies no change.
    ASSERT_TRUE(zrsim::with_machine([&](zrsim::Machine& m) {
        zrsim::Array* array = zrsim::find_array(m.current, route);
        if (array)
            change(*array, m.current);
        return array != nullptr;
    }));
}

template <typename Change>
void change_disk(uint16_t route, Change change)
{
    ASSERT_TRUE(zrsim::with_machine([&](zrsim::Machine& m) {
        zrsim::Disk* disk = zrsim::find_disk(m.current, route);
        if (disk)
            change(*disk);
        return disk != nullptr;
    }));
}

}  // namespace

void run_zrsim(const std::vector<std::string>& args)
{
    const e2e::RunResult r = e2e::run_zrsim(args);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
}

void refuse_next(uint32_t sub_function, uint32_t status)
{
    // Targets one sub-function of ZR_FN_MANAGE_ARRAY, written as "function:sub"; with --count 1,
    // only the next matching request gets the status.
    run_zrsim({"inject", std::to_string(ZR_FN_MANAGE_ARRAY) + ":" + std::to_string(sub_function),
               "--status", std::to_string(status), "--count", "1"});
}

void make_foreign(uint16_t array)
{
    change_array(array, [](zrsim::Array& a, zrsim::Config&) { a.type = ZR_LD_TYPE_PROMISE; });
}

void take_offline(uint16_t array)
{
    change_array(array, [](zrsim::Array& a, zrsim::Config&) { a.state = ZR_LD_STATE_OFFLINE; });
}

void clear_global_spare(uint16_t disk)
{
    change_disk(disk, [](zrsim::Disk& d) { d.global_spare = 0; });
}

void set_disk_state(uint16_t disk, uint32_t state)
{
    change_disk(disk, [state](zrsim::Disk& d) { d.state = state; });
}

void add_dedicated_spares(uint16_t array, const std::vector<uint16_t>& disks)
{
    // The Config argument lets the change look up the disks by route before adding them as spares.
    change_array(array, [&disks](zrsim::Array& a, zrsim::Config& config) {
        for (uint16_t route : disks) {
            const zrsim::Disk* d = zrsim::find_disk(config, route);
            a.spares.push_back(zrsim::DeviceRef{d->id, d->device_route, d->core_route, 0});
        }
    });
}

void clear_dedicated_spares(uint16_t array)
{
    change_array(array, [](zrsim::Array& a, zrsim::Config&) { a.spares.clear(); });
}

}  // namespace manage_setup

void ManageCaseTest::run_case(const ManageCase& c)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    // The preset is reloaded only when it differs from the current one.
    if (c.preset != preset_)
        use_preset(c.preset);
    if (c.setup)
        c.setup();
    // Enabled after setup so setup changes stay out of the compared writes.
    enable_journal();
    e2e::RunOptions options;
    options.input = c.input;
    const e2e::RunResult r = e2e::run_zradm(c.args, options);

    // Every expected output is preceded by two blank lines.
    EXPECT_EQ(r.out, "\n\n" + c.expected);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.out;
    EXPECT_EQ(r.err, "");

    std::string sent;
    // Each non-read write becomes "sub detail status=N"; for sub-function 3 with status 0 that is
    // "3 <detail> status=0" plus a newline.
    for (const zrsim::JournalEntry& e : journal())
        if (e.direction == zrsim::JournalDirection::Write && e.function != ZR_FN_READ)
            sent += std::to_string(e.sub_function) + " " + e.detail +
                    " status=" + std::to_string(e.status) + "\n";
    EXPECT_EQ(sent, c.sent);

    if (!c.listed.empty()) {
        // The listing runs zradm again with default options, and the check is only that the piece
        // appears somewhere.
        const e2e::RunResult listing = e2e::run_zradm(c.listing);
        EXPECT_NE(listing.out.find(c.listed), std::string::npos) << listing.out;
    }
    if (!c.shown.empty()) {
        const e2e::RunResult shown = e2e::run_zrsim({"show"});
        EXPECT_NE(shown.out.find(c.shown), std::string::npos) << shown.out;
    }
}
