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

#include "e2e/manage_case.h"
#include "protocol/zr_wire.h"

namespace {

using namespace manage_setup;

const std::string kMixing =
    "Warning: drive mixing detected! For best performance, it is not recommended to mix drives "
    "of substantially different performance.\n\nAre you sure want to continue with spare "
    "assignment?(YES,NO):  ";
const std::string kSmartText = "The command failed because a drive is displaying SMART errors\n";
const std::string kSmartDisk56 =
    "Failed disk because of SMART errors. Disk 56. \ndisk 56 not present or valid\n";

ManageCase row(std::string name, std::vector<std::string> args, std::string expected,
               int exit_status, std::string sent = "")
{
    return manage_row(std::move(name), std::move(args), std::move(expected), exit_status,
                      std::move(sent));
}

ManageCase on(std::string preset, ManageCase c)
{
    return on_preset(std::move(preset), std::move(c));
}

// Dedicated spares show in the detailed listing.
ManageCase detailed(std::string piece, ManageCase c)
{
    return listed(std::move(piece), std::move(c), {"-M", "-qa", "-v"});
}

std::vector<ManageCase> add_spare_cases()
{
    std::vector<ManageCase> v = {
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
        on("showcase", row("AddFailingSmart", {"-M", "-as", "-a", "6", "-d", "56"},
                           kSmartDisk56 + "Unable to assign spare to array 6!\n", 1)),
        // A large enough hard disk joins an array of hard disks unasked.
        detailed("Dedicated Spare:  4  5",
                 shown("WSD055194             8001.6 GB  Online   SATA/NCQ 6G      8001.6 GB  "
                       "spare of 2",
                       after([] { clear_global_spare(5); },
                             row("AddSpare", {"-M", "-as", "-a", "2", "-d", "5"},
                                 "assigning disk 5 as spare for array 2\n", 0,
                                 "31906 array=2 disks=5 status=1\n")))),
        // Spares present and listed together: four are taken, five are not.
        detailed("Dedicated Spare:  4  6  7  5",
                 after(
                     [] {
                         clear_global_spare(5);
                         add_dedicated_spares(2, {6, 7});
                     },
                     row("AddFourthSpare", {"-M", "-as", "-a", "2", "-d", "5"},
                         "assigning disk 5 as spare for array 2\n", 0,
                         "31906 array=2 disks=5 status=1\n"))),
        after(
            [] {
                clear_global_spare(5);
                add_dedicated_spares(2, {6, 7});
            },
            row("AddThreePresentTwoListed", {"-M", "-as", "-a", "2", "-d", "5", "8"},
                "Maximum dedicated spares per array of 4 exceeded.\n"
                "Unable to assign spare to array 2!\n",
                1)),
        after(
            [] {
                clear_global_spare(5);
                add_dedicated_spares(2, {5, 6, 7});
            },
            row("AddFifthSpare", {"-M", "-as", "-a", "2", "-d", "8"},
                "Maximum dedicated spares per array of 4 exceeded.\n"
                "Unable to assign spare to array 2!\n",
                1)),
        // One result for the command: after a refusal no array is sent, but
        // each is still checked and its disks reported.
        after([] { clear_global_spare(5); },
              row("AddAfterARefusedArray", {"-M", "-as", "-a", "7", "2", "-d", "5"},
                  "can't find array 7\nUnable to assign spare to array 7!\n"
                  "Unable to assign spare to array 2!\n",
                  1)),
        after([] { clear_global_spare(5); },
              row("AddAfterARefusedDisk", {"-M", "-as", "-a", "2", "-d", "7", "5"},
                  "disk 7 is too small to be a spare for array 2\n"
                  "Unable to assign spare to array 2!\n",
                  1)),
        // The dedicated-spare check and the question both come.
        answered("YES\n",
                 row("AddSpareOfAnotherArrayStillAsks", {"-M", "-as", "-a", "1", "-d", "4"},
                     "disk 4 is already a spare for array 2\n" + kMixing +
                         "Unable to assign spare to array 1!\n",
                     1)),
        // Array 1 of the max machine mirrors hard disk 0 with NVMe disk 1:
        // a hard disk spare mixes, unless the NVMe member fails SMART.
        on("max", after([] { clear_dedicated_spares(1); },
                        row("AddMixingWithASecondMember", {"-M", "-as", "-a", "1", "-d", "2"},
                            kMixing + "disk 2 not assigned as a spare for array 1\n"
                                      "Unable to assign spare to array 1!\n",
                            1))),
        on("max", after(
                      [] {
                          clear_dedicated_spares(1);
                          set_disk_state(1, ZR_PD_STATE_SMART_ERROR);
                      },
                      row("AddPassesOverAFailingMember", {"-M", "-as", "-a", "1", "-d", "2"},
                          "assigning disk 2 as spare for array 1\n", 0,
                          "31906 array=1 disks=2 status=1\n"))),
        // The driver's answers.
        answered("YES\n",
                 after([] { refuse_next(ZR_MANAGE_ADD_DEDICATED_SPARE, 9); },
                       row("AddRefusedByTheDriver", {"-M", "-as", "-a", "1", "2", "-d", "6"},
                           kMixing + "assigning disk 6 as spare for array 1\n"
                                     "Error assigning spare.\nUnable to assign spare to array 2!\n",
                           1, "31906 injected status=9\n"))),
        answered("YES\n",
                 after([] { refuse_next(ZR_MANAGE_ADD_DEDICATED_SPARE, 75); },
                       row("AddSmartErrorEndsTheCommand", {"-M", "-as", "-a", "1", "2", "-d", "6"},
                           kMixing + "assigning disk 6 as spare for array 1\n" + kSmartText, 1,
                           "31906 injected status=75\n"))),
    };

    // The mixing question: only "yes" or "YES" goes on.
    for (const auto& [name, answer, goes_on] :
         std::vector<std::tuple<std::string, std::string, bool>>{
             {"AddMixingYes", "YES\n", true},
             {"AddMixingLowerYes", "yes\n", true},
             {"AddMixingY", "y\n", false},
             {"AddMixingNo", "NO\n", false},
             {"AddMixingEndOfInput", "", false}}) {
        const ManageCase c = goes_on
                                 ? detailed("Dedicated Spare:  6",
                                            row(name, {"-M", "-as", "-a", "1", "-d", "6"},
                                                kMixing + "assigning disk 6 as spare for array 1\n",
                                                0, "31906 array=1 disks=6 status=1\n"))
                                 : row(name, {"-M", "-as", "-a", "1", "-d", "6"},
                                       kMixing + "disk 6 not assigned as a spare for array 1\n"
                                                 "Unable to assign spare to array 1!\n",
                                       1);
        v.push_back(answered(answer, c));
    }
    return v;
}

std::vector<ManageCase> remove_spare_cases()
{
    return {
        row("RemoveNoArrays", {"-M", "-rs", "-d", "4"}, "no array specified\n", 1),
        row("RemoveNoDisks", {"-M", "-rs", "-a", "2"}, "no disks specfied\n", 1),
        row("RemoveArrayNotFound", {"-M", "-rs", "-a", "7", "2", "-d", "4"}, "can't find array 7\n",
            1),
        row("RemoveNotASpare", {"-M", "-rs", "-a", "2", "-d", "6"},
            "disk 6 is not a spare for array 2\n", 0),
        on("showcase",
           row("RemoveFailingSmart", {"-M", "-rs", "-a", "6", "-d", "56"}, kSmartDisk56, 0)),
        after([] { take_offline(2); },
              row("RemoveFromOfflineArray", {"-M", "-rs", "-a", "2", "-d", "4"},
                  "array 2 is off-line, spares cannot be removed\n", 0)),
        shown("WD-WCC7K017549        4000.8 GB  Online   SATA/NCQ 6G      4000.8 GB  free",
              row("RemoveSpare", {"-M", "-rs", "-a", "2", "-d", "4"}, "", 0,
                  "31907 array=2 disks=4 status=1\n")),
        // A task on one array skips it; the next still loses its spare.
        on("showcase",
           shown("X0K833078             3000.6 GB  Online   SATA/NCQ 6G      3000.6 GB  free",
                 row("RemoveBesideATask", {"-M", "-rs", "-a", "8", "6", "-d", "36", "24"},
                     "can't remove spare while CREATE task is active\n"
                     "disk 36 is not a spare for array 6\n",
                     0, "31907 array=6 disks=24 status=1\n"))),
        after([] { refuse_next(ZR_MANAGE_REMOVE_DEDICATED_SPARE, 9); },
              row("RemoveRefusedByTheDriver", {"-M", "-rs", "-a", "2", "-d", "4"},
                  "error removing spare\n", 1, "31907 injected status=9\n")),
    };
}

std::vector<ManageCase> remove_all_spares_cases()
{
    return {
        row("RemoveAllNoArrays", {"-M", "-ras"}, "no array specified\n", 1),
        shown("WD-WCC7K017549        4000.8 GB  Online   SATA/NCQ 6G      4000.8 GB  free",
              row("RemoveAllThenNotFound", {"-M", "-ras", "-a", "2", "7"},
                  "all spares for array 2 removed\ncan't find array 7\n", 1,
                  "31917 array=2 status=1\n")),
        on("showcase", row("RemoveAllBesideATask", {"-M", "-ras", "-a", "8", "6"},
                           "can't remove spares while CREATE task is active\n"
                           "all spares for array 6 removed\n",
                           0, "31917 array=6 status=1\n")),
        after([] { refuse_next(ZR_MANAGE_REMOVE_ALL_SPARES, 9); },
              row("RemoveAllRefusedByTheDriver", {"-M", "-ras", "-a", "2", "1"},
                  "error removing spares\nall spares for array 1 removed\n", 1,
                  "31917 injected status=9\n31917 array=1 status=1\n")),
    };
}

std::vector<ManageCase> global_spare_cases()
{
    return {
        row("GlobalNoDisks", {"-M", "-ags"}, "no disks specfied\n", 1),
        row("GlobalWithArrays", {"-M", "-ags", "-a", "2", "-d", "6"},
            "unnecessary array argument, ignoring\n", 1),
        // Every disk is tried; the refused ones make the command fail.
        listed("2.0TB   2.0TB   2.0TB Y R ",
               row("GlobalAmongRefusals", {"-M", "-ags", "-d", "6", "5", "4", "0", "7"},
                   "disk 6 added as global spare\n"
                   "disk 5 is already a global spare\n"
                   "disk 4 is already a spare for array 2\n"
                   "Unable to assign disk 4 as a global spare\n"
                   "disk 0 is already part of array 2\n"
                   "Unable to assign disk 0 as a global spare\n"
                   "disk 7 added as global spare\n",
                   1, "31908 disks=6 status=1\n31908 disks=7 status=1\n")),
        on("showcase", row("GlobalMemberOfTwoArrays", {"-M", "-ags", "-d", "0"},
                           "disk 0 is already part of array 1\n"
                           "disk 0 is already part of array 10\n"
                           "Unable to assign disk 0 as a global spare\n",
                           1)),
        // Tier 15's elements are arrays 13 and 14, never disks 13 and 14.
        on("showcase",
           after([] { clear_dedicated_spares(4); },
                 row("GlobalNumberedLikeATierElement", {"-M", "-ags", "-d", "13"},
                     "disk 13 added as global spare\n", 0, "31908 disks=13 status=1\n"))),
        on("showcase",
           row("GlobalFailingSmart", {"-M", "-ags", "-d", "56", "59"},
               kSmartDisk56 + "disk 59 added as global spare\n", 1, "31908 disks=59 status=1\n")),
        after([] { refuse_next(ZR_MANAGE_ADD_GLOBAL_SPARE, 75); },
              row("GlobalSmartError", {"-M", "-ags", "-d", "6", "7"}, kSmartText, 1,
                  "31908 injected status=75\n")),
        after([] { refuse_next(ZR_MANAGE_ADD_GLOBAL_SPARE, 9); },
              row("GlobalRefusedByTheDriver", {"-M", "-ags", "-d", "6", "7"},
                  "error adding global spare\n", 1, "31908 injected status=9\n")),
        row("ClearGlobalNoDisks", {"-M", "-rgs"}, "no disks specfied\n", 1),
        listed("8.0TB   8.0TB   8.0TB - RW ",
               row("ClearGlobalBesideAFreeDisk", {"-M", "-rgs", "-d", "6", "5"},
                   "disk 6 is not assigned as a global spare\ndisk 5 removed as global spare\n", 0,
                   "31909 disks=5 status=1\n")),
        on("showcase",
           row("ClearGlobalFailingSmart", {"-M", "-rgs", "-d", "56", "58"}, kSmartDisk56, 1)),
        after([] { refuse_next(ZR_MANAGE_REMOVE_GLOBAL_SPARE, 9); },
              row("ClearGlobalRefusedByTheDriver", {"-M", "-rgs", "-d", "5"},
                  "error removing global spare\n", 1, "31909 injected status=9\n")),
    };
}

std::vector<ManageCase> cases()
{
    std::vector<ManageCase> v;
    for (auto family :
         {add_spare_cases, remove_spare_cases, remove_all_spares_cases, global_spare_cases})
        for (ManageCase& c : family())
            v.push_back(std::move(c));
    return v;
}

class ZradmManageSpares : public ManageCaseTest {};

TEST_P(ZradmManageSpares, Runs)
{
    run_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, ZradmManageSpares, ::testing::ValuesIn(cases()), manage_case_name);

}  // namespace
