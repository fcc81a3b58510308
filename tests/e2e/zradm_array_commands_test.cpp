// zradm -D, -T, -S and -CC end to end: each command's rules, questions and
// messages, exactly what reached the driver (or that nothing did), the
// arrays the next listing shows, and the tasks they start on the clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "api/zr_api.h"
#include "e2e/harness.h"
#include "support/sim_fixture.h"

namespace {

using Words = std::vector<std::string>;

// One row of the array-command table: the machine it starts from, the command with its input, and
// what must result.
struct ArrayCase {
    std::string name;
    std::string preset;
    std::vector<Words> before;     // zradm runs that set the machine up, each succeeding
    std::function<void()> change;  // then a change to the machine, or a fault
    Words args;
    std::string input;
    std::string expected;  // the output after the two leading empty lines
    // Defaults to 1, though row always sets it from its argument.
    int exit_status = 1;
    // Each entry is in the sent_line form "fn=F status=S detail", in journal order; an empty list
    // means no changing packet was written.
    std::vector<std::string> sent;  // the changes that reached the driver, in order
    // Matched as a substring against the details of function 1 reads with sub-function 4108 or
    // 4109, each detail on its own line.
    std::string queried;            // a piece of the size query the driver answered
    std::string listed;             // a piece of the next zradm -M -qa
    std::string unlisted;           // a piece it no longer holds
};

// gtest shows a failing row by its name instead of dumping its fields.
void PrintTo(const ArrayCase& c, std::ostream* os)
{
    *os << c.name;
}

// The packets that change arrays or disks: create, delete, initialise,
// transform, split, copy.
bool changes_arrays(uint32_t function)
{
    // A linear search over six function numbers; both Runs and DeleteHelpAfterAnUnknownWord use it
    // to pick the writes that count.
    for (uint32_t f : {2u, 3u, 4u, 8u, 14u, 35u})
        if (function == f)
            return true;
    return false;
}

// For example, function 3 with status 1 and detail "list arrays=3" gives "fn=3 status=1 list
// arrays=3", the form of deleted3 below.
std::string sent_line(const zrsim::JournalEntry& e)
{
    return "fn=" + std::to_string(e.function) + " status=" + std::to_string(e.status) + " " +
           e.detail;
}

// Most rows on the "empty" preset run this first to make array 1. Later rows expect that array at
// 954 MB, and its disks 0 and 1 as members.
const Words kMirror = {"-C", "-r1", "-d", "0", "1", "-ns", "-s", "1000"};
// The split rows use this four-disk RAID10, so disks 0 to 3 are its members.
const Words kStripedMirror = {"-C", "-r10", "-d", "0", "1", "2", "3", "-ns"};

// The question text ends without a newline, because the answer is read straight after it.
const std::string kMixing = "Warning: drive mixing detected! For best performance, it is not "
                            "recommended to mix drives of substantially different performance."
                            "\n\nAre you sure you want to transform?(YES,NO):  ";
const std::string kNotTransformed = "\nArray not transformed. \n";
const std::string kNoSize =
    "error determining maximum possible size, check command arguments to make sure you have "
    "enough space on the selected disks for provided size parameter\n";
// Printed whenever array 1 is named, with or without questions; the exit status stays 0.
const std::string kSystemArray =
    "skipping array 1, can't delete a system array\ntry unmounting any file systems or use BIOS\n";
// Printed when array 3 is third-party, as a second question after the ordinary one, or alone under
// -na.
const std::string kThirdParty = "\nTHIS IS A THIRD PARTY ARRAY. DELETING MAY CAUSE DATA LOSS\n"
                                "\nDo you want to Delete Array 3?(YES,NO):  ";

// The default preset's RAID0 on disks 8 and 9 written by another vendor's
// driver.
void third_party_array_3()
{
    // Only the current configuration is changed, and array 3 must exist in the preset.
    zrsim::with_machine([](zrsim::Machine& m) {
        zrsim::find_array(m.current, 3)->type = ZR_LD_TYPE_PROMISE;
        return true;
    });
}

// Used by TransformLegacyArrayNeedsCreateCopy, which expects transform to send the user to
// create-copy instead.
void legacy_array_2()
{
    zrsim::with_machine([](zrsim::Machine& m) {
        zrsim::find_array(m.current, 2)->type = ZR_LD_TYPE_LEGACY;
        return true;
    });
}

// Returns a closure, so the rule is added when the row runs, after its before runs, rather than
// when the table is built. Its count is 1.
std::function<void()> refuse_next(uint32_t function, uint32_t sub_function, uint32_t status)
{
    return [=] {
        zrsim::FaultRule rule;
        rule.function = function;
        rule.sub_function = sub_function;
        rule.action = zrsim::FaultAction::Status;
        rule.status = status;
        rule.count = 1;
        zrsim::fault_add(rule);
    };
}

// change, input, queried, listed and unlisted keep their defaults here; with sets them afterwards.
ArrayCase row(std::string name, std::string preset, std::vector<Words> before, Words args,
              std::string expected, int exit_status, std::vector<std::string> sent = {})
{
    ArrayCase c;
    c.name = std::move(name);
    c.preset = std::move(preset);
    c.before = std::move(before);
    c.args = std::move(args);
    c.expected = std::move(expected);
    c.exit_status = exit_status;
    c.sent = std::move(sent);
    return c;
}

// Edits a copy of the case through the given lambda and returns it, so a row literal can carry its
// extra fields inline.
template <typename Change>
ArrayCase with(ArrayCase c, Change change)
{
    change(c);
    return c;
}

// Delete rows on the default and showcase presets, with answers, third-party and legacy arrays,
// and refusals.
std::vector<ArrayCase> delete_cases()
{
    // The ordinary question asked before deleting array 3 when -na is not given.
    const std::string ask3 = "\nDelete Array 3, are you sure?(YES,NO):  ";
    const std::string deleted3 = "fn=3 status=1 list arrays=3";
    std::vector<ArrayCase> v;
    // Only these two answers go on. The delete packet must reach the driver, and the next listing
    // must no longer contain "Scratch".
    for (const auto& [name, answer] : std::vector<std::pair<std::string, std::string>>{
             {"DeleteAnsweredYes", "YES\n"}, {"DeleteAnsweredLowerYes", "yes\n"}}) {
        v.push_back(with(row(name, "default", {}, {"-D", "-a", "3"},
                             "\n" + ask3 + "deleting array 3\n", 0, {deleted3}),
                         [input = answer](ArrayCase& c) {
                             c.input = input;
                             c.unlisted = "Scratch";
                         }));
    }
    // Each of these answers leaves array 3 in place: y, Yes, NO and end of input. sent stays
    // empty, and "Scratch" must still be listed.
    for (const auto& [name, answer] :
         std::vector<std::pair<std::string, std::string>>{{"DeleteAnsweredY", "y\n"},
                                                          {"DeleteAnsweredCapitalYes", "Yes\n"},
                                                          {"DeleteAnsweredNo", "NO\n"},
                                                          {"DeleteAtEndOfInput", ""}}) {
        v.push_back(with(row(name, "default", {}, {"-D", "-a", "3"},
                             "\n" + ask3 + "\nArray 3 not deleted. \n", 0),
                         [input = answer](ArrayCase& c) {
                             c.input = input;
                             c.listed = "Scratch";
                         }));
    }
    // -na skips the ordinary questions, so both deletes go out without any input.
    v.push_back(row("DeleteTwoWithoutQuestions", "default", {}, {"-D", "-a", "2", "3", "-na"},
                    "deleting array 2\ndeleting array 3\n", 0,
                    {"fn=3 status=1 list arrays=2", deleted3}));
    // A third-party array is asked about even without questions; its disk
    // is initialised first, which the driver refuses while the array is on it.
    v.push_back(
        with(row("DeleteNoAskStillAsksAboutAThirdPartyArray", "default", {},
                 {"-D", "-a", "2", "3", "-na"},
                 "deleting array 2\n" + kThirdParty + "deleting array 3\n", 0,
                 {"fn=3 status=1 list arrays=2",
                  "fn=4 status=77 all=0 mode=0 disks=8; disk 8 still carries an array", deleted3}),
             [](ArrayCase& c) {
                 c.change = third_party_array_3;
                 c.input = "YES\n";
             }));
    v.push_back(with(row("DeleteNoAskThirdPartyArrayAnsweredNo", "default", {},
                         {"-D", "-a", "2", "3", "-na"},
                         "deleting array 2\n" + kThirdParty + "\nArray 3 not deleted. \n", 0,
                         {"fn=3 status=1 list arrays=2"}),
                     [](ArrayCase& c) {
                         c.change = third_party_array_3;
                         c.input = "NO\n";
                     }));
    // Without -na both questions are asked in turn, so two YES lines are needed.
    v.push_back(
        with(row("DeleteThirdPartyArrayAskedTwice", "default", {}, {"-D", "-a", "3"},
                 "\n" + ask3 + kThirdParty + "deleting array 3\n", 0,
                 {"fn=4 status=77 all=0 mode=0 disks=8; disk 8 still carries an array", deleted3}),
             [](ArrayCase& c) {
                 c.change = third_party_array_3;
                 c.input = "YES\nYES\n";
             }));
    // The single YES answers the first question; the second meets end of input, so nothing is
    // deleted.
    v.push_back(
        with(row("DeleteThirdPartyArrayEndOfInputAtSecondQuestion", "default", {},
                 {"-D", "-a", "3"}, "\n" + ask3 + kThirdParty + "\nArray 3 not deleted. \n", 0),
             [](ArrayCase& c) {
                 c.change = third_party_array_3;
                 c.input = "YES\n";
             }));
    // The system array is skipped with a message, yet the exit status is 0.
    v.push_back(
        row("DeleteSystemArrayRefused", "default", {}, {"-D", "-a", "1", "-na"}, kSystemArray, 0));
    // "*" names every array; array 1 is still refused while 2 and 3 are deleted in order.
    v.push_back(row("DeleteEveryArrayButTheSystemArray", "default", {}, {"-D", "-a", "*", "-na"},
                    kSystemArray + "deleting array 2\ndeleting array 3\n", 0,
                    {"fn=3 status=1 list arrays=2", deleted3}));
    // Array 13 belongs to a tier.
    v.push_back(row("DeleteLockedArrayRefused", "showcase", {}, {"-D", "-a", "9", "13", "-na"},
                    "deleting array 9\n"
                    "array 13 is locked by an application and cannot be deleted\n"
                    "try unmounting any file systems or use BIOS\n",
                    0, {"fn=3 status=1 list arrays=9"}));
    // A missing array is reported and the command goes on with the next one.
    v.push_back(row("DeleteArrayNotFound", "default", {}, {"-D", "-a", "7", "3", "-na"},
                    "can't find array 7\ndeleting array 3\n", 0, {deleted3}));
    // The legacy array's disk is initialised first, which the driver refuses
    // while the array is on it; the delete goes on.
    v.push_back(row("DeleteLegacyArray", "showcase", {}, {"-D", "-a", "12", "-na"},
                    "deleting array 12\n", 0,
                    {"fn=4 status=77 all=0 mode=0 disks=47; disk 47 still carries an array",
                     "fn=3 status=1 list arrays=12"}));
    // The delete packet is answered with 77. The failure is printed, but the exit status stays 0.
    v.push_back(with(row("DeleteRefusedByTheDriver", "default", {}, {"-D", "-a", "3", "-na"},
                         "deleting array 3\ndelete array failure array 3\n", 0,
                         {"fn=3 status=77 injected"}),
                     [](ArrayCase& c) { c.change = refuse_next(3, zrsim::kAny, 77); }));
    return v;
}

// Transform rows: size queries, disk-count and sub-member rules, refusals and the drive-mixing
// question.
std::vector<ArrayCase> transform_cases()
{
    std::vector<ArrayCase> v = {
        row("TransformMaxSizeOnly", "empty", {kMirror},
            {"-T", "-r5", "-a", "1", "-d", "0", "1", "2", "-ms"},
            "Maximum Possible Size: 8001571 MB\n", 0),
        row("TransformMaxSizeWithSameSize", "empty", {kMirror},
            {"-T", "-r5", "-a", "1", "-d", "0", "1", "2", "-ss", "-ms"},
            "--same-size and --max-size not allowed at the same time\n"
            "Maximum Possible Size: 8001571 MB\n",
            0),
        row("TransformMaxSizeBeyondTheLargest", "empty", {kMirror},
            {"-T", "-r5", "-a", "1", "-d", "0", "1", "2", "-s", "9000000", "-ms"},
            "No transform is possible due to insufficient space left on the selected drive(s).\n",
            0),
        // Two spans of three; disk 6 is not used.
        row("TransformRaid50OfSevenDisksUsesSix", "empty", {kMirror},
            {"-T", "-r50", "-sub", "3", "-a", "1", "-d", "0", "1", "2", "3", "4", "5", "6"},
            "transform started successfully\n", 0,
            {"fn=8 status=1 layout=7157 shape=2x3 size_mib=954 source=1 elements=0,1,2,3,4,5 "
             "spares=-"}),
        row("TransformTypedSize", "empty", {kMirror},
            {"-T", "-r5", "-a", "1", "-d", "0", "1", "2", "-s", "2000", "-p", "7"},
            "transform started successfully\n", 0,
            {"fn=8 status=1 layout=7157 shape=1x3 size_mib=1907 source=1 elements=0,1,2 spares=-"}),
        row("TransformSameSizeIgnoresTheTypedSize", "empty", {kMirror},
            {"-T", "-r5", "-a", "1", "-d", "0", "1", "2", "-s", "2000", "-ss"},
            "transform started successfully\n", 0,
            {"fn=8 status=1 layout=7157 shape=1x3 size_mib=954 source=1 elements=0,1,2 spares=-"}),
        row("TransformSizeAboveTheLargest", "empty", {kMirror},
            {"-T", "-r5", "-a", "1", "-d", "0", "1", "2", "-s", "9000000"},
            "size entered is larger than maximum possible size of 8001571\n", 1),
        row("TransformSizeBelowTheArrays", "empty", {kMirror},
            {"-T", "-r5", "-a", "1", "-d", "0", "1", "2", "-s", "500"},
            "size specified 477MB is smaller than current size of 954MB, transform not possible\n",
            1),
        row("TransformNoLevel", "empty", {kMirror}, {"-T", "-a", "1", "-d", "0", "1", "2"},
            "error, no RAID type specified\n", 1),
        row("TransformNoDisks", "empty", {kMirror}, {"-T", "-r5", "-a", "1"},
            "no disks were selected, zradm -T -? for help\n", 1),
        row("TransformRaid5TwoDisks", "empty", {kMirror}, {"-T", "-r5", "-a", "1", "-d", "0", "1"},
            "RAID5 requires at least 3 disks\n", 1),
        row("TransformRaid0OneDisk", "empty", {kMirror}, {"-T", "-r0", "-a", "1", "-d", "0"},
            "RAID0 requires at least two drives\n", 1),
        row("TransformRaid1SubMember", "empty", {kMirror},
            {"-T", "-r1", "-sub", "2", "-a", "1", "-d", "0", "1"},
            "--sub-member option not available for RAID1\n", 1),
        row("TransformRaid60SubThree", "empty", {kMirror},
            {"-T", "-r60", "-sub", "3", "-a", "1", "-d", "0", "1", "2", "3", "4", "5", "6", "7"},
            "--sub-member must be 4 or greater for RAID60\n", 1),
        row("TransformRaid10nNotDivisible", "empty", {kMirror},
            {"-T", "-r10n", "-sub", "4", "-a", "1", "-d", "0", "1", "2", "3", "4", "5"},
            "number of disks not evenly divisible by sub count\n", 1),
        row("TransformRaidableOnAMember", "empty", {kMirror}, {"-T", "-ra", "-a", "1", "-d", "0"},
            "--disk 0 is already part of array 1\n", 1),
        row("TransformMissingDisk", "empty", {kMirror},
            {"-T", "-r5", "-a", "1", "-d", "0", "1", "15"}, "disk 15 not found\n", 1),
        row("TransformNoSourceArray", "empty", {kMirror}, {"-T", "-r5", "-d", "0", "1", "2"},
            "no valid array selected\n", 1),
        // Disk 55 stands only in the layout array 16 is being transformed into.
        row("TransformRaidableOnANewLayoutMember", "showcase", {},
            {"-T", "-ra", "-a", "3", "-d", "55"}, "--disk 55 is already part of array 16\n", 1),
        row("TransformWhileATaskRuns", "showcase", {},
            {"-T", "-r6", "-a", "8", "-d", "32", "33", "34", "35"},
            "can't transform while CREATE task is active\n", 1),
    };
    // Without the change, array 2 would be an ordinary array on the default preset.
    v.push_back(with(row("TransformLegacyArrayNeedsCreateCopy", "default", {},
                         {"-T", "-r1", "-a", "2", "-d", "6", "7"},
                         "can't transform LEGACY type array, use create-copy command\n", 1),
                     [](ArrayCase& c) { c.change = legacy_array_2; }));
    // The rule answers the function 1 read with sub-function 4108 with status 75. The row expects
    // the SMART message, exit 1, and no changing packet.
    v.push_back(with(row("TransformSmartError", "empty", {kMirror},
                         {"-T", "-r5", "-a", "1", "-d", "0", "1", "2"},
                         "The command failed because one of the drives is displaying SMART "
                         "errors\n",
                         1),
                     [](ArrayCase& c) { c.change = refuse_next(1, 4108, 75); }));
    // The transform packet itself is refused with 40 and is still listed as sent, with status 40
    // and the detail "injected".
    v.push_back(
        with(row("TransformRefusedByTheDriver", "empty", {kMirror},
                 {"-T", "-r5", "-a", "1", "-d", "0", "1", "2"},
                 "error transforming array, check arguments\n", 1, {"fn=8 status=40 injected"}),
             [](ArrayCase& c) { c.change = refuse_next(8, zrsim::kAny, 40); }));
    // The mixing question, with only "yes" and "YES" going on.
    for (const auto& [name, answer, goes_on] :
         std::vector<std::tuple<std::string, std::string, bool>>{
             {"TransformMixingYes", "YES\n", true},
             {"TransformMixingLowerYes", "yes\n", true},
             {"TransformMixingY", "y\n", false},
             {"TransformMixingNo", "NO\n", false},
             {"TransformMixingEndOfInput", "", false}}) {
        // Adding disk 8 to disks 0 and 1 brings the mixing question. Answers that go on give the
        // started message and exit 0; the others give kNotTransformed and exit 1.
        ArrayCase c =
            row(name, "empty", {kMirror}, {"-T", "-r5", "-a", "1", "-d", "0", "1", "8"},
                kMixing + (goes_on ? "transform started successfully\n" : kNotTransformed),
                goes_on ? 0 : 1);
        // Only an answer that goes on lets the transform packet, with elements 0, 1 and 8, reach
        // the driver.
        if (goes_on)
            c.sent = {"fn=8 status=1 layout=7157 shape=1x3 size_mib=954 source=1 elements=0,1,8 "
                      "spares=-"};
        c.input = answer;
        v.push_back(c);
    }
    return v;
}

// Split rows: argument checks, a default and an advanced split, busy, full and mounted machines,
// and a refusal.
std::vector<ArrayCase> split_cases()
{
    return {
        row("SplitNoArrayGiven", "empty", {kStripedMirror}, {"-S", "-d", "0", "3"},
            "no array specified\n", 1),
        row("SplitNotAMirror", "empty", {{"-C", "-r0", "-d", "0", "1"}}, {"-S", "-a", "1", "-def"},
            "split requires RAID1, RAID1n, RAID10, or RAID10N array type\n", 1),
        row("SplitNoDisksNoDefault", "empty", {kStripedMirror}, {"-S", "-a", "1"},
            "no disks selected and default option not selected, check arguments\n", 1),
        row("SplitBothDisksOfOneMirror", "empty", {kStripedMirror},
            {"-S", "-a", "1", "-d", "0", "1"},
            "an equal number of disks must be selected from each mirror\n", 1),
        row("SplitThreeDisksOfTwoMirrors", "empty", {kStripedMirror},
            {"-S", "-a", "1", "-d", "0", "2", "3"}, "impossible to split using selected drives\n",
            1),
        row("SplitDiskNotAMember", "empty", {kStripedMirror}, {"-S", "-a", "1", "-d", "0", "5"},
            "disk 5 is not a member of array 1\n", 1),
        // The disks go in the order the array holds them.
        with(row("SplitAdvanced", "empty", {kStripedMirror}, {"-S", "-a", "1", "-d", "3", "0"},
                 "advanced split completed successfully\n", 0,
                 {"fn=14 status=1 layout=7158 shape=2x1 array=1 disks=0,3 hide=1"}),
             [](ArrayCase& c) { c.listed = " 2    RAID0     Hidden No  NORMAL      8.0TB YES "; }),
        with(row("SplitDefaultNotHidden", "empty", {kMirror}, {"-S", "-a", "1", "-def", "-nh"},
                 "default split completed successfully\n", 0,
                 {"fn=14 status=1 layout=7158 shape=0x0 array=1 disks=- hide=0"}),
             [](ArrayCase& c) { c.listed = " 2   VOLUME          1 No  NORMAL      1.0GB NO "; }),
        row("SplitWhileATaskRuns", "empty", {{"-C", "-r1", "-d", "0", "1"}},
            {"-S", "-a", "1", "-def"}, "can't split while CREATE task is active\n", 1),
        row("SplitTwelveArraysAlready", "max", {}, {"-S", "-a", "3", "-def"},
            "the maximum of 12 arrays already exist, split not allowed\n", 1),
        row("SplitMountedArray", "default", {}, {"-S", "-a", "1", "-def"},
            "error splitting array 1. Any filesystem using this array should be unmounted before "
            "performing the split operation.\n",
            1),
        with(row("SplitRefusedByTheDriver", "empty", {kMirror}, {"-S", "-a", "1", "-def"},
                 "error splitting array, check arguments\n", 1, {"fn=14 status=44 injected"}),
             [](ArrayCase& c) { c.change = refuse_next(14, zrsim::kAny, 44); }),
    };
}

// Create-copy rows: size queries, argument rules, busy and full machines, a third-party source and
// driver refusals.
std::vector<ArrayCase> create_copy_cases()
{
    // A successful create-copy prints both lines and sends a create packet, then copy_sent.
    const std::string copied = "destination array created successfully\ncopy started\n";
    // Every successful copy in these rows has array 1 as source and the new array 2 as target.
    const std::string copy_sent = "fn=35 status=1 source=1 target=2 start=0 sectors=0";
    std::vector<ArrayCase> v = {
        row("CopyMaxSizeFails", "empty", {kMirror},
            {"-CC", "-a", "1", "-r1", "-d", "2", "3", "-ms"}, "Maximum Possible Size: 4000785 MB\n",
            1),
        row("Copy", "empty", {kMirror},
            {"-CC", "-a", "1", "-r1", "-d", "2", "3", "-pid", "0x5a5a00001234abcd", "-n", "Copy"},
            copied, 0,
            {"fn=2 status=1 layout=7158 shape=1x2 size_mib=954 id=0x5a5a00001234abcd "
             "elements=2,3 spares=- name=\"Copy\"",
             copy_sent}),
        row("CopyTypedSize", "empty", {kMirror},
            {"-CC", "-a", "1", "-r5", "-d", "2", "3", "4", "-s", "2000", "-pid",
             "0x5a5a00001234abcd"},
            copied, 0,
            {"fn=2 status=1 layout=7157 shape=1x3 size_mib=1907 id=0x5a5a00001234abcd "
             "elements=2,3,4 spares=- name=\"\"",
             copy_sent}),
        // Spans of three, which create refuses for RAID60, reach the driver.
        with(row("CopyRaid60SpansOfThree", "empty", {kMirror},
                 {"-CC", "-a", "1", "-r60", "-sub", "3", "-d", "2", "3", "4", "5", "6", "7", "8",
                  "9", "10"},
                 kNoSize, 1),
             [](ArrayCase& c) { c.queried = "layout=7162 shape=3x3 elements=2,3,4,5,6,7,8,9,10"; }),
        with(row("CopyRaid10nOfFourDisks", "empty", {kMirror},
                 {"-CC", "-a", "1", "-r10n", "-sub", "2", "-d", "2", "3", "4", "5", "-ms"},
                 "Maximum Possible Size: 8001570 MB\n", 1),
             [](ArrayCase& c) { c.queried = "layout=7158 shape=2x2 elements=2,3,4,5"; }),
        row("CopyNoSourceArray", "empty", {kMirror}, {"-CC", "-r1", "-d", "2", "3"},
            "no array specified for create copy operation\n", 1),
        row("CopySourceNotFound", "empty", {kMirror}, {"-CC", "-a", "5", "-r1", "-d", "2", "3"},
            "array 5 not found\n", 1),
        row("CopyRaid5TwoDisks", "empty", {kMirror}, {"-CC", "-a", "1", "-r5", "-d", "2", "3"},
            "must select at least 3 drives for a RAID5, zradm -CC -? for help\n", 1),
        row("CopyNoDisks", "empty", {kMirror}, {"-CC", "-a", "1", "-r5"},
            "no disks were selected, zradm -CC -? for help\n", 1),
        row("CopyRaid0NineDisks", "empty", {kMirror},
            {"-CC", "-a", "1", "-r0", "-d", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
            "RAID0 allows a maximum of eight drives\n", 1),
        row("CopyRaidableSparesBeforeDiskCount", "empty", {kMirror},
            {"-CC", "-a", "1", "-ra", "-d", "2", "3", "-sp", "4"},
            "--spare-disk option not available for RAIDAble\n", 1),
        row("CopySpareInDiskList", "empty", {kMirror},
            {"-CC", "-a", "1", "-r1", "-sp", "4", "-d", "2", "4"}, "error, duplicate disk 4\n", 1),
        row("CopyDiskNotPresent", "empty", {kMirror}, {"-CC", "-a", "1", "-r1", "-d", "2", "15"},
            "disk 15 not present.\ndisk 15 not present or valid\n", 1),
        row("CopySizeAboveTheLargest", "empty", {kMirror},
            {"-CC", "-a", "1", "-r1", "-d", "2", "3", "-s", "9000000"},
            "size entered is larger than maximum possible size of 4000785\n", 1),
        row("CopySizeBelowTheMinimum", "empty", {kMirror},
            {"-CC", "-a", "1", "-r1", "-d", "2", "3", "-s", "10"},
            "there is insufficient free space (10MB) to create the requested array\n", 1),
        row("CopySizeBelowTheSource", "empty", {kMirror},
            {"-CC", "-a", "1", "-r1", "-d", "2", "3", "-s", "500"},
            "size specified 477MB is smaller than current size of 954MB, create copy not "
            "possible\n",
            1),
        row("CopyWhileATaskRuns", "empty", {{"-C", "-r1", "-d", "0", "1", "-s", "1000"}},
            {"-CC", "-a", "1", "-r1", "-d", "2", "3"}, "can't copy while a task is active\n", 1),
        // A busy source is named for what it is, also when it would not fit.
        row("CopyWhileATaskRunsOnALargeSource", "default", {{"-M", "-cs", "-a", "2"}},
            {"-CC", "-a", "2", "-r1", "-d", "6", "7"}, "can't copy while a task is active\n", 1),
        row("CopyTwelveArraysAlready", "max", {}, {"-CC", "-a", "1", "-r1", "-d", "2", "3"},
            "error, maximum of 12 arrays allowed\n", 1),
    };
    // A third-party source is refused before any packet is sent.
    v.push_back(
        with(row("CopyThirdPartySource", "default", {}, {"-CC", "-a", "3", "-r1", "-d", "6", "7"},
                 "array 3 - this option is not supported on third party arrays \n", 1),
             [](ArrayCase& c) { c.change = third_party_array_3; }));
    // With the create packet refused, the copy packet is never sent.
    v.push_back(with(row("CopyCreateRefusedByTheDriver", "empty", {kMirror},
                         {"-CC", "-a", "1", "-r1", "-d", "2", "3", "-pid", "0x5a5a00001234abcd"},
                         "error creating array for copy, check arguments\n", 1,
                         {"fn=2 status=40 injected"}),
                     [](ArrayCase& c) { c.change = refuse_next(2, zrsim::kAny, 40); }));
    // Here the create goes through and only the copy packet is refused, so both packets appear and
    // the exit status is 1.
    v.push_back(
        with(row("CopyRefusedByTheDriver", "empty", {kMirror},
                 {"-CC", "-a", "1", "-r1", "-d", "2", "3", "-pid", "0x5a5a00001234abcd"},
                 "destination array created successfully\nerror starting copy operation\n", 1,
                 {"fn=2 status=1 layout=7158 shape=1x2 size_mib=954 id=0x5a5a00001234abcd "
                  "elements=2,3 spares=- name=\"\"",
                  "fn=35 status=40 injected"}),
             [](ArrayCase& c) { c.change = refuse_next(35, zrsim::kAny, 40); }));
    return v;
}

// Joins the four groups in order; the names must stay unique because each one becomes a test name.
std::vector<ArrayCase> cases()
{
    std::vector<ArrayCase> v;
    for (auto part : {delete_cases, transform_cases, split_cases, create_copy_cases}) {
        std::vector<ArrayCase> rows = part();
        v.insert(v.end(), rows.begin(), rows.end());
    }
    return v;
}

class ZradmArrayCommands : public SimMachineTest,
                           public ::testing::WithParamInterface<ArrayCase> {};

TEST_P(ZradmArrayCommands, Runs)
{
    const ArrayCase& c = GetParam();
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    // The preset is loaded for every row, whatever the fixture held before.
    use_preset(c.preset);
    // Create-copy waits for its new array a second at a time, on this clock.
    zrsim::clock_virtual();
    // Each setup run must exit 0. The failure names its second word, which is "-r1" for kMirror.
    for (const Words& setup : c.before)
        ASSERT_EQ(e2e::run_zradm(setup).exit_status, 0) << setup[1];
    // The change runs after the before runs and before journaling starts.
    if (c.change)
        c.change();
    // Journaling starts only now, so packets from setup are left out of sent and queried.
    enable_journal();
    e2e::RunOptions options;
    options.input = c.input;
    const e2e::RunResult r = e2e::run_zradm(c.args, options);

    EXPECT_EQ(r.out, "\n\n" + c.expected);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.out;
    EXPECT_EQ(r.err, "");

    std::vector<std::string> sent;
    std::string queried;
    // Writes of changing functions become sent lines. Details of function 1 reads with
    // sub-function 4108 or 4109 collect in queried, one per line.
    for (const auto& e : journal()) {
        if (e.direction == zrsim::JournalDirection::Write && changes_arrays(e.function))
            sent.push_back(sent_line(e));
        if (e.direction == zrsim::JournalDirection::Read && e.function == 1 &&
            (e.sub_function == 4108 || e.sub_function == 4109))
            queried += e.detail + "\n";
    }
    // The comparison is ordered and exact, so an extra or missing packet fails the row.
    EXPECT_EQ(sent, c.sent);
    // The queried piece is checked only when the row sets one, and only as a substring.
    if (!c.queried.empty()) {
        EXPECT_NE(queried.find(c.queried), std::string::npos) << queried;
    }

    // The listing is run only when a listed or unlisted piece is set; both are substring checks on
    // the whole output.
    if (!c.listed.empty() || !c.unlisted.empty()) {
        const e2e::RunResult listing = e2e::run_zradm({"-M", "-qa"});
        if (!c.listed.empty()) {
            EXPECT_NE(listing.out.find(c.listed), std::string::npos) << listing.out;
        }
        if (!c.unlisted.empty()) {
            EXPECT_EQ(listing.out.find(c.unlisted), std::string::npos) << listing.out;
        }
    }
}

// Each instantiated test is named by its row's name.
INSTANTIATE_TEST_SUITE_P(Table, ZradmArrayCommands, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ArrayCase>& info) {
                             return info.param.name;
                         });

// The tasks the commands start, followed on the clock: one percent a second.
class ZradmArrayFlows : public SimMachineTest {
protected:
    // Each flow starts from an empty machine on the virtual clock, with the task rate set to 1
    // through zrsim.
    void SetUp() override
    {
        SimMachineTest::SetUp();
        use_preset("empty");
        zrsim::clock_virtual();
        ASSERT_EQ(e2e::run_zrsim({"task", "rate", "1"}).exit_status, 0);
    }

