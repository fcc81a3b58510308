// Array management through the library against the simulated driver: one
// property at a time, spares, checks and secure erase, task control and the
// core-wide commands. What each refuses before the driver is asked, the
// packets as they reach the driver, and the waits after a start.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/zr_api.h"
#include "api/zr_manage_packets.h"
#include "config/zr_core.h"
#include "config/zr_packet.h"
#include "support/device_paths.h"
#include "support/expected_packet.h"
#include "support/sim_fixture.h"
#include "zrsim/machine.h"

namespace {

using testpaths::kCore;
using testpaths::kCore2;
using testpaths::path;
using testpaths::paths;

// The default preset: arrays 1 (RAID1 on disks 10, 11), 2 (RAID5 on 0-3,
// spare 4) and 3 (RAID0 on 8, 9); disks 5 (global spare), 6 and 7 free.
class ArrayManage : public SimMachineTest {
protected:
    // "fn=7 sub=31912 target=0:1 len=1024 status=1" for every command
    // written, reads left out.
    std::vector<std::string> commands() const
    {
        // Builds one line per journaled command in the field order of the example above, so a test
        // can compare a whole sequence of commands as a vector of strings. The journal is read
        // again on each call, so clearing it between cases keeps each case's lines apart.
        std::vector<std::string> lines;
        for (const auto& e : journal()) {
            // Only writes are kept, and a write whose function is ZR_FN_READ is dropped as well.
            // An empty result therefore means the operation issued no command at all.
            if (e.direction != zrsim::JournalDirection::Write || e.function == ZR_FN_READ)
                continue;
            lines.push_back(
                "fn=" + std::to_string(e.function) + " sub=" + std::to_string(e.sub_function) +
                " target=" + std::to_string(e.target_core) + ":" + std::to_string(e.target_device) +
                " len=" + std::to_string(e.length) + " status=" + std::to_string(e.status));
        }
        return lines;
    }

