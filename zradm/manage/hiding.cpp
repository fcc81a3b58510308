/*
 * Hides and unhides arrays from the operating system by sending an attribute word for the array's
 * first part, after checking the array against a table of refusal rules. hide_array applies the
 * hide rules and is shared with the secure erase through HidePurpose. handle_hide and
 * handle_unhide walk the request's arrays and end with a rescan so the system sees the change.
 * handle_hide rescans only when it hid something. handle_unhide rescans whenever its loop runs to
 * the end.
 */
#include "zradm/manage/hiding.h"

#include "zradm/cli_print.h"
#include "zradm/device_paths.h"
#include "zradm/manage/handlers.h"
#include "zradm/manage/items.h"
#include "zradm/state.h"

namespace {

// Attribute words: the mask in the upper 16 bits, the value in the lower.
constexpr uint32_t kHideWord = 0x2000200;
// With the mask 0x200 in the upper half, the hide word sets bit 0x200 and the unhide word clears
// it. That is the bit array_hidden reads.
constexpr uint32_t kUnhideWord = 0x2000000;

// Skip moves on to the next array; Fail ends handle_unhide at once with 0. hide_array does not
// read it.
enum class Effect { Skip, Fail };

// One refusal: when it applies and what it prints.
struct ArrayRule {
    // Takes the route as well as the array because the system check goes by route number alone.
    bool (*Applies)(const ZR_ArrayInfo& array, int route);
    void (*Report)(const ZR_ArrayInfo& array, int route);
    // When erasing, a rule with this false is passed over; in the hide rules only the
    // already-hidden rule has it false.
    bool WhenErasing;  // hide rules: also refuses a hide before a secure erase
    Effect Then;       // unhide rules: what the refusal does to the command
};

// Adapters that give each test the rule's two-argument shape and ignore the argument it does not
// need.
bool is_system(const ZR_ArrayInfo&, int route)
{
    return system_array(route);
}
bool is_foreign(const ZR_ArrayInfo& array, int)
{
    return foreign_array(array);
}
bool is_legacy(const ZR_ArrayInfo& array, int)
{
    return array_type_is(array, "LEGACY");
}
bool is_hidden(const ZR_ArrayInfo& array, int)
{
    return array_hidden(array);
}
bool is_visible(const ZR_ArrayInfo& array, int)
{
    return !array_hidden(array);
}
bool runs_task(const ZR_ArrayInfo& array, int)
{
    return task_active(array);
}
bool is_locked(const ZR_ArrayInfo& array, int)
{
    return array_locked(array);
}

void report_foreign(const ZR_ArrayInfo&, int route)
{
    print_foreign_array(route);
}

// The driver's type text, printed as data.
void report_type(const ZR_ArrayInfo& array, int route, const char* option)
{
    const ZR_ArrayPart& part = array.Parts[0];
    // The precision stops at the field's size, so a type text that fills the field with no
    // terminating null is not read past its end.
    cli_print("Array %d is a %.*s type array, the %s option is not valid.\n", route,
              static_cast<int>(sizeof part.Type), part.Type, option);
}

// Order matters: only the first rule that applies prints. For example, a system array that is also
// hidden reports only the system message.
constexpr ArrayRule kHideRules[] = {
    {is_system,
     [](const ZR_ArrayInfo&, int route) {
         cli_print("skipping array %d, can't hide system array from zradm, use bios\n", route);
     },
     true, Effect::Skip},
    {is_foreign, report_foreign, true, Effect::Skip},
    {is_legacy, [](const ZR_ArrayInfo& array, int route) { report_type(array, route, "hide"); },
     true, Effect::Skip},
    {is_hidden,
     [](const ZR_ArrayInfo&, int route) { cli_print("array %d is already hidden\n", route); },
     false, Effect::Skip},
    {runs_task,
     [](const ZR_ArrayInfo&, int route) {
         cli_print("Hide not possible while a task is active on array %d,\n", route);
         cli_print("use BIOS or wait until the task finishes.\n");
     },
     true, Effect::Skip},
    {is_locked,
     [](const ZR_ArrayInfo&, int route) {
         cli_print("array %d is locked by an application and cannot be hidden\ntry unmounting "
                   "any file systems that may be using it\n",
                   route);
     },
     true, Effect::Skip},
};

// Only the legacy rule fails the whole command. Every other refusal skips that array and goes on
// to the next.
constexpr ArrayRule kUnhideRules[] = {
    {is_foreign, report_foreign, false, Effect::Skip},
    {is_legacy, [](const ZR_ArrayInfo& array, int route) { report_type(array, route, "unhide"); },
     false, Effect::Fail},
    {is_visible,
     [](const ZR_ArrayInfo&, int route) { cli_print("array %d is not currently hidden\n", route); },
     false, Effect::Skip},
    {runs_task,
     [](const ZR_ArrayInfo&, int route) {
         cli_print("Un-hide not possible while a task is active on array %d,\n", route);
         cli_print("use BIOS or wait until the task finishes.\n");
     },
     false, Effect::Skip},
};

// The first rule that refuses the array, after printing its message.
template <size_t N>
const ArrayRule* refusal(const ArrayRule (&rules)[N], const ZR_ArrayInfo& array, int route,
                         bool erasing)
{
    for (const ArrayRule& rule : rules) {
        // For example, an already hidden array under erase skips the is_hidden rule, and
        // hide_array then returns AlreadyHidden without sending anything.
        if ((erasing && !rule.WhenErasing) || !rule.Applies(array, route))
            continue;
        rule.Report(array, route);
        return &rule;
    }
    return nullptr;
}

// The disk switch and an empty array list end both commands before any array.
bool arrays_only(const ManageRequest& request, const char* verb)
{
    // Listing disks fails the whole command before any array is looked at.
    if (!request.Disks.empty()) {
        cli_print("disk switch invalid, disks can not be %s\n", verb);
        return false;
    }
    if (request.Arrays.empty()) {
        cli_print("no array specified\n");
        return false;
    }
    return true;
}

// The operating system learns of hidden and unhidden arrays by a rescan.
bool rescan()
{
    if (ZR_ApiRescan(zradm_current_core(), 0, 1) == ZR_STS_SUCCESS)
        return true;
    cli_print("rescan failure\n");
    return false;
}

}  // namespace

