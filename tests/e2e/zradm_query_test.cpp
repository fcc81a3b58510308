// The listings of zradm -M -q and -qa end to end: exact tables on the
// default machine, the shape of the largest configuration, every layout of
// the showcase machine, and the lines for items that are not there.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/sim_fixture.h"

namespace {

// The default machine as scripts see it. Rows are fixed-width, so a changed
// width or heading shows up here first.
const char kDefaultQueryAll[] =
    "\n"
    "\n"
    "<VERSIONS>\n"
    "\n"
    "zradm:    9.3.2-00162\n"
    "zrraid:   9.3.2-00162\n"
    "zrbottom: 9.3.2-00162\n"
    "\n"
    "<CONTROLLER LIST>\n"
    "                         PCI    PCI      PCI       PCI       B  S  F   SAS\n"
    "                   Port  Vendor Device   SubVendor SubDevice u  l  u   Address            "
    "BIOS\n"
    "Number  Type       Count Id     Id       Id        Id        s  o  n   (WWID)             "
    "Version\n"
    "------- ---------- ----- ------ -------- --------- --------- -- -- --- ------------------ "
    "---------------\n"
    " 00     ZR RAID     16   0x1f0a 0x7905   0x1f0a    0x0001    03 00 01  0x5000c5bce88e6f7c "
    "9.3.0-00125\n"
    "\n"
    "<DISK LIST>                                           Largest\n"
    "                Disk         Port        Port            Free   Free    G    SMART Ctrl       "
    "     Model                   Firmware    Serial\n"
    "Disk  State     Type         Type        Speed   Size    Space  Space   S Ca Poll  Chan       "
    "     Number                  Version     Number\n"
    "---- -------- -------- ---------------- ------- ------- ------- ------- - -- ----- ---- "
    "---------------------------------- -------- ---------------\n"
    "0    Online   Disk     SATA/NCQ         6Gb/sec   4.0TB   0.0MB   0.0MB - R   on   0:00 WDC "
    "WD40EFRX-68N32N0               82.00A82 WD-WCC7K771757\n"
    "1    Online   Disk     SATA/NCQ         6Gb/sec   4.0TB   0.0MB   0.0MB - R   on   0:01 WDC "
    "WD40EFRX-68N32N0               82.00A82 WD-WCC7K796822\n"
    "2    Online   Disk     SATA/NCQ         6Gb/sec   4.0TB   0.0MB   0.0MB - R   on   0:02 WDC "
    "WD40EFRX-68N32N0               82.00A82 WD-WCC7K824964\n"
    "3    Online   Disk     SATA/NCQ         6Gb/sec   4.0TB   0.0MB   0.0MB - R   on   0:03 WDC "
    "WD40EFRX-68N32N0               82.00A82 WD-WCC7K453757\n"
    "4    Online   Disk     SATA/NCQ         6Gb/sec   4.0TB   4.0TB   4.0TB - R   on   0:04 WDC "
    "WD40EFRX-68N32N0               82.00A82 WD-WCC7K017549\n"
    "5    Online   Disk     SATA/NCQ         6Gb/sec   8.0TB   8.0TB   8.0TB Y RW  on   0:05 "
    "ST8000VN004-2M2101                 SC60     WSD055194\n"
    "6    Online   Disk     SATA/NCQ         6Gb/sec   2.0TB   2.0TB   2.0TB - R   off  0:06 "
    "ST2000DM008-2FR102                 0001     ZFL771671\n"
    "7    Online   Disk     SATA/NCQ         6Gb/sec   3.0TB   3.0TB   3.0TB - R   on   0:07 "
    "TOSHIBA HDWD130                    MX6OACF0 X0K870907\n"
    "8    Online   Disk     SATA/SSD         6Gb/sec 500.1GB 192.9GB 192.9GB - RW  on   0:08 "
    "Samsung SSD 870 EVO 500GB          SVT02B6Q S6PWNF0T832195\n"
    "9    Online   Disk     SATA/SSD         6Gb/sec 500.1GB 192.9GB 192.9GB - RW  on   0:09 "
    "Samsung SSD 870 EVO 500GB          SVT02B6Q S6PWNF0T855053\n"
    "10   Online   Disk     NVMe             Gen4 x4   1.0TB   0.0MB   0.0MB - RW  on   0:10 "
    "Samsung SSD 980 PRO 1TB            5B2QGXA7 S5GXNF0R335445\n"
    "11   Online   Disk     NVMe             Gen4 x4   1.0TB   0.0MB   0.0MB - RW  on   0:11 "
    "Samsung SSD 980 PRO 1TB            5B2QGXA7 S5GXNF0R716640\n"
    "\n"
    "<SEP LIST>                                            Serial\n"
    "SEP  ID (SAS Address)  VendorID    ProductID     Rev. Number\n"
    "--- ------------------ -------- ---------------- ---- --------\n"
    "0   0x6d5dd31082259b8c AMI      SGPIO Backplane  0A10 S1234500\n"
    "\n"
    "<ARRAY LIST>\n"
    "\n"
    "A    Type     OS Name   Sys  State     Size   Hide        Id             Task       Task "
    "State     %   CA CTS   Scan                Name\n"
    "-- -------- ---------- --- --------- ------- ---- ------------------ ------------ "
    "------------- ----- -- ------ ---- -------------------------------\n"
    " 1    RAID1          0 Yes NORMAL      1.0TB NO   0x15914d5824f6bf46 NOT_ACTIVE        ...    "
    "   ...  RW 256KB   No                System\n"
    " 2    RAID5          1 No  NORMAL     12.0TB NO   0xf505b67cb1079e22 NOT_ACTIVE        ...    "
    "   ...   R 256KB   Yes              Storage\n"
    " 3    RAID0          2 No  NORMAL    614.4GB NO   0xea92d38fc728f94d NOT_ACTIVE        ...    "
    "   ...  RW 64KB    No               Scratch\n";

// A verbose query of one array prints no controller or disk list, only the versions, the SEP list
// and the array's block. "Dedicated Spare: 4" matches disk 4, whose free space is whole in the
// default listing.
const char kDefaultVerboseArray2[] =
    "\n"
    "\n"
    "<VERSIONS>\n"
    "\n"
    "zradm:    9.3.2-00162\n"
    "zrraid:   9.3.2-00162\n"
    "zrbottom: 9.3.2-00162\n"
    "\n"
    "<SEP LIST>                                            Serial\n"
    "SEP  ID (SAS Address)  VendorID    ProductID     Rev. Number\n"
    "--- ------------------ -------- ---------------- ---- --------\n"
    "0   0x6d5dd31082259b8c AMI      SGPIO Backplane  0A10 S1234500\n"
    "\n"
    "<ARRAY LIST>\n"
    "\n"
    "<ARRAY:2>\n"
    "\n"
    "      OS Name: .......... 1\n"
    "      System Device: .... No \n"
    "   Array name: .......... \"Storage\"\n"
    "           Id: .......... 0xf505b67cb1079e22\n"
    "        Cache: .......... R\n"
    "CacheTag Size: .......... 256KB\n"
    "       Hidden: .......... NO \n"
    "   Array Scan: .......... Yes\n"
    "    LockCount: .......... 0\n"
    "\n"
    "    Array Type\n"
    "    ----------\n"
    "    RAID5   \n"
    "\n"
    "    State: .......... NORMAL \n"
    "    Capacity: ....... 12.0TB \n"
    "    Dedicated Spare:  4  \n"
    "\n"
    "            Disk  Used     Offset  State\n"
    "            ----  -------  ------- ---------------\n"
    "            0       4.0TB    0.0MB Online   NoError\n"
    "            1       4.0TB    0.0MB Online   NoError\n"
    "            2       4.0TB    0.0MB Online   NoError\n"
    "            3       4.0TB    0.0MB Online   NoError\n"
    "\n";

// One listing case. An empty `contains` means exact comparison with `expected`.
struct QueryCase {
    std::string name;
    std::string preset;
    std::vector<std::string> args;
    std::string expected;               // exact output, when contains is empty
    // Each piece is searched for after the end of the one before, so overlapping or reordered
    // pieces fail.
    std::vector<std::string> contains;  // pieces the output must contain, in order
    int exit_status = 0;
};

// Failure lists and test runners name a case by its name, not by its bytes.
void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.name;
}

