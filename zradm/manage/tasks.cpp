/*
 * Pauses, resumes or removes the running task of each listed array, and unlinks a copy by removing
 * the copy task on its source array. Each array is judged against the request's snapshot before
 * anything is sent, and each accepted array gets its own driver call through send_task_control. A
 * refused array is skipped, except that a FailIfAlone refusal in handle_task, or a failed send in
 * handle_unlink, ends the command at once when fails_alone holds for the request. Any other failed
 * send sets the result to 0, and the loop goes on to the remaining arrays.
 */
#include <iterator>

#include "zradm/cli_print.h"
#include "zradm/manage/handlers.h"
#include "zradm/manage/items.h"
#include "zradm/state.h"

namespace {

// What a refused array does to the command.
enum class Refusal { None, Skip, FailIfAlone };

// The task actions in the order of their codes, named as the confirmations
// name them.
constexpr const char* kActionWords[] = {"pause", "resume", "remove"};
// action_word indexes kActionWords by each code's offset from PAUSE, so the three codes must stay
// consecutive in this order.
static_assert(ZRADM_TASK_RESUME == ZRADM_TASK_PAUSE + 1 &&
              ZRADM_TASK_REMOVE == ZRADM_TASK_PAUSE + 2);

const char* action_word(uint32_t action)
{
    // The subtraction is unsigned, so a code below PAUSE wraps to a huge index and falls back to
    // "task". For example, REMOVE gives index 2, which names "remove".
    const uint32_t index = action - ZRADM_TASK_PAUSE;
    return index < std::size(kActionWords) ? kActionWords[index] : "task";
}

uint32_t send_task_control(const ZR_ArrayInfo& array, uint32_t action)
{
    // The path is passed as a list of one entry, and it stays in scope until the call returns.
    const DevicePath path = array_path(array);
    return ZR_ApiTaskControlLogicalDevice(zradm_current_core(), action, 1, &path.Text, 0, 1);
}

// A failover onto distributed spares shows the array in two layouts of
// different shapes; removing its task would leave neither whole.
bool distributed_spare_failover(const ZR_ArrayInfo& array)
{
    // Example: parts of 4 by 1 and 3 by 1 differ, so this gives true. An array with a single part
    // never counts.
    return array.PartCount == 2 && (array.Parts[0].FirstCount != array.Parts[1].FirstCount ||
                                    array.Parts[0].SecondCount != array.Parts[1].SecondCount);
}

// The checks run in order and the first match decides. A missing array, an inactive task, or a
// pause or resume that does not fit the task state can end the command. A foreign array and the
// two refusals of removal are only skipped.
Refusal task_refusal(const ZR_ArrayInfo* array, int route, uint32_t action)
{
    if (!array) {
        cli_print("can't find array %d\n", route);
        return Refusal::FailIfAlone;
    }
    if (foreign_array(*array)) {
        print_foreign_array(route);
        return Refusal::Skip;
    }
    if (!task_active(*array)) {
        cli_print("no task is active on array %d\n", route);
        return Refusal::FailIfAlone;
    }
    if (action == ZRADM_TASK_RESUME && !task_state_is(*array, "PAUSED")) {
        cli_print("can't resume, task not paused array %d\n", route);
        return Refusal::FailIfAlone;
    }
    if (action == ZRADM_TASK_PAUSE && task_state_is(*array, "PAUSED")) {
        cli_print("task already paused array %d\n", route);
        return Refusal::FailIfAlone;
    }
    if (action == ZRADM_TASK_REMOVE && array_task_is(*array, "TRANSFORM")) {
        cli_print("the transform task on array %d cannot be removed, try pause instead\n", route);
        return Refusal::Skip;
    }
    if (action == ZRADM_TASK_REMOVE && distributed_spare_failover(*array)) {
        cli_print("the failover task on array %d using the distributed spare option cannot be "
                  "removed, try pause instead\n",
                  route);
        return Refusal::Skip;
    }
    return Refusal::None;
}

// The copy's source carries the task; the array it writes names the source
// as the array it copies from.
bool copy_destination(const ZR_ArrayInfo& array)
{
    const ZR_ArrayPart& part = array.Parts[0];
    // A CopyFromID of 0 means the array copies from nothing, and an ID equal to the part's own
    // marks the source.
    return part.CopyFromID != 0 && part.CopyFromID != part.ID;
}

// A true result only skips the array; no refusal here ends the command.
bool unlink_refused(const ZR_ArrayInfo* array, int route)
{
    if (!array) {
        cli_print("can't find array %d\n", route);
        return true;
    }
    if (!array_task_is(*array, "COPY")) {
        cli_print("COPY task not active array %d\n", route);
        return true;
    }
    if (foreign_array(*array)) {
        print_foreign_array(route);
        return true;
    }
    if (copy_destination(*array)) {
        cli_print("skipping destination array %d, must unlink source array\n", route);
        return true;
    }
    return false;
}

}  // namespace

int handle_task(const ManageRequest& request)
{
    if (request.Arrays.empty()) {
        cli_print("no array specified\n");
        return 0;
    }
    const uint32_t action = request.TaskOperation;
    int result = 1;
    for (int route : request.Arrays) {
        const ZR_ArrayInfo* array = manage_array(*request.Config, route);
        const Refusal refusal = task_refusal(array, route, action);
        // This is checked before the generic skip so that a lone array refused this way fails the
        // command instead of succeeding.
        if (refusal == Refusal::FailIfAlone && fails_alone(request))
            return 0;
        if (refusal != Refusal::None)
            continue;
        if (send_task_control(*array, action) == ZR_STS_SUCCESS) {
            cli_print("%s command sent to task on array %d\n", action_word(action), route);
        } else {
            cli_print("task operation failed on array %d\n", route);
            result = 0;
        }
    }
    return result;
}

int handle_unlink(const ManageRequest& request)
{
    if (request.Arrays.empty()) {
        cli_print("no array specified for unlink\n");
        return 0;
    }
    int result = 1;
    for (int route : request.Arrays) {
        const ZR_ArrayInfo* array = manage_array(*request.Config, route);
        if (unlink_refused(array, route))
            continue;
        // The percentage comes from the snapshot and is printed before the removal is sent.
        cli_print("the copy task on array %d has reached %5.1f%%\n", route,
                  static_cast<double>(array->Parts[0].TransformPercentComplete));
        if (send_task_control(*array, ZRADM_TASK_REMOVE) == ZR_STS_SUCCESS) {
            cli_print("unlink successful array %d\n", route);
            continue;
        }
        cli_print("unlink failed array %d\n", route);
        if (fails_alone(request))
            return 0;
        result = 0;
    }
    return result;
}
