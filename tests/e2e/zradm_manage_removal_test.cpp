// zradm -M -ptr and -se end to end: the checks that keep anything from
// reaching the driver, the hiding that comes first and its undoing, the
// question of the erase, the driver's refusals, and the arrays in the next
// listing.
#include <string>
#include <tuple>
#include <vector>

#include "e2e/manage_rows.h"
#include "e2e/manage_setup.h"
#include "protocol/zr_wire.h"

namespace {

using namespace e2e;

// These carry the same attribute words as the hiding tests. Removal and erase hide each array
// first, so these open most sequences, but not for an array already hidden before the run.
const std::string kHide2 = "7:31915 array=2 attributes=0x02000200\n";
const std::string kHide3 = "7:31915 array=3 attributes=0x02000200\n";
const std::string kUnhide3 = "7:31915 array=3 attributes=0x02000000\n";
// The packet code is placed in front of this piece to build refusal lines such as "17:1 injected
// status=9". Status 9 matches the refuse_next calls below.
const std::string kRefused = " injected status=9\n";
// The journal line for the erase request. It follows kHide3, or stands alone when the array was
// hidden before the run, as in EraseHiddenArray.
const std::string kErase3 = "7:31918 start array=3\n";

// The spelling "can by" is part of the expected output. Every removal row that succeeds expects
// this text exactly.
const std::string kRemovedOne = "array has been removed from the configuration and can by "
                                "physically removed from the system\n";
// The plural form, expected when two arrays go in one command, as in RemoveTwo.
const std::string kRemovedMore = "arrays have been removed from the configuration and can by "
                                 "physically removed from the system\n";
const std::string kBringBack = "arrays can be brought back into the configuration on this or "
                               "another system with a -M --rescan\n";
// Expected when the prepare-to-remove packet is refused. After it comes kUnhide3, so the array is
// visible again in the listing.
const std::string kRemoveFailure =
    "prepare to remove failure, check for disks used in more than one array\n";
const std::string kForeign3 = "array 3 - this option is not supported on third party arrays \n";

// The question ends with two spaces and no newline. Whatever the tool prints next follows it on
// the same line of the expected text, as the legacy and task refusals in EraseLegacy and
// EraseTaskActive do.
const std::string kAsk3 = "\nSecure erase Array 3, are you sure?(YES,NO):  ";
// Expected for every answer other than YES and yes, including end of input. No packet is sent with
// it.
const std::string kNotErased3 = "\nArray 3 not secure erased. \n";

// Array 3 of the default preset as listed while the operating system sees it.
const std::string kVisible3 = " 3    RAID0          2 No  NORMAL ";

// A third-party type is refused in different ways. Removal leaves array 3 out and still removes
// the others. Erase ends the whole command with status 1.
void array_3_foreign(zrsim::Machine& m)
{
    zrsim::find_array(m.current, 3)->type = ZR_LD_TYPE_PROMISE;
}

// The locked refusal covers both removal and erase, and no packet reaches the driver for either.
void array_3_locked(zrsim::Machine& m)
{
    zrsim::find_array(m.current, 3)->reference_count = 1;
}

// Hides array 3 through the tool before the row. Removal then sends only the prepare packet and
// erase only its start packet, with no attribute word.
void hide_array_3()
{
    run_before({"-M", "-h", "-a", "3"});
}

std::vector<ManageRow> removal_cases()
{
    // Removal hides the named arrays one by one, then sends one prepare packet that lists them in
    // command order ("17:2 arrays=3,2"). A number given twice is hidden and listed once, as
    // RemoveListedTwice shows. A refusal after a hide sends the matching unhide, so the next
    // listing shows kVisible3.
    return {
        row("RemoveOne", {"-M", "-ptr", "-a", "3"}, kRemovedOne + kBringBack, 0)
            .sends(kHide3 + "17:1 arrays=3\n")
            .lists({"", " 2    RAID5 "})
            .unlists("Scratch"),
        row("RemoveTwo", {"-M", "-ptr", "-a", "3", "2"}, kRemovedMore + kBringBack, 0)
            .sends(kHide3 + kHide2 + "17:2 arrays=3,2\n")
            .lists({"", " 1    RAID1 "})
            .unlists("Storage"),
        row("RemoveListedTwice", {"-M", "-ptr", "-a", "3", "3"}, kRemovedOne + kBringBack, 0)
            .sends(kHide3 + "17:1 arrays=3\n"),
        row("RemoveHiddenArray", {"-M", "-ptr", "-a", "3"}, kRemovedOne + kBringBack, 0)
            .sends("17:1 arrays=3\n")
            .given(hide_array_3),
        row("RemoveNoArray", {"-M", "-ptr"}, "no array specified, use --array switch\n", 1),
        // A refusal stops the command, unhides what it hid and still succeeds.
        row("RemoveSystemArray", {"-M", "-ptr", "-a", "1"},
            "can't prepare to remove system array 1 with zradm\n", 0),
        row("RemoveThenNotFound", {"-M", "-ptr", "-a", "3", "9"}, "array 9 does not exist\n", 0)
            .sends(kHide3 + kUnhide3)
            .lists({"", kVisible3}),
        row("RemoveThenSystemArray", {"-M", "-ptr", "-a", "3", "1", "2"},
            "can't prepare to remove system array 1 with zradm\n", 0)
            .sends(kHide3 + kUnhide3)
            .lists({"", kVisible3}),
        row("RemoveTaskActive", {"-M", "-ptr", "-a", "8"},
            "Prepare to remove not possible while a task is active on array 8,\nwait "
            "until the task finishes.\n",
            0)
            .on("showcase"),
        row("RemoveLocked", {"-M", "-ptr", "-a", "3"},
            "array 3 is locked by an application and cannot be removed\ntry unmounting "
            "any file systems that may be using it\n",
            0)
            .given([] { change_machine(array_3_locked); }),
        // A foreign array is left out; the others go.
        row("RemoveForeignLeftOut", {"-M", "-ptr", "-a", "3", "2"},
            kForeign3 + kRemovedOne + kBringBack, 0)
            .sends(kHide2 + "17:1 arrays=2\n")
            .given([] { change_machine(array_3_foreign); }),
        row("RemoveOnlyForeign", {"-M", "-ptr", "-a", "3"}, kForeign3, 0).given([] {
            // When array 3 is the only one named and it is foreign, nothing is left to remove.
            // Neither removal text nor any packet appears, yet the exit status is 0.
            change_machine(array_3_foreign);
        }),
        // The driver's refusals fail the command; what was hidden is shown again.
        row("RemoveHideRefused", {"-M", "-ptr", "-a", "2", "3"},
            "could not hide array 3 for prepare to remove\n", 1)
            .sends("7:31915 injected\n7:31915" + kRefused +
                   "7:31915 array=2 attributes=0x02000000\n")
            .given([] { take_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_ATTRIBUTES); })
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_ATTRIBUTES, 9); }),
        row("RemoveRefused", {"-M", "-ptr", "-a", "3"}, kRemoveFailure, 1)
            .sends(kHide3 + "17:1" + kRefused + kUnhide3)
            .given([] { refuse_next(ZR_FN_PREPARE_REMOVE, zrsim::kAny, 9); })
            .lists({"", kVisible3}),
    };
}

