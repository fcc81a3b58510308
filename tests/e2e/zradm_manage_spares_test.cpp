// zradm -M spares end to end: dedicated spares added and removed, all of an
// array's spares removed, global spares set and cleared; each refusal with
// its text, the drive-mixing question, and what reached the driver.
//
// The default machine: array 1 a RAID1 of NVMe disks 10 and 11 (1 TB),
// array 2 a RAID5 of hard disks 0 to 3 (4 TB) with spare 4, array 3 a RAID0
// of SSDs 8 and 9; disk 5 (8 TB) a global spare, disks 6 (2 TB) and 7
// (3 TB) free. The showcase machine has a CREATE task on array 8 (spare 36),
// array 6 a RAID5 with spare 24, disk 56 failing SMART, disk 58 a global
// spare and disk 59 a free NVMe disk.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "e2e/manage_rows.h"
#include "e2e/manage_setup.h"
#include "protocol/zr_wire.h"

namespace {

using namespace e2e;

// The drive-mixing question, ending with two spaces and no newline, so the next printed line
// follows it directly. Rows expect it, for example, when disk 6 is offered to the NVMe array 1. In
// AddSpareOfAnotherArrayStillAsks it is still asked after another check has already refused the
// disk.
const std::string kMixing =
    "Warning: drive mixing detected! For best performance, it is not recommended to mix drives "
    "of substantially different performance.\n\nAre you sure want to continue with spare "
    "assignment?(YES,NO):  ";
// Expected when the driver answers status 75. That answer ends the command at once, so no later
// array or disk is tried: only one refused packet is sent in AddSmartErrorEndsTheCommand and in
// GlobalSmartError.
const std::string kSmartText = "The command failed because a drive is displaying SMART errors\n";
// The two lines printed for disk 56, which fails SMART in the showcase preset. It is refused
// before anything is sent, and the same text serves the add, remove and global-spare rows.
const std::string kSmartDisk56 =
    "Failed disk because of SMART errors. Disk 56. \ndisk 56 not present or valid\n";

// Dedicated spares show in the detailed listing.
const std::vector<std::string> kDetailed = {"-M", "-qa", "-v"};

// Every refused add prints its reason and then "Unable to assign spare to array N!", with exit
// status 1. A refusal decides the result of the whole command, though the later arrays are still
// checked, as AddAfterARefusedArray shows.
std::vector<ManageRow> add_spare_cases()
{
    std::vector<ManageRow> v = {
        row("AddNoArrays", {"-M", "-as", "-d", "6"}, "no array specified\n", 1),
        row("AddNoDisks", {"-M", "-as", "-a", "2"}, "no disks specfied\n", 1),
        row("AddArrayNotFound", {"-M", "-as", "-a", "7", "-d", "6"},
            "can't find array 7\nUnable to assign spare to array 7!\n", 1),
        row("AddToRaid0", {"-M", "-as", "-a", "3", "-d", "6"},
            "can't assign spare, array 3 is not a redundant type\n"
            "Unable to assign spare to array 3!\n",
            1),
        row("AddGlobalSpare", {"-M", "-as", "-a", "2", "-d", "5"},
            "disk 5 is already a global spare\nUnable to assign spare to array 2!\n", 1),
        row("AddMember", {"-M", "-as", "-a", "2", "-d", "0"},
            "disk 0 is already part of array 2\nUnable to assign spare to array 2!\n", 1),
        row("AddOwnSpare", {"-M", "-as", "-a", "2", "-d", "4"},
            "disk 4 is already a spare for array 2\nUnable to assign spare to array 2!\n", 1),
        row("AddTooSmall", {"-M", "-as", "-a", "2", "-d", "7"},
            "disk 7 is too small to be a spare for array 2\nUnable to assign spare to array 2!\n",
            1),
        row("AddFailingSmart", {"-M", "-as", "-a", "6", "-d", "56"},
            kSmartDisk56 + "Unable to assign spare to array 6!\n", 1)
            .on("showcase"),
        // A large enough hard disk joins an array of hard disks unasked.
        row("AddSpare", {"-M", "-as", "-a", "2", "-d", "5"},
            "assigning disk 5 as spare for array 2\n", 0)
            .sends("7:31906 array=2 disks=5\n")
            .given([] { clear_global_spare(5); })
            .shows({"", "WSD055194             8001.6 GB  Online   SATA/NCQ 6G      8001.6 GB  "
                        "spare of 2"})
            .lists({"", "Dedicated Spare:  4  5"})
            .listed_by(kDetailed),
        // Spares present and listed together: four are taken, five are not.
        row("AddFourthSpare", {"-M", "-as", "-a", "2", "-d", "5"},
            "assigning disk 5 as spare for array 2\n", 0)
            .sends("7:31906 array=2 disks=5\n")
            .given([] {
                // Disk 5 stops being a global spare so it can be offered as a dedicated one.
                clear_global_spare(5);
                // With spare 4 already present, disks 6 and 7 bring array 2 to three spares, so
                // disk 5 is the fourth and is accepted.
                add_dedicated_spares(2, {6, 7});
            })
            .lists({"", "Dedicated Spare:  4  6  7  5"})
            .listed_by(kDetailed),
        row("AddThreePresentTwoListed", {"-M", "-as", "-a", "2", "-d", "5", "8"},
            "Maximum dedicated spares per array of 4 exceeded.\n"
            "Unable to assign spare to array 2!\n",
            1)
            .given([] {
                // The same three spares are present here.
                clear_global_spare(5);
                // Offering disks 5 and 8 together would make five spares, so the limit of four
                // refuses the command before either disk is sent.
                add_dedicated_spares(2, {6, 7});
            }),
        row("AddFifthSpare", {"-M", "-as", "-a", "2", "-d", "8"},
            "Maximum dedicated spares per array of 4 exceeded.\n"
            "Unable to assign spare to array 2!\n",
            1)
            .given([] {
                // With disk 5 freed, array 2 can take it as a dedicated spare.
                clear_global_spare(5);
                // Disks 5, 6 and 7 join spare 4, so array 2 holds four spares and disk 8 would be
                // a fifth.
                add_dedicated_spares(2, {5, 6, 7});
            }),
        // One result for the command: after a refusal no array is sent, but
        // each is still checked and its disks reported.
        row("AddAfterARefusedArray", {"-M", "-as", "-a", "7", "2", "-d", "5"},
            "can't find array 7\nUnable to assign spare to array 7!\n"
            "Unable to assign spare to array 2!\n",
            1)
            .given([] { clear_global_spare(5); }),
        row("AddAfterARefusedDisk", {"-M", "-as", "-a", "2", "-d", "7", "5"},
            "disk 7 is too small to be a spare for array 2\n"
            "Unable to assign spare to array 2!\n",
            1)
            .given([] { clear_global_spare(5); }),
        // The dedicated-spare check and the question both come.
        row("AddSpareOfAnotherArrayStillAsks", {"-M", "-as", "-a", "1", "-d", "4"},
            "disk 4 is already a spare for array 2\n" + kMixing +
                "Unable to assign spare to array 1!\n",
            1)
            .answering("YES\n"),
        // Array 1 of the max machine mirrors hard disk 0 with NVMe disk 1:
        // a hard disk spare mixes, unless the NVMe member fails SMART.
        row("AddMixingWithASecondMember", {"-M", "-as", "-a", "1", "-d", "2"},
            kMixing + "disk 2 not assigned as a spare for array 1\n"
                      "Unable to assign spare to array 1!\n",
            1)
            .given([] { clear_dedicated_spares(1); })
            .on("max"),
        row("AddPassesOverAFailingMember", {"-M", "-as", "-a", "1", "-d", "2"},
            "assigning disk 2 as spare for array 1\n", 0)
            .sends("7:31906 array=1 disks=2\n")
            .given([] {
                // Array 1 of the max preset starts with no dedicated spares, so disk 2 is not
                // refused as a spare already present.
                clear_dedicated_spares(1);
                // NVMe member 1 is put in the SMART error state. Only hard disk 0 is then weighed,
                // hard disk 2 no longer mixes, and no question is asked.
                set_disk_state(1, ZR_PD_STATE_SMART_ERROR);
            })
            .on("max"),
        // The driver's answers.
        row("AddRefusedByTheDriver", {"-M", "-as", "-a", "1", "2", "-d", "6"},
            kMixing + "assigning disk 6 as spare for array 1\n"
                      "Error assigning spare.\nUnable to assign spare to array 2!\n",
            1)
            .sends("7:31906 injected status=9\n")
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_ADD_DEDICATED_SPARE, 9); })
            .answering("YES\n"),
        row("AddSmartErrorEndsTheCommand", {"-M", "-as", "-a", "1", "2", "-d", "6"},
            kMixing + "assigning disk 6 as spare for array 1\n" + kSmartText, 1)
            .sends("7:31906 injected status=75\n")
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_ADD_DEDICATED_SPARE, 75); })
            .answering("YES\n"),
    };

    // The mixing question: only "yes" or "YES" goes on.
    for (const auto& [name, answer, goes_on] :
         std::vector<std::tuple<std::string, std::string, bool>>{
             {"AddMixingYes", "YES\n", true},
             {"AddMixingLowerYes", "yes\n", true},
             {"AddMixingY", "y\n", false},
             {"AddMixingNo", "NO\n", false},
             {"AddMixingEndOfInput", "", false}}) {
        // Five answers share one of two row shapes. YES or yes sends the add packet, and the
        // detailed listing then shows spare 6 on array 1. y, NO and end of input print the refusal
        // lines, send nothing and exit 1.
        ManageRow c = goes_on ? row(name, {"-M", "-as", "-a", "1", "-d", "6"},
                                    kMixing + "assigning disk 6 as spare for array 1\n", 0)
                                    .sends("7:31906 array=1 disks=6\n")
                                    .lists({"", "Dedicated Spare:  6"})
                                    .listed_by(kDetailed)
                              : row(name, {"-M", "-as", "-a", "1", "-d", "6"},
                                    kMixing + "disk 6 not assigned as a spare for array 1\n"
                                              "Unable to assign spare to array 1!\n",
                                    1);
        // answering gives the text the tool reads for the mixing question. The empty answer stands
        // for end of input.
        v.push_back(c.answering(answer));
    }
    return v;
}