// Counts occurrences that may overlap, because each search restarts one past the last start. For
// example, "aa" in "aaa" counts 2. An empty piece counts the text's length plus one.
size_t count_of(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

std::vector<QueryCase> cases()
{
    // Starts with a newline, so it also checks the empty line before the heading. Its pieces join
    // into the same heading as in kDefaultQueryAll.
    const std::string disk_heading =
        "\n<DISK LIST>                                           Largest\n"
        "                Disk         Port        Port            Free   Free    G    SMART Ctrl   "
        "         Model  "
        "                 Firmware    Serial\n"
        "Disk  State     Type         Type        Speed   Size    Space  Space   S Ca Poll  Chan   "
        "         Number "
        "                 Version     Number\n"
        "---- -------- -------- ---------------- ------- ------- ------- ------- - -- ----- ---- "
        "---------------------------------- -------- ---------------\n";
    // The two leading empty lines and the versions block that begin every listing.
    const std::string versions = "\n\n<VERSIONS>\n\nzradm:    9.3.2-00162\nzrraid:   9.3.2-00162\n"
                                 "zrbottom: 9.3.2-00162\n";
    // Exit status is left at 0 except in the two rows that give 1. MissingArray reports the bad
    // array and goes on with array 1, so it still exits 0.
    return {
        {"DefaultQueryAll", "default", {"-M", "-qa"}, kDefaultQueryAll, {}},
        {"DefaultVerboseRedundantArrayWithSpare",
         "default",
         {"-M", "-q", "-a", "2", "-v"},
         kDefaultVerboseArray2,
         {}},
        {"VerboseBeforeQueryAllIsPlain", "default", {"-M", "-v", "-qa"}, kDefaultQueryAll, {}},
        {"MissingDiskIsRefusedByTheParse",
         "default",
         {"-M", "-q", "-d", "3", "50"},
         "\n\ndisk 50 not found\n",
         {},
         1},
        {"OneDisk",
         "default",
         {"-M", "-q", "-d", "3"},
         "",
         {versions, disk_heading, "3    Online   Disk     SATA/NCQ ", "\n<SEP LIST>"}},
        {"MissingArray",
         "default",
         {"-M", "-q", "-a", "9", "1"},
         "",
         {"<ARRAY LIST>\n\nA    Type",
          "array 9 is not a valid array\n 1    RAID1          0 Yes NORMAL"}},
        {"NothingSelected",
         "default",
         {"-M", "-q"},
         "\n\nno controllers, arrays, or disks supplied try -qa instead\n",
         {},
         1},
        {"EmptyMachineHasNoArrays",
         "empty",
         {"-M", "-q", "-a", "1"},
         "",
         {versions, "\n<no arrays present>\n"}},
        {"EmptyMachineQueryAll",
         "empty",
         {"-M", "-qa"},
         "",
         {"\n<CONTROLLER LIST>\n", disk_heading,
          "\n11   Online   Disk     NVMe             Gen4 x4   1.0TB   1.0TB   1.0TB",
          "\n<SEP LIST>"}},
        {"MaxQueryAll",
         "max",
         {"-M", "-qa"},
         "",
         {" 03     ZR RAID     ", disk_heading, "\n151  Online   Disk", "<ARRAY LIST>",
          "\n38    RAID1         37 No  NORMAL    107.4GB NO   "}},
        {"ShowcaseTieredArray",
         "showcase",
         {"-M", "-qa", "-v"},
         "",
         {"<ARRAY:15>", "    RAIDTIER\n",
          "     COLD Storage Array ... ARRAY 13  \n"
          "     HOT  Storage Array ... ARRAY 14  \n"}},
        {"ShowcaseTransform",
         "showcase",
         {"-M", "-qa", "-v"},
         "",
         {"<ARRAY:16>",
          "        Task: ........... TRANSFORM\n        Priority: ....... 6\n"
          "        Completed: ...... 42.35%\n",
          "\n    Source Type\n    -----------\n    RAID1   \n",
          "    Destination Type\n    ----------------\n    RAID5   \n",
          "            55      2.0TB    0.0MB Online   NoError\n"}},
        {"ShowcaseSpansAndCreate",
         "showcase",
         {"-M", "-qa", "-v"},
         "",
         {"<ARRAY:4>", "    RAID1  \n    RAID1   Disk  Used     Offset  State\n", "<ARRAY:8>",
          "        Task: ........... CREATE\n"}},
        {"ShowcaseRows",
         "showcase",
         {"-M", "-qa"},
         "",
         {"\n 8    RAID6          7 No  NORMAL     16.0TB NO   ",
          "CREATE       STARTED       12.35  R 256KB   Yes",
          "\n15 RAIDTIER         12 No  NORMAL     10.0TB NO   ", "\n16    RAID1         13 No "}},
    };
}

// Runs each QueryCase against the simulated machine.
class ZradmQuery : public SimMachineTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(ZradmQuery, Lists)
{
    const QueryCase& c = GetParam();
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    // The preset is only reloaded when it differs from the fixture's current one.
    if (c.preset != preset_)
        use_preset(c.preset);
    // The journal is on for the run so that any write zradm makes can be checked afterwards.
    enable_journal();
    const e2e::RunResult r = e2e::run_zradm(c.args);
    // The output is streamed on a mismatch, so a wrong status shows what zradm printed.
    EXPECT_EQ(r.exit_status, c.exit_status) << r.out;
    if (c.contains.empty()) {
        EXPECT_EQ(r.out, c.expected);
    } else {
        // `from` moves past each match. A missing piece leaves it where it was, so the next piece
        // is still searched for and a single run reports every missing piece.
        size_t from = 0;
        for (const std::string& piece : c.contains) {
            size_t at = r.out.find(piece, from);
            EXPECT_NE(at, std::string::npos) << "missing, in order: " << piece << "\nin:\n"
                                             << r.out;
            if (at != std::string::npos)
                from = at + piece.size();
        }
    }
    EXPECT_EQ(r.err, "");
    // A listing may write only with function code 1. Any other write fails the case and names its
    // code.
    for (const auto& e : journal())
        EXPECT_FALSE(e.direction == zrsim::JournalDirection::Write && e.function != 1)
            << "a listing wrote to the driver: fn=" << e.function;
}

// Test names come from the case names, which must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Table, ZradmQuery, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<QueryCase>& info) {
                             return info.param.name;
                         });

