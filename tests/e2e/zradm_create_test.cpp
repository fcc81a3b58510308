// zradm -C end to end: the level rules, sizes, ids, names and prompts, what
// the create packet carried to the driver, and the new array in the listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "api/zr_api.h"
#include "e2e/harness.h"
#include "support/sim_fixture.h"

namespace {

struct CreateCase {
    std::string name;
    std::vector<std::string> args;
    std::string expected;  // the output after the two leading empty lines
    // Every case starts out expecting exit status 1; only created() and the few cases patched
    // after construction set 0.
    int exit_status = 1;
    // Both refused() and created() overwrite this, and both default to "empty", so "default" has
    // to be passed in explicitly.
    std::string preset = "default";
    // Passed to zradm on standard input through RunOptions; the prompt cases use an empty string
    // to stand for end of input.
    std::string input;
    std::string sent;    // what the create packet carried; empty: nothing sent
    std::string listed;  // a piece of the new array's row in zradm -M -qa
};

// Failure lists and test runners name a case by its name, not by its bytes.
void PrintTo(const CreateCase& c, std::ostream* os)
{
    *os << c.name;
}

// Both helpers and the prompt cases build expected output by joining these fixed texts.
const std::string kCreated = "created successfully\n";
// The prompt ends in two spaces and no newline, and the answer is not echoed, so whatever zradm
// prints next continues on the prompt's line.
const std::string kMixing = "Warning: drive mixing detected! For best performance, it is not "
                            "recommended to mix drives of substantially "
                            "different performance.\n\nAre you sure you want to create?(YES,NO):  ";
// Printed when a disk listed after -d is the global spare; the GlobalSpareAnsweredYes case uses
// disk 5 of the "default" preset for this.
const std::string kSpare =
    "Warning: You have included a spare in the array.\n\nAre you sure you want to "
    "create?(YES,NO):  ";
// Begins with a newline because the refused prompt has left the output on its own line.
const std::string kNotCreated = "\nArray not created. \n";

// A refused case keeps exit status 1 and leaves sent and listed empty. The test then requires that
// no create reached the driver, and no listing is run.
CreateCase refused(std::string name, std::vector<std::string> args, std::string message,
                   std::string preset = "empty")
{
    // Other fields keep the CreateCase defaults, so input stays empty.
    CreateCase c;
    c.name = std::move(name);
    c.args = std::move(args);
    c.expected = std::move(message);
    c.preset = std::move(preset);
    return c;
}

// A created case must print kCreated and exit 0. The sent piece must appear in the create packet's
// journal detail, and the listed piece must appear in the zradm -M -qa output run after it.
CreateCase created(std::string name, std::vector<std::string> args, std::string sent,
                   std::string listed, std::string preset = "empty")
{
    CreateCase c;
    c.name = std::move(name);
    c.args = std::move(args);
    // Callers that see a prompt or a notice first overwrite expected afterwards, as the RAIDAble
    // and prompt cases do.
    c.expected = kCreated;
    c.exit_status = 0;
    c.preset = std::move(preset);
    c.sent = std::move(sent);
    c.listed = std::move(listed);
    return c;
}

// Builds the whole parameter table: one brace list for cases that fit the two helpers, then cases
// that need extra fields patched and appended. Names must be unique, because they become the test
// names.
std::vector<CreateCase> cases()
{
    std::vector<CreateCase> v = {
        // Disk counts and sub-members per level.
        refused("Raid5TwoDisks", {"-C", "-r5", "-d", "1", "2"},
                "must select at least 3 drives for a RAID5, zradm -C -? for help\n"),
        refused("Raid10FiveDisks", {"-C", "-r10", "-d", "1", "2", "3", "4", "5"},
                "RAID10 must have an even number of 4 to 8 disks\n"),
        refused("Raid50NotDivisible",
                {"-C", "-r50", "-sub", "3", "-d", "1", "2", "3", "4", "5", "6", "7"},
                "number of disks not evenly divisible by sub count\n"),
        refused("Raid60SubThree",
                {"-C", "-r60", "-sub", "3", "-d", "0", "1", "2", "3", "4", "5", "6", "7"},
                "--sub-member must be 4 or greater for RAID60\n"),
        refused("Raid10nFiveDisks", {"-C", "-r10n", "-sub", "2", "-d", "0", "1", "2", "3", "4"},
                "RAID10n requires a minimum of 6 disks\n"),
        refused("Raid1ThreeDisks", {"-C", "-r1", "-d", "0", "1", "2"}, "RAID1 requires 2 drives\n"),
        refused("Raid1SubMember", {"-C", "-r1", "-sub", "2", "-d", "0", "1"},
                "--sub-member option not available for RAID1\n"),
        refused("Raid0NoSync", {"-C", "-r0", "-d", "1", "2", "-ns"},
                "--no-sync option not available for RAID0\n"),
        refused("VolumeSpare", {"-C", "-v", "-d", "1", "2", "-sp", "3"},
                "--spare-disk option not available for VOLUME\n"),
        created("VolumeEightDisks", {"-C", "-v", "-d", "0", "1", "2", "3", "4", "5", "6", "7"},
                "layout=7159 shape=8x1 ", " 1   VOLUME "),
        refused("RaidableTwoDisks", {"-C", "-ra", "-d", "1", "2"},
                "--disk must be one for RAIDAble\n"),
        refused("RaidableDiskInArray", {"-C", "-ra", "-d", "0"},
                "--disk 0 is already part of array 2\n", "default"),
        refused("NoLevel", {"-C", "-d", "1", "2"}, "error, no RAID type specified\n"),
        refused("NoSyncWithZero", {"-C", "-r1", "-d", "0", "1", "-ns", "-z"},
                "--no-sync and --zero options can't both be specified\n"),
        refused("SpareInDiskList", {"-C", "-r5", "-d", "0", "1", "2", "-sp", "2"},
                "error, duplicate disk 2\n"),
        // Sizes.
        refused("SizeBelow100", {"-C", "-r1", "-d", "0", "1", "-s", "99"},
                "size must be at least 100MB\n"),
        created("Size100AsksFor95MiB", {"-C", "-r1", "-d", "0", "1", "-s", "100"}, "size_mib=95 ",
                " RAID1 "),
        refused("SizeAboveLargest", {"-C", "-r1", "-d", "0", "1", "-s", "9999999999"},
                "size entered is larger than maximum possible size of 4000785\n"),
        created("SizeExactlyTheLargest", {"-C", "-r1", "-d", "0", "1", "-s", "4000785"},
                "size_mib=3815446 ", " RAID1 "),
        refused("SizeOneAboveTheLargest", {"-C", "-r1", "-d", "0", "1", "-s", "4000786"},
                "size entered is larger than maximum possible size of 4000785\n"),
        // A spare must hold one member's share: all of a mirror, half of a three-disk RAID5.
        // The driver holds it to the spare's usable capacity, 476939 MiB for disk 8.
        created("SpareAsLargeAsAMirror", {"-C", "-r1", "-d", "0", "1", "-sp", "8", "-s", "500107"},
                "size_mib=476939 ", " RAID1 "),
        refused("SpareSmallerThanAMirror",
                {"-C", "-r1", "-d", "0", "1", "-sp", "8", "-s", "500109"},
                "spare disk 8 is too small for the array\n"),
        refused("SpareSmallerThanTheLargest", {"-C", "-r1", "-d", "0", "1", "-sp", "8"},
                "spare disk 8 is too small for the array\n"),
        created("SpareAsLargeAsAParityShare",
                {"-C", "-r5", "-d", "0", "1", "2", "-sp", "8", "-s", "1000214"}, "size_mib=953878 ",
                " RAID5 "),
        refused("SpareSmallerThanAParityShare",
                {"-C", "-r5", "-d", "0", "1", "2", "-sp", "8", "-s", "1000217"},
                "spare disk 8 is too small for the array\n"),
        // Ids and names.
        refused("IdNotUniqueEnough", {"-C", "-r1", "-d", "0", "1", "-pid", "0x7f"},
                "--preferred-id 0x7f not unique enough\n"),
        created("IdWithEightBits", {"-C", "-r1", "-d", "0", "1", "-pid", "0xff"}, "id=0xff ",
                "0x00000000000000ff"),
        refused("IdAllOnes", {"-C", "-r1", "-d", "0", "1", "-pid", "ffffffffffffffff"},
                "--preferred-id 0xffffffffffffffff can not be -1\n"),
        refused("NameTooLong", {"-C", "-r1", "-d", "0", "1", "-n", std::string(32, 'n')},
                "array name limited to 31 characters <" + std::string(32, 'n') + ">\n"),
        refused("NameWithDot", {"-C", "-r1", "-d", "0", "1", "-n", "a.b"},
                "character . not allowed in name string\n"),
        refused("NameTaken", {"-C", "-r1", "-d", "6", "7", "-n", "Storage"},
                "array names are not allowed to be the same as an existing array name\n",
                "default"),
        created("NameNone", {"-C", "-r1", "-d", "0", "1", "-n", "NONE"}, "name=\"NONE\"",
                " RAID1 "),
        // Too many arrays, and what the driver answers.
        refused("TwelveArraysAlready", {"-C", "-r1", "-d", "0", "1"},
                "error, maximum of 12 arrays allowed\n", "max"),
        // Successful creates of each family, listed with their task.
        created("Raid0", {"-C", "-r0", "-d", "0", "1"}, "layout=7158 shape=2x1 ", " 1    RAID0 "),
        created("Raid1", {"-C", "-r1", "-d", "2", "3", "-n", "Mirror"}, "layout=7158 shape=1x2 ",
                "CREATE       STARTED "),
        created("Raid5", {"-C", "-r5", "-d", "0", "1", "2"}, "layout=7157 shape=1x3 ",
                " 1    RAID5 "),
        created("Raid10", {"-C", "-r10", "-d", "0", "1", "2", "3"}, "layout=7158 shape=2x2 ",
                " 1   RAID10 "),
        created("Raid50", {"-C", "-r50", "-sub", "3", "-d", "0", "1", "2", "3", "4", "5"},
                "layout=7157 shape=2x3 ", " 1   RAID50 "),
        created("Raid6WithSpare", {"-C", "-r6", "-d", "0", "1", "2", "3", "-sp", "4"},
                "layout=7162 shape=1x4 ", " 1    RAID6 "),
        created("VolumeNoTask", {"-C", "-v", "-d", "0", "1"}, "layout=7159 shape=2x1 ",
                "NOT_ACTIVE"),
        // A volume concatenates: a 2 TB and a 3 TB disk hold about 5 TB.
        created("VolumeOfTwoAndThreeTerabytes", {"-C", "-v", "-d", "6", "7"},
                "layout=7159 shape=2x1 size_mib=4769315 ",
                " VOLUME          0 No  NORMAL      5.0TB "),
    };

    // The notice about -s comes before the success text, so expected is rebuilt with it in front.
    CreateCase raidable = created("RaidableIgnoresSize", {"-C", "-ra", "-s", "5000", "-d", "0"},
                                  "layout=7163 shape=1x1 ", " 1 RAIDABLE ");
    raidable.expected = "Size ignored, RAIDAble will use max size available\n" + kCreated;
    v.push_back(raidable);

    // Disks 0 to 8 mix drive kinds, so the mixing prompt comes before the count check; the YES
    // answer is what lets zradm reach the eight-drive refusal.
    CreateCase nine =
        refused("Raid5NineDisks", {"-C", "-r5", "-d", "0", "1", "2", "3", "4", "5", "6", "7", "8"},
                kMixing + "RAID5 is limited to 8 drives, zradm -C -? for help\n");
    nine.input = "YES\n";
    v.push_back(nine);

    // Same shape as the RAID5 case: the prompt is answered first, then VOLUME's own limit is
    // reported.
    CreateCase nine_volume =
        refused("VolumeNineDisks", {"-C", "-v", "-d", "0", "1", "2", "3", "4", "5", "6", "7", "8"},
                kMixing + "VOLUME is limited to 8 drives\n");
    nine_volume.input = "YES\n";
    v.push_back(nine_volume);

    // -ms prints the size without creating anything, so refused() fits, giving empty sent and no
    // listing, while the exit status is turned to 0.
    CreateCase max_size = refused("MaxSizePrintsOnly", {"-C", "-r1", "-d", "0", "1", "-ms"},
                                  "Maximum Possible Size: 4000785 MB\n");
    max_size.exit_status = 0;
    v.push_back(max_size);

    // For disks 6 and 7 a volume's maximum is the two disks added together; compare the 4000785 MB
    // limit a mirror of disks 0 and 1 gets.
    CreateCase volume_size = refused("VolumeMaxSizeIsTheSum", {"-C", "-v", "-d", "6", "7", "-ms"},
                                     "Maximum Possible Size: 5000989 MB\n");
    volume_size.exit_status = 0;
    v.push_back(volume_size);

    // Nine disks from 500 GB to 8 TB: not nine times the 500 GB disk.
    CreateCase linear_size =
        refused("LinearOfNineDisksMaxSizeIsTheSum",
                {"-C", "-l", "-d", "0", "1", "2", "3", "4", "5", "6", "7", "8", "-ms"},
                kMixing + "Maximum Possible Size: 33506583 MB\n");
    // Disks 0 to 8 mix drive kinds, so -ms also needs the prompt answered before it prints the
    // size.
    linear_size.input = "YES\n";
    linear_size.exit_status = 0;
    v.push_back(linear_size);

    // The prompts: only "yes" or "YES" goes on.
    for (const auto& [name, answer, goes_on] :
         std::vector<std::tuple<std::string, std::string, bool>>{
             {"MixingYes", "YES\n", true},
             {"MixingLowerYes", "yes\n", true},
             {"MixingY", "y\n", false},
             {"MixingCapitalYes", "Yes\n", false},
             {"MixingEndOfInput", "", false}}) {
        // Disks 0 and 10 trigger the mixing prompt. goes_on picks a created case, which must send
        // a 1x2 shape, or a refused one, which must send nothing. The empty message is replaced
        // just below.
        CreateCase c = goes_on
                           ? created(name, {"-C", "-r1", "-d", "0", "10"}, "shape=1x2", " RAID1 ")
                           : refused(name, {"-C", "-r1", "-d", "0", "10"}, "");
        c.input = answer;
        // Overwritten in both branches, because the prompt text always comes first.
        c.expected = kMixing + (goes_on ? kCreated : kNotCreated);
        v.push_back(c);
    }
    // Uses the "default" preset, where disk 5 is the global spare, so the spare warning appears in
    // place of the mixing one.
    CreateCase spare = created("GlobalSpareAnsweredYes", {"-C", "-r1", "-d", "5", "6"}, "shape=1x2",
                               " RAID1 ", "default");
    spare.input = "YES\n";
    spare.expected = kSpare + kCreated;
    v.push_back(spare);
    return v;
}

// SimMachineTest supplies the preset, the journal and the fault helpers; the parameter interface
// feeds one CreateCase per instance.
class ZradmCreate : public SimMachineTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(ZradmCreate, Runs)
{
    const CreateCase& c = GetParam();
    // zradm needs root, so without it every case is skipped rather than failed.
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    // The simulated machine is switched only when the case asks for a preset other than the
    // fixture's current one.
    if (c.preset != preset_)
        use_preset(c.preset);
    // The journal records the packets exchanged with the driver; the checks on sent below read it.
    enable_journal();
    e2e::RunOptions options;
    options.input = c.input;
    const e2e::RunResult r = e2e::run_zradm(c.args, options);

