#include "zradm/cli_print.h"
#include "zradm/manage/handlers.h"
#include "zradm/manage/items.h"
#include "zradm/state.h"

namespace {

// The two consistency checks differ only in what they ask the driver for,
// the task that shows while they run and the word their failures carry.
struct CheckKind {
    uint32_t Bitmap;     // the operation's bitmap switch
    const char* Task;    // the task the check runs as
    const char* Word;    // "" or "bitmap " in the failure texts
    bool StartFailEnds;  // a refused start ends the command whatever the list
};

constexpr CheckKind kCheck = {0, "CHECK", "", true};
constexpr CheckKind kBitmapCheck = {1, "CHECK_BITMAP", "bitmap ", false};

uint32_t send_check(const ZR_ArrayInfo& array, const CheckKind& kind, uint32_t stop)
{
    const DevicePath path = array_path(array);
    return ZR_ApiCheckLogicalDevice(zradm_current_core(), path.Text, kind.Bitmap, stop, 0);
}

// Prints why no check can start on the array; null: it was not found.
bool start_refused(const ZR_ArrayInfo* array, int route)
{
    if (!array) {
        cli_print("can't find array %d\n", route);
        return true;
    }
    if (task_active(*array)) {
        cli_print("can't start check on array %d, a %s task is already active\n", route,
                  task_name(*array));
        return true;
    }
    if (!redundant_type(*array)) {
        cli_print("can't start check on array %d, not a redundant type\n", route);
        return true;
    }
    if (!array_state_is(*array, "NORMAL")) {
        cli_print("can't start check on array %d, state is not NORMAL\n", route);
        return true;
    }
    return false;
}

// Prints why the check on the array cannot be stopped; null: not found.
bool stop_refused(const ZR_ArrayInfo* array, int route, const CheckKind& kind)
{
    if (!array) {
        cli_print("can't find array %d\n", route);
        return true;
    }
    if (!task_active(*array)) {
        cli_print("can't stop check on array %d, a CHECK task is not active\n", route);
        return true;
    }
    if (!redundant_type(*array)) {
        cli_print("can't start check on array %d, not a redundant type\n", route);
        return true;
    }
    if (!array_task_is(*array, kind.Task)) {
        cli_print("can't stop check on array %d, a %s task is not active\n", route, kind.Task);
        return true;
    }
    return false;
}

int start_checks(const ManageRequest& request, const CheckKind& kind)
{
    if (request.Arrays.empty()) {
        cli_print("no array specified\n");
        return 0;
    }
    int result = 1;
    for (int route : request.Arrays) {
        const ZR_ArrayInfo* array = manage_array(*request.Config, route);
        if (start_refused(array, route)) {
            if (fails_alone(request))
                return 0;
            continue;
        }
        if (send_check(*array, kind, 0) == ZR_STS_SUCCESS)
            continue;
        cli_print("check %sstart failure array %d\n", kind.Word, route);
        if (kind.StartFailEnds || fails_alone(request))
            return 0;
        result = 0;
    }
    return result;
}

int stop_checks(const ManageRequest& request, const CheckKind& kind)
{
    if (request.Arrays.empty()) {
        cli_print("no array specified\n");
        return 0;
    }
    int result = 1;
    for (int route : request.Arrays) {
        const ZR_ArrayInfo* array = manage_array(*request.Config, route);
        if (stop_refused(array, route, kind))
            continue;
        if (send_check(*array, kind, 1) == ZR_STS_SUCCESS)
            continue;
        cli_print("check %sstop failure array %d\n", kind.Word, route);
        result = 0;
    }
    return result;
}

}  // namespace

int handle_check_start(const ManageRequest& request)
{
    return start_checks(request, kCheck);
}

int handle_check_end(const ManageRequest& request)
{
    return stop_checks(request, kCheck);
}

int handle_check_bitmap_start(const ManageRequest& request)
{
    return start_checks(request, kBitmapCheck);
}

int handle_check_bitmap_end(const ManageRequest& request)
{
    return stop_checks(request, kBitmapCheck);
}