    // Loads the machine again on every call, so a value read after an operation shows what the
    // driver changed. The array is looked up by route.
    static zrsim::Array array(uint16_t route)
    {
        for (const auto& a : zrsim::load_machine().current.arrays)
            if (a.device_route == route)
                return a;
        // A missing route records a non-fatal failure and returns a default-built Array. This lets
        // the helper be used inside expressions and lambdas, where an ASSERT cannot return a
        // value.
        ADD_FAILURE() << "no array " << route;
        return {};
    }
};

// One case: a label for failure output, the status the library must return, and the call that must
// return it before any command is written.
struct Refusal {
    const char* what;
    uint32_t expected;
    std::function<uint32_t()> call;
};

TEST_F(ArrayManage, RefusalsComeBeforeAnythingIsSent)
{
    // Routes 1 and 2 are arrays on core 1 in the preset. Route 9 is no array, so it drives the
    // missing-array cases. The Core2 path names route 1 on the other core.
    const std::string a1 = path(1), a2 = path(2), a9 = path(9), a1_core2 = path(1, "Core2");
    // The core segment is missing from this path. Both the attribute case and the spare case
    // expect 62 for it.
    const std::string no_core = "//./Route0/Device1 ";
    // Disk 6 is free in the preset, so it is a valid spare candidate.
    const auto free_disk = paths({6});
    const auto two_free = paths({6, 7});
    // The same free disk, named through Core2, gives a disk list that sits off core 1.
    const auto on_core2 = paths({6}, "Core2");
    // Disk 6 exists but 40 does not, so only the second entry fails the lookup.
    const auto unknown_disk = paths({6, 40});
    // Rewrites the second fixed-size path buffer with snprintf so it stays terminated. The result
    // is disk 6 on core 1 followed by disk 7 on Core2.
    const auto mixed = [] {
        auto list = paths({6, 7});
        std::snprintf(list[1], sizeof list[1], "%s", path(7, "Core2").c_str());
        return list;
    }();
    // Every path in this list is on Core2, which is what the all-mode task case needs.
    const auto arrays_core2 = paths({1, 2}, "Core2");
    // Array 1 exists and 9 does not. This shows that task control resolves every listed array, not
    // only the first, before it sends anything.
    const auto missing = paths({1, 9});
    // Wraps ZR_ApiManageSpare with dedicated mode 0 and the core-1 record as defaults. The fifth
    // argument is 1, which the driver tests below show adds a spare (0 removes one).
    auto spare = [&](const char* array, uint32_t count, const ZR_DevicePath* disks,
                     uint32_t mode = 0, const ZR_CoreInstance* core = &kCore) {
        return ZR_ApiManageSpare(core, array, count, disks, 1, mode, 1);
    };

    // Across these cases, a null core, array or list pointer gives 7, and a path whose core does
    // not match the record gives 62. A spare list that is empty, or whose disks do not share the
    // required core, gives 63; disks off the array's core give 61. A missing array gives 10 and a
    // missing disk gives 11.
    const std::vector<Refusal> cases = {
        {"cache: no core", 7,
         [&] { return ZR_ApiManageCacheLogicalDevice(nullptr, a1.c_str(), 0, 1); }},
        {"cache: no array", 7,
         [&] { return ZR_ApiManageCacheLogicalDevice(&kCore, nullptr, 0, 1); }},
        {"cache: Core2 path with the core-1 record", 62,
         [&] { return ZR_ApiManageCacheLogicalDevice(&kCore, a1_core2.c_str(), 0, 1); }},
        {"attributes: path without a core", 62,
         [&] { return ZR_ApiManageAttributeLogicalDevice(&kCore, no_core.c_str(), 0, 1); }},
        {"priority: Core1 path with the core-2 record", 62,
         [&] { return ZR_ApiManagePriorityLogicalDevice(&kCore2, a1.c_str(), 5, 1); }},
        {"prefer element: array missing", 10,
         [&] { return ZR_ApiManagePreferElementLogicalDevice(&kCore, a9.c_str(), 1, 1); }},
        {"recover: array missing", 10,
         [&] { return ZR_ApiManageRecoverLogicalDevice(&kCore, a9.c_str(), 1); }},
        {"remove all spares: Core2 path", 62,
         [&] { return ZR_ApiRemoveAllSpareLogicalDevice(&kCore, a1_core2.c_str(), 1); }},
        {"name: a length without a name", 7,
         [&] { return ZR_ApiManageDevicePrivateLogicalDevice(&kCore, a1.c_str(), nullptr, 4, 1); }},
        {"name: Core2 path", 62,
         [&] {
             // The name is non-null with length 1, so the 62 here can only come from the path and
             // not from the name check of the case above.
             return ZR_ApiManageDevicePrivateLogicalDevice(&kCore, a1_core2.c_str(), "x", 1, 1);
         }},
        {"name: array missing", 10,
         [&] { return ZR_ApiManageDevicePrivateLogicalDevice(&kCore, a9.c_str(), "x", 1, 1); }},
        {"spare: no core", 7, [&] { return spare(a2.c_str(), 1, free_disk.data(), 0, nullptr); }},
        {"spare: dedicated without an array", 7,
         [&] { return spare(nullptr, 1, free_disk.data()); }},
        {"spare: a count without a list", 7, [&] { return spare(a2.c_str(), 1, nullptr); }},
        {"spare: no disks", 63, [&] { return spare(a2.c_str(), 0, free_disk.data()); }},
        {"spare: disks on two cores", 63, [&] { return spare(a2.c_str(), 2, mixed.data()); }},
        {"spare: array path without a core", 62,
         [&] { return spare(no_core.c_str(), 1, free_disk.data()); }},
        {"spare: disks off the array's core", 61,
         [&] { return spare(a2.c_str(), 1, on_core2.data()); }},
        {"spare: array and disks off the record's core", 63,
         [&] { return spare(path(2, "Core2").c_str(), 1, on_core2.data()); }},
        {"spare: mode 1 without a disk on core 1", 63,
         [&] { return spare(nullptr, 1, on_core2.data(), 1); }},
        {"spare: mode 2 with disks off the record's core", 63,
         [&] { return spare(nullptr, 1, on_core2.data(), 2); }},
        {"spare: disk missing", 11, [&] { return spare(a2.c_str(), 2, unknown_disk.data()); }},
        {"spare: global, disk missing", 11,
         [&] { return spare(nullptr, 2, unknown_disk.data(), 1); }},
        {"spare: array missing", 10, [&] { return spare(a9.c_str(), 2, two_free.data()); }},
        {"check: no array", 7, [&] { return ZR_ApiCheckLogicalDevice(&kCore, nullptr, 0, 0, 0); }},
        {"check: Core2 path with the core-1 record", 62,
         [&] { return ZR_ApiCheckLogicalDevice(&kCore, a1_core2.c_str(), 0, 0, 0); }},
        {"check: array missing", 10,
         [&] { return ZR_ApiCheckLogicalDevice(&kCore, a9.c_str(), 1, 0, 1); }},
        {"check by ID: no core", 7,
         [&] { return ZR_ApiCheckLogicalDeviceById(nullptr, 1, 0, 0, 0); }},
        {"check by ID: ID 0", 10, [&] { return ZR_ApiCheckLogicalDeviceById(&kCore, 0, 0, 0, 0); }},
        {"check by ID: no array with that ID", 10,
         [&] { return ZR_ApiCheckLogicalDeviceById(&kCore, 0x1234, 0, 0, 1); }},
        {"check by ID: the core-2 record", 62,
         [&] { return ZR_ApiCheckLogicalDeviceById(&kCore2, array(1).id, 0, 0, 0); }},
        {"secure erase: Core2 path", 62,
         [&] { return ZR_ApiSecureEraseLogicalDevice(&kCore, a1_core2.c_str(), 0, 0); }},
        {"secure erase: array missing", 10,
         [&] { return ZR_ApiSecureEraseLogicalDevice(&kCore, a9.c_str(), 1, 0); }},
        {"tasks: no arrays, not all", 7,
         [&] {
             // All mode is off and the count is 0, so there is nothing to act on; the call returns
             // 7.
             return ZR_ApiTaskControlLogicalDevice(&kCore, ZR_TASK_CONTROL_PAUSE, 0, nullptr, 0, 1);
         }},
        {"tasks: a count without a list", 7,
         [&] {
             return ZR_ApiTaskControlLogicalDevice(&kCore, ZR_TASK_CONTROL_PAUSE, 2, nullptr, 0, 1);
         }},
        {"tasks all: no path on core 1", 63,
         [&] {
             // All mode still looks for at least one listed path on the record's core. With only
             // Core2 paths and the core-1 record, the call returns 63.
             return ZR_ApiTaskControlLogicalDevice(&kCore, ZR_TASK_CONTROL_PAUSE, 2,
                                                   arrays_core2.data(), 1, 1);
         }},
        {"tasks: second array missing", 10,
         [&] {
             // A 10 with no command written shows that the lookup of array 9 comes before the
             // packet for array 1 is sent.
             return ZR_ApiTaskControlLogicalDevice(&kCore, ZR_TASK_CONTROL_RESUME, 2,
                                                   missing.data(), 0, 1);
         }},
        {"rescan: no core", 7, [&] { return ZR_ApiRescan(nullptr, 0, 1); }},
        {"buzz: no core", 7, [&] { return ZR_ApiBuzz(nullptr, 0, 0, 1); }},
        {"commit: no core", 7, [&] { return ZR_ApiCommitPreviousConfig(nullptr, 0, 1); }},
    };
    // The journal is switched on before the loop so that any stray command would show up. The
    // snapshot lets the final check prove the configuration itself never changed.
    enable_journal();
    const auto before = zrsim::load_machine();
    for (const Refusal& c : cases) {
        // Cleared for each case so that a command, if one slipped through, is charged to the case
        // that sent it.
        zrsim::journal_clear();
        EXPECT_EQ(c.call(), c.expected) << c.what;
        EXPECT_EQ(commands(), std::vector<std::string>{}) << c.what;
    }
    // A generation that has not moved means no refusal, taken alone or in sequence, changed the
    // driver's configuration.
    EXPECT_EQ(zrsim::load_machine().generation, before.generation);
}

TEST_F(ArrayManage, ACoreWithoutArrays)
{
    // The empty preset has no arrays, so every array lookup below ends in 10 and nothing is sent.
    use_preset("empty");
    enable_journal();
    const auto first = paths({1});
    EXPECT_EQ(ZR_ApiCheckLogicalDeviceById(&kCore, 0x1234, 0, 0, 0), 10u);
    EXPECT_EQ(ZR_ApiCheckLogicalDevice(&kCore, first[0], 0, 0, 0), 10u);
    // All mode has nothing to send; a listed array is not there.
    EXPECT_EQ(ZR_ApiTaskControlLogicalDevice(&kCore, ZR_TASK_CONTROL_PAUSE, 1, first.data(), 1, 1),
              1u);
    // The same list without all mode must find array 1 itself, and it is absent, hence 10.
    EXPECT_EQ(ZR_ApiTaskControlLogicalDevice(&kCore, ZR_TASK_CONTROL_PAUSE, 1, first.data(), 0, 1),
              10u);
    EXPECT_EQ(commands(), std::vector<std::string>{});
}

// The driver's side: what reached it, as it decoded each packet, and what it
// changed. It answers the property changes, the spares, the recovery and
// the core-wide commands; the checks, secure erase and task control it
// refuses as functions it does not know (22), which the library reports as
// it got it.
class ArrayManageOnDriver : public ArrayManage {
protected:
    // A virtual clock makes any wait after a start advance simulated time, not real time. The
    // journal is on for every test so each one can read back its commands.
    void SetUp() override
    {
        ArrayManage::SetUp();
        zrsim::clock_virtual();
        enable_journal();
    }
};

// One case: a label, the call, the status it must return, and the exact command lines the journal
// must then hold.
struct Sent {
    const char* what;
    std::function<uint32_t()> call;
    uint32_t expected;
    std::vector<std::string> commands;
};

TEST_F(ArrayManageOnDriver, EachOperationSendsItsCommand)
{
    const std::string a1 = path(1), a2 = path(2);
    const auto disk6 = paths({6});
    const auto disk5 = paths({5});
    const auto first_two = paths({1, 2});
    // first_id predicts the target the journal shows for a task-control packet: bits 16-31 of
    // array 1's ID, then bits 0-15. For example, an ID of 0x00030007 shows as "3:7".
    const uint64_t id1 = array(1).id;
    const std::string first_id =
        std::to_string((id1 >> 16) & 0xFFFF) + ":" + std::to_string(id1 & 0xFFFF);
    // The cases share one machine and run in order, so later cases see the changes made by earlier
    // ones. Array 1 gets spare 6 and then loses it, disk 6 becomes a global spare by the core of
    // its path (mode 1), and disk 5 loses its global role by the record's core (mode 2). Recover
    // gets 43 because array 2 is not offline.
    const std::vector<Sent> cases = {
        {"cache",
         [&] { return ZR_ApiManageCacheLogicalDevice(&kCore, a2.c_str(), 0xC0000000, 1); },
         1,
         {"fn=7 sub=31912 target=0:2 len=1024 status=1"}},
        {"attributes",
         [&] { return ZR_ApiManageAttributeLogicalDevice(&kCore, a1.c_str(), 0x600, 1); },
         1,
         {"fn=7 sub=31915 target=0:1 len=1024 status=1"}},
        {"priority",
         [&] { return ZR_ApiManagePriorityLogicalDevice(&kCore, a1.c_str(), 7, 1); },
         1,
         {"fn=7 sub=31914 target=0:1 len=1024 status=1"}},
        {"preferred element",
         [&] { return ZR_ApiManagePreferElementLogicalDevice(&kCore, a1.c_str(), 1, 1); },
         1,
         {"fn=7 sub=31913 target=0:1 len=1024 status=1"}},
        {"name",
         [&] { return ZR_ApiManageDevicePrivateLogicalDevice(&kCore, a1.c_str(), "Boot", 4, 1); },
         1,
         {"fn=7 sub=31916 target=0:1 len=1024 status=1"}},
        {"recover",
         [&] { return ZR_ApiManageRecoverLogicalDevice(&kCore, a2.c_str(), 1); },
         43,
         {"fn=7 sub=31910 target=0:2 len=1024 status=43"}},
        {"remove all spares",
         [&] { return ZR_ApiRemoveAllSpareLogicalDevice(&kCore, a2.c_str(), 1); },
         1,
         {"fn=7 sub=31917 target=0:2 len=1024 status=1"}},
        {"add a dedicated spare",
         [&] { return ZR_ApiManageSpare(&kCore, a1.c_str(), 1, disk6.data(), 1, 0, 1); },
         1,
         {"fn=7 sub=31906 target=0:1 len=1536 status=1"}},
        {"remove a dedicated spare",
         [&] { return ZR_ApiManageSpare(&kCore, a1.c_str(), 1, disk6.data(), 0, 0, 1); },
         1,
         {"fn=7 sub=31907 target=0:1 len=1536 status=1"}},
        {"add a global spare, core of the disks",
         [&] { return ZR_ApiManageSpare(&kCore2, nullptr, 1, disk6.data(), 1, 1, 1); },
         1,
         {"fn=7 sub=31908 target=0:0 len=1536 status=1"}},
        {"remove a global spare, the record's core",
         [&] { return ZR_ApiManageSpare(&kCore, a2.c_str(), 1, disk5.data(), 0, 2, 1); },
         1,
         {"fn=7 sub=31909 target=0:0 len=1536 status=1"}},
        {"check",
         [&] { return ZR_ApiCheckLogicalDevice(&kCore, a2.c_str(), 0, 0, 1); },
         1,
         {"fn=7 sub=31904 target=0:2 len=1024 status=1"}},
        {"bitmap check",
         [&] { return ZR_ApiCheckLogicalDevice(&kCore, a2.c_str(), 1, 0, 0); },
         1,
         {"fn=7 sub=31911 target=0:2 len=1024 status=1"}},
        {"check by ID",
         [&] { return ZR_ApiCheckLogicalDeviceById(&kCore, array(3).id, 0, 1, 0); },
         1,
         {"fn=7 sub=31904 target=0:3 len=1024 status=1"}},
        {"secure erase",
         [&] { return ZR_ApiSecureEraseLogicalDevice(&kCore, a1.c_str(), 0, 0); },
         1,
         {"fn=7 sub=31918 target=0:1 len=1024 status=1"}},
        // Task control's entries start where the target fields lie: the
        // journal shows the low words of the first entry's ID there.
        {"pause listed tasks",
         [&] {
             // Listed mode with arrays 1 and 2. Array 1 is the first entry, so its ID words fill
             // the target fields.
             return ZR_ApiTaskControlLogicalDevice(&kCore, ZR_TASK_CONTROL_PAUSE, 2,
                                                   first_two.data(), 0, 1);
         },
         1,
         {"fn=34 sub=24576 target=" + first_id + " len=1536 status=1"}},
        {"remove every task of core 1",
         [&] {
             // All mode is given only array 2's path, yet the entries still start with array 1.
             // That is why the target again matches first_id.
             return ZR_ApiTaskControlLogicalDevice(&kCore, ZR_TASK_CONTROL_REMOVE, 1,
                                                   first_two.data() + 1, 1, 1);
         },
         1,
         {"fn=34 sub=24578 target=" + first_id + " len=1536 status=1"}},
        {"rescan",
         [&] { return ZR_ApiRescan(&kCore, 0, 1); },
         1,
         {"fn=16 sub=0 target=0:0 len=1024 status=1"}},
        {"rescan of every core",
         [&] { return ZR_ApiRescan(&kCore2, 1, 1); },
         1,
         {"fn=16 sub=0 target=0:0 len=1024 status=1"}},
        {"buzzer on",
         [&] { return ZR_ApiBuzz(&kCore, 0, 0, 1); },
         1,
         {"fn=45 sub=1 target=0:0 len=1024 status=1"}},
        {"buzzer off, every core",
         [&] { return ZR_ApiBuzz(nullptr, 1, 0, 0); },
         1,
         {"fn=46 sub=0 target=0:0 len=1024 status=1"}},
        {"commit",
         [&] { return ZR_ApiCommitPreviousConfig(&kCore, 5, 1); },
         1,
         {"fn=36 sub=5 target=0:0 len=1024 status=1"}},
    };
    // Each case clears the journal first, so its expected lines are its own and nothing more.
    for (const Sent& c : cases) {
        zrsim::journal_clear();
        EXPECT_EQ(c.call(), c.expected) << c.what;
        EXPECT_EQ(commands(), c.commands) << c.what;
    }
    // The properties the driver took, as the packets carried them.
    const zrsim::Array a1_after = array(1);
    // Each value is the one the matching case passed, so the driver decoded every property field
    // where the library put it.
    EXPECT_EQ(array(2).cache, 0xC0000000u);
    EXPECT_EQ(a1_after.attributes, 0x600u);
    EXPECT_EQ(a1_after.task_priority, 7u);
    EXPECT_EQ(a1_after.preferred_element, 1u);
    EXPECT_EQ(a1_after.device_name, "Boot");
    // The spares as the spare commands left them, and the buzzer as the
    // last buzzer command did.
    EXPECT_TRUE(array(2).spares.empty());
    // Array 1's dedicated spare was added and then removed by two consecutive cases.
    EXPECT_TRUE(a1_after.spares.empty());
    const zrsim::Machine m = zrsim::load_machine();
    // Made global by the mode-1 add, which was sent even though the record named Core2.
    EXPECT_EQ(zrsim::find_disk(m.current, 6)->global_spare, ZR_PD_GLOBAL_SPARE);
    // Disk 5 was the preset's global spare, cleared by the mode-2 remove sent through array 2's
    // record.
    EXPECT_EQ(zrsim::find_disk(m.current, 5)->global_spare, 0u);
    // The buzzer-off case ran after buzzer-on, so the last command decides this state.
    EXPECT_FALSE(m.buzzer);
}

// The driver's own checks reach the caller as its status: a disk serves as
// one kind of spare at a time and must hold a member's extent, and only an
// offline array recovers.
TEST_F(ArrayManageOnDriver, TheDriverDecidesOnSparesAndRecovery)
{
    const std::string a1 = path(1), a2 = path(2), a3 = path(3);
    const auto disk6 = paths({6});
    const auto disk7 = paths({7});
    // The first add succeeds. Adding the same disk again as a dedicated spare, or as a global one,
    // gets 50 from the driver because the disk already serves as a spare.
    EXPECT_EQ(ZR_ApiManageSpare(&kCore, a1.c_str(), 1, disk6.data(), 1, 0, 1), 1u);
    EXPECT_EQ(ZR_ApiManageSpare(&kCore, a1.c_str(), 1, disk6.data(), 1, 0, 1), 50u);
    EXPECT_EQ(ZR_ApiManageSpare(&kCore, nullptr, 1, disk6.data(), 1, 1, 1), 50u);
    // Disk 7 is too small for array 2's members, so the driver answers 45.
    EXPECT_EQ(ZR_ApiManageSpare(&kCore, a2.c_str(), 1, disk7.data(), 1, 0, 1), 45u)
        << "3 TB cannot stand in for a 4 TB member";
    // The same disk can still be a global spare, because no member size is checked for one.
    EXPECT_EQ(ZR_ApiManageSpare(&kCore, nullptr, 1, disk7.data(), 1, 1, 1), 1u);
    EXPECT_EQ(array(1).spares.size(), 1u);
    EXPECT_EQ(zrsim::find_disk(zrsim::load_machine().current, 7)->global_spare, ZR_PD_GLOBAL_SPARE);

    // Array 3 is running normally, so recovery is refused with 43.
    EXPECT_EQ(ZR_ApiManageRecoverLogicalDevice(&kCore, a3.c_str(), 1), 43u);
    // Failing disk 9, a member of the RAID0 array, takes array 3 offline. The ASSERT makes sure
    // the next recover really runs on an offline array.
    zrsim::disk_change(zrsim::DiskChange::Fail, 9);
    ASSERT_EQ(array(3).state, ZR_LD_STATE_OFFLINE);
    EXPECT_EQ(ZR_ApiManageRecoverLogicalDevice(&kCore, a3.c_str(), 1), 1u);
    // A successful recover returns the array to the normal state.
    EXPECT_EQ(array(3).state, ZR_LD_STATE_NORMAL);
}

TEST_F(ArrayManageOnDriver, ANameIsCutTo32BytesAndNotTerminated)
{
    const std::string a1 = path(1);
    const std::string long_name = "0123456789abcdefghijklmnopqrstuvwxyz";
    // All 36 characters are passed along with their full length.
    ASSERT_EQ(ZR_ApiManageDevicePrivateLogicalDevice(&kCore, a1.c_str(), long_name.c_str(),
                                                     static_cast<uint32_t>(long_name.size()), 1),
              1u);
    // Only the first 32 bytes reach the driver; "wxyz" is dropped.
    EXPECT_EQ(array(1).device_name, long_name.substr(0, 32));
    // Length 0 sends an empty field, whatever the name.
    ASSERT_EQ(ZR_ApiManageDevicePrivateLogicalDevice(&kCore, a1.c_str(), "ignored", 0, 1), 1u);
    EXPECT_EQ(array(1).device_name, "");
}

TEST_F(ArrayManageOnDriver, ARenameIsRetriedOnAStaleGenerationThreeTimesInAll)
{
    const std::string a1 = path(1);
    // The injected answer is the stale-generation status (38 in the journal) for the next two name
    // commands, so the third attempt gets through.
    answer_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_DEVICE_NAME, ZR_STS_INVALID_GENERATION_NUMBER, 2);
    EXPECT_EQ(ZR_ApiManageDevicePrivateLogicalDevice(&kCore, a1.c_str(), "Boot", 4, 1), 1u);
    // Each attempt is a separate journaled write carrying its own status: two refusals, then the
    // one the driver took.
    EXPECT_EQ(commands(),
              (std::vector<std::string>{"fn=7 sub=31916 target=0:1 len=1024 status=38",
                                        "fn=7 sub=31916 target=0:1 len=1024 status=38",
                                        "fn=7 sub=31916 target=0:1 len=1024 status=1"}));
    EXPECT_EQ(array(1).device_name, "Boot");