    // zradm's output is streamed on failure, so a wrong exit status shows the message that caused
    // it.
    EXPECT_EQ(r.exit_status, c.exit_status) << r.out;
    // Every expected text is checked after two leading empty lines; an empty expected skips the
    // check.
    if (!c.expected.empty()) {
        EXPECT_EQ(r.out, "\n\n" + c.expected);
    }
    // Refusals print on standard output too, so standard error must stay empty in every case.
    EXPECT_EQ(r.err, "");

    // Collects the detail of each write with function 2, the create packet, one per line, so a
    // retry would show up as a second line.
    std::string sent;
    for (const auto& e : journal())
        if (e.direction == zrsim::JournalDirection::Write && e.function == 2)
            sent += e.detail + "\n";
    // An empty sent field means the create must not reach the driver at all, whichever way zradm
    // stopped.
    if (c.sent.empty()) {
        EXPECT_EQ(sent, "") << "a create reached the driver";
    } else {
        // A substring match: "shape=1x2" passes whatever layout, size or id the packet also
        // carries.
        EXPECT_NE(sent.find(c.sent), std::string::npos) << sent;
    }

    // The listing is a second zradm run made after the create, so it shows the array as the
    // simulated driver now holds it.
    if (!c.listed.empty()) {
        const e2e::RunResult listing = e2e::run_zradm({"-M", "-qa"});
        EXPECT_NE(listing.out.find(c.listed), std::string::npos) << listing.out;
    }
}

// The case names become the test names, for example Table/ZradmCreate.Runs/Raid5TwoDisks.
INSTANTIATE_TEST_SUITE_P(Table, ZradmCreate, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<CreateCase>& info) {
                             return info.param.name;
                         });