// A missing array ends the removal with status 1. A disk that is not a spare, a SMART failure, an
// offline array or an array with a task only prints its reason and keeps status 0. A successful
// removal prints nothing, and the disk is shown as free afterwards.
std::vector<ManageRow> remove_spare_cases()
{
    return {
        row("RemoveNoArrays", {"-M", "-rs", "-d", "4"}, "no array specified\n", 1),
        row("RemoveNoDisks", {"-M", "-rs", "-a", "2"}, "no disks specfied\n", 1),
        row("RemoveArrayNotFound", {"-M", "-rs", "-a", "7", "2", "-d", "4"}, "can't find array 7\n",
            1),
        row("RemoveNotASpare", {"-M", "-rs", "-a", "2", "-d", "6"},
            "disk 6 is not a spare for array 2\n", 0),
        row("RemoveFailingSmart", {"-M", "-rs", "-a", "6", "-d", "56"}, kSmartDisk56, 0)
            .on("showcase"),
        row("RemoveFromOfflineArray", {"-M", "-rs", "-a", "2", "-d", "4"},
            "array 2 is off-line, spares cannot be removed\n", 0)
            .given([] { take_offline(2); }),
        row("RemoveSpare", {"-M", "-rs", "-a", "2", "-d", "4"}, "", 0)
            .sends("7:31907 array=2 disks=4\n")
            .shows(
                {"", "WD-WCC7K017549        4000.8 GB  Online   SATA/NCQ 6G      4000.8 GB  free"}),
        // A task on one array skips it; the next still loses its spare.
        row("RemoveBesideATask", {"-M", "-rs", "-a", "8", "6", "-d", "36", "24"},
            "can't remove spare while CREATE task is active\n"
            "disk 36 is not a spare for array 6\n",
            0)
            .sends("7:31907 array=6 disks=24\n")
            .shows(
                {"", "X0K833078             3000.6 GB  Online   SATA/NCQ 6G      3000.6 GB  free"})
            .on("showcase"),
        row("RemoveRefusedByTheDriver", {"-M", "-rs", "-a", "2", "-d", "4"},
            "error removing spare\n", 1)
            .sends("7:31907 injected status=9\n")
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_REMOVE_DEDICATED_SPARE, 9); }),
    };
}