    zrsim::journal_clear();
    // Three stale answers use up all three attempts. The driver's 38 comes back to the caller and
    // the name stays "Boot".
    answer_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_DEVICE_NAME, ZR_STS_INVALID_GENERATION_NUMBER, 3);
    EXPECT_EQ(ZR_ApiManageDevicePrivateLogicalDevice(&kCore, a1.c_str(), "Data", 4, 1), 38u);
    EXPECT_EQ(commands().size(), 3u);
    EXPECT_EQ(array(1).device_name, "Boot");
}

TEST_F(ArrayManageOnDriver, TheBuzzerIsNeverRetried)
{
    // Three stale answers are queued, yet only one write appears, so buzzer-on is sent once
    // whatever it gets.
    answer_next(ZR_FN_BUZZER_ON, zrsim::kAny, ZR_STS_INVALID_GENERATION_NUMBER, 3);
    EXPECT_EQ(ZR_ApiBuzz(&kCore, 0, 0, 1), 38u);
    EXPECT_EQ(commands(), std::vector<std::string>{"fn=45 sub=1 target=0:0 len=1024 status=38"});
    // A rescan, like the other commands, is.
    zrsim::journal_clear();
    // A rescan under the same three answers writes three times and then reports 38.
    answer_next(ZR_FN_RESCAN, zrsim::kAny, ZR_STS_INVALID_GENERATION_NUMBER, 3);
    EXPECT_EQ(ZR_ApiRescan(&kCore, 0, 1), 38u);
    EXPECT_EQ(commands().size(), 3u);
}