// Every disk and array of the largest configuration gets its row.
class ZradmQueryMax : public SimMachineTest {};

// Every disk must list as Online and every array as RAID1 for the counts to match the machine. Any
// other state or type makes a count fall short.
TEST_F(ZradmQueryMax, EveryDiskAndArrayHasARow)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    use_preset("max");
    const e2e::RunResult r = e2e::run_zradm({"-M", "-qa"});
    ASSERT_EQ(r.exit_status, 0);
    // The machine is read back after the run, so the counts are compared with what zradm saw.
    zrsim::Machine machine = zrsim::load_machine();
    EXPECT_EQ(count_of(r.out, " Online   Disk     "), machine.current.disks.size());
    EXPECT_EQ(count_of(r.out, "    RAID1 "), machine.current.arrays.size());
}

// Controllers are listed and selected by their place in the list, whatever
// number the driver gives them.
TEST_F(ZradmQueryMax, ControllersAreNumberedByTheirPlace)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    use_preset("max");
    // With four controllers, the driver numbers become 9, 8, 7 and 6 in list order, and the names
    // Ctl0 to Ctl3 mark each one's place.
    zrsim::with_machine([](zrsim::Machine& m) {
        for (size_t i = 0; i < m.current.controllers.size(); ++i) {
            m.current.controllers[i].number = static_cast<uint32_t>(9 - i);
            m.current.controllers[i].name = "Ctl" + std::to_string(i);
        }
        return true;
    });
    // Places 1 and 3, which carry driver numbers 8 and 6. Their rows must show 01 and 03, and " 09
    // " is checked to be absent from every row.
    const e2e::RunResult r = e2e::run_zradm({"-M", "-q", "-ct", "1", "3"});
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_NE(r.out.find("\n 01     Ctl1 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n 03     Ctl3 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Ctl0"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Ctl2"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" 09 "), std::string::npos) << r.out;
}

// Disks the configuration no longer has: a removed member and a removed
// dedicated spare are both shown by "??" where their numbers would be.
class ZradmQueryGone : public SimMachineTest {};

TEST_F(ZradmQueryGone, RemovedMemberAndSpareShowQuestionMarks)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    // Disk 0 is a member of array 2 and disk 4 its dedicated spare, as the default verbose listing
    // shows.
    ASSERT_EQ(run_zrsim("disk remove 0").exit_status, 0);
    ASSERT_EQ(run_zrsim("disk remove 4").exit_status, 0);
    const e2e::RunResult r = e2e::run_zradm({"-M", "-q", "-v", "-a", "2"});
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_NE(r.out.find("    State: .......... CRITICAL\n"
                         "    Capacity: ....... 12.0TB \n"
                         "    Dedicated Spare:  ?? \n"
                         "\n"
                         "            Disk  Used     Offset  State\n"
                         "            ----  -------  ------- ---------------\n"
                         "            ??      4.0TB    0.0MB missing  Offline\n"
                         "            1       4.0TB    0.0MB Online   NoError\n"),
              std::string::npos)
        << r.out;
    // The missing member's state is printed as lowercase "missing" only.
    EXPECT_EQ(r.out.find("Missing"), std::string::npos) << r.out;
}

