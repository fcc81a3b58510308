// zradm -M -h and -uh end to end: each refusal in its order, the attribute
// words and the rescan that reached the driver, the driver's refusals, and
// the array's Hide column in the next listing.
#include <string>
#include <vector>

#include "e2e/manage_rows.h"
#include "e2e/manage_setup.h"
#include "protocol/zr_wire.h"

namespace {

using namespace e2e;

// The journal line for a hide request on array 3. kUnhide3 differs from it only in the 0x200 bit
// of the attribute word, so the sent packets tell a hide from an unhide by that bit alone.
const std::string kHide3 = "7:31915 array=3 attributes=0x02000200\n";
const std::string kUnhide3 = "7:31915 array=3 attributes=0x02000000\n";
// The rescan line that every unhide row and every successful hide row ends with. When a row
// expects output but not this line, as UnhideLegacy does, the command stopped before the rescan.
const std::string kRescan = "16:0 arrays back=-\n";

// The showcase preset's arrays with something to refuse (its locked tier
// members lie beyond the numbers the command line takes).
constexpr const char* kShowcaseCreating = "8";
// Both numbers are used only with .on("showcase"). That is where array 8 has an active task and
// array 12 is a legacy array, so these refusals can be reached there.
constexpr const char* kShowcaseLegacy = "12";

// Giving array 3 a third-party type makes hide refuse it with kForeign3 before any attribute word
// is sent. Unhide refuses it the same way but still ends with the rescan.
void array_3_foreign(zrsim::Machine& m)
{
    zrsim::find_array(m.current, 3)->type = ZR_LD_TYPE_PROMISE;
}

// Another array builds on it, as a tier on its members.
void array_3_locked(zrsim::Machine& m)
{
    // A reference count of one is enough for the locked refusal, and HideLocked then expects no
    // packet at all.
    zrsim::find_array(m.current, 3)->reference_count = 1;
}

// A hidden array whose task started after it was hidden.
void array_3_hidden_and_checking(zrsim::Machine& m)
{
    // The attributes are set to the bare no-OS-name flag, so unhide sees the array as hidden
    // without a hide run first. Both the task type and its state are set, which lets unhide get
    // past the hidden check and reach the active-task refusal.
    zrsim::Array& a = *zrsim::find_array(m.current, 3);
    a.attributes = ZR_LD_ATTR_NO_OS_NAME;
    a.task_type = ZR_TASK_CHECK;
    a.task_state = ZR_TASK_STATE_STARTED;
}

// Runs the tool itself before the row, so array 3 carries the attribute word that hide writes.
// Rows given this then show only their own packets.
void hide_array_3()
{
    run_before({"-M", "-h", "-a", "3"});
}

// The space before the newline is part of the expected text and must stay.
const std::string kForeign3 = "array 3 - this option is not supported on third party arrays \n";

// Each row gives a name, the words after zradm, the exact expected output and the exit status.
// Chained calls then add packets the driver must have seen, setup run before the command, a
// preset, or lines the next listing must hold.
std::vector<ManageRow> cases()
{
    return {
        // Hide.
        row("Hide", {"-M", "-h", "-a", "3"}, "array 3 hidden\n", 0)
            .sends(kHide3 + kRescan)
            .lists({"", " 3    RAID0     Hidden No  NORMAL    614.4GB YES "}),
        row("HideDisks", {"-M", "-h", "-d", "1"}, "disk switch invalid, disks can not be hidden\n",
            1),
        row("HideNoArray", {"-M", "-h"}, "no array specified\n", 1),
        row("HideNotFound", {"-M", "-h", "-a", "9"}, "can't find array 9\n", 0),
        row("HideSystemArray", {"-M", "-h", "-a", "1"},
            "skipping array 1, can't hide system array from zradm, use bios\n", 0),
        row("HideForeign", {"-M", "-h", "-a", "3"}, kForeign3, 0).given([] {
            // The foreign type is set before the run. Hide refuses before sending anything, so
            // this row has no .sends and still exits 0.
            change_machine(array_3_foreign);
        }),
        row("HideLegacy", {"-M", "-h", "-a", kShowcaseLegacy},
            "Array 12 is a LEGACY type array, the hide option is not valid.\n", 0)
            .on("showcase"),
        row("HideAlreadyHidden", {"-M", "-h", "-a", "3"}, "array 3 is already hidden\n", 0)
            .given(hide_array_3),
        row("HideTaskActive", {"-M", "-h", "-a", kShowcaseCreating},
            "Hide not possible while a task is active on array 8,\nuse BIOS or wait "
            "until the task finishes.\n",
            0)
            .on("showcase"),
        row("HideLocked", {"-M", "-h", "-a", "3"},
            "array 3 is locked by an application and cannot be hidden\ntry unmounting "
            "any file systems that may be using it\n",
            0)
            .given([] { change_machine(array_3_locked); }),
        // A refused array among several leaves the others to be hidden.
        row("HideSystemAndTwoOthers", {"-M", "-h", "-a", "1", "2", "3"},
            "skipping array 1, can't hide system array from zradm, use bios\narray 2 "
            "hidden\narray 3 hidden\n",
            0)
            .sends("7:31915 array=2 attributes=0x02000200\n" + kHide3 + kRescan),
        row("HideRefusedByTheDriver", {"-M", "-h", "-a", "3", "2"},
            "array 3 could not be hidden\narray 2 hidden\n", 1)
            .sends("7:31915 injected status=9\n7:31915 array=2 attributes=0x02000200\n" + kRescan)
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_ATTRIBUTES, 9); }),
        row("HideRescanRefused", {"-M", "-h", "-a", "3"}, "array 3 hidden\nrescan failure\n", 1)
            .sends(kHide3 + "16:0 injected status=9\n")
            .given([] { refuse_next(ZR_FN_RESCAN, zrsim::kAny, 9); }),
        // Unhide.
        row("Unhide", {"-M", "-uh", "-a", "3"}, "array 3 un-hidden\n", 0)
            .sends(kUnhide3 + kRescan)
            .given(hide_array_3)
            .lists({"", " 3    RAID0          2 No  NORMAL    614.4GB NO "}),
        row("UnhideDisks", {"-M", "-uh", "-d", "1"},
            "disk switch invalid, disks can not be unhidden\n", 1),
        row("UnhideNoArray", {"-M", "-uh"}, "no array specified\n", 1),
        row("UnhideNotFound", {"-M", "-uh", "-a", "9"}, "can't find array 9\n", 0).sends(kRescan),
        row("UnhideForeign", {"-M", "-uh", "-a", "3"}, kForeign3, 0).sends(kRescan).given([] {
            // The same foreign array as HideForeign, but unhide still ends with a rescan, so
            // .sends(kRescan) is expected here.
            change_machine(array_3_foreign);
        }),
        // A legacy array ends the command before the next array and the rescan.
        row("UnhideLegacy", {"-M", "-uh", "-a", kShowcaseLegacy, "1"},
            "Array 12 is a LEGACY type array, the unhide option is not valid.\n", 1)
            .on("showcase"),
        row("UnhideNotHidden", {"-M", "-uh", "-a", "3"}, "array 3 is not currently hidden\n", 0)
            .sends(kRescan),
        row("UnhideTaskActive", {"-M", "-uh", "-a", "3"},
            "Un-hide not possible while a task is active on array 3,\nuse BIOS or wait "
            "until the task finishes.\n",
            0)
            .sends(kRescan)
            .given([] { change_machine(array_3_hidden_and_checking); }),
        row("UnhideRefusedByTheDriver", {"-M", "-uh", "-a", "3", "2"},
            "could not un-hide array 3\n", 1)
            .sends("7:31915 injected status=9\n")
            .given(hide_array_3)
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_ATTRIBUTES, 9); }),
    };
}

// The parameterized body comes from ManageRowTest, and each row from cases() becomes one instance.
class ZradmManageHiding : public e2e::ManageRowTest {};

TEST_P(ZradmManageHiding, Runs)
{
    // Carries out the current row: its setup, the zradm run and every check the row declares.
    run_row();
}

// row_name names each instance, so a failing instance is reported under its row's name.
INSTANTIATE_TEST_SUITE_P(Table, ZradmManageHiding, ::testing::ValuesIn(cases()), e2e::row_name);

}  // namespace