// The packets the operations build from one configuration, byte for byte:
// the fields the journal does not show.
class ManagePackets : public ArrayManage {
protected:
    // Reads the disk's ID from a freshly loaded machine, for the expected entry bytes.
    static uint64_t disk_id(uint16_t route)
    {
        return zrsim::find_disk(zrsim::load_machine().current, route)->id;
    }
};

TEST_F(ManagePackets, OneDedicatedSpareLiesAtOffset92)
{
    // Builds packets with a core object directly and sends nothing. This exposes the bytes the
    // journal does not decode.
    ZR_Core core(".", "Core1", 0);
    ASSERT_TRUE(core.HasHandle());
    const std::string a2 = path(2);
    const auto disk6 = paths({6});
    // One entry already needs 1536 bytes, the same length the journal showed for the spare
    // commands.
    const uint32_t length = ZR_SpareCommandLength(1);
    ASSERT_EQ(length, 1536u);
    // The packet must equal Expected in every byte. The 0xEE fill therefore shows that the builder
    // writes the whole buffer, not only its fields.
    std::vector<uint8_t> packet(length, 0xEE);
    ASSERT_EQ(ZR_BuildSpareCommand(
                  core, {a2.c_str(), true, disk6.data(), 1, ZR_MANAGE_ADD_DEDICATED_SPARE, 7},
                  packet.data(), length),
              1u);
    // The word at 16 is the last initializer value (7). Then come the sub-function at 32, array
    // 2's 64-bit ID at 36, its route at 44, the entry count at 52, and the first entry's disk ID
    // at 92 with its route at 100.
    const Expected expected = Expected(length)
                                  .u32(16, 7)
                                  .u32(32, ZR_MANAGE_ADD_DEDICATED_SPARE)
                                  .u64(36, array(2).id)
                                  .u16(44, 2)
                                  .u32(52, 1)
                                  .u64(92, disk_id(6))
                                  .u16(100, 6);
    EXPECT_EQ(packet, expected.bytes());
}