// The driver's own refusals get the tool's texts.
class ZradmCreateDriver : public SimMachineTest {};

// Two driver refusals in one test: a fault rule makes the size query, function 1 with sub-function
// 4109, return status 75, and zradm must turn that into its SMART text.
TEST_F(ZradmCreateDriver, RefusalsOfTheSizeQuery)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    use_preset("empty");
    zrsim::FaultRule smart;
    smart.function = 1;
    smart.sub_function = 4109;
    smart.action = zrsim::FaultAction::Status;
    smart.status = 75;
    add_fault(smart);
    e2e::RunResult r = e2e::run_zradm({"-C", "-r1", "-d", "0", "1"});
    EXPECT_EQ(r.out,
              "\n\nThe command failed because one of the drives is displaying SMART errors\n");
    EXPECT_EQ(r.exit_status, 1);

    // 7162 is the layout the table's RAID6 create sends, so turning it off makes the driver refuse
    // a RAID6.
    zrsim::layout_set_enabled(7162, false);
    r = e2e::run_zradm({"-C", "-r6", "-d", "0", "1", "2", "3"});
    EXPECT_EQ(r.out, "\n\nSupport for the selected raid level is disabled\n");
    EXPECT_EQ(r.exit_status, 1);
}

// Checks that -ps 50 asks for half of the largest size the driver reported.
TEST_F(ZradmCreateDriver, PercentSizeTakesItsShareOfTheLargest)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    use_preset("empty");
    enable_journal();
    const e2e::RunResult r = e2e::run_zradm({"-C", "-r1", "-d", "0", "1", "-ps", "50"});
    ASSERT_EQ(r.exit_status, 0) << r.out;
    std::string query, create;
    for (const auto& e : journal()) {
        // Only the driver's reply to the size query carries largest_mib; if several are
        // journalled, the last one wins.
        if (e.function == 1 && e.sub_function == 4109 &&
            e.direction == zrsim::JournalDirection::Read)
            query = e.detail;
        if (e.function == 2)
            create = e.detail;
    }
    const size_t at = query.find("largest_mib=");
    ASSERT_NE(at, std::string::npos) << query;
    // 12 is the length of "largest_mib="; stoull stops at the first character that is not a digit.
    const uint64_t largest = std::stoull(query.substr(at + 12));
    // Integer division: a reported largest_mib=1001 must give size_mib=500 followed by a space.
    EXPECT_NE(create.find("size_mib=" + std::to_string(largest * 50 / 100) + " "),
              std::string::npos)
        << create;
}