    // args[0], such as "-C", labels the failures of each step.
    static void run(const Words& args, const std::string& expected)
    {
        const e2e::RunResult r = e2e::run_zradm(args);
        EXPECT_EQ(r.out, "\n\n" + expected) << args[0];
        EXPECT_EQ(r.exit_status, 0) << args[0];
    }

    // Moves the virtual clock forward; tasks advance at the rate set in SetUp.
    static void advance(int64_t seconds) { zrsim::clock_advance(seconds); }

    // The rows of zradm -M -qa after its two header lines.
    static std::string array_rows()
    {
        // Skips to the dashed line after "<ARRAY LIST>", then past the end of that line, so the
        // rows begin at the returned text. Without that header the whole output is returned.
        const std::string out = e2e::run_zradm({"-M", "-qa"}).out;
        const size_t header = out.find("\n--", out.find("<ARRAY LIST>"));
        return header == std::string::npos ? out : out.substr(out.find('\n', header + 1) + 1);
    }
};

// Fixed ids passed with -pid so that rows can be matched exactly.
constexpr const char* kSourceId = "0x5a5a00001234abcd";
constexpr const char* kCopyId = "0x5a5a0000abcd1234";

TEST_F(ZradmArrayFlows, ARaid1BecomesARaid5WhenItsTransformEnds)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    // The RAID1 is created idle, so its row shows NOT_ACTIVE.
    run({"-C", "-r1", "-d", "0", "1", "-ns", "-pid", kSourceId}, "created successfully\n");
    const std::string row =
        std::string(" 1    RAID1          0 No  NORMAL      4.0TB NO   ") + kSourceId + " ";
    EXPECT_EQ(array_rows(), row + "NOT_ACTIVE        ...       ...  RW 64KB    No                 "
                                  "...\n");
    run({"-T", "-r5", "-a", "1", "-d", "0", "1", "2"}, "transform started successfully\n");
    // At one percent a second, 40 seconds show progress 40.00 while the level still reads RAID1.
    advance(40);
    EXPECT_EQ(array_rows(), row + "TRANSFORM    STARTED       40.00 RW 64KB    No                 "
                                  "...\n");
    // 61 more seconds make 101 in all, past 100 percent, so the task has ended and the level reads
    // RAID5.
    advance(61);
    EXPECT_EQ(array_rows(), std::string(" 1    RAID5          0 No  NORMAL      4.0TB NO   ") +
                                kSourceId +
                                " NOT_ACTIVE        ...       ...  RW 64KB    No                 "
                                "...\n");
    // The stored machine must agree: one array, of the parity type, with three elements.
    const zrsim::Machine m = zrsim::load_machine();
    ASSERT_EQ(m.current.arrays.size(), 1u);
    EXPECT_EQ(m.current.arrays[0].type, ZR_LD_TYPE_PARITY);
    EXPECT_EQ(m.current.arrays[0].elements.size(), 3u);
}