TEST_F(ManagePackets, GlobalSparesLeaveTheTargetFieldsZeroAndCountEveryEntry)
{
    ZR_Core core(".", "Core1", 0);
    const auto disks = paths({7, 6});
    const uint32_t length = ZR_SpareCommandLength(2);
    std::vector<uint8_t> packet(length, 0xEE);
    // With no array and a false flag, offsets 36-47 stay as Expected leaves them. Entries are 16
    // bytes apart and keep the caller's order: disk 7 at 92/100, then disk 6 at 108/116.
    ASSERT_EQ(ZR_BuildSpareCommand(core,
                                   {nullptr, false, disks.data(), 2, ZR_MANAGE_ADD_GLOBAL_SPARE, 1},
                                   packet.data(), length),
              1u);
    const Expected expected = Expected(length)
                                  .u32(16, 1)
                                  .u32(32, ZR_MANAGE_ADD_GLOBAL_SPARE)
                                  .u32(52, 2)
                                  .u64(92, disk_id(7))
                                  .u16(100, 7)
                                  .u64(108, disk_id(6))
                                  .u16(116, 6);
    EXPECT_EQ(packet, expected.bytes());
}

TEST_F(ManagePackets, ACheckStopCarriesTheStopValueAndTheWaitWord)
{
    ZR_Core core(".", "Core1", 0);
    const std::string a2 = path(2);
    const uint64_t id2 = array(2).id;
    struct Case {
        const char* what;
        ZR_TaskStart start;
        uint32_t value, parameter;
    };
    // The middle ZR_TaskStart value 1 stops a task, and only then does 0x10000000 land at 56.
    // Offset 16 holds 1 only when stopping with the last value set. A middle value of 2 builds the
    // same bytes as a start.
    const Case cases[] = {
        {"stop", {ZR_MANAGE_CHECK, 1, 1}, 0x10000000, 1},
        {"stop, no wait word", {ZR_MANAGE_CHECK_BITMAP, 1, 0}, 0x10000000, 0},
        {"start with wait", {ZR_MANAGE_CHECK, 0, 1}, 0, 0},
        {"stop 2 is a start", {ZR_MANAGE_SECURE_ERASE, 2, 1}, 0, 0},
    };
    for (const Case& c : cases) {
        // The path form and the ID form must give identical packets, and each must report the
        // resolved ID back through id.
        for (const ZR_ArrayCommand& command : {ZR_TaskStartCommand(a2.c_str(), 0, c.start),
                                               ZR_TaskStartCommand(nullptr, id2, c.start)}) {
            std::vector<uint8_t> packet(ZR_COMMAND_SIZE, 0xEE);
            uint64_t id = 0;
            ASSERT_EQ(ZR_BuildArrayCommand(core, command, packet.data(), id), 1u) << c.what;
            EXPECT_EQ(id, id2);
            const Expected expected = Expected(ZR_COMMAND_SIZE)
                                          .u32(16, c.parameter)
                                          .u32(32, c.start.sub_function)
                                          .u64(36, id2)
                                          .u16(44, 2)
                                          .u32(56, c.value);
            EXPECT_EQ(packet, expected.bytes()) << c.what;
        }
    }
}