// The library takes at most 32 elements, so a linear array of 33 disks is
// refused by the size query before the driver is asked.
TEST_F(ZradmCreateDriver, ALinearArrayOfThirtyTwoDisksAtMost)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    use_preset("empty");
    // Copies disk 7 onto routes 12 to 32, each with its own route, id and serial, so that disks 0
    // to 32 can be named below.
    zrsim::with_machine([](zrsim::Machine& m) {
        const zrsim::Disk model = *zrsim::find_disk(m.current, 7);
        for (uint16_t route = 12; route <= 32; ++route) {
            zrsim::Disk d = model;
            d.device_route = route;
            d.id = model.id + 0x10000u * route;
            d.serial = "EXTRA" + std::to_string(route);
            m.current.disks.push_back(d);
        }
        m.previous = m.current;
        return true;
    });
    enable_journal();
    std::vector<std::string> args = {"-C", "-l", "-d"};
    // 33 disk numbers, 0 to 32; the pop_back below leaves 32.
    for (int disk = 0; disk < 33; ++disk)
        args.push_back(std::to_string(disk));
    e2e::RunOptions yes;
    yes.input = "YES\n";

    e2e::RunResult r = e2e::run_zradm(args, yes);
    EXPECT_EQ(r.out, "\n\n" + kMixing +
                         "error determining maximum possible size, check command arguments to make "
                         "sure you have "
                         "enough space on the selected disks for provided size parameter\n");
    EXPECT_EQ(r.exit_status, 1);
    // The refusal must come from the library, so no write of the size query may appear in the
    // journal.
    for (const auto& e : journal())
        EXPECT_FALSE(e.direction == zrsim::JournalDirection::Write && e.function == 1 &&
                     e.sub_function == 4109)
            << "the size query reached the driver";

    args.pop_back();
    r = e2e::run_zradm(args, yes);
    EXPECT_EQ(r.out, "\n\n" + kMixing + kCreated);
    EXPECT_EQ(r.exit_status, 0);
    // The 32-disk linear array is read back from the simulated machine and must hold all 32 disks
    // as elements.
    zrsim::Machine m = zrsim::load_machine();
    ASSERT_EQ(m.current.arrays.size(), 1u);
    EXPECT_EQ(m.current.arrays[0].first_count, 32u);
    EXPECT_EQ(m.current.arrays[0].elements.size(), 32u);
}