TEST_F(ZradmArrayFlows, AMirrorSplitsIntoTwoArrays)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    run({"-C", "-r1", "-d", "0", "1", "-ns", "-pid", kSourceId, "-n", "Mirror"},
        "created successfully\n");
    // -d 1 picks disk 1 to leave for the new array; by default the split array is hidden.
    run({"-S", "-a", "1", "-d", "1"}, "advanced split completed successfully\n");
    const std::string rows = array_rows();
    EXPECT_NE(rows.find(std::string(" 1   VOLUME          0 No  NORMAL      4.0TB NO   ") +
                        kSourceId + " NOT_ACTIVE"),
              std::string::npos)
        << rows;
    // The split-off array is array 2, hidden, with the source id plus one (…abcd becomes …abce).
    EXPECT_NE(rows.find(" 2   VOLUME     Hidden No  NORMAL      4.0TB YES  0x5a5a00001234abce "
                        "NOT_ACTIVE"),
              std::string::npos)
        << rows;
    const zrsim::Machine m = zrsim::load_machine();
    ASSERT_EQ(m.current.arrays.size(), 2u);
    // Array 1 keeps disk 0, and array 2 holds disk 1, the disk named by -d.
    EXPECT_EQ(m.current.arrays[0].elements.at(0).device_route, 0u);
    EXPECT_EQ(m.current.arrays[1].elements.at(0).device_route, 1u);
}