TEST_F(ManagePackets, ANameFillsItsFieldWithoutATerminator)
{
    ZR_Core core(".", "Core1", 0);
    const std::string a1 = path(1);
    const std::string name = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::vector<uint8_t> packet(ZR_COMMAND_SIZE, 0xEE);
    uint64_t id = 0;
    // The name's length is 36, but Expected holds only the first 32 bytes from offset 60, with no
    // terminator after them.
    ASSERT_EQ(ZR_BuildArrayCommand(core,
                                   {a1.c_str(), 0, ZR_MANAGE_DEVICE_NAME, 0, 1, name.c_str(),
                                    static_cast<uint32_t>(name.size())},
                                   packet.data(), id),
              1u);
    const Expected expected = Expected(ZR_COMMAND_SIZE)
                                  .u32(16, 1)
                                  .u32(32, ZR_MANAGE_DEVICE_NAME)
                                  .u64(36, array(1).id)
                                  .u16(44, 1)
                                  .text(60, name.substr(0, 32));
    EXPECT_EQ(packet, expected.bytes());
}

TEST_F(ManagePackets, TaskControlListsEveryArrayOfTheCoreInAllMode)
{
    ZR_Core core(".", "Core1", 0);
    const auto any = paths({3});
    // In all mode, the one path given only picks the core. The packet lists every array of core 1
    // in route order, with 5 at 36 and the count 3 at 40.
    const ZR_TaskCommand all = {{any.data(), 1, true}, ZR_TASK_CONTROL_RESUME, 5, 1};
    // Three 16-byte entries still fit in 1536 bytes, the same length as one spare entry.
    const uint32_t length = ZR_TaskCommandLength(3);
    ASSERT_EQ(length, 1536u);
    std::vector<uint8_t> packet(length, 0xEE);
    ASSERT_EQ(ZR_BuildTaskCommand(core, all, packet.data(), length), 1u);
    Expected expected(length);
    expected.u32(16, 1).u32(32, ZR_TASK_CONTROL_RESUME).u32(36, 5).u32(40, 3);
    // Each entry is a 64-bit ID followed by a route 8 bytes later. For example, route 3 gives its
    // ID at 44+32=76 and the route at 84.
    for (uint16_t route = 1; route <= 3; ++route)
        expected.u64(44 + (route - 1) * 16u, array(route).id).u16(52 + (route - 1) * 16u, route);
    EXPECT_EQ(packet, expected.bytes());

    // Listed: only those, in the caller's order.
    const auto listed = paths({3, 1});
    std::vector<uint8_t> two(length, 0xEE);
    ASSERT_EQ(ZR_BuildTaskCommand(core, {{listed.data(), 2, false}, ZR_TASK_CONTROL_PAUSE, 0, 1},
                                  two.data(), length),
              1u);
    // In listed mode the caller's order 3, 1 is kept, and 36 stays as Expected leaves it because 0
    // was passed.
    const Expected expected_two = Expected(length)
                                      .u32(16, 1)
                                      .u32(32, ZR_TASK_CONTROL_PAUSE)
                                      .u32(40, 2)
                                      .u64(44, array(3).id)
                                      .u16(52, 3)
                                      .u64(60, array(1).id)
                                      .u16(68, 1);
    EXPECT_EQ(two, expected_two.bytes());
}