// A hide refused before the erase: the attribute word, then nothing.
void refuse_attributes()
{
    // Erase asks its question before it hides. EraseHideRefused therefore expects kAsk3 ahead of
    // the failure text and only the refused attribute line in the journal.
    refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_ATTRIBUTES, 9);
}

// The disk, missing, system, locked and foreign checks refuse without asking. After a YES, the
// array is hidden and then the erase packet is sent. The legacy and task refusals come after the
// answer, from the hide step.
std::vector<ManageRow> erase_cases()
{
    std::vector<ManageRow> v = {
        row("EraseDisks", {"-M", "-se", "-d", "1"},
            "disk switch invalid, disks can not be secure-erased\n", 1),
        row("EraseNoArray", {"-M", "-se"}, "no array specified for secure-erased\n", 1),
        row("EraseNotFound", {"-M", "-se", "-a", "9"}, "can't find array 9\n", 0),
        // Nothing reaches the driver for an array that must not be erased.
        row("EraseSystemArray", {"-M", "-se", "-a", "1"},
            "skipping array 1, can't secure erase a system array\nunmount any file systems or "
            "use BIOS\n",
            0),
        row("EraseLocked", {"-M", "-se", "-a", "3"},
            "array 3 is locked by another application and cannot be secure-erased\n"
            "unmount any file systems or use BIOS\n",
            0)
            .given([] { change_machine(array_3_locked); }),
        row("EraseForeignEndsTheCommand", {"-M", "-se", "-a", "3", "2"}, kForeign3, 1).given([] {
            // A foreign array ends the command with status 1 before array 2 is asked about.
            // Removal differs: there the foreign array is only left out.
            change_machine(array_3_foreign);
        }),
        row("EraseHideRefused", {"-M", "-se", "-a", "3"}, kAsk3 + "array 3 could not be hidden\n",
            1)
            .sends("7:31915" + kRefused)
            .given(refuse_attributes)
            .answering("YES\n"),
        row("EraseLegacy", {"-M", "-se", "-a", "12"},
            "\nSecure erase Array 12, are you sure?(YES,NO):  Array 12 is a "
            "LEGACY type array, the hide option is not valid.\n",
            0)
            .on("showcase")
            .answering("YES\n"),
        row("EraseTaskActive", {"-M", "-se", "-a", "8"},
            "\nSecure erase Array 8, are you sure?(YES,NO):  Hide not "
            "possible while a task is active on array 8,\nuse BIOS or wait "
            "until the task finishes.\n",
            0)
            .on("showcase")
            .answering("YES\n"),
        // An array already hidden is erased as it is.
        row("EraseHiddenArray", {"-M", "-se", "-a", "3"}, kAsk3, 0)
            .sends(kErase3)
            .given(hide_array_3)
            .answering("YES\n"),
        row("EraseRefused", {"-M", "-se", "-a", "3"},
            kAsk3 + "array 3 hidden\nFailed to secure-erase array 3\n", 1)
            .sends(kHide3 + "7:31918" + kRefused)
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_SECURE_ERASE, 9); })
            .answering("YES\n"),
        // One answer per array; the system array is not asked about.
        row("EraseSeveral", {"-M", "-se", "-a", "1", "3", "2"},
            "skipping array 1, can't secure erase a system array\nunmount any file "
            "systems or use BIOS\n" +
                kAsk3 + "array 3 hidden\n" + "\nSecure erase Array 2, are you sure?(YES,NO):  " +
                "\nArray 2 not secure erased. \n",
            0)
            .sends(kHide3 + kErase3)
            .answering("YES\nNO\n"),
    };
    // Only "YES" and "yes" erase.
    for (const auto& [name, answer, erases] :
         std::vector<std::tuple<std::string, std::string, bool>>{
             {"EraseAnsweredYES", "YES\n", true},
             {"EraseAnsweredyes", "yes\n", true},
             {"EraseAnsweredY", "y\n", false},
             {"EraseAnsweredNO", "NO\n", false},
             {"EraseEndOfInput", "", false}}) {
        // Five answers share one of two row shapes. An erasing answer sends the hide and the start
        // packets and leaves array 3 hidden with a SECURE_ERASE task started in the listing. Any
        // other answer sends nothing, and array 3 stays listed as kVisible3.
        ManageRow c = erases ? row(name, {"-M", "-se", "-a", "3"}, kAsk3 + "array 3 hidden\n", 0)
                                   .sends(kHide3 + kErase3)
                                   .lists({"", " 3    RAID0     Hidden No  NORMAL    614.4GB YES  "
                                               "0xea92d38fc728f94d SECURE_ERASE STARTED "})
                             : row(name, {"-M", "-se", "-a", "3"}, kAsk3 + kNotErased3, 0)
                                   .lists({"", kVisible3});
        // EraseEndOfInput gives an empty answer, so the question meets end of input and is treated
        // like NO.
        v.push_back(c.answering(answer));
    }
    return v;
}

std::vector<ManageRow> cases()
{
    // The removal rows come first and the erase rows follow, all in one suite.
    std::vector<ManageRow> v = removal_cases();
    // erase_cases returns a temporary vector, so each of its rows can be moved instead of copied.
    for (ManageRow& c : erase_cases())
        v.push_back(std::move(c));
    return v;
}

class ZradmManageRemoval : public ManageRowTest {};

TEST_P(ZradmManageRemoval, Runs)
{
    run_row();
}

// row_name turns each row's name into its instance name.
INSTANTIATE_TEST_SUITE_P(Table, ZradmManageRemoval, ::testing::ValuesIn(cases()), row_name);

}  // namespace