bool set_array_hidden(const ZR_ArrayInfo& array, bool hidden)
{
    // The path comes from the name of the array's first part only.
    const DevicePath path = device_path(array.Parts[0].Name);
    return ZR_ApiManageAttributeLogicalDevice(zradm_current_core(), path.Text,
                                              hidden ? kHideWord : kUnhideWord,
                                              1) == ZR_STS_SUCCESS;
}

HideOutcome hide_array(const ZR_ArrayInfo& array, int route, HidePurpose purpose)
{
    const bool erasing = purpose == HidePurpose::Erase;
    if (refusal(kHideRules, array, route, erasing))
        return HideOutcome::Refused;
    // Reached only when erasing, since otherwise the is_hidden rule has already refused a hidden
    // array.
    if (array_hidden(array))
        return HideOutcome::AlreadyHidden;
    if (!set_array_hidden(array, true)) {
        cli_print("array %d could not be hidden\n", route);
        return HideOutcome::Failed;
    }
    cli_print("array %d hidden\n", route);
    return HideOutcome::Hidden;
}

// A missing array is reported and skipped without failing the command, and so is a refused one.
// Only a driver refusal (Failed) sets the result to 0.
int handle_hide(const ManageRequest& request)
{
    if (!arrays_only(request, "hidden"))
        return 0;
    int result = 1;
    bool any_hidden = false;
    for (int route : request.Arrays) {
        const ZR_ArrayInfo* array = manage_array(*request.Config, route);
        if (!array) {
            cli_print("can't find array %d\n", route);
            continue;
        }
        const HideOutcome outcome = hide_array(*array, route, HidePurpose::Hide);
        any_hidden = any_hidden || outcome == HideOutcome::Hidden;
        if (outcome == HideOutcome::Failed)
            result = 0;
    }
    // No rescan runs unless at least one array was newly hidden. A failed rescan fails the command
    // even after arrays were hidden.
    if (any_hidden && !rescan())
        result = 0;
    return result;
}

// Stops at the first legacy array or driver refusal. Arrays already unhidden stay that way, and no
// rescan runs.
int handle_unhide(const ManageRequest& request)
{
    if (!arrays_only(request, "unhidden"))
        return 0;
    for (int route : request.Arrays) {
        const ZR_ArrayInfo* array = manage_array(*request.Config, route);
        if (!array) {
            cli_print("can't find array %d\n", route);
            continue;
        }
        if (const ArrayRule* rule = refusal(kUnhideRules, *array, route, false)) {
            if (rule->Then == Effect::Fail)
                return 0;
            continue;
        }
        if (!set_array_hidden(*array, false)) {
            cli_print("could not un-hide array %d\n", route);
            return 0;
        }
        cli_print("array %d un-hidden\n", route);
    }
    // Runs even when every array was skipped.
    return rescan() ? 1 : 0;
}
