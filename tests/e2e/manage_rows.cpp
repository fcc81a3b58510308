#include "e2e/manage_rows.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include "e2e/harness.h"
#include "zrsim/machine.h"

namespace e2e {

namespace {

constexpr uint32_t kConfigRead = 1;

std::vector<std::string> packets_sent(const std::vector<zrsim::JournalEntry>& journal)
{
    std::vector<std::string> sent;
    for (const zrsim::JournalEntry& e : journal) {
        if (e.direction != zrsim::JournalDirection::Write || e.function == kConfigRead)
            continue;
        std::ostringstream line;
        line << "fn=" << e.function << " sub=" << e.sub_function << " status=" << e.status << ' '
             << e.detail;
        sent.push_back(line.str());
    }
    return sent;
}

void expect_lines(const std::string& text, const std::vector<ListedLine>& lines, const char* source)
{
    for (const ListedLine& want : lines) {
        std::istringstream in(text);
        std::string line;
        bool found = false;
        while (!found && std::getline(in, line))
            found = line.rfind(want.Start, 0) == 0;
        EXPECT_TRUE(found) << source << " has no line beginning \"" << want.Start << "\":\n"
                           << text;
        if (found) {
            EXPECT_NE(line.find(want.Piece), std::string::npos)
                << source << " line lacks \"" << want.Piece << "\": " << line;
        }
    }
}

template <typename Change>
void change_machine(Change change)
{
    zrsim::with_machine([&change](zrsim::Machine& m) {
        change(m.current);
        m.previous = m.current;
        return true;
    });
}

zrsim::Array& array_of(zrsim::Config& config, uint16_t route)
{
    zrsim::Array* array = zrsim::find_array(config, route);
    EXPECT_NE(array, nullptr) << "no array " << route;
    return *array;
}

}  // namespace

ManageRow& ManageRow::on(std::string name_of_preset)
{
    preset = std::move(name_of_preset);
    return *this;
}

ManageRow& ManageRow::given(std::function<void()> state)
{
    setup = std::move(state);
    return *this;
}

ManageRow& ManageRow::answering(std::string text)
{
    input = std::move(text);
    return *this;
}

ManageRow& ManageRow::sends(std::vector<std::string> packets)
{
    sent = std::move(packets);
    return *this;
}

ManageRow& ManageRow::lists(ListedLine line)
{
    listed.push_back(std::move(line));
    return *this;
}

ManageRow& ManageRow::shows(ListedLine line)
{
    shown.push_back(std::move(line));
    return *this;
}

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

void run_manage_row(const ManageRow& row)
{
    if (!running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    zrsim::reset(row.preset);
    if (row.setup)
        row.setup();
    zrsim::journal_enable(true);
    zrsim::journal_clear();
    RunOptions options;
    options.input = row.input;
    const RunResult r = run_zradm(row.args, options);

    EXPECT_EQ(r.out, "\n\n" + row.expected);
    EXPECT_EQ(r.exit_status, row.exit_status) << r.out;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> sent = packets_sent(zrsim::journal_entries());
    EXPECT_EQ(sent, row.sent);

    if (!row.listed.empty())
        expect_lines(run_zradm({"-M", "-qa"}).out, row.listed, "zradm -M -qa");
    if (!row.shown.empty())
        expect_lines(run_zrsim({"show"}).out, row.shown, "zrsim show");
}

void set_task(uint16_t array, uint32_t type, uint32_t state, uint32_t progress)
{
    change_machine([=](zrsim::Config& c) {
        zrsim::Array& a = array_of(c, array);
        a.task_type = type;
        a.task_state = state;
        a.progress = progress;
        a.task_start_ms = 0;
        a.task_end_ms = 0;
    });
}

void set_array_state(uint16_t array, uint32_t state)
{
    change_machine([=](zrsim::Config& c) { array_of(c, array).state = state; });
}

void set_array_type(uint16_t array, uint32_t type)
{
    change_machine([=](zrsim::Config& c) { array_of(c, array).type = type; });
}

void set_disk_type(uint16_t disk, uint32_t type)
{
    change_machine([=](zrsim::Config& c) {
        zrsim::Disk* d = zrsim::find_disk(c, disk);
        ASSERT_NE(d, nullptr) << "no disk " << disk;
        d->type = type;
    });
}

void set_copy(uint16_t source, uint16_t target, uint32_t progress)
{
    set_task(source, ZR_TASK_COPY, ZR_TASK_STATE_STARTED, progress);
    change_machine([=](zrsim::Config& c) {
        zrsim::Array& from = array_of(c, source);
        zrsim::Array& to = array_of(c, target);
        from.copy_to_id = to.id;
        to.copy_from_id = from.id;
    });
}

void set_second_layout(uint16_t array, uint32_t first, uint32_t second)
{
    change_machine([=](zrsim::Config& c) {
        zrsim::Array& a = array_of(c, array);
        zrsim::Array layout = a;
        layout.destination.clear();
        layout.first_count = first;
        layout.second_count = second;
        layout.elements.clear();
        for (uint32_t i = 0; i < first * second; ++i)
            layout.elements.push_back(a.elements[i % a.elements.size()]);
        a.destination = {layout};
    });
}

void refuse_next(uint32_t function, uint32_t sub_function, uint32_t status, uint32_t count)
{
    zrsim::FaultRule rule;
    rule.function = function;
    rule.sub_function = sub_function;
    rule.action = zrsim::FaultAction::Status;
    rule.status = status;
    rule.count = count;
    zrsim::fault_add(rule);
}

void run_before(const std::vector<std::string>& args)
{
    const RunResult r = run_zradm(args);
    ASSERT_EQ(r.exit_status, 0) << r.out;
}

}  // namespace e2e