// Without an unlink the copy stays linked to its source when it ends.
TEST_F(ZradmArrayFlows, ACopyRunsToItsEndAndKeepsItsSource)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    run({"-C", "-r1", "-d", "0", "1", "-ns", "-s", "1000", "-pid", kSourceId},
        "created successfully\n");
    run({"-CC", "-a", "1", "-r1", "-d", "2", "3", "-pid", kCopyId},
        "destination array created successfully\ncopy started\n");
    // After 50 seconds the progress column starts with 5; only that prefix is matched.
    advance(50);
    std::string rows = array_rows();
    EXPECT_NE(rows.find(std::string(kSourceId) + " COPY         STARTED       5"),
              std::string::npos)
        << rows;
    // 110 seconds in all take the copy past its end, so no row shows COPY.
    advance(60);
    rows = array_rows();
    EXPECT_EQ(rows.find("COPY"), std::string::npos) << rows;
    EXPECT_NE(rows.find(std::string(" 2    RAID1          1 No  NORMAL      1.0GB NO   ") +
                        kCopyId + " NOT_ACTIVE"),
              std::string::npos)
        << rows;
    zrsim::Machine m = zrsim::load_machine();
    // The copy keeps its link to the source's id after the task ends.
    EXPECT_EQ(zrsim::find_array(m.current, 2)->copy_from_id, 0x5a5a00001234abcdull);
}

