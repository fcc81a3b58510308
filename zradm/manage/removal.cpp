#include <cstdio>
#include <vector>

#include "zradm/cli_print.h"
#include "zradm/device_paths.h"
#include "zradm/manage/handlers.h"
#include "zradm/manage/hiding.h"
#include "zradm/manage/items.h"
#include "zradm/prompt.h"
#include "zradm/state.h"

namespace {

// ---- prepare to remove ------------------------------------------------------

// What prepare to remove makes of one listed array.
enum class Admission { Accept, LeaveOut, Stop };

struct RemovalRule {
    bool (*Applies)(const ZR_ArrayInfo& array, int route);
    void (*Report)(int route);
    Admission Then;
};

constexpr RemovalRule kRemovalRules[] = {
    {[](const ZR_ArrayInfo&, int route) { return system_array(route); },
     [](int route) { cli_print("can't prepare to remove system array %d with zradm\n", route); },
     Admission::Stop},
    {[](const ZR_ArrayInfo& array, int) { return task_active(array); },
     [](int route) {
         cli_print("Prepare to remove not possible while a task is active on array %d,\n", route);
         cli_print("wait until the task finishes.\n");
     },
     Admission::Stop},
    {[](const ZR_ArrayInfo& array, int) { return array_locked(array); },
     [](int route) {
         cli_print("array %d is locked by an application and cannot be removed\ntry unmounting "
                   "any file systems that may be using it\n",
                   route);
     },
     Admission::Stop},
    {[](const ZR_ArrayInfo& array, int) { return foreign_array(array); }, print_foreign_array,
     Admission::LeaveOut},
};

Admission admit_for_removal(const ZR_ConfigInfo& config, int route)
{
    const ZR_ArrayInfo* array = manage_array(config, route);
    if (!array) {
        cli_print("array %d does not exist\n", route);
        return Admission::Stop;
    }
    for (const RemovalRule& rule : kRemovalRules) {
        if (rule.Applies(*array, route)) {
            rule.Report(route);
            return rule.Then;
        }
    }
    return Admission::Accept;
}

// The arrays one prepare to remove takes out, and those it hid on the way,
// so that a refusal or a failure leaves them as they were.
struct Removal {
    PathList<ZR_MAX_ARRAYS> Paths;
    std::vector<int> Taken;  // array numbers, in list order
    std::vector<const ZR_ArrayInfo*> HiddenHere;
};

bool contains(const std::vector<int>& list, int value)
{
    for (int v : list)
        if (v == value)
            return true;
    return false;
}

// Hides what is still visible and adds the array to the list; false when
// the driver would not hide it.
bool take(Removal& removal, const ZR_ArrayInfo& array, int route)
{
    if (!array_hidden(array)) {
        if (!set_array_hidden(array, true)) {
            cli_print("could not hide array %d for prepare to remove\n", route);
            return false;
        }
        removal.HiddenHere.push_back(&array);
    }
    removal.Paths.add(array.Parts[0].Name);
    removal.Taken.push_back(route);
    return true;
}

enum class Gathered {
    Every,       // every listed array was accepted or left out
    Refused,     // a listed array was refused
    HideFailed,  // the driver would not hide one
};

// Goes through the listed arrays in order, up to the first that stops it.
Gathered gather(const ManageRequest& request, Removal& removal)
{
    for (int route : request.Arrays) {
        if (contains(removal.Taken, route))
            continue;
        const Admission admission = admit_for_removal(*request.Config, route);
        if (admission == Admission::LeaveOut)
            continue;
        if (admission == Admission::Stop)
            return Gathered::Refused;
        if (!take(removal, *manage_array(*request.Config, route), route))
            return Gathered::HideFailed;
    }
    return Gathered::Every;
}

// Every array it hid, however many were listed.
bool unhide_what_was_hidden(const Removal& removal)
{
    bool all = true;
    for (const ZR_ArrayInfo* array : removal.HiddenHere) {
        if (!set_array_hidden(*array, false)) {
            cli_print("could not un-hide array %d\n", array->Parts[0].DeviceRoute);
            all = false;
        }
    }
    return all;
}

// Counts the arrays that left, not those listed: a foreign one stays.
void print_removed(uint32_t count)
{
    if (count == 1)
        cli_print("array has been removed from the configuration and can by physically removed "
                  "from the system\n");
    else
        cli_print("arrays have been removed from the configuration and can by physically "
                  "removed from the system\n");
    cli_print("arrays can be brought back into the configuration on this or another system "
              "with a -M --rescan\n");
}

// ---- secure erase -----------------------------------------------------------

// The checks made before the question; false skips the array, and a foreign
// array ends the command (*stop).
bool may_erase(const ZR_ArrayInfo* array, int route, bool* stop)
{
    if (!array) {
        cli_print("can't find array %d\n", route);
        return false;
    }
    if (foreign_array(*array)) {
        print_foreign_array(route);
        *stop = true;
        return false;
    }
    if (system_array(route)) {
        cli_print("skipping array %d, can't secure erase a system array\nunmount any file "
                  "systems or use BIOS\n",
                  route);
        return false;
    }
    if (array_locked(*array)) {
        cli_print("array %d is locked by another application and cannot be secure-erased\n"
                  "unmount any file systems or use BIOS\n",
                  route);
        return false;
    }
    return true;
}

bool confirmed(int route)
{
    char question[80];
    std::snprintf(question, sizeof question,
                  "\nSecure erase Array %d, are you sure?(YES,NO):  ", route);
    if (ask_yes_no(question))
        return true;
    cli_print("\nArray %d not secure erased. \n", route);
    return false;
}

// Erases one confirmed array once it is out of the operating system's
// sight; 0 when the driver refused the hide or the erase.
int erase(const ZR_ArrayInfo& array, int route)
{
    const HideOutcome hidden = hide_array(array, route, HidePurpose::Erase);
    if (hidden == HideOutcome::Refused)
        return 1;
    if (hidden == HideOutcome::Failed)
        return 0;
    const DevicePath path = device_path(array.Parts[0].Name);
    if (ZR_ApiSecureEraseLogicalDevice(zradm_current_core(), path.Text, 0, 0) == ZR_STS_SUCCESS)
        return 1;
    cli_print("Failed to secure-erase array %d\n", route);
    return 0;
}

}  // namespace