// The driver refuses a dedicated spare with other duties at the size query,
// and one that cannot hold a member's extent at the create; the tool
// refuses a spare smaller than a member's share before the driver is asked.
TEST_F(ZradmCreateDriver, RefusedSparesCarryTheDriversStatus)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    const std::string query_refused =
        "error determining maximum possible size, check command arguments to make sure you have "
        "enough space on the selected disks for provided size parameter\n";
    // One refused spare: the preset, the arguments, the printed message, which request the driver
    // refused and with what status.
    struct Case {
        const char* what;
        const char* preset;
        std::vector<std::string> args;
        std::string message;
        uint32_t function;  // of the refused request: 1 the size query, 2 the create, 0 none
        uint32_t status;
    };
    const Case cases[] = {
        {"a member of array 2",
         "default",
         {"-C", "-r1", "-d", "6", "7", "-sp", "0"},
         query_refused,
         1,
         ZR_STS_DEVICE_IS_BUSY},
        {"a member of the RAID0 on part of the disk",
         "default",
         {"-C", "-r1", "-d", "6", "7", "-sp", "8"},
         query_refused,
         1,
         ZR_STS_DEVICE_IS_BUSY},
        {"the spare of array 2",
         "default",
         {"-C", "-r1", "-d", "6", "7", "-sp", "4"},
         query_refused,
         1,
         ZR_STS_DEVICE_RESERVED},
        {"the global spare",
         "default",
         {"-C", "-r1", "-d", "6", "7", "-sp", "5"},
         query_refused,
         1,
         ZR_STS_DEVICE_RESERVED},
        {"one MiB short of a mirror's member",
         "empty",
         {"-C", "-r1", "-d", "0", "1", "-sp", "8", "-s", "500108"},
         "error creating array, check arguments\n",
         2,
         ZR_STS_NO_SPACE_AVAILABLE},
        {"a 500 GB SSD for a 2 TB mirror",
         "empty",
         {"-C", "-r1", "-d", "6", "7", "-sp", "8"},
         "spare disk 8 is too small for the array\n",
         0,
         0},
    };
    // Each case reloads its preset and journal, so earlier cases leave nothing behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_preset(c.preset);
        enable_journal();
        // The array count before the run; a refused spare must leave it unchanged.
        const size_t arrays = zrsim::load_machine().current.arrays.size();
        const e2e::RunResult r = e2e::run_zradm(c.args);
        EXPECT_EQ(r.out, "\n\n" + c.message);
        EXPECT_EQ(r.exit_status, 1);
        uint32_t query = 0;
        uint32_t create = 0;
        for (const auto& e : journal()) {
            if (e.direction == zrsim::JournalDirection::Read && e.function == 1 &&
                e.sub_function == 4109)
                query = e.status;
            if (e.direction == zrsim::JournalDirection::Write && e.function == 2)
                create = e.status;
        }
        // Cases where the size query is not the refused request still expect it to have run and
        // succeeded.
        EXPECT_EQ(query, c.function == 1 ? c.status : ZR_STS_SUCCESS);
        // 0 here is the initial value, meaning no create write was journalled.
        EXPECT_EQ(create, c.function == 2 ? c.status : 0u);
        EXPECT_EQ(zrsim::load_machine().current.arrays.size(), arrays);
    }
}