// An unlink (zradm -M -ul) while the copy runs removes its task from the
// source and the link from the copy.
TEST_F(ZradmArrayFlows, ACopyUnlinkedWhileItRuns)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    run({"-C", "-r1", "-d", "0", "1", "-ns", "-s", "1000", "-pid", kSourceId},
        "created successfully\n");
    // -ul on create-copy does not unlink at once; the copy still runs until the -M -ul below.
    run({"-CC", "-a", "1", "-r1", "-d", "2", "3", "-pid", kCopyId, "-ul", "-p", "9"},
        "destination array created successfully\ncopy started\n");
    advance(30);
    // After 30 seconds the unlink reports 30.0 percent, then succeeds.
    run({"-M", "-ul", "-a", "1"},
        "the copy task on array 1 has reached  30.0%\nunlink successful array 1\n");
    const std::string rows = array_rows();
    EXPECT_EQ(rows.find("COPY"), std::string::npos) << rows;
    zrsim::Machine m = zrsim::load_machine();
    // Both sides of the link are cleared: the source's copy target and the copy's source.
    EXPECT_EQ(zrsim::find_array(m.current, 1)->copy_to_id, 0u);
    EXPECT_EQ(zrsim::find_array(m.current, 2)->copy_from_id, 0u);
}

// The new array's ID is drawn from the runtime's classic generator seeded
// with the low word of the first array's ID.
TEST_F(ZradmArrayFlows, ACopyDrawsItsIdFromTheFirstArraysId)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    use_preset("default");
    zrsim::Machine m = zrsim::load_machine();
    const uint64_t first = zrsim::find_array(m.current, 1)->id;
    // The state is seeded with the low 32 bits of array 1's id.
    uint32_t state = static_cast<uint32_t>(first);
    uint64_t id = 0;
    // Four steps of the linear congruential update each add 15 bits, taken from bits 16 to 30 of
    // the state, so the id holds 60 bits.
    for (int i = 0; i < 4; ++i) {
        state = state * 214013u + 2531011u;
        id = id << 16 | ((state >> 16) & 0x7fffu);
    }
    char shown[24];
    // Formatted as 0x and 16 hex digits, the way the listing shows ids.
    std::snprintf(shown, sizeof shown, "0x%016llx", static_cast<unsigned long long>(id));
    run({"-CC", "-a", "3", "-r1", "-d", "6", "7"},
        "destination array created successfully\ncopy started\n");
    const std::string rows = array_rows();
    EXPECT_NE(rows.find(std::string(shown) + " NOT_ACTIVE"), std::string::npos) << rows;
}

// An unknown word shows the delete help page after the refusal; the help
// page alone exits with 1.
TEST_F(ZradmArrayFlows, DeleteHelpAfterAnUnknownWord)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    use_preset("default");
    enable_journal();
    // The help page on its own exits with 1; its output is reused below.
    const e2e::RunResult help = e2e::run_zradm({"-D", "-?"});
    EXPECT_EQ(help.exit_status, 1);
    const e2e::RunResult r = e2e::run_zradm({"-D", "-a", "3", "-x"});
    // The refusal and an empty line come first, then the help page without its own two leading
    // newlines.
    EXPECT_EQ(r.out, "\n\nNo array argument specified.\n\n" + help.out.substr(2));
    EXPECT_EQ(r.exit_status, 1);
    // No write of a changing function may reach the driver during either run.
    for (const auto& e : journal())
        EXPECT_FALSE(e.direction == zrsim::JournalDirection::Write && changes_arrays(e.function))
            << e.detail;
}

}  // namespace