// Arrays are handled in command order. A missing array after a success still fails the command. A
// driver refusal on one array does not stop the next: RemoveAllRefusedByTheDriver sends array 1
// after the refused packet for array 2.
std::vector<ManageRow> remove_all_spares_cases()
{
    return {
        row("RemoveAllNoArrays", {"-M", "-ras"}, "no array specified\n", 1),
        row("RemoveAllThenNotFound", {"-M", "-ras", "-a", "2", "7"},
            "all spares for array 2 removed\ncan't find array 7\n", 1)
            .sends("7:31917 array=2\n")
            .shows(
                {"", "WD-WCC7K017549        4000.8 GB  Online   SATA/NCQ 6G      4000.8 GB  free"}),
        row("RemoveAllBesideATask", {"-M", "-ras", "-a", "8", "6"},
            "can't remove spares while CREATE task is active\n"
            "all spares for array 6 removed\n",
            0)
            .sends("7:31917 array=6\n")
            .on("showcase"),
        row("RemoveAllRefusedByTheDriver", {"-M", "-ras", "-a", "2", "1"},
            "error removing spares\nall spares for array 1 removed\n", 1)
            .sends("7:31917 injected status=9\n7:31917 array=1\n")
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_REMOVE_ALL_SPARES, 9); }),
    };
}