// A RAIDAble converts the disk that holds C: in place: C: stays, now on the
// new array's drive, and the listing finds it there.
TEST_F(ZradmCreateDriver, ARaidableOnTheSystemDiskKeepsDriveC)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    use_preset("empty");
    // Disk 10 holds C: in the "empty" preset.
    const e2e::RunResult r = e2e::run_zradm({"-C", "-ra", "-d", "10"});
    EXPECT_EQ(r.out, "\n\n" + kCreated);
    EXPECT_EQ(r.exit_status, 0);
    const e2e::RunResult listing = e2e::run_zradm({"-M", "-qa"});
    // After the conversion the listing must still find a handle for the array.
    EXPECT_EQ(listing.out.find("Invalid Handle"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("\n 1 RAIDABLE          0 Yes NORMAL      1.0TB "),
              std::string::npos)
        << listing.out;
    // zrsim's show must report C: on array 1, starting at sector 2048.
    const e2e::RunResult show = e2e::run_zrsim({"show"});
    EXPECT_NE(show.out.find("  C:     fixed     0          array 1 from sector 2048 to the end\n"),
              std::string::npos)
        << show.out;
}

// Arrays and disks are numbered apart: a disk's ID is a valid array ID.
TEST_F(ZradmCreateDriver, APreferredIdMayBeADisksId)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    use_preset("default");
    enable_journal();
    const uint64_t disk_id = zrsim::find_disk(zrsim::load_machine().current, 6)->id;
    // "0x" plus sixteen hex digits is 18 characters, which fits in 24 bytes with the terminating
    // null.
    char id[24];
    std::snprintf(id, sizeof id, "0x%016llx", static_cast<unsigned long long>(disk_id));
    const e2e::RunResult r = e2e::run_zradm({"-C", "-r1", "-d", "6", "7", "-pid", id});
    EXPECT_EQ(r.out, "\n\n" + kCreated);
    EXPECT_EQ(r.exit_status, 0);
    // The last journal entry is the create's reply.
    EXPECT_EQ(journal().back().status, ZR_STS_SUCCESS);
    const e2e::RunResult listing = e2e::run_zradm({"-M", "-qa"});
    EXPECT_NE(listing.out.find(std::string("NO   ") + id + " CREATE "), std::string::npos)
        << listing.out;
}

