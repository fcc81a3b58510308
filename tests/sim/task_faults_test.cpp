// Task faults: `zrsim inject task --fail|--stop` dooms the next background
// task the driver starts; it gives up half-way, in the FAILED or STOPPED
// state, and stands still there.
#include "sim/lifecycle_fixture.h"
#include "zrsim/wire.h"

using namespace simtest;

namespace {

// 2048 units of 512 bytes make one MiB; array capacities are compared in these units.
constexpr uint64_t kMiB = 2048;

class TaskFaultTest : public LifecycleTest {
protected:
    // The empty preset has no arrays, so each test creates the arrays it needs, starting at route
    // 1.
    TaskFaultTest() { preset_ = "empty"; }
    struct Task {
        uint32_t type;
        uint32_t state;
        uint32_t progress;
    };
    // Reads the type, state and progress of the task on the array at this route from a fresh
    // current configuration.
    Task task(uint16_t route)
    {
        const Bytes a = array_record(client().config(), route);
        return {u32(a, kLdTaskType), u32(a, kLdTaskState), u32(a, kLdProgress)};
    }
    // Runs the tool with these arguments and reports whether the text appears anywhere in its
    // output.
    bool shows(const std::string& args, const std::string& text) const
    {
        return run_zrsim(args).output.find(text) != std::string::npos;
    }
};

TEST_F(TaskFaultTest, AFailingCreateGivesUpHalfWayAndStandsStill)
{
    ASSERT_EQ(run_zrsim("inject task --fail").exit_status, 0);
    EXPECT_EQ(run_zrsim("inject list").output, "task fail count=1\n");
    ASSERT_EQ(send(create_packet(NewArray{})), ZR_STS_SUCCESS);
    // The fault counted once, and the single create used it up, so nothing is left pending.
    EXPECT_EQ(run_zrsim("inject list").output, "no faults pending\n") << "used up by the create";
    // At the default 2 s per percent a create takes 200 s; a doomed task gives up half-way, which
    // is 100 s after it starts.
    EXPECT_TRUE(shows("task", "array 1: CREATE 0.000% fails in 100 s"));
    zrsim::Machine stored;
    std::string error;
    ASSERT_TRUE(zrsim::parse_machine(zrsim::format_machine(zrsim::load_machine()), stored, error))
        << error;
    // The fault's outcome is stored on the array itself, so it survives formatting and parsing the
    // state file.
    EXPECT_EQ(zrsim::find_array(stored.current, 1)->task_outcome, ZR_TASK_STATE_FAILED)
        << "the doom is kept with the task";

    struct Step {
        int64_t advance_s;
        uint32_t state;
        uint32_t progress;
    };
    // Progress is in thousandths of a percent: at 50 s it is still running at 25000, at 100 s it
    // ends FAILED at 50000, and an hour later nothing has changed.
    const Step steps[] = {
        {50, ZR_TASK_STATE_STARTED, 25000},
        {50, ZR_TASK_STATE_FAILED, 50000},
        {3600, ZR_TASK_STATE_FAILED, 50000},
    };
    for (const Step& s : steps) {
        zrsim::clock_advance(s.advance_s);
        const Task t = task(1);
        EXPECT_EQ(t.type, ZR_TASK_CREATE);
        EXPECT_EQ(t.state, s.state);
        EXPECT_EQ(t.progress, s.progress);
    }
    EXPECT_TRUE(shows("show", "CREATE 50.000% FAILED"));
    EXPECT_TRUE(shows("task", "array 1: CREATE 50.000% failed"));

    // The next task runs its whole course again.
    NewArray next;
    next.elements = {2, 3};
    // A different ID and disks 2 and 3 keep the second create from clashing with array 1.
    next.id += 1;
    ASSERT_EQ(send(create_packet(next)), ZR_STS_SUCCESS);
    zrsim::clock_advance(200);
    // After 200 s the second create has run its full course and cleared, which shows the fault did
    // not outlast the task it doomed.
    EXPECT_EQ(task(2).type, ZR_TASK_NONE);
}

TEST_F(TaskFaultTest, AStoppedTransformLeavesTheArrayInItsOwnLayout)
{
    // Array 1 is a mirror on disks 0 and 1 that has no running task.
    create_idle_mirror(0, 1, 0x5A5A000000000001ull);
    // Disk 2's free space is recorded so the test can check that giving up the transform returns
    // any space the transform took on that disk.
    const uint64_t disk2_free = free_sectors(2);
    ASSERT_EQ(run_zrsim("inject task --stop").exit_status, 0);
    ASSERT_EQ(send(transform_packet(Transform{})), ZR_STS_SUCCESS);
    zrsim::clock_advance(99);
    // While the transform runs, route 1 reports two records, the source layout and the
    // destination; after the 100 s stop only the source is left.
    EXPECT_EQ(array_records(client().config(), 1).size(), 2u);
    zrsim::clock_advance(1);
    const std::vector<Bytes> records = array_records(client().config(), 1);
    ASSERT_EQ(records.size(), 1u) << "the destination is given up";
    EXPECT_EQ(u32(records[0], kLdType), ZR_LD_TYPE_STRIPE_MIRROR);
    EXPECT_EQ(u32(records[0], kLdTaskType), ZR_TASK_TRANSFORM);
    EXPECT_EQ(u32(records[0], kLdTaskState), ZR_TASK_STATE_STOPPED);
    EXPECT_EQ(u32(records[0], kLdProgress), 50000u);
    EXPECT_EQ(free_sectors(2), disk2_free);
}

TEST_F(TaskFaultTest, AFailedCopyLeavesTheTargetWithoutACopy)
{
    create_idle_mirror(0, 1, 0x5A5A000000000001ull);
    create_idle_mirror(2, 3, 0x5A5A000000000002ull);
    // This is the same fault as `inject task --fail`, added through the library instead of the
    // tool.
    zrsim::fault_add({.kind = zrsim::FaultKind::Task, .action = zrsim::FaultAction::Fail});
    ASSERT_EQ(send(copy_packet(1, 2)), ZR_STS_SUCCESS);
    zrsim::clock_advance(100);
    const Bytes source = array_record(client().config(), 1);
    const Bytes target = array_record(client().config(), 2);
    EXPECT_EQ(u32(source, kLdTaskType), ZR_TASK_COPY);
    EXPECT_EQ(u32(source, kLdTaskState), ZR_TASK_STATE_FAILED);
    // The failed copy drops the link from both sides, and the target keeps its full 1000 MiB
    // capacity.
    EXPECT_EQ(u64(source, kLdCopyTo), 0u);
    EXPECT_EQ(u64(target, kLdCopyFrom), 0u);
    EXPECT_EQ(u64(target, kLdCapacity), 1000 * kMiB);
}

TEST_F(TaskFaultTest, TaskRulesSurviveTheStateFileAndTheToolChecksThem)
{
    // A count of 2 dooms the next two tasks; it is kept as a single fault with count 2, not as two
    // faults.
    ASSERT_EQ(run_zrsim("inject task --stop --count 2").exit_status, 0);
    zrsim::Machine m;
    std::string error;
    ASSERT_TRUE(zrsim::parse_machine(zrsim::format_machine(zrsim::load_machine()), m, error))
        << error;
    ASSERT_EQ(m.faults.size(), 1u);
    EXPECT_EQ(m.faults[0].kind, zrsim::FaultKind::Task);
    EXPECT_EQ(m.faults[0].action, zrsim::FaultAction::Stop);
    EXPECT_EQ(m.faults[0].count, 2u);
    EXPECT_TRUE(shows("show", "  task stop count=2"));
    // Each of these is refused with exit status 2: no action, an option that is not a task action,
    // a status value, a kind other than task, and two actions at once.
    for (const char* args : {"inject task", "inject task --eof", "inject task --status 3",
                             "inject 7 --stop", "inject task --fail --stop"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(run_zrsim(args).exit_status, 2);
    }
}

}  // namespace
