// zradm -M consistency checks end to end: -cs, -ce, -cbs and -cbe refuse an
// array in the order of their rules, a refusal ends the command only where it
// must, and a started or stopped check shows in the next listing.
#include <gtest/gtest.h>

#include "e2e/manage_rows.h"
#include "e2e/manage_setup.h"
#include "protocol/zr_wire.h"

namespace {

using e2e::ManageRow;

// Lists zradm -M check rows and runs each one through run_row as a parameterised test. A start
// refused for no task, a non-redundant type or a non-NORMAL state exits 1 when it is the only
// array, but only skips that array among several. A stop refused for a missing task or an unknown
// array exits 0. Driver refusals are armed with refuse_next on the same function and sub-function
// numbers that head the expected requests.
constexpr uint32_t kManageArray = 7;
// This sub-function carries stops as well as starts (kStop2 is 7:31904 stop), so refusing it also
// refuses a stop.
constexpr uint32_t kCheckStart = 31904;
// Likewise carries both bitmap starts and bitmap stops.
constexpr uint32_t kBitmapCheck = 31911;

const std::string kStart2 = "7:31904 start array=2\n";
const std::string kStop2 = "7:31904 stop array=2\n";
const std::string kBitmapStart2 = "7:31911 start array=2\n";
const std::string kBitmapStop2 = "7:31911 stop array=2\n";
// Also the text a stop gets on array 3 with a CHECK task, even though it speaks of starting.
const std::string kNotRedundant3 = "can't start check on array 3, not a redundant type\n";
// Also given for -cbe on an idle array and for any task other than CHECK, such as CREATE.
const std::string kNoCheck2 = "can't stop check on array 2, a CHECK task is not active\n";

const e2e::ListedLine kArray2Checking = {" 2    RAID5", " CHECK        STARTED "};
const e2e::ListedLine kArray2BitmapChecking = {" 2    RAID5", " CHECK_BITMAP STARTED "};
const e2e::ListedLine kArray2Stopped = {" 2    RAID5", " CHECK        STOPPED "};
const e2e::ListedLine kArray2BitmapStopped = {" 2    RAID5", " CHECK_BITMAP STOPPED "};

// Returns the setup instead of running it, so rows can pass it to given. Combined setups call it
// at once with ().
std::function<void()> task_on(uint16_t array, uint32_t type)
{
    return [=] { e2e::set_task(array, type, ZR_TASK_STATE_STARTED, 40000); };
}

std::vector<ManageRow> rows()
{
    using e2e::row;
    // Among driver refusals, a plain start refused on array 2 ends the command before array 1. A
    // refused bitmap start goes on to array 1. A refused stop also goes on, and array 1's missing
    // task is then reported.
    return {
        // Starting.
        row("Start", {"-M", "-cs", "-a", "2"}, "", 0).sends(kStart2).lists(kArray2Checking),
        row("StartBitmap", {"-M", "-cbs", "-a", "2"}, "", 0)
            .sends(kBitmapStart2)
            .lists(kArray2BitmapChecking),
        row("StartNoArray", {"-M", "-cs"}, "no array specified\n", 1),
        row("StartBitmapNoArray", {"-M", "-cbs"}, "no array specified\n", 1),
        row("StartNotFoundAlone", {"-M", "-cs", "-a", "5"}, "can't find array 5\n", 1),
        row("StartNotFoundAmongSeveral", {"-M", "-cs", "-a", "5", "2"}, "can't find array 5\n", 0)
            .sends(kStart2),
        row("StartTaskActive", {"-M", "-cs", "-a", "2"},
            "can't start check on array 2, a CREATE task is already active\n", 1)
            .given(task_on(2, ZR_TASK_CREATE)),
        row("StartNotRedundantAlone", {"-M", "-cs", "-a", "3"}, kNotRedundant3, 1),
        row("StartNotRedundantAmongSeveral", {"-M", "-cs", "-a", "3", "2"}, kNotRedundant3, 0)
            .sends(kStart2)
            .lists(kArray2Checking),
        row("StartBitmapNotRedundantAlone", {"-M", "-cbs", "-a", "3"}, kNotRedundant3, 1),
        row("StartNotNormal", {"-M", "-cs", "-a", "2"},
            "can't start check on array 2, state is not NORMAL\n", 1)
            .given([] { e2e::set_array_state(2, ZR_LD_STATE_CRITICAL); }),
        // A start the driver refuses ends a check at once; a bitmap check goes
        // on with the next array, and the command fails all the same.
        row("StartRefusedEndsTheCommand", {"-M", "-cs", "-a", "2", "1"},
            "check start failure array 2\n", 1)
            .given([] { e2e::refuse_next(kManageArray, kCheckStart); })
            .sends("7:31904 injected status=3\n"),
        row("StartBitmapRefusedGoesOn", {"-M", "-cbs", "-a", "2", "1"},
            "check bitmap start failure array 2\n", 1)
            .given([] { e2e::refuse_next(kManageArray, kBitmapCheck); })
            .sends("7:31911 injected status=3\n"
                   "7:31911 start array=1\n"),
        row("StartBitmapRefusedAlone", {"-M", "-cbs", "-a", "2"},
            "check bitmap start failure array 2\n", 1)
            .given([] { e2e::refuse_next(kManageArray, kBitmapCheck); })
            .sends("7:31911 injected status=3\n"),
        // Stopping.
        row("End", {"-M", "-ce", "-a", "2"}, "", 0)
            .given(task_on(2, ZR_TASK_CHECK))
            .sends(kStop2)
            .lists(kArray2Stopped),
        row("EndBitmap", {"-M", "-cbe", "-a", "2"}, "", 0)
            .given(task_on(2, ZR_TASK_CHECK_BITMAP))
            .sends(kBitmapStop2)
            .lists(kArray2BitmapStopped),
        row("EndNoArray", {"-M", "-ce"}, "no array specified\n", 1),
        row("EndNotFound", {"-M", "-ce", "-a", "5"}, "can't find array 5\n", 0),
        row("EndNoTask", {"-M", "-ce", "-a", "2"}, kNoCheck2, 0),
        row("EndBitmapNoTaskNamesTheCheck", {"-M", "-cbe", "-a", "2"}, kNoCheck2, 0),
        row("EndNotRedundant", {"-M", "-ce", "-a", "3"}, kNotRedundant3, 0)
            .given(task_on(3, ZR_TASK_CHECK)),
        row("EndOtherTask", {"-M", "-ce", "-a", "2"}, kNoCheck2, 0)
            .given(task_on(2, ZR_TASK_CREATE)),
        row("EndBitmapWhileCheck", {"-M", "-cbe", "-a", "2"},
            "can't stop check on array 2, a CHECK_BITMAP task is not active\n", 0)
            .given(task_on(2, ZR_TASK_CHECK))
            .lists(kArray2Checking),
        row("EndRefusedGoesOn", {"-M", "-ce", "-a", "2", "1"},
            "check stop failure array 2\ncan't stop check on array 1, a CHECK task is not "
            "active\n",
            1)
            .given([] {
                // The stop is refused through kCheckStart because stops share that sub-function.
                // Exit is 1 because of the driver's refusal, not array 1's missing task.
                task_on(2, ZR_TASK_CHECK)();
                e2e::refuse_next(kManageArray, kCheckStart);
            })
            .sends("7:31904 injected status=3\n"),
        row("EndBitmapRefused", {"-M", "-cbe", "-a", "2"}, "check bitmap stop failure array 2\n", 1)
            .given([] {
                // A CHECK_BITMAP task must be set first; with CHECK, -cbe is refused before any
                // request is sent (EndBitmapWhileCheck).
                task_on(2, ZR_TASK_CHECK_BITMAP)();
                e2e::refuse_next(kManageArray, kBitmapCheck);
            })
            .sends("7:31911 injected status=3\n"),
    };
}

class ZradmManageChecks : public e2e::ManageRowTest {};

TEST_P(ZradmManageChecks, Runs)
{
    run_row();
}

INSTANTIATE_TEST_SUITE_P(Table, ZradmManageChecks, ::testing::ValuesIn(rows()), e2e::row_name);

}  // namespace