// A refusal of a listed array stops before anything leaves and still
// succeeds; a refusal by the driver fails the command.
int handle_prepare_to_remove(const ManageRequest& request)
{
    if (request.Arrays.empty()) {
        cli_print("no array specified, use --array switch\n");
        return 0;
    }
    Removal removal;
    const Gathered gathered = gather(request, removal);
    if (gathered == Gathered::Every) {
        if (removal.Paths.count == 0)
            return 1;
        if (ZR_ApiOfflineLogicalDevice(zradm_current_core(), removal.Paths.count,
                                       removal.Paths.data(), 0, 1) == ZR_STS_SUCCESS) {
            print_removed(removal.Paths.count);
            return 1;
        }
    }
    const bool restored = unhide_what_was_hidden(removal);
    if (gathered == Gathered::Every)
        cli_print("prepare to remove failure, check for disks used in more than one array\n");
    return restored && gathered == Gathered::Refused ? 1 : 0;
}

int handle_secure_erase(const ManageRequest& request)
{
    if (!request.Disks.empty()) {
        cli_print("disk switch invalid, disks can not be secure-erased\n");
        return 0;
    }
    if (request.Arrays.empty()) {
        cli_print("no array specified for secure-erased\n");
        return 0;
    }
    // What is erased is judged on the configuration as it is now.
    zradm_read_config();
    const ZR_ConfigInfo& config = *zradm_config();
    int result = 1;
    for (int route : request.Arrays) {
        const ZR_ArrayInfo* array = manage_array(config, route);
        bool stop = false;
        if (!may_erase(array, route, &stop)) {
            if (stop)
                return 0;
            continue;
        }
        if (!confirmed(route))
            continue;
        if (!erase(*array, route))
            result = 0;
    }
    return result;
}