// Waiting after a start. The driver does not run checks or secure erases
// yet: an injected acceptance stands in for its answer, and the task is put
// on the array as the driver would start it, running on the simulated clock.
class TaskWaits : public ArrayManageOnDriver {
protected:
    // The next task the driver starts gives up half-way, failed or stopped.
    static void doom_next_task(zrsim::FaultAction action)
    {
        // Only kind and action are set, so the rule falls on whatever task the driver starts next.
        zrsim::FaultRule rule;
        rule.kind = zrsim::FaultKind::Task;
        rule.action = action;
        zrsim::fault_add(rule);
    }
};

TEST_F(TaskWaits, AStartWithWaitReturnsWhatTheTaskCameTo)
{
    const std::string a2 = path(2);
    // A task of the default pace runs 200 s; a doomed one gives up after 100 s.
    constexpr int64_t kWholeMs = 200000, kHalfMs = 100000;
    struct Case {
        const char* what;
        bool doomed;
        zrsim::FaultAction action;
        uint32_t expected;
        std::function<uint32_t()> call;
    };
    const std::vector<Case> cases = {
        {"check completes", false, zrsim::FaultAction::Fail, 1,
         [&] { return ZR_ApiCheckLogicalDevice(&kCore, a2.c_str(), 0, 0, 1); }},
        {"check fails", true, zrsim::FaultAction::Fail, 9,
         [&] { return ZR_ApiCheckLogicalDevice(&kCore, a2.c_str(), 0, 0, 1); }},
        {"bitmap check is stopped", true, zrsim::FaultAction::Stop, 9,
         [&] { return ZR_ApiCheckLogicalDevice(&kCore, a2.c_str(), 1, 0, 1); }},
        {"check by ID fails", true, zrsim::FaultAction::Fail, 9,
         [&] { return ZR_ApiCheckLogicalDeviceById(&kCore, array(2).id, 0, 0, 1); }},
        {"secure erase completes", false, zrsim::FaultAction::Fail, 1,
         [&] { return ZR_ApiSecureEraseLogicalDevice(&kCore, a2.c_str(), 0, 1); }},
        {"secure erase is stopped", true, zrsim::FaultAction::Stop, 9,
         [&] { return ZR_ApiSecureEraseLogicalDevice(&kCore, a2.c_str(), 0, 1); }},
    };
    for (const Case& c : cases) {
        // Each case starts from the default preset and a fresh virtual clock, so no task or fault
        // from an earlier case carries over.
        use_preset("default");
        zrsim::clock_virtual();
        if (c.doomed)
            doom_next_task(c.action);
        // The end time is taken before the call. A call that waits must move the simulated clock
        // at least as far as the task runs.
        const int64_t end = zrsim::clock_now_ms() + (c.doomed ? kHalfMs : kWholeMs);
        // A failed task and a stopped task both come back as 9, and a completed one as 1.
        EXPECT_EQ(c.call(), c.expected) << c.what;
        EXPECT_GE(zrsim::clock_now_ms(), end) << c.what << ": returned before the task ended";
    }
}

