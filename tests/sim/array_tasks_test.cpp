// Tasks an administrator starts and controls (checks, the bitmap check and
// the secure erase; pause, resume and removal), and the rebuild a RAID
// driver starts on its own when a member of a redundant array is lost.
#include <functional>

#include "sim/lifecycle_fixture.h"
#include "zrsim/wire.h"

using namespace simtest;

namespace {

// Byte offset of the state word in an array record; state() reads it and the tests compare it with
// the ZR_LD_STATE_* values.
constexpr size_t kLdState = 8;
// Byte offset in a disk record of the word that global_spare() compares with ZR_PD_GLOBAL_SPARE.
constexpr size_t kPdGlobalSpare = 48;
// Passed as the value word of a manage packet, it turns the start sub-function into a stop of the
// same task, as the "stop array=2" detail below shows.
constexpr uint32_t kStop = 0x10000000;

// Function 7: the array's reference at 36 (its ID, then its routes at 44 and
// 46), the value word at 56.
Bytes manage_packet(uint32_t sub_function, uint16_t array, uint32_t value = 0)
{
    // The reference is built from the machine as it is stored at the moment the packet is made, so
    // a packet made after a preset or a setup step carries the routes the array has then.
    Bytes p = packet_of(ZR_FN_MANAGE_ARRAY, 1024);
    put32(p, kSubFunction, sub_function);
    put_reference(p, kArgument0, zrsim::load_machine().current, true, array);
    put32(p, kValue, value);
    return p;
}

// Function 34: the action at 32, all at 36, the entry count at 40, entries
// from 44.
Bytes control_packet(uint32_t action, const std::vector<uint16_t>& arrays, bool all = false)
{
    // The size is 1024 bytes plus 16 per entry, rounded up to a multiple of 512: no arrays gives
    // 1535/512*512 = 1024, one array gives 1551/512*512 = 1536, and two arrays still fit in 1536.
    Bytes p = packet_of(ZR_FN_TASK_CONTROL, (arrays.size() * 16 + 1535) / 512 * 512);
    put32(p, kSubFunction, action);
    put32(p, 36, all ? 1 : 0);
    // The count is written apart from the entries, so a case can overwrite it and claim more
    // entries than the packet holds.
    put32(p, 40, static_cast<uint32_t>(arrays.size()));
    put_arrays(p, 44, arrays);
    return p;
}

// Every test starts from the "default" preset unless it loads another one itself.
class ArrayTaskTest : public LifecycleTest {
protected:
    ArrayTaskTest() { preset_ = "default"; }
    // The three task words of an array record, compared as a whole through the defaulted ==.
    struct Task {
        uint32_t type;
        uint32_t state;
        uint32_t progress;
        bool operator==(const Task&) const = default;
    };
    // The configuration is read again through the client on each call, so the result reflects
    // clock advances and disk changes made since the last call.
    Task task(uint16_t route)
    {
        const Bytes a = array_record(client().config(), route);
        return {u32(a, kLdTaskType), u32(a, kLdTaskState), u32(a, kLdProgress)};
    }
    uint32_t state(uint16_t route) { return u32(array_record(client().config(), route), kLdState); }
    // All records for one route; while a rebuild runs there are two, the present layout first and
    // the target layout second.
    std::vector<Bytes> records(uint16_t route) { return array_records(client().config(), route); }
    bool global_spare(uint16_t disk)
    {
        return u32(disk_record(client().config(), disk), kPdGlobalSpare) == ZR_PD_GLOBAL_SPARE;
    }
    // Removes every dedicated spare from every array and clears the global spare flag on every
    // disk, so that a later loss has no spare to rebuild onto.
    static void no_spares()
    {
        zrsim::with_machine([](zrsim::Machine& m) {
            for (zrsim::Array& a : m.current.arrays)
                a.spares.clear();
            for (zrsim::Disk& d : m.current.disks)
                d.global_spare = 0;
            return true;
        });
    }
    // Fails a disk through the library call; the tests that use the "disk fail" command of zrsim
    // expect the same effect.
    static void fail(uint16_t disk) { zrsim::disk_change(zrsim::DiskChange::Fail, disk); }
};

TEST_F(ArrayTaskTest, ChecksAndTheEraseRunOnTheClockAndAStopEndsThemWhereTheyAre)
{
    struct Case {
        uint32_t sub_function, type;
    };
    const Case cases[] = {
        {ZR_MANAGE_CHECK, ZR_TASK_CHECK},
        {ZR_MANAGE_CHECK_BITMAP, ZR_TASK_CHECK_BITMAP},
        {ZR_MANAGE_SECURE_ERASE, ZR_TASK_SECURE_ERASE},
    };
    for (const Case& c : cases) {
        // Reloading the preset on each pass gives every task type the same idle array 2 and the
        // same clock.
        use_preset("default");
        const uint64_t before = generation();
        ASSERT_EQ(send(manage_packet(c.sub_function, 2)), ZR_STS_SUCCESS) << c.type;
        EXPECT_EQ(generation(), before + 1);
        EXPECT_EQ(last_command_detail(), "start array=2");
        EXPECT_EQ(task(2), (Task{c.type, ZR_TASK_STATE_STARTED, 0}));
        // Progress grows by 500 per clock unit: 100 units give 50000, and 200 units end the task,
        // which then clears to NONE.
        zrsim::clock_advance(100);
        EXPECT_EQ(task(2), (Task{c.type, ZR_TASK_STATE_STARTED, 50000}));
        zrsim::clock_advance(100);
        EXPECT_EQ(task(2), (Task{ZR_TASK_NONE, ZR_TASK_STATE_NONE, 0})) << "completed";

        // A task that has finished can be started again on the same array.
        ASSERT_EQ(send(manage_packet(c.sub_function, 2)), ZR_STS_SUCCESS);
        // 30 units give 15000; after the stop the task keeps that figure and the STOPPED state,
        // however far the clock moves on.
        zrsim::clock_advance(30);
        ASSERT_EQ(send(manage_packet(c.sub_function, 2, kStop)), ZR_STS_SUCCESS);
        EXPECT_EQ(last_command_detail(), "stop array=2");
        zrsim::clock_advance(1000);
        EXPECT_EQ(task(2), (Task{c.type, ZR_TASK_STATE_STOPPED, 15000})) << "stands still";
        // The zrsim "task" listing still names array 2 while its stopped task remains.
        EXPECT_NE(run_zrsim("task").output.find("array 2: "), std::string::npos);
    }
}

TEST_F(ArrayTaskTest, AStopOfATaskThatDoesNotRunChangesNothing)
{
    ASSERT_EQ(send(manage_packet(ZR_MANAGE_SECURE_ERASE, 2)), ZR_STS_SUCCESS);
    const uint64_t before = generation();
    // The running task is an erase, so a stop sent with the check sub-function is answered with
    // success but touches nothing; the same holds for array 1, which runs no task. The unchanged
    // generation shows that neither stop counted as a change.
    EXPECT_EQ(send(manage_packet(ZR_MANAGE_CHECK, 2, kStop)), ZR_STS_SUCCESS);
    EXPECT_EQ(send(manage_packet(ZR_MANAGE_CHECK, 1, kStop)), ZR_STS_SUCCESS);
    EXPECT_EQ(generation(), before);
    EXPECT_EQ(task(2), (Task{ZR_TASK_SECURE_ERASE, ZR_TASK_STATE_STARTED, 0}));
}

TEST_F(ArrayTaskTest, RefusedStartsAndControlsChangeNothing)
{
    struct Case {
        const char* what;
        const char* preset;
        std::function<void()> setup;
        std::function<Bytes()> packet;
        uint32_t status;
    };
    const auto none = [] {};
    // Setup for the cases that need a task running on array 2. The ASSERT ends only this lambda,
    // not the loop.
    const auto check_on_2 = [this] { ASSERT_EQ(send(manage_packet(ZR_MANAGE_CHECK, 2)), 1u); };
    const std::vector<Case> cases = {
        {"no array with the ID", "default", none,
         [] {
             Bytes p = manage_packet(ZR_MANAGE_CHECK, 2);
             // Overwrites the reference that manage_packet wrote with an ID that no array has.
             put64(p, kArgument0, 0x1234);
             return p;
         },
         ZR_STS_LOGICAL_DEVICE_NOT_FOUND},
        {"check of a RAID0", "default", none, [] { return manage_packet(ZR_MANAGE_CHECK, 3); },
         ZR_STS_NOT_SUPPORT},
        {"bitmap check of a tier", "showcase", none,
         [] { return manage_packet(ZR_MANAGE_CHECK_BITMAP, 15); }, ZR_STS_NOT_SUPPORT},
        {"erase of a tier member", "showcase", none,
         [] { return manage_packet(ZR_MANAGE_SECURE_ERASE, 13); }, ZR_STS_LOGICAL_DEVICE_IN_USE},
        {"a task already runs", "default", check_on_2,
         [] { return manage_packet(ZR_MANAGE_SECURE_ERASE, 2); }, ZR_STS_DEVICE_IS_BUSY},
        {"a task is paused", "default",
         [&] {
             check_on_2();
             ASSERT_EQ(send(control_packet(ZR_TASK_CONTROL_PAUSE, {2})), 1u);
         },
         [] { return manage_packet(ZR_MANAGE_CHECK, 2); }, ZR_STS_DEVICE_IS_BUSY},
        {"a copy of an array whose check is paused", "default",
         [&] {
             check_on_2();
             ASSERT_EQ(send(control_packet(ZR_TASK_CONTROL_PAUSE, {2})), 1u);
         },
         [] { return copy_packet(2, 1); }, ZR_STS_DEVICE_IS_BUSY},
        {"a rebuild runs", "default", [] { fail(0); },
         [] { return manage_packet(ZR_MANAGE_CHECK, 2); }, ZR_STS_DEVICE_IS_BUSY},
        {"critical", "default",
         [] {
             no_spares();
             fail(10);
         },
         [] { return manage_packet(ZR_MANAGE_CHECK, 1); }, ZR_STS_DEVICE_IS_CRITICAL},
        {"offline", "default", [] { fail(8); },
         [] { return manage_packet(ZR_MANAGE_SECURE_ERASE, 3); }, ZR_STS_DEVICE_OFFLINE},
        {"control of no arrays", "default", none,
         [] { return control_packet(ZR_TASK_CONTROL_PAUSE, {}); }, ZR_STS_INVALID_DEVICE_LIST},
        {"control of an unknown array", "default", check_on_2,
         [] {
             Bytes p = control_packet(ZR_TASK_CONTROL_PAUSE, {2});
             // Overwrites a 16-bit field eight bytes into the first 16-byte entry, so the entry
             // names no existing array.
             put16(p, 44 + 8, 9);
             return p;
         },
         ZR_STS_LOGICAL_DEVICE_NOT_FOUND},
        {"an array listed twice", "default", check_on_2,
         [] {
             return control_packet(ZR_TASK_CONTROL_PAUSE, {2, 2});
         },
         ZR_STS_DUPLICATE_DEVICES},
        {"entries outside the packet", "default", check_on_2,
         [] {
             Bytes p = control_packet(ZR_TASK_CONTROL_PAUSE, {2});
             // 200 entries of 16 bytes reach far past the end of the 1536-byte packet.
             put32(p, 40, 200);
             return p;
         },
         ZR_STS_INVALID_BUFFER},
        {"pause of an array without a task", "default", check_on_2,
         [] {
             // Array 1 runs no task, so the whole list is refused: array 2 is not paused either,
             // since the machine must stay unchanged.
             return control_packet(ZR_TASK_CONTROL_PAUSE, {2, 1});
         },
         ZR_STS_NOT_SUPPORT},
        {"resume of a running task", "default", check_on_2,
         [] { return control_packet(ZR_TASK_CONTROL_RESUME, {2}); }, ZR_STS_NOT_SUPPORT},
        {"removal of a transform", "showcase", none,
         [] { return control_packet(ZR_TASK_CONTROL_REMOVE, {16}); }, ZR_STS_NOT_SUPPORT},
        {"removal without a task", "default", none,
         [] { return control_packet(ZR_TASK_CONTROL_REMOVE, {1}); }, ZR_STS_NOT_SUPPORT},
        {"an unknown action", "default", check_on_2, [] { return control_packet(0x6003, {2}); },
         ZR_STS_BAD_CONFIG_FUNCTION},
    };
    for (const Case& c : cases) {
        use_preset(c.preset);
        // Setup runs before the snapshot, so only the effect of the refused packet is compared.
        c.setup();
        const zrsim::Machine before = zrsim::load_machine();
        EXPECT_EQ(send(c.packet()), c.status) << c.what;
        const zrsim::Machine after = zrsim::load_machine();
        EXPECT_EQ(after.generation, before.generation) << c.what;
        // Comparing the full text form catches any change, including changes the generation
        // counter would not show.
        EXPECT_EQ(zrsim::format_machine(after), zrsim::format_machine(before)) << c.what;
    }
}

TEST_F(ArrayTaskTest, ARunningCheckIsPausedResumedAndRemoved)
{
    ASSERT_EQ(send(manage_packet(ZR_MANAGE_CHECK, 2)), ZR_STS_SUCCESS);
    zrsim::clock_advance(50);
    // After 50 units the check stands at 25000, and the 1000 paused units add nothing.
    ASSERT_EQ(send(control_packet(ZR_TASK_CONTROL_PAUSE, {2})), ZR_STS_SUCCESS);
    EXPECT_EQ(last_command_detail(), "pause list arrays=2");
    zrsim::clock_advance(1000);
    EXPECT_EQ(task(2), (Task{ZR_TASK_CHECK, ZR_TASK_STATE_PAUSED, 25000})) << "stands still";
    EXPECT_NE(run_zrsim("task").output.find("array 2: CHECK 25.000% paused"), std::string::npos);
    zrsim::Machine stored;
    std::string error;
    // The round trip through the text form checks that the time the pause began is stored with the
    // task and is not lost on reload.
    ASSERT_TRUE(zrsim::parse_machine(zrsim::format_machine(zrsim::load_machine()), stored, error))
        << error;
    EXPECT_EQ(zrsim::find_array(stored.current, 2)->task_paused_ms,
              zrsim::load_machine().current.arrays[1].task_paused_ms)
        << "the pause is kept with the task";
    EXPECT_NE(zrsim::find_array(stored.current, 2)->task_paused_ms, 0);

    // After 50 more units the progress is 50000, so the time spent paused is not counted.
    ASSERT_EQ(send(control_packet(ZR_TASK_CONTROL_RESUME, {2})), ZR_STS_SUCCESS);
    zrsim::clock_advance(50);
    EXPECT_EQ(task(2), (Task{ZR_TASK_CHECK, ZR_TASK_STATE_STARTED, 50000}))
        << "goes on from where it stood";

    const uint64_t before = generation();
    ASSERT_EQ(send(control_packet(ZR_TASK_CONTROL_REMOVE, {2})), ZR_STS_SUCCESS);
    EXPECT_EQ(generation(), before + 1);
    EXPECT_EQ(task(2), (Task{ZR_TASK_NONE, ZR_TASK_STATE_NONE, 0}));
}

TEST_F(ArrayTaskTest, AllTakesTheArraysTheActionFitsAndNoneIsNoChange)
{
    const uint64_t before = generation();
    // With nothing running, an action on all arrays succeeds and changes nothing.
    EXPECT_EQ(send(control_packet(ZR_TASK_CONTROL_PAUSE, {1, 2, 3}, true)), ZR_STS_SUCCESS);
    EXPECT_EQ(generation(), before) << "no task runs";
    ASSERT_EQ(send(manage_packet(ZR_MANAGE_CHECK, 1)), ZR_STS_SUCCESS);
    ASSERT_EQ(send(manage_packet(ZR_MANAGE_SECURE_ERASE, 2)), ZR_STS_SUCCESS);
    // With the all flag set, array 2 is paused too, although only array 1 is listed; array 3,
    // which has no task, is passed over instead of refused as in the case at 696.
    ASSERT_EQ(send(control_packet(ZR_TASK_CONTROL_PAUSE, {1}, true)), ZR_STS_SUCCESS);
    EXPECT_EQ(task(1).state, ZR_TASK_STATE_PAUSED);
    EXPECT_EQ(task(2).state, ZR_TASK_STATE_PAUSED);
    EXPECT_EQ(task(3).type, ZR_TASK_NONE);
    ASSERT_EQ(send(control_packet(ZR_TASK_CONTROL_REMOVE, {1, 2, 3}, true)), ZR_STS_SUCCESS);
    EXPECT_EQ(task(1).type, ZR_TASK_NONE);
    EXPECT_EQ(task(2).type, ZR_TASK_NONE);
}

// The whole story a RAID driver tells: the dedicated spare takes over
// first, then a global spare for another array; with no spare left the
// array stays degraded, and one more loss takes it offline.
TEST_F(ArrayTaskTest, ALostMemberIsRebuiltOntoASpareUntilNoneIsLeft)
{
    // Disk 0 is a member of RAID5 array 2; its dedicated spare, disk 4, takes its place at once.
    ASSERT_EQ(run_zrsim("disk fail 0").exit_status, 0);
    EXPECT_EQ(state(2), ZR_LD_STATE_CRITICAL) << "degraded";
    const std::string shown = run_zrsim("show").output;
    EXPECT_NE(shown.find("  2     RAID5   CRITICAL 12002.4 GB  0,1,2,3        -        RESTORE "
                         "0.000% STARTED"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("  ->    RAID5   NORMAL   12002.4 GB  4,1,2,3        -        RESTORE"),
              std::string::npos)
        << shown;
    std::vector<Bytes> r = records(2);
    ASSERT_EQ(r.size(), 2u) << "its own layout, then the one it is rebuilt into";
    EXPECT_EQ(element_routes(r[0]), (std::vector<uint16_t>{0, 1, 2, 3}));
    EXPECT_EQ(element_routes(r[1]), (std::vector<uint16_t>{4, 1, 2, 3}));
    EXPECT_EQ(u32(r[1], kLdState), ZR_LD_STATE_NORMAL);
    // The old layout lists no spare any more, because disk 4 is now a member of the target layout.
    EXPECT_EQ(u32(r[0], kLdSpareCount), 0u) << "the spare stands by no more";
    EXPECT_EQ(task(2), (Task{ZR_TASK_RESTORE, ZR_TASK_STATE_STARTED, 0}));
    EXPECT_TRUE(global_spare(5)) << "the array's own spare comes first";

    // The rebuild follows the same clock as the checks: half done after 100 units, reported both
    // in the task and in the target record.
    zrsim::clock_advance(100);
    EXPECT_EQ(task(2), (Task{ZR_TASK_RESTORE, ZR_TASK_STATE_STARTED, 50000}));
    EXPECT_EQ(u32(records(2)[1], kLdProgress), 50000u);
    // At 200 units the target layout replaces the old one and becomes the only record.
    zrsim::clock_advance(100);
    r = records(2);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(u32(r[0], kLdState), ZR_LD_STATE_NORMAL) << "normal again";
    EXPECT_EQ(element_routes(r[0]), (std::vector<uint16_t>{4, 1, 2, 3}));
    EXPECT_EQ(task(2), (Task{ZR_TASK_NONE, ZR_TASK_STATE_NONE, 0}));

    // Disk 10 of array 1 is replaced by the global spare, disk 5, which loses its global spare
    // flag as it is taken.
    fail(10);
    EXPECT_EQ(element_routes(records(1)[1]), (std::vector<uint16_t>{5, 11}));
    EXPECT_FALSE(global_spare(5));
    zrsim::clock_advance(200);
    EXPECT_EQ(state(1), ZR_LD_STATE_NORMAL);
    EXPECT_EQ(element_routes(records(1)[0]), (std::vector<uint16_t>{5, 11}));

    // Disks 4 and 5 are both in use now, so the loss of disk 1 starts no rebuild, even an hour of
    // clock later.
    fail(1);
    EXPECT_EQ(state(2), ZR_LD_STATE_CRITICAL);
    EXPECT_EQ(records(2).size(), 1u) << "no spare left";
    zrsim::clock_advance(3600);
    EXPECT_EQ(state(2), ZR_LD_STATE_CRITICAL) << "stays degraded";
    EXPECT_EQ(task(2).type, ZR_TASK_NONE);
    fail(2);
    EXPECT_EQ(state(2), ZR_LD_STATE_OFFLINE) << "RAID5 survives one loss";
}

TEST_F(ArrayTaskTest, ALossBeyondWhatTheArraySurvivesFailsItsRebuild)
{
    // The loss of disk 10 starts a rebuild onto disk 5; at 60 units it stands at 30000 when disk
    // 11 is lost as well.
    fail(10);
    ASSERT_EQ(task(1).type, ZR_TASK_RESTORE);
    zrsim::clock_advance(60);
    fail(11);
    EXPECT_EQ(state(1), ZR_LD_STATE_OFFLINE);
    EXPECT_EQ(task(1), (Task{ZR_TASK_RESTORE, ZR_TASK_STATE_FAILED, 30000}));
    EXPECT_EQ(records(1).size(), 1u) << "the rebuilt layout is given up";
    EXPECT_FALSE(global_spare(5));
    // Disk 5 is neither a global spare again nor holding any allocation: its whole usable area is
    // free.
    EXPECT_EQ(free_sectors(5), usable_sectors(5)) << "the spare's extent is free";
}

TEST_F(ArrayTaskTest, ALostSpareFailsTheRebuildAndTheNextSpareTakesOver)
{
    fail(0);
    ASSERT_EQ(element_routes(records(2)[1]), (std::vector<uint16_t>{4, 1, 2, 3}));
    // Losing disk 4, the disk being rebuilt onto, restarts the rebuild at 0 on disk 5.
    fail(4);
    EXPECT_EQ(state(2), ZR_LD_STATE_CRITICAL);
    EXPECT_EQ(element_routes(records(2)[1]), (std::vector<uint16_t>{5, 1, 2, 3}));
    EXPECT_EQ(task(2), (Task{ZR_TASK_RESTORE, ZR_TASK_STATE_STARTED, 0}));
}

TEST_F(ArrayTaskTest, APulledMemberIsWaitedForNotRebuilt)
{
    // A removed disk, unlike a failed one, leaves the dedicated spare in place and starts no task;
    // inserting it again brings the array back to NORMAL.
    zrsim::disk_change(zrsim::DiskChange::Remove, 0);
    EXPECT_EQ(state(2), ZR_LD_STATE_CRITICAL);
    EXPECT_EQ(task(2).type, ZR_TASK_NONE);
    EXPECT_EQ(u32(records(2)[0], kLdSpareCount), 1u);
    zrsim::disk_change(zrsim::DiskChange::Insert, 0);
    EXPECT_EQ(state(2), ZR_LD_STATE_NORMAL);
}

TEST_F(ArrayTaskTest, ANonRedundantArrayFailsAndNoSpareIsTaken)
{
    // Disk 8 belongs to array 3, the RAID0, which goes offline at once and takes no spare.
    fail(8);
    EXPECT_EQ(state(3), ZR_LD_STATE_OFFLINE);
    EXPECT_EQ(task(3).type, ZR_TASK_NONE);
    EXPECT_TRUE(global_spare(5));
}

TEST_F(ArrayTaskTest, ARebuildTakesTheRunningChecksPlace)
{
    ASSERT_EQ(send(manage_packet(ZR_MANAGE_CHECK, 2)), ZR_STS_SUCCESS);
    zrsim::clock_advance(20);
    // The rebuild replaces the check that was running, starting at 0, with disk 4 in the place of
    // disk 3.
    fail(3);
    EXPECT_EQ(task(2), (Task{ZR_TASK_RESTORE, ZR_TASK_STATE_STARTED, 0}));
    EXPECT_EQ(element_routes(records(2)[1]), (std::vector<uint16_t>{0, 1, 2, 4}));
}

TEST_F(ArrayTaskTest, RemovingARebuildLeavesTheArrayDegraded)
{
    fail(0);
    zrsim::clock_advance(20);
    // Removing the rebuild drops the target layout and frees its extent on disk 4, but the array
    // remains CRITICAL.
    ASSERT_EQ(send(control_packet(ZR_TASK_CONTROL_REMOVE, {2})), ZR_STS_SUCCESS);
    EXPECT_EQ(records(2).size(), 1u);
    EXPECT_EQ(state(2), ZR_LD_STATE_CRITICAL);
    EXPECT_EQ(free_sectors(4), usable_sectors(4));
}

}  // namespace
