// zradm -M -t and -ul end to end: pausing, resuming and removing an array's
// task, the tasks that must not be removed, unlinking a copy from its source,
// and the task's state in the next listing.
#include <gtest/gtest.h>

#include "e2e/manage_rows.h"
#include "e2e/manage_setup.h"
#include "protocol/zr_wire.h"

namespace {

using e2e::ManageRow;

// The task-control function code. It is the "34:" prefix of every expected journal line, and
// refuse_next is keyed on it together with the control action.
constexpr uint32_t kTaskControl = 34;

// Expected journal lines: function, a number that differs between pause, resume and remove, the
// action word, and the array list.
const std::string kPause2 = "34:24576 pause list arrays=2\n";
const std::string kResume2 = "34:24577 resume list arrays=2\n";
const std::string kRemove2 = "34:24578 remove list arrays=2\n";
const std::string kRemove3 = "34:24578 remove list arrays=3\n";
const std::string kNoTask2 = "no task is active on array 2\n";

// A listed array row is found by its leading piece and must contain the task piece. NOT_ACTIVE is
// what remains after a remove or an unlink.
const e2e::ListedLine kArray2Paused = {" 2    RAID5", " CREATE       PAUSED "};
const e2e::ListedLine kArray2Running = {" 2    RAID5", " CREATE       STARTED "};
const e2e::ListedLine kArray2Idle = {" 2    RAID5", " NOT_ACTIVE "};

// The closure captures by value, so it can be stored in a row and run later. Calling
// `task_on(...)()` runs it at once inside another setup.
std::function<void()> task_on(uint16_t array, uint32_t type, uint32_t state = ZR_TASK_STATE_STARTED)
{
    return [=] { e2e::set_task(array, type, state, 40000); };
}

// Array 2 copies onto array 3, 37.5 % done.
void copying()
{
    // 37500 shows as " 37.5%" in the unlink messages below.
    e2e::set_copy(2, 3, 37500);
}

// The failover of array 2 onto its distributed spares: the array shows in a
// second layout of another shape while its task runs.
void failing_over()
{
    // Same second layout as transforming() but a different task type, so the refusal message is
    // chosen by the task type.
    task_on(2, ZR_TASK_RESTORE)();
    e2e::set_second_layout(2, 1, 5);
}

// Array 2 grows from four disks to five.
void transforming()
{
    // The second layout has 5 disks against the array's four. RemoveRebuildOfTheSameShape uses 4,
    // and that task may be removed.
    task_on(2, ZR_TASK_TRANSFORM)();
    e2e::set_second_layout(2, 1, 5);
}

std::vector<ManageRow> rows()
{
    using e2e::row;
    // Each row is built by row(name, args, output, exit status), then given (setup), sends
    // (expected journal) and lists (the row's line afterwards).
    return {
        // Pause, resume, remove.
        row("Pause", {"-M", "-t", "pause", "-a", "2"}, "pause command sent to task on array 2\n", 0)
            .given(task_on(2, ZR_TASK_CREATE))
            .sends(kPause2)
            .lists(kArray2Paused),
        row("Resume", {"-M", "-t", "resume", "-a", "2"}, "resume command sent to task on array 2\n",
            0)
            .given(task_on(2, ZR_TASK_CREATE, ZR_TASK_STATE_PAUSED))
            .sends(kResume2)
            .lists(kArray2Running),
        row("Remove", {"-M", "-t", "remove", "-a", "2"}, "remove command sent to task on array 2\n",
            0)
            .given(task_on(2, ZR_TASK_CHECK))
            .sends(kRemove2)
            .lists(kArray2Idle),
        row("NoArray", {"-M", "-t", "pause"}, "no array specified\n", 1),
        row("NotFoundAlone", {"-M", "-t", "pause", "-a", "5"}, "can't find array 5\n", 1),
        row("NotFoundAmongSeveral", {"-M", "-t", "pause", "-a", "5", "2"},
            "can't find array 5\npause command sent to task on array 2\n", 0)
            .given(task_on(2, ZR_TASK_CREATE))
            .sends(kPause2),
        row("Foreign", {"-M", "-t", "pause", "-a", "3"},
            "array 3 - this option is not supported on third party arrays \n", 0)
            .given([] {
                // The task is set first and the array is then made foreign, so zradm finds a task
                // but must refuse the array for its type.
                task_on(3, ZR_TASK_CHECK)();
                e2e::set_array_type(3, ZR_LD_TYPE_PROMISE);
            }),
        row("NoTaskAlone", {"-M", "-t", "pause", "-a", "2"}, kNoTask2, 1),
        row("NoTaskAmongSeveral", {"-M", "-t", "remove", "-a", "2", "3"},
            kNoTask2 + "remove command sent to task on array 3\n", 0)
            .given(task_on(3, ZR_TASK_CHECK))
            .sends(kRemove3),
        row("ResumeNotPaused", {"-M", "-t", "resume", "-a", "2"},
            "can't resume, task not paused array 2\n", 1)
            .given(task_on(2, ZR_TASK_CREATE))
            .lists(kArray2Running),
        row("PauseAlreadyPaused", {"-M", "-t", "pause", "-a", "2"}, "task already paused array 2\n",
            1)
            .given(task_on(2, ZR_TASK_CREATE, ZR_TASK_STATE_PAUSED)),
        // Tasks that only pause: a transform, a failover onto distributed
        // spares. A rebuild that keeps the array's shape may be removed.
        row("RemoveTransform", {"-M", "-t", "remove", "-a", "2"},
            "the transform task on array 2 cannot be removed, try pause instead\n", 0)
            .given(transforming),
        row("PauseTransform", {"-M", "-t", "pause", "-a", "2"},
            "pause command sent to task on array 2\n", 0)
            .given(transforming)
            .sends(kPause2)
            .lists({" 2    RAID5", " TRANSFORM    PAUSED "}),
        row("RemoveFailover", {"-M", "-t", "remove", "-a", "2"},
            "the failover task on array 2 using the distributed spare option cannot be removed, "
            "try pause instead\n",
            0)
            .given(failing_over),
        row("RemoveRebuildOfTheSameShape", {"-M", "-t", "remove", "-a", "2"},
            "remove command sent to task on array 2\n", 0)
            .given([] {
                // A rebuild whose second layout keeps four disks, the array's own shape, so remove
                // is sent as usual.
                task_on(2, ZR_TASK_RESTORE)();
                e2e::set_second_layout(2, 1, 4);
            })
            .sends(kRemove2),
        // What the driver refuses is reported; the next array still gets its
        // request, and the command fails.
        row("Refused", {"-M", "-t", "pause", "-a", "2", "3"},
            "task operation failed on array 2\npause command sent to task on array 3\n", 1)
            .given([] {
                // Only the pause is refused, and array 2 is first in the argument list. The
                // journal then shows the injected refusal before array 3's pause, array 2 stays
                // STARTED, and the exit status is 1 even though array 3 succeeded.
                task_on(2, ZR_TASK_CREATE)();
                task_on(3, ZR_TASK_CHECK)();
                e2e::refuse_next(kTaskControl, ZR_TASK_CONTROL_PAUSE);
            })
            .sends("34:24576 injected status=3\n"
                   "34:24576 pause list arrays=3\n")
            .lists(kArray2Running),

        // Unlink.
        row("Unlink", {"-M", "-ul", "-a", "2"},
            "the copy task on array 2 has reached  37.5%\nunlink successful array 2\n", 0)
            .given(copying)
            .sends(kRemove2)
            .lists(kArray2Idle),
        row("UnlinkNoArray", {"-M", "-ul"}, "no array specified for unlink\n", 1),
        row("UnlinkNotFound", {"-M", "-ul", "-a", "5"}, "can't find array 5\n", 0),
        row("UnlinkTarget", {"-M", "-ul", "-a", "3"}, "COPY task not active array 3\n", 0)
            .given(copying),
        row("UnlinkNoCopy", {"-M", "-ul", "-a", "2"}, "COPY task not active array 2\n", 0)
            .given(task_on(2, ZR_TASK_CHECK)),
        row("UnlinkForeign", {"-M", "-ul", "-a", "2"},
            "array 2 - this option is not supported on third party arrays \n", 0)
            .given([] {
                // The copy exists but its source array is foreign, so unlink stops at the type
                // check before sending anything.
                copying();
                e2e::set_array_type(2, ZR_LD_TYPE_PROMISE);
            }),
        row("UnlinkDestination", {"-M", "-ul", "-a", "3"},
            "skipping destination array 3, must unlink source array\n", 0)
            .given([] {
                // Array 3 is both the copy's destination and has its own COPY task, so unlink
                // names the source it must be done from.
                copying();
                task_on(3, ZR_TASK_COPY)();
            }),
        row("UnlinkRefusedAlone", {"-M", "-ul", "-a", "2"},
            "the copy task on array 2 has reached  37.5%\nunlink failed array 2\n", 1)
            .given([] {
                copying();
                // Unlink is sent as a task remove (kRemove2 in the Unlink row), so refusing REMOVE
                // makes the unlink fail.
                e2e::refuse_next(kTaskControl, ZR_TASK_CONTROL_REMOVE);
            })
            .sends("34:24578 injected status=3\n"),
        row("UnlinkRefusedAmongSeveral", {"-M", "-ul", "-a", "2", "3"},
            "the copy task on array 2 has reached  37.5%\nunlink failed array 2\nCOPY task not "
            "active array 3\n",
            1)
            .given([] {
                copying();
                // The failure on array 2 does not stop array 3 from being reported, and the whole
                // command still exits with 1.
                e2e::refuse_next(kTaskControl, ZR_TASK_CONTROL_REMOVE);
            })
            .sends("34:24578 injected status=3\n"),
    };
}

// ManageRowTest runs the row and checks output, journal and listing. The rows only supply data.
class ZradmManageTasks : public e2e::ManageRowTest {};

TEST_P(ZradmManageTasks, Runs)
{
    run_row();
}

// row_name turns each row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(Table, ZradmManageTasks, ::testing::ValuesIn(rows()), e2e::row_name);

}  // namespace
