// zradm end to end: the real binary against a fresh
// simulated machine per case. Each row gives the arguments, standard input,
// the exact output (or lines it must contain), the exit status and what the
// driver's journal may show.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/sim_fixture.h"
#include "zradm/help.h"
#include "zradm/manage_request.h"

namespace {

// Only NoTransfers adds a check of its own. Runs rejects every write whose function is not 1 for
// each row, whatever this value is. NoTransfers further demands that the journal stays empty, so
// even reads count against it.
enum class Journal {
    NoWrites,     // no command written to the driver (only configuration reads)
    NoTransfers,  // the driver was not touched at all
};

// One table row. The defaults describe the commonest row: a refused command line with exit status
// 1, the "default" preset, no standard input, NoWrites, and a privileged run. A non-empty contains
// switches Runs to substring matching and leaves expected unused.
struct Case {
    std::string name;
    std::vector<std::string> args;
    // Compared byte for byte, so leading empty lines, trailing newlines and trailing spaces all
    // matter.
    std::string expected;               // exact output, when contains is empty
    std::vector<std::string> contains;  // lines the output must contain
    // Defaults to 1 because most rows are refusals. The help and table rows set it explicitly,
    // some to 0 and some to 1.
    int exit_status = 1;
    // Compared with the fixture's preset_, and use_preset is called only when they differ. The
    // NoDriver rows set "nodriver".
    std::string preset = "default";
    // Fed to zradm as standard input. Empty gives zradm nothing to read, which is how
    // CreateMixingEndOfInput answers the prompt with end of input.
    std::string input;
    Journal journal = Journal::NoWrites;
    // Rows marked this way run even when the test process is not root. Every other row is skipped
    // there.
    bool unprivileged = false;
};

// Failure lists and test runners name a case by its name, not by its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The two empty lines zradm prints ahead of most messages. fails prepends them, and exact callers
// add them by hand where the output starts with them.
const std::string kLead = "\n\n";
// Whole output for a command word that is not recognised when more words follow it. A lone unknown
// word gets the general help instead.
const std::string kUnknown = "\n\nunknown top level command, use  -? for help\n";
// Whole output for command lines that parse but whose handler is not there yet, including the two
// leading empty lines.
const std::string kNotYet = "\n\nzradm: this command is not available yet\n";

// Turns a brace list of literals into an argument vector. Rows with no arguments pass {} directly.
std::vector<std::string> words(std::initializer_list<const char*> list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

// Returns first followed by filler until the vector has total elements, so total includes first.
// Even a total of 0 yields one element. For example, repeated("-x", 79, "a") gives "-x" and 78
// "a". The row names count one more than the vector holds.
std::vector<std::string> repeated(const char* first, size_t total, const char* filler)
{
    std::vector<std::string> v{first};
    while (v.size() < total)
        v.push_back(filler);
    return v;
}

// A failed parse: the message after the two leading empty lines, status 1.
Case fails(std::string name, std::vector<std::string> args, std::string message,
           std::string input = "")
{
    // Only name, args, expected and input are set here. Exit status 1 and Journal::NoWrites come
    // from the Case defaults.
    Case c;
    c.name = std::move(name);
    c.args = std::move(args);
    // Callers write only the message; the two leading empty lines are added here.
    c.expected = kLead + message;
    c.input = std::move(input);
    return c;
}

// Output is taken verbatim with nothing prepended, so callers include kLead themselves where it
// belongs. The administrator error, for instance, has no leading lines and no final newline.
Case exact(std::string name, std::vector<std::string> args, std::string output, int status,
           Journal journal = Journal::NoWrites)
{
    Case c;
    c.name = std::move(name);
    c.args = std::move(args);
    c.expected = std::move(output);
    c.exit_status = status;
    c.journal = journal;
    return c;
}

// Builds the full parameter list. Each name becomes a gtest test name, so names must be unique and
// made only of letters, digits and underscores.
std::vector<Case> cases()
{
    // The general help exactly as printed: two empty lines, then kGeneralHelp.
    const std::string general = kLead + kGeneralHelp;
    // The fixed rows; the help-paragraph and manage-table rows are appended after this list.
    std::vector<Case> v = {
        // Start-up.
        exact("NoArguments", {}, general, 1, Journal::NoTransfers),
        exact("ManageAlone", words({"-M"}), general, 1, Journal::NoTransfers),
        exact("CreateAlone", words({"-C"}), general, 1, Journal::NoTransfers),
        exact("HelpWord", words({"-?"}), general, 1, Journal::NoTransfers),
        exact("HelpLongFirst", words({"--help", "-M", "-q"}), general, 1, Journal::NoTransfers),
        // The general help is answered before the command word is looked
        // up: one word alone, known or not, gets it.
        exact("UnknownWordAlone", words({"-x"}), general, 1, Journal::NoTransfers),
        exact("UnknownWordWithMore", words({"-x", "-q"}), kUnknown, 1),
        exact("CopyIsUnknown", words({"--copy", "-a", "1"}), kUnknown, 1),
        exact("CopyShortIsUnknown", words({"-CP", "-a", "1"}), kUnknown, 1),
        exact("LowerCaseManageIsUnknown", words({"-m", "-q"}), kUnknown, 1),
        exact("EightyArgumentsPassTheCheck", repeated("-x", 79, "a"), kUnknown, 1),
        exact("EightyOneArgumentsRefused", repeated("-x", 80, "a"),
              "Error: Maximum number of command arguments to zradm is 80.\n", 1,
              Journal::NoTransfers),
        // Help pages.
        exact("ManageHelp", words({"-M", "-?"}), kLead + kManageHelp, 0),
        exact("ManageHelpLong", words({"--manage", "--help"}), kLead + kManageHelp, 0),
        exact("CreateHelp", words({"-C", "-?"}), kLead + kCreateHelp, 0),
        exact("CreateHelpLong", words({"--create", "--help"}), kLead + kCreateHelp, 0),
        exact("CreateCopyHelp", words({"-CC", "-?"}), kLead + kCreateCopyHelp, 0),
        exact("DeleteHelpExitsOne", words({"-D", "-?"}), kLead + kDeleteHelp, 1),
        exact("TransformHelpExitsOne", words({"-T", "-?"}), kLead + kTransformHelp, 1),
        exact("SplitHelpExitsOne", words({"-S", "-?"}), kLead + kSplitHelp, 1),
        exact("FollowHelpExitsOne", words({"-F", "-?"}), kLead + kFollowHelp, 1),
        // No driver.
        [] {
            // The lambdas let a row set fields that exact does not take, here the preset.
            // NoDriverBeforeHelp shows the missing-driver message wins even over a help request.
            Case c = exact("NoDriver", words({"-M", "-q", "-a", "1"}),
                           "\n\nmain: no controllers found\n", 1);
            c.preset = "nodriver";
            return c;
        }(),
        [] {
            Case c = exact("NoDriverBeforeHelp", words({"-M", "-?"}),
                           "\n\nmain: no controllers found\n", 1);
            c.preset = "nodriver";
            return c;
        }(),
        // Not elevated: a real unprivileged user.
        [] {
            // The refusal has no leading empty lines and no trailing newline. NoTransfers requires
            // that the driver journal stays empty.
            Case c = exact("NotElevated", words({"-M", "-q", "-a", "1"}),
                           "Error: zradm must be run as administrator", 1, Journal::NoTransfers);
            c.unprivileged = true;
            return c;
        }(),
        [] {
            // Even with no arguments at all, the privilege refusal comes before the general help.
            Case c = exact("NotElevatedNoArguments", {},
                           "Error: zradm must be run as administrator", 1, Journal::NoTransfers);
            c.unprivileged = true;
            return c;
        }(),
        // Parsed command lines whose handlers come later.
        exact("ManageActionNotYet", words({"-M", "-sg", "-d", "1"}), kNotYet, 1),
        // The words after the extended blink value are not parsed.
        exact("BlinkXtendIgnoresTheWordsAfterIt", words({"-M", "-b", "-x", "5", "-a", "1"}),
              kLead + "no array or disks specified\n", 1),
        exact("FollowNotYet", words({"-F", "-d", "5"}), kNotYet, 1),
        // The array commands on the default preset, refused or only asking.
        exact("CreateCopyLargestSizeOnly", words({"-CC", "-a", "1", "-r1", "-d", "6", "7", "-ms"}),
              kLead + "Maximum Possible Size: 2000398 MB\n", 1),
        exact("DeleteSystemArraySkipped", words({"-D", "-a", "1", "-na"}),
              kLead + "skipping array 1, can't delete a system array\n"
                      "try unmounting any file systems or use BIOS\n",
              0),
        exact("TransformOntoFullDisks",
              words({"-T", "-r5", "-a", "1", "-d", "0", "1", "2", "3", "-ms"}),
              kLead + "error determining maximum possible size, check command arguments to make "
                      "sure you have enough space on the selected disks for provided size "
                      "parameter\n",
              1),
        exact("SplitMountedArray", words({"-S", "-a", "1", "-def"}),
              kLead + "error splitting array 1. Any filesystem using this array should be "
                      "unmounted before performing the split operation.\n",
              1),
        // Manage parse errors.
        fails("ManageDuplicateShort", words({"-M", "-q", "-q"}), "duplicate argument <-q>\n"),
        fails("ManageDuplicateLong", words({"-M", "-q", "--query"}),
              "duplicate argument <--query>\n"),
        fails("ManageOneCommand", words({"-M", "-q", "-as"}),
              "only one command at a time please\n"),
        fails("ManageArraysBeforeQueryAll", words({"-M", "-a", "1", "-qa"}),
              "don't supply array numbers with -qa option\n"),
        fails("ManageDisksBeforeQueryAll", words({"-M", "-d", "1", "-qa"}),
              "don't supply disk numbers with -qa option\n"),
        fails("ManageArrayThirteen", words({"-M", "-q", "-a", "13"}), "invalid array number 13\n"),
        fails("ManageArrayThreeDigits", words({"-M", "-q", "-a", "007"}),
              "invalid array number 007\n"),
        fails("ManageArrayListMissing", words({"-M", "-q", "-a"}),
              "-a or --array missing array list\n"),
        fails("ManageNoArrays", words({"-M", "-q", "-a", "-v"}), "no arrays specified\n"),
        fails("ManageBadArgumentLine", words({"-M", "-q", "-a", "1", "foo"}),
              "bad argument\n-M -q -a 1 >foo< \n"),
        fails("ManageUnknownOption", words({"-M", "-Q"}), "bad argument\n-M >-Q< \n"),
        fails("ManageControllerMissing", words({"-M", "-q", "-ct"}),
              "-ct or --controller missing controller list\n"),
        fails("ManageControllerBad", words({"-M", "-q", "-ct", "12"}),
              "controller number, bad argument <12>\n"),
        fails("ManageDiskMissing", words({"-M", "-q", "-d"}), "-d or --disk missing disk list\n"),
        fails("ManageNoDisks", words({"-M", "-q", "-d", "-v"}), "no disks specified\n"),
        fails("ManageDiskBad", words({"-M", "-q", "-d", "1x"}), "disk number, bad argument <1x>\n"),
        fails("ManageDiskNotFound", words({"-M", "-q", "-d", "3", "40", "41"}),
              "disk 40 not found\ndisk 41 not found\n"),
        fails("ManageCacheMissing", words({"-M", "-ca"}), "missing cache options <nc,r,w,rw>\n"),
        fails("ManageCacheBad", words({"-M", "-ca", "x", "-a", "1"}),
              "cache option not one of <nc,r,w,rw>\n"),
        fails("ManageDiskCacheBad", words({"-M", "-cd", "RW", "-d", "1"}),
              "disk cache option not one of <nc,r,w,rw>\n"),
        fails("ManagePriorityMissing", words({"-M", "-p"}), "missing priority\n"),
        fails("ManagePriorityLong", words({"-M", "-p", "1000"}), "priority, bad argument <1000>\n"),
        fails("ManagePriorityRange", words({"-M", "-p", "11", "-a", "1"}),
              "Priority must be between 1 and 10, with 10 being the highest\n"),
        fails("ManageNameMissing", words({"-M", "-n"}), "missing array name\n"),
        fails("ManageNameTaken", words({"-M", "-n", "System", "-a", "2"}),
              "array names are not allowed to be the same as an existing array name\n"),
        fails("ManageNameDot", words({"-M", "-n", "a.b", "-a", "2"}),
              "character . not allowed in name string\n"),
        // A name that would forge a row of the array list, or carry an escape
        // sequence or bytes that are no UTF-8, is refused before anything is
        // sent.
        fails("CreateNameForgingARow",
              words({"-C", "-r0", "-d", "6", "7", "-n", "Evil\nInjected   5 RAID0"}),
              "control character 0x0a not allowed in name string\n"),
        fails("ManageNameEscape", words({"-M", "-n", "Red\x1b[31m", "-a", "2"}),
              "control character 0x1b not allowed in name string\n"),
        fails("ManageNameNotUtf8", words({"-M", "-n", "Caf\xe9", "-a", "2"}),
              "invalid UTF-8 byte 0xe9 not allowed in name string\n"),
        fails("ManageTaskBad", words({"-M", "-t", "stop", "-a", "1"}),
              "task option not one of <pause,resume,remove>\n"),
        fails("ManageLogsRange", words({"-M", "-sg", "-d", "1", "-l", "6"}),
              "SMART logs go from 0-5, <6> is not valid.\n"),
        fails("ManageLogsAndAttributes", words({"-M", "-sg", "-at", "-l", "1"}),
              "can't supply attributes and log number in single SMART command\n"),
        fails("ManageFlashMissing", words({"-M", "-f"}), "missing flash filename\n"),
        fails("ManageFlashType", words({"-M", "-fn", "0"}),
              "Flash Type Invalid: <0>, should be from 0-15\n"),
        fails("ManageScanArrayBad", words({"-M", "-sa", "maybe", "-a", "1"}),
              "bad scan array option, must be one of <on,off>\n"),
        fails("ManageSmartPollMissing", words({"-M", "-sp"}),
              "missing SMART polling option <on,off>\n"),
        fails("ManageWwidBad", words({"-M", "-ww", "12"}),
              "wwid missing, wwid is a 64bit hex number, e.g. 0x5000009871234748\n"),
        fails("ManageEventMissing", words({"-M", "-ev"}), "missing num\n"),
        fails("ManageLanguageRange", words({"-M", "-lang", "36"}),
              "language index must be from 0 to 35\n"),
        fails("ManageXtendRange", words({"-M", "-x", "101"}),
              "xtend, value must be between 1 and 100\n"),
        fails("ManageXtendBad", words({"-M", "-x", "1000"}), "xtend, bad argument <1000>\n"),
        // Create.
        fails("CreateParseError", words({"-C", "-r1", "-x"}), "parse error <-x>\n"),
        fails("CreateDuplicate", words({"-C", "-r1", "--raid1"}), "duplicate argument <--raid1>\n"),
        fails("CreateTwoLevels", words({"-C", "-r1", "-r5"}), "multiple raid levels specified\n"),
        fails("CreateNoDiskArgument", words({"-C", "-r1", "-d"}), "no disk argument\n"),
        fails("CreateDiskBad", words({"-C", "-r1", "-d", "1", "123"}),
              "disk, bad argument <123>\n"),
        fails("CreateDiskRepeated", words({"-C", "-r1", "-d", "6", "6"}), "duplicate disk 6\n"),
        fails("CreateDiskNotFound", words({"-C", "-r1", "-d", "6", "40"}), "disk 40 not found\n"),
        fails("CreateSpareInDisks", words({"-C", "-r1", "-d", "6", "7", "-sp", "7"}),
              "error, duplicate disk 7\n"),
        fails("CreateSizeSmall", words({"-C", "-r1", "-d", "6", "7", "-s", "99"}),
              "size must be at least 100MB\n"),
        fails("CreateSizeBad", words({"-C", "-r1", "-s", "1x"}), "invalid size argument\n"),
        fails("CreateMaxAndPercent", words({"-C", "-r1", "-ms", "-ps", "5"}),
              "cannot specify both max size and percent size\n"),
        fails("CreatePercentRange", words({"-C", "-r1", "-ps", "101"}), "invalid size argument\n"),
        fails("CreatePriorityMissing", words({"-C", "-r1", "-p"}), "missing task priority\n"),
        fails("CreateIdNotUnique", words({"-C", "-r1", "-pid", "0x7f"}),
              "--preferred-id 0x7f not unique enough\n"),
        fails("CreateIdAllOnes", words({"-C", "-r1", "-pid", "ffffffffffffffff"}),
              "--preferred-id 0xffffffffffffffff can not be -1\n"),
        fails("CreateNameLong", words({"-C", "-r1", "-n", "abcdefghijklmnopqrstuvwxyz012345"}),
              "array name limited to 31 characters <abcdefghijklmnopqrstuvwxyz012345>\n"),
        fails("CreateMixingAnsweredNo", words({"-C", "-r1", "-d", "6", "8"}),
              "Warning: drive mixing detected! For best performance, it is not recommended to mix "
              "drives of "
              "substantially different performance.\n\nAre you sure you want to create?(YES,NO):  "
              "\nArray not created. \n",
              "no\n"),
        fails("CreateMixingEndOfInput", words({"-C", "-r1", "-d", "6", "8"}),
              "Warning: drive mixing detected! For best performance, it is not recommended to mix "
              "drives of "
              "substantially different performance.\n\nAre you sure you want to create?(YES,NO):  "
              "\nArray not created. \n"),
        fails("CreateSpareAnsweredYesWithCapital", words({"-C", "-r1", "-d", "4", "6"}),
              "disk 4 is a spare for array 2\nWarning: You have included a spare in the "
              "array.\n\nAre you "
              "sure you want to create?(YES,NO):  \nArray not created. \n",
              "Yes\n"),
        // Create-copy, transform, split, delete, follow.
        fails("CreateCopyArrayBad", words({"-CC", "-a", "13"}), "invalid array number\n"),
        fails("CreateCopySizeZero", words({"-CC", "-a", "1", "-s", "0"}),
              "size cannot be 0 or negative\n"),
        fails("TransformArrayNotFound", words({"-T", "-a", "9"}), "array 9 not found\n"),
        fails("TransformDiskMissing", words({"-T", "-a", "1", "-d"}), "missing disk list\n"),
        fails("TransformPriorityBad", words({"-T", "-p", "5x"}),
              "task priority, bad argument <5x>\n"),
        fails(
            "TransformMixingNo", words({"-T", "-r1", "-a", "2", "-d", "0", "10"}),
            "Warning: drive mixing detected! For best performance, it is not recommended to mix "
            "drives of "
            "substantially different performance.\n\nAre you sure you want to transform?(YES,NO):  "
            "\nArray not transformed. \n",
            "NO\n"),
        fails("SplitUnknown", words({"-S", "-a", "1", "-x"}), "unknown option <-x>\n"),
        fails("SplitArrayMissing", words({"-S", "-a"}), "missing array argument\n"),
        fails("SplitArrayRange", words({"-S", "-a", "13"}), "invalid array number\n"),
        fails("DeleteStrayWord", words({"-D", "-a", "3", "-x"}),
              std::string("No array argument specified.\n\n") + kDeleteHelp),
        fails("DeleteNoArray", words({"-D", "-na"}), "missing array argument\n"),
        fails("FollowDelayZero", words({"-F", "-d", "0"}), "delay must be from 1 to 999 seconds\n"),
        fails("FollowDelayThousand", words({"-F", "-d", "1000"}),
              "delay must be from 1 to 999 seconds\n"),
        fails("FollowLanguage", words({"-F", "-l", "36"}), "language index must be from 0 to 35\n"),
        fails("FollowDuplicate", words({"-F", "-sl", "-sl"}), "duplicate argument <-sl>\n"),
        fails("FollowUnknown", words({"-F", "-zz"}), "unknown option <-zz>\n"),
    };

    // The create-copy and transform pages give each level a paragraph of
    // its own, between the options around them.
    const struct {
        // Shown as the gtest case name.
        const char* name;
        // Command word; the row's arguments are this word followed by "-?".
        const char* command;
        // -CC help exits 0 while -T help exits 1, matching CreateCopyHelp and
        // TransformHelpExitsOne.
        int status;
        // Each string must occur somewhere in the output; their order against each other is not
        // checked.
        std::vector<std::string> paragraphs;
    } level_pages[] = {
        {"CreateCopyHelpOneParagraphPerLevel",
         "-CC",
         0,
         {"\n      Source array.\n\n-l\n--linear\n      Single disk or concatenation of "
          "disks.\n\n-v\n--volume\n",
          "\n-r10n\n--raid10n\n      Stripe set of n-way mirror sets, see --sub-member.\n\n",
          "\n-r60\n--raid60\n      Stripe set of RAID6 sets, at least 8 disks, see "
          "--sub-member.\n\n-sub <n>\n"}},
        {"TransformHelpOneParagraphPerLevel",
         "-T",
         1,
         {"\n      Disks of the transformed array, up to 64.\n\n-l\n--linear\n",
          "\n-r1n\n--raid1n\n      Mirror of 3 or more disks.\n\n",
          "\n-r60\n--raid60\n      Stripe set of RAID6 sets, at least 8 disks, see "
          "--sub-member;\n      disks past the last whole sub-member are not used.\n\n-sub "
          "<n>\n"}},
    };
    // Each entry becomes a contains row. Its expected stays empty and is never compared, because
    // contains is non-empty.
    for (const auto& page : level_pages) {
        Case c;
        c.name = page.name;
        c.args = {page.command, "-?"};
        c.contains = page.paragraphs;
        c.exit_status = page.status;
        v.push_back(c);
    }

    // The manage table (no command, or --tier-hot-info), exit status 0.
    for (auto args : {words({"-M", "-a", "1"}), words({"-M", "-thi"}), words({"-M", "-v"})}) {
        // The name grows one word per argument. "-M" and "1" add nothing, so {"-M", "-a", "1"}
        // becomes ManageTableArray, and "-thi" and "-v" give ManageTableTierHotInfo and
        // ManageTableVerbose.
        Case c;
        c.name = "ManageTable";
        for (const std::string& a : args)
            c.name +=
                a == "-a" ? "Array" : (a == "-thi" ? "TierHotInfo" : (a == "-v" ? "Verbose" : ""));
        c.args = args;
        // Three fragments of the manage table that each of the three command lines must print. The
        // first carries the two leading empty lines, so it also pins the start of the table.
        c.contains = {"\n\n-q    --query               - Lists information for specific "
                      "controllers, disks, and\n",
                      "-qa   --query-all           - List information about all controllers, "
                      "disks, and arrays\n\n",
                      "-x    --xtend               - Blink the selected array or individual disks "
                      "with an eXtended "
                      "action\n"};
        // Overrides the default of 1; these lines succeed.
        c.exit_status = 0;
        v.push_back(c);
    }
    return v;
}

// Each parameter runs on a SimMachineTest fixture, which supplies preset_, use_preset,
// enable_journal and journal.
class ZradmCli : public SimMachineTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ZradmCli, Runs)
{
    // The Case returned by GetParam() is read only; nothing here changes it.
    const Case& c = GetParam();
    // Privileged rows need a root test process. Unprivileged rows run under any user, since the
    // harness itself drops privileges for them.
    if (!c.unprivileged && !e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root; these tests run as an unprivileged user";
    // Switching only on a difference leaves the fixture's starting preset in place for the
    // "default" rows.
    if (c.preset != preset_)
        use_preset(c.preset);
    // Enabled before the run, so that the entries read after it cover zradm's transfers.
    enable_journal();

    // Carries the row's standard input and whether the harness drops privileges for this run.
    e2e::RunOptions options;
    options.input = c.input;
    options.unprivileged = c.unprivileged;
    const e2e::RunResult r = e2e::run_zradm(c.args, options);

    // Zero signal means zradm exited on its own rather than being killed, so exit_status is
    // meaningful.
    EXPECT_EQ(r.signal, 0);
    // On mismatch the standard output is printed too, since it usually shows which path was taken.
    EXPECT_EQ(r.exit_status, c.exit_status) << r.out;
    // Exact rows compare the whole output; contains rows only look for each fragment with find.
    if (c.contains.empty()) {
        EXPECT_EQ(r.out, c.expected);
    } else {
        for (const std::string& line : c.contains)
            EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "\nin:\n"
                                                           << r.out;
    }
    // Every row expects an empty standard error: errors, prompts and help all come on standard
    // output.
    EXPECT_EQ(r.err, "");

    // Read once after the run; both checks below use the same snapshot.
    const auto entries = journal();
    // Applied to every row: a write entry is acceptable only with function 1, which the NoWrites
    // description counts as a configuration read. The message names the function and sub-function
    // of the offending entry.
    for (const auto& e : entries)
        EXPECT_FALSE(e.direction == zrsim::JournalDirection::Write && e.function != 1)
            << "written to the driver: fn=" << e.function << " sub=" << e.sub_function;
    // NoTransfers rows accept no entries at all, configuration reads included.
    if (c.journal == Journal::NoTransfers) {
        EXPECT_TRUE(entries.empty()) << entries.size() << " transfers";
    }
}

// The name generator returns the row name, so failures and filters refer to rows like
// ManageDuplicateShort rather than to parameter indexes.
INSTANTIATE_TEST_SUITE_P(Table, ZradmCli, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.name;
                         });

// The parsed command lines that reach the snapshot really read it: the
// journal shows configuration reads (and still no command).
class ZradmCliJournal : public SimMachineTest {};

// Same command line as ManageActionNotYet. Besides refusing other writes, it requires at least one
// write with function 1 and sub-function 4096, which the table rows never check.
TEST_F(ZradmCliJournal, ParsedCommandReadsTheConfigurationOnly)
{
    // Skipped without root, like the privileged table rows.
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    enable_journal();
    const e2e::RunResult r = e2e::run_zradm({"-M", "-sg", "-d", "1"});
    // The handler is not available yet, so the run ends with status 1 even though the
    // configuration was read.
    EXPECT_EQ(r.exit_status, 1);
    const auto entries = journal();
    // Starts false and is set once any entry matches; later entries cannot clear it because of the
    // |=.
    bool read_configuration = false;
    for (const auto& e : entries) {
        // Written as not-equal-to-true, it is the same check Runs makes with EXPECT_FALSE: no
        // write with a function other than 1.
        EXPECT_NE(e.direction == zrsim::JournalDirection::Write && e.function != 1, true);
        // Only the combination of Write, function 1 and sub-function 4096 counts; other function-1
        // writes leave the flag unchanged.
        read_configuration |= e.direction == zrsim::JournalDirection::Write && e.function == 1 &&
                              e.sub_function == 4096;
    }
    // Fails when zradm refused before touching the driver, which the Journal::NoWrites rows would
    // not detect.
    EXPECT_TRUE(read_configuration);
}

TEST_F(ZradmCliJournal, HarnessDropsPrivilegesForReal)
{
    // As root the unprivileged run is a real user 65534; as a normal user it
    // is that user. Either way zradm refuses to run.
    e2e::RunOptions options;
    // The same option the NotElevated rows set, here without any root check, so it runs under
    // every user.
    options.unprivileged = true;
    // A help request is chosen on purpose: it shows the privilege check comes before the help
    // page, which a privileged run prints with status 0.
    const e2e::RunResult r = e2e::run_zradm({"-M", "-?"}, options);
    EXPECT_EQ(r.exit_status, 1);
    // Exact output with no leading empty lines and no trailing newline, the same text the
    // NotElevated rows expect.
    EXPECT_EQ(r.out, "Error: zradm must be run as administrator");
}

}  // namespace