// An initialisation stops when its RAID5 loses a member and fails when it
// loses a second; the listing shows it and the library's waits report 9.
TEST_F(ZradmCreateDriver, AnInitialisationEndsWhenItsArrayLosesMembers)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    use_preset("empty");
    zrsim::clock_virtual();
    // The same value as the -pid below, so the waits address the new array.
    const uint64_t id = 0x5a5a00001234abcdull;
    const e2e::RunResult r =
        e2e::run_zradm({"-C", "-r5", "-d", "0", "1", "2", "-pid", "0x5a5a00001234abcd"});
    ASSERT_EQ(r.exit_status, 0) << r.out;
    // Virtual time moves 50 units, after which the listing shows the initialisation at 25.00
    // percent.
    zrsim::clock_advance(50);
    const ZR_CoreInstance core = {1, ".", "Core1"};
    // Failing disk 0 must stop the initialisation; failing disk 1 after it must fail it. The same
    // checks run after each loss.
    for (const auto& [disk, task] : {std::pair{"0", "CREATE       STOPPED       25.00 "},
                                     std::pair{"1", "CREATE       FAILED        25.00 "}}) {
        SCOPED_TRACE(disk);
        ASSERT_EQ(e2e::run_zrsim({"disk", "fail", disk}).exit_status, 0);
        const e2e::RunResult listing = e2e::run_zradm({"-M", "-qa"});
        EXPECT_NE(listing.out.find(task), std::string::npos) << listing.out;
        // Both the single-array wait and the all-arrays wait must report the transform failure
        // after each loss.
        EXPECT_EQ(ZR_ApiWaitLogicalDevice(&core, id, 0), ZR_STS_TRANSFORM_FAILURE);
        EXPECT_EQ(ZR_ApiWaitLogicalDevices(&core, 0, nullptr, 0, 1), ZR_STS_TRANSFORM_FAILURE);
    }
}

}  // namespace