// Global spares take disks only; naming an array prints a warning, sends nothing and exits 1. Each
// disk is checked and sent in its own packet, so a refused disk does not stop the others but does
// fail the command. A status-75 answer does stop them, which is why disk 7 is not sent in
// GlobalSmartError.
std::vector<ManageRow> global_spare_cases()
{
    return {
        row("GlobalNoDisks", {"-M", "-ags"}, "no disks specfied\n", 1),
        row("GlobalWithArrays", {"-M", "-ags", "-a", "2", "-d", "6"},
            "unnecessary array argument, ignoring\n", 1),
        // Every disk is tried; the refused ones make the command fail.
        row("GlobalAmongRefusals", {"-M", "-ags", "-d", "6", "5", "4", "0", "7"},
            "disk 6 added as global spare\n"
            "disk 5 is already a global spare\n"
            "disk 4 is already a spare for array 2\n"
            "Unable to assign disk 4 as a global spare\n"
            "disk 0 is already part of array 2\n"
            "Unable to assign disk 0 as a global spare\n"
            "disk 7 added as global spare\n",
            1)
            .sends("7:31908 disks=6\n7:31908 disks=7\n")
            .lists({"", "2.0TB   2.0TB   2.0TB Y R "}),
        row("GlobalMemberOfTwoArrays", {"-M", "-ags", "-d", "0"},
            "disk 0 is already part of array 1\n"
            "disk 0 is already part of array 10\n"
            "Unable to assign disk 0 as a global spare\n",
            1)
            .on("showcase"),
        // Tier 15's elements are arrays 13 and 14, never disks 13 and 14.
        row("GlobalNumberedLikeATierElement", {"-M", "-ags", "-d", "13"},
            "disk 13 added as global spare\n", 0)
            .sends("7:31908 disks=13\n")
            .given([] { clear_dedicated_spares(4); })
            .on("showcase"),
        row("GlobalFailingSmart", {"-M", "-ags", "-d", "56", "59"},
            kSmartDisk56 + "disk 59 added as global spare\n", 1)
            .sends("7:31908 disks=59\n")
            .on("showcase"),
        row("GlobalSmartError", {"-M", "-ags", "-d", "6", "7"}, kSmartText, 1)
            .sends("7:31908 injected status=75\n")
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_ADD_GLOBAL_SPARE, 75); }),
        row("GlobalRefusedByTheDriver", {"-M", "-ags", "-d", "6", "7"},
            "error adding global spare\n", 1)
            .sends("7:31908 injected status=9\n")
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_ADD_GLOBAL_SPARE, 9); }),
        row("ClearGlobalNoDisks", {"-M", "-rgs"}, "no disks specfied\n", 1),
        row("ClearGlobalBesideAFreeDisk", {"-M", "-rgs", "-d", "6", "5"},
            "disk 6 is not assigned as a global spare\ndisk 5 removed as global spare\n", 0)
            .sends("7:31909 disks=5\n")
            .lists({"", "8.0TB   8.0TB   8.0TB - RW "}),
        row("ClearGlobalFailingSmart", {"-M", "-rgs", "-d", "56", "58"}, kSmartDisk56, 1)
            .on("showcase"),
        row("ClearGlobalRefusedByTheDriver", {"-M", "-rgs", "-d", "5"},
            "error removing global spare\n", 1)
            .sends("7:31909 injected status=9\n")
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_REMOVE_GLOBAL_SPARE, 9); }),
    };
}

// The rows of the four families are gathered in order: add, remove, remove-all and global.
std::vector<ManageRow> cases()
{
    std::vector<ManageRow> v;
    // The four function names have one signature, so the braced list becomes an initializer list
    // of function pointers, and each one is called in turn.
    for (auto family :
         {add_spare_cases, remove_spare_cases, remove_all_spares_cases, global_spare_cases})
        for (ManageRow& c : family())
            v.push_back(std::move(c));
    // The vector is returned by value; ValuesIn takes its rows for the instances.
    return v;
}

// Like the other suites, this adds nothing to ManageRowTest; each row from cases() becomes one
// instance.
class ZradmManageSpares : public ManageRowTest {};

TEST_P(ZradmManageSpares, Runs)
{
    run_row();
}

// row_name names each instance after its row, so a failure points at that row.
INSTANTIATE_TEST_SUITE_P(Table, ZradmManageSpares, ::testing::ValuesIn(cases()), row_name);

}  // namespace