// What reaches the terminal from the driver and the library keeps the rows
// of a listing apart.
class ZradmQueryDriverTexts : public SimMachineTest {};

// Texts from the driver never reach the terminal with their control
// characters: each shows as "?", so no row can be forged and no escape
// sequence runs.
TEST_F(ZradmQueryDriverTexts, ControlCharactersShowAsQuestionMarks)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    zrsim::with_machine([](zrsim::Machine& m) {
        // The texts carry escape, newline, carriage return, bell and delete bytes. The array name
        // shows that only those bytes turn into "?": "Evil\x1b[2J\nInjected" becomes
        // "Evil?[2J?Injected".
        zrsim::find_array(m.current, 3)->device_name = "Evil\x1b[2J\nInjected";
        m.current.controllers[0].name = "ZR\x1b]0;x\x07";
        m.current.disks[6].model = "ST2000\rDM008\x7f";
        return true;
    });
    // The driver version also comes from the driver, so it is filtered too. It is checked in both
    // outputs' versions block as "9.3?[31m".
    ASSERT_EQ(e2e::run_zrsim({"driver-version", "zrraid.sys", "9.3\x1b[31m"}).exit_status, 0);

    const e2e::RunResult plain = e2e::run_zradm({"-M", "-qa"});
    ASSERT_EQ(plain.exit_status, 0) << plain.out;
    const e2e::RunResult verbose = e2e::run_zradm({"-M", "-q", "-v", "-a", "3"});
    ASSERT_EQ(verbose.exit_status, 0) << verbose.out;
    for (const std::string& out : {plain.out, verbose.out}) {
        // None of the four bytes may appear in either output.
        EXPECT_EQ(out.find_first_of("\x1b\r\x07\x7f"), std::string::npos) << out;
        EXPECT_NE(out.find("zrraid:   9.3?[31m\n"), std::string::npos) << out;
    }
    EXPECT_NE(plain.out.find("\n 00     ZR?]0;x?  "), std::string::npos) << plain.out;
    // The delete byte counts as a control character, so "ST2000\rDM008\x7f" becomes
    // "ST2000?DM008?".
    EXPECT_NE(plain.out.find(" 0:06 ST2000?DM008?  "), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find(" No          Evil?[2J?Injected\n"), std::string::npos) << plain.out;
    // The newline in the name must not start a line of its own that could pass for a row.
    EXPECT_EQ(plain.out.find("\nInjected"), std::string::npos) << plain.out;
    EXPECT_NE(verbose.out.find("   Array name: .......... \"Evil?[2J?Injected\"\n"),
              std::string::npos)
        << verbose.out;
}

// A library message printed in the middle of a listing ends its line: the
// listing goes on with its next line, not after the message's text.
TEST_F(ZradmQueryDriverTexts, LibraryMessagesEndTheirLine)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    // Makes the SCSI inquiry report an error during the listing.
    ASSERT_EQ(run_zrsim("inject scsi-inquiry --count 100").exit_status, 0);
    const e2e::RunResult r = e2e::run_zradm({"-M", "-q", "-a", "1"});
    ASSERT_EQ(r.exit_status, 0) << r.out;
    // The error line ends, " 0" follows on its own line, and the empty line and array list heading
    // come after it unchanged.
    EXPECT_NE(r.out.find("0   0x6d5dd31082259b8c AMI      SGPIO Backplane  0A10 S1234500\n"
                         "Error on IOCTL_SCSI_GET_INQUIRY_DATA\n 0\n"
                         "\n<ARRAY LIST>\n"),
              std::string::npos)
        << r.out;
    // " 0" must not be glued to the next heading's "<".
    EXPECT_EQ(r.out.find(" 0<"), std::string::npos) << r.out;
}

}  // namespace