TEST_F(TaskWaits, AStopOrAStartWithoutWaitReturnsAtOnce)
{
    const std::string a2 = path(2);
    // A start without waiting returns 1 and leaves the task running.
    ASSERT_EQ(ZR_ApiCheckLogicalDevice(&kCore, a2.c_str(), 0, 0, 0), 1u);
    const int64_t before = zrsim::clock_now_ms();
    // Stopping, even with the wait flag set, returns at once and leaves the task stopped.
    EXPECT_EQ(ZR_ApiCheckLogicalDevice(&kCore, a2.c_str(), 0, 1, 1), 1u);
    EXPECT_EQ(array(2).task_state, ZR_TASK_STATE_STOPPED);
    // A secure-erase stop with nothing erasing is still accepted with 1.
    EXPECT_EQ(ZR_ApiSecureEraseLogicalDevice(&kCore, a2.c_str(), 1, 1), 1u);
    EXPECT_EQ(ZR_ApiCheckLogicalDevice(&kCore, a2.c_str(), 0, 0, 0), 1u);
    // None of these calls advanced the clock.
    EXPECT_EQ(zrsim::clock_now_ms(), before);
    EXPECT_EQ(array(2).task_type, ZR_TASK_CHECK);
    // The last start put a fresh check on the array in the started state.
    EXPECT_EQ(array(2).task_state, ZR_TASK_STATE_STARTED);
}

}  // namespace
