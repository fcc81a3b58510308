// Background tasks on the simulated clock: a create's initialisation moves
// on as the virtual clock is advanced and ends by clearing the task.
#include <fstream>
#include <sstream>

#include "sim/create_client.h"
#include "support/sim_fixture.h"
#include "zrsim/wire.h"

using namespace simtest;

namespace {

// Each test runs on a virtual clock, so task progress moves only when the test advances the clock.
class TaskTest : public SimMachineTest {
protected:
    TaskTest() { preset_ = "empty"; }
    void SetUp() override
    {
        SimMachineTest::SetUp();
        // The clock goes virtual before the client is created, and tasks started after this point
        // follow clock_advance and not real time.
        zrsim::clock_virtual();
        client_.emplace();
        ASSERT_TRUE(client_->ok());
        client_->take_channel();
    }
    ConfigClient& client() { return *client_; }
    // A RAID1 on disks 0 and 1 as array 1, with its initialisation running.
    void create_mirror() { ASSERT_EQ(client().write(create_packet(NewArray{})), 0u); }
    struct Task {
        uint32_t type;
        uint32_t state;
        uint32_t progress;
    };
    // Route 1 is the default because create_mirror makes the first array on an empty machine.
    Task task(uint16_t route = 1)
    {
        const Bytes a = array_record(client().config(), route);
        return {u32(a, kLdTaskType), u32(a, kLdTaskState), u32(a, kLdProgress)};
    }
    // Returns the raw text of the state file, so tests can compare it byte for byte or parse it
    // without loading the machine.
    std::string state_file() const
    {
        std::ifstream in(state_dir() + "/machine");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The array as the state file stores it, without bringing it to the clock.
    zrsim::Array stored_array(uint16_t route) const
    {
        zrsim::Machine m;
        std::string error;
        EXPECT_TRUE(zrsim::parse_machine(state_file(), m, error)) << error;
        const zrsim::Array* a = zrsim::find_array(m.current, route);
        // A route that is not present gives a default Array, so callers compare against empty
        // fields and never dereference null.
        return a ? *a : zrsim::Array{};
    }

    std::optional<ConfigClient> client_;
};

// With the default speed of 2 s per percent a create runs for 200 s.
TEST_F(TaskTest, ProgressFollowsTheClockAndTheTaskEndsCleared)
{
    create_mirror();
    struct Step {
        int64_t advance_s;
        uint32_t type;
        uint32_t state;
        uint32_t progress;
    };
    // Over a 200 s course progress rises by 500 each second: 25000 at 50 s, 49500 at 99 s, 99500
    // at 199 s; at 200 s the task clears to NONE and stays cleared an hour later.
    const Step steps[] = {
        {0, ZR_TASK_CREATE, ZR_TASK_STATE_STARTED, 0},
        {50, ZR_TASK_CREATE, ZR_TASK_STATE_STARTED, 25000},
        {49, ZR_TASK_CREATE, ZR_TASK_STATE_STARTED, 49500},
        {100, ZR_TASK_CREATE, ZR_TASK_STATE_STARTED, 99500},
        {1, ZR_TASK_NONE, ZR_TASK_STATE_NONE, 0},
        {3600, ZR_TASK_NONE, ZR_TASK_STATE_NONE, 0},
    };
    int64_t elapsed = 0;
    for (const Step& s : steps) {
        elapsed += s.advance_s;
        SCOPED_TRACE(elapsed);
        // The first step advances by nothing, so it checks the task as it stands when it starts.
        if (s.advance_s != 0)
            zrsim::clock_advance(s.advance_s);
        const Task t = task();
        EXPECT_EQ(t.type, s.type);
        EXPECT_EQ(t.state, s.state);
        EXPECT_EQ(t.progress, s.progress);
    }
}

TEST_F(TaskTest, ReadingProgressNeverRewritesTheStateFile)
{
    create_mirror();
    zrsim::clock_advance(100);
    const std::string stored = state_file();
    const uint64_t generation = reply_generation(client().config());
    // 100 s into a 200 s course gives 50000.
    EXPECT_EQ(task().progress, 50000u);
    zrsim::Machine seen = zrsim::load_machine();
    EXPECT_EQ(zrsim::find_array(seen.current, 1)->progress, 50000u);
    EXPECT_EQ(seen.generation, generation);
    // Reading the configuration or loading the machine works the progress out from the clock, so
    // the file stays byte-identical.
    EXPECT_EQ(state_file(), stored) << "reads work the progress out without saving it";
}

// An ended task reads as ended at once; the next saved change stores it so.
TEST_F(TaskTest, AnEndedTaskIsStoredWithTheNextChange)
{
    create_mirror();
    const Bytes before_advance = client().config();
    // At 200 s the task already reads as ended, while the stored array still holds the CREATE
    // task.
    zrsim::clock_advance(200);
    EXPECT_EQ(task().type, ZR_TASK_NONE);
    EXPECT_EQ(stored_array(1).task_type, ZR_TASK_CREATE);

    const uint64_t generation = reply_generation(client().config());
    // A priority change to 80 is a write that saves the machine; it carries the generation just
    // read.
    ASSERT_EQ(client().write(manage_packet(ZR_MANAGE_PRIORITY, NewArray{}.id, 1, 80, generation)),
              0u);
    const zrsim::Array stored = stored_array(1);
    EXPECT_EQ(stored.task_type, ZR_TASK_NONE);
    EXPECT_EQ(stored.task_state, ZR_TASK_STATE_NONE);
    EXPECT_EQ(stored.task_end_ms, 0);
    // config(true) asks for the previous configuration, which is the machine just before this
    // write, with the task already ended.
    EXPECT_EQ(u32(array_record(client().config(true), 1), kLdTaskType), ZR_TASK_NONE)
        << "the previous configuration is the one just before the change, task ended";
    EXPECT_EQ(u32(array_record(before_advance, 1), kLdTaskType), ZR_TASK_CREATE);
}

TEST_F(TaskTest, TheTaskSpeedIsSetPerMachine)
{
    // At 0.5 s per percent a create lasts 50 s, so 25 s in it is at 50000 and ends in 25 s.
    const auto r = run_zrsim("task rate 0.5");
    ASSERT_EQ(r.exit_status, 0);
    EXPECT_NE(r.output.find("seconds per percent: 0.5"), std::string::npos) << r.output;
    create_mirror();
    zrsim::clock_advance(25);
    EXPECT_EQ(task().progress, 50000u);
    const auto listing = run_zrsim("task");
    EXPECT_NE(listing.output.find("array 1: CREATE 50.000% ends in 25 s"), std::string::npos)
        << listing.output;
    zrsim::clock_advance(25);
    EXPECT_EQ(task().type, ZR_TASK_NONE);

    // At speed 0 a task ends as soon as it starts; a negative speed throws, and a rate the tool
    // cannot read as a number gives exit status 2.
    zrsim::task_set_seconds_per_percent(0);
    NewArray instant;
    instant.elements = {2, 3};
    instant.id += 1;
    ASSERT_EQ(client().write(create_packet(instant)), 0u);
    EXPECT_EQ(task(2).type, ZR_TASK_NONE) << "at speed 0 a task ends as it starts";
    EXPECT_THROW(zrsim::task_set_seconds_per_percent(-1), zrsim::Error);
    EXPECT_EQ(run_zrsim("task rate fast").exit_status, 2);
}

// The showcase's tasks are pictures of a moment: they keep their progress
// however the clock moves.
TEST_F(TaskTest, ShowcaseTasksStandStill)
{
    use_preset("showcase");
    zrsim::clock_virtual();
    client_.emplace();
    client().take_channel();
    // Thirty days on, the showcase's tasks keep their fixed progress of 12345 and 42345.
    zrsim::clock_advance(30 * 86400);
    const Task creating = task(8);
    EXPECT_EQ(creating.type, ZR_TASK_CREATE);
    EXPECT_EQ(creating.progress, 12345u);
    EXPECT_EQ(task(16).type, ZR_TASK_TRANSFORM);
    EXPECT_EQ(task(16).progress, 42345u);
}

// A task cannot go on without the data it works on: an initialisation stops
// when its array turns CRITICAL and fails when it goes OFFLINE, keeping the
// progress it had; other tasks go on while the array still serves its data.
TEST_F(TaskTest, ArraysThatLoseMembersEndTheirTasks)
{
    struct Case {
        const char* what;
        uint32_t layout;
        std::vector<uint16_t> disks;
        uint32_t task_type;
        std::vector<uint16_t> failed;
        uint32_t state;  // the task's, once the disks failed
        uint32_t progress;
    };
    // The disks fail 50 s in, when progress is 25000; a stopped or failed task keeps that value,
    // while the check on a CRITICAL RAID5 goes on and reaches 50000 at 100 s.
    const Case cases[] = {
        {"RAID5 losing one member",
         ZR_LD_TYPE_PARITY,
         {0, 1, 2},
         ZR_TASK_CREATE,
         {0},
         ZR_TASK_STATE_STOPPED,
         25000},
        {"RAID5 losing two members",
         ZR_LD_TYPE_PARITY,
         {0, 1, 2},
         ZR_TASK_CREATE,
         {0, 1},
         ZR_TASK_STATE_FAILED,
         25000},
        {"RAID6 losing one member",
         ZR_LD_TYPE_DUAL_PARITY,
         {0, 1, 2, 3},
         ZR_TASK_CREATE,
         {3},
         ZR_TASK_STATE_STOPPED,
         25000},
        {"mirror losing both members",
         ZR_LD_TYPE_STRIPE_MIRROR,
         {0, 1},
         ZR_TASK_CREATE,
         {0, 1},
         ZR_TASK_STATE_FAILED,
         25000},
        {"check on a CRITICAL RAID5",
         ZR_LD_TYPE_PARITY,
         {0, 1, 2},
         ZR_TASK_CHECK,
         {2},
         ZR_TASK_STATE_STARTED,
         50000},
        {"check on an OFFLINE RAID5",
         ZR_LD_TYPE_PARITY,
         {0, 1, 2},
         ZR_TASK_CHECK,
         {1, 2},
         ZR_TASK_STATE_FAILED,
         25000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_preset("empty");
        zrsim::clock_virtual();
        client_.emplace();
        client().take_channel();
        NewArray spec;
        spec.layout = c.layout;
        spec.second = static_cast<uint32_t>(c.disks.size());
        spec.elements = c.disks;
        ASSERT_EQ(client().write(create_packet(spec)), 0u);
        // A create starts its own task; any other task type is started directly on the stored
        // machine, with the time taken from the machine's clock.
        if (c.task_type != ZR_TASK_CREATE) {
            zrsim::with_machine([&c](zrsim::Machine& m) {
                const int64_t now = zrsim::clock_now_ms(m.clock, zrsim::real_time_ms());
                zrsim::start_task(*zrsim::find_array(m.current, 1), c.task_type, now, 2);
                return true;
            });
        }
        zrsim::clock_advance(50);
        for (const uint16_t disk : c.failed)
            zrsim::disk_change(zrsim::DiskChange::Fail, disk);
        zrsim::clock_advance(50);
        const Task t = task();
        EXPECT_EQ(t.type, c.task_type);
        EXPECT_EQ(t.state, c.state);
        EXPECT_EQ(t.progress, c.progress);
        // The array's generation field is compared with the low 32 bits of the reply's generation.
        EXPECT_EQ(u32(array_record(client().config(), 1), kLdGeneration),
                  static_cast<uint32_t>(reply_generation(client().config())))
            << "the last disk change stamped the array";
        zrsim::clock_advance(3600);
        // A task that is still STARTED runs to its end within the hour and clears to NONE, while a
        // stopped or failed one keeps its state.
        EXPECT_EQ(task().state, c.state == ZR_TASK_STATE_STARTED ? ZR_TASK_STATE_NONE : c.state)
            << "an ended task stands still";
    }
}

// A STOPPED initialisation fails when its array goes on to lose its data;
// one that ended before the failure stays ended, and a disk put back
// restarts nothing.
TEST_F(TaskTest, StoppedInitialisationsFailAndEndedOnesStayEnded)
{
    NewArray parity;
    parity.layout = ZR_LD_TYPE_PARITY;
    parity.second = 3;
    parity.elements = {0, 1, 2};
    ASSERT_EQ(client().write(create_packet(parity)), 0u);
    // 100 s into the create, progress is 50000 when the disk is removed.
    zrsim::clock_advance(100);
    // Losing one of three RAID5 members makes the array CRITICAL, which stops the initialisation.
    zrsim::disk_change(zrsim::DiskChange::Remove, 0);
    EXPECT_EQ(task().state, ZR_TASK_STATE_STOPPED);
    zrsim::disk_change(zrsim::DiskChange::Insert, 0);
    EXPECT_EQ(task().state, ZR_TASK_STATE_STOPPED) << "a disk put back restarts nothing";
    // Two more failures take the array offline, which turns the STOPPED task into FAILED with its
    // progress still at 50000.
    zrsim::disk_change(zrsim::DiskChange::Fail, 1);
    zrsim::disk_change(zrsim::DiskChange::Fail, 2);
    EXPECT_EQ(task().type, ZR_TASK_CREATE);
    EXPECT_EQ(task().state, ZR_TASK_STATE_FAILED);
    EXPECT_EQ(task().progress, 50000u);
    const auto listing = run_zrsim("task");
    EXPECT_NE(listing.output.find("array 1: CREATE 50.000% failed"), std::string::npos)
        << listing.output;

    NewArray mirror;
    mirror.elements = {3, 4};
    mirror.id += 1;
    ASSERT_EQ(client().write(create_packet(mirror)), 0u);
    // The mirror's create finished at 200 s, before disk 3 failed, so the failure leaves its ended
    // task alone.
    zrsim::clock_advance(200);
    zrsim::disk_change(zrsim::DiskChange::Fail, 3);
    EXPECT_EQ(task(2).type, ZR_TASK_NONE);
    EXPECT_EQ(task(2).state, ZR_TASK_STATE_NONE);
}

TEST_F(TaskTest, DriverSettingsAndTasksSurviveTheStateFile)
{
    zrsim::task_set_seconds_per_percent(3.5);
    zrsim::layout_set_enabled(ZR_LD_TYPE_DUAL_PARITY, false);
    zrsim::layout_set_enabled(ZR_LD_TYPE_VOLUME, false);
    create_mirror();
    zrsim::Machine m;
    std::string error;
    ASSERT_TRUE(zrsim::parse_machine(state_file(), m, error)) << error;
    EXPECT_EQ(m.task_seconds_per_percent, 3.5);
    // The expected list has VOLUME first, although the layouts were disabled in the opposite
    // order.
    EXPECT_EQ(m.disabled_layouts,
              (std::vector<uint32_t>{ZR_LD_TYPE_VOLUME, ZR_LD_TYPE_DUAL_PARITY}));
    const zrsim::Array* a = zrsim::find_array(m.current, 1);
    ASSERT_NE(a, nullptr);
    // 3.5 s per percent over 100 percent gives 350 s, which is 350000 ms between start and end.
    EXPECT_EQ(a->task_end_ms - a->task_start_ms, 350000);
    // Formatting the parsed machine gives back the exact text of the file.
    EXPECT_EQ(zrsim::format_machine(m), state_file());

    std::string text = state_file();
    // 17 is the length of "disabled_layouts="; the key is replaced by a value list with empty
    // entries, which must fail to parse.
    text.replace(text.find("disabled_layouts="), 17, "disabled_layouts=7159,,");
    EXPECT_FALSE(zrsim::parse_machine(text, m, error));
}

}  // namespace
