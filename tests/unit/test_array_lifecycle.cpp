// Deleting, transforming, splitting, copying and taking out arrays, and the
// drive-letter command, through the library against the simulated driver:
// what each refuses before the driver is asked, what its packet carries,
// and what the machine looks like afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/zr_api.h"
#include "support/device_paths.h"
#include "support/sim_fixture.h"
#include "zrsim/machine.h"

namespace {

using testpaths::kCore;
using testpaths::kCore2;
using testpaths::path;
using testpaths::paths;

// Requests that ask the driver for something: commands, and reads other
// than the configuration and the status query.
std::vector<std::string> requests_sent(const std::vector<zrsim::JournalEntry>& journal)
{
    std::vector<std::string> sent;
    for (const auto& e : journal) {
        // Keeps writes only, and drops reads of the configuration and of the status. An empty
        // result therefore means the driver was asked for nothing else.
        if (e.direction != zrsim::JournalDirection::Write)
            continue;
        if (e.function == ZR_FN_READ &&
            (e.sub_function == ZR_CFG_READ_CONFIG || e.sub_function == ZR_CFG_READ_STATUS))
            continue;
        // Each kept entry is formatted as one line, so a failing check prints exactly what was
        // sent.
        sent.push_back(zrsim::format_journal_entry(e));
    }
    return sent;
}

// The default preset: arrays 1 (RAID1 on disks 10, 11), 2 (RAID5 on 0-3,
// spare 4) and 3 (RAID0 on 8, 9); disks 5 (global spare), 6 and 7 free.
class ArrayLifecycle : public SimMachineTest {};

// One refusal case: a label for failure messages, the status the call must give, and the call
// itself.
struct Refusal {
    const char* what;
    uint32_t expected;
    std::function<uint32_t()> call;
};

TEST_F(ArrayLifecycle, RefusalsComeBeforeAnythingIsSent)
{
    const auto one = paths({1});
    // Route 9 names no array in the default preset, so this list's second entry is missing. Disk
    // 40, used in unknown_disk, is no disk at all.
    const auto missing = paths({1, 9});
    const auto on_core2 = paths({1}, "Core2");
    const auto two_on_core2 = paths({1, 2}, "Core2");
    const auto mirror = paths({6, 7});
    const auto four = paths({6, 7, 5, 4});
    const auto five = paths({0, 1, 2, 3, 4});
    // Thirty-three empty paths. In these cases only their number matters.
    const auto thirty_three = std::vector<ZR_DevicePath>(33);
    const auto unknown_disk = paths({6, 40});
    const auto disks_core2 = paths({6, 7}, "Core2");
    // Disk 6 stays on Core1 and disk 7 is rewritten onto Core2, so the list spans two cores.
    const auto disks_mixed = [] {
        auto list = paths({6, 7});
        std::snprintf(list[1], sizeof list[1], "%s", path(7, "Core2").c_str());
        return list;
    }();
    const std::string a1 = path(1), a9 = path(9), a1_core2 = path(1, "Core2");
    // A route and device with no core segment. The split refuses it with 62.
    const std::string no_core = "//./Route0/Device1 ";
    // One result area shared by every transform-information case. Its contents are not checked
    // here.
    uint8_t result[ZR_TRANSFORM_INFO_RESULT_SIZE];

    // Each wrapper fills the arguments a case does not vary with 0 or null. Info, transform, split
    // and copy all default to Core1.
    auto info = [&](const char* source, uint32_t layout, uint32_t count, uint32_t first,
                    uint32_t second, const ZR_DevicePath* elements, uint32_t spares = 0,
                    const ZR_DevicePath* spare_list = nullptr,
                    const ZR_CoreInstance* core = &kCore) {
        return ZR_ApiGetTransformInfo(core, source, layout, count, spares, 0, 0, first, second,
                                      elements, spare_list, 0, 0, 0, 0, result);
    };
    // The size defaults to 1000, so only the size-0 case changes it.
    auto transform = [&](const char* source, uint32_t layout, uint32_t count, uint32_t first,
                         uint32_t second, const ZR_DevicePath* elements, uint32_t spares = 0,
                         const ZR_DevicePath* spare_list = nullptr, uint64_t size = 1000,
                         const ZR_CoreInstance* core = &kCore) {
        return ZR_ApiTransformLogicalDevice(core, source, layout, count, spares, 0, size, first,
                                            second, elements, spare_list, 0, 0, 0, 0);
    };
    auto split = [&](const char* array, uint32_t count, const ZR_DevicePath* disks,
                     const ZR_CoreInstance* core = &kCore) {
        // A split always asks for a striped mirror of count disks, shaped 1 by count, with the
        // hide argument set to 1.
        return ZR_ApiSplitLogicalDevice(core, array, ZR_LD_TYPE_STRIPE_MIRROR, count, 1, count,
                                        disks, 1, 0);
    };
    // first and second are the two extent values, each defaulting to 0. The remaining arguments
    // stay 0.
    auto copy = [&](const char* source, const char* target, uint64_t first = 0,
                    uint64_t second = 0) {
        return ZR_ApiCopyLogicalDevice(&kCore, source, target, first, second, 0, 0, 0);
    };
    const uint32_t r5 = ZR_LD_TYPE_PARITY, r1 = ZR_LD_TYPE_STRIPE_MIRROR;

    // The cases are grouped by call. Their expected statuses follow the labels: 7 for malformed
    // arguments, 10 where an array is missing, 11 where a disk is missing, and 61, 62 or 63 for
    // the various core mismatches.
    const std::vector<Refusal> cases = {
        {"delete: no core", 7,
         [&] { return ZR_ApiDeleteLogicalDevice(nullptr, 1, one.data(), 0, 0, 0); }},
        {"delete: no arrays, not all", 7,
         [&] { return ZR_ApiDeleteLogicalDevice(&kCore, 0, one.data(), 0, 0, 0); }},
        {"delete: a count without a list", 7,
         [&] { return ZR_ApiDeleteLogicalDevice(&kCore, 1, nullptr, 0, 0, 0); }},
        {"delete all: no path on core 1", 63,
         [&] { return ZR_ApiDeleteLogicalDevice(&kCore, 1, on_core2.data(), 1, 0, 0); }},
        {"delete all: no path at all", 63,
         [&] { return ZR_ApiDeleteLogicalDevice(&kCore, 0, nullptr, 1, 0, 0); }},
        {"delete: second array missing", 10,
         [&] { return ZR_ApiDeleteLogicalDevice(&kCore, 2, missing.data(), 0, 0, 0); }},
        {"delete: array of another core", 10,
         [&] { return ZR_ApiDeleteLogicalDevice(&kCore, 1, on_core2.data(), 0, 0, 0); }},
        {"delete: a list longer than any packet takes", 7,
         [&] { return ZR_ApiDeleteLogicalDevice(&kCore, 65537, one.data(), 0, 0, 0); }},
        {"offline: no arrays, not all", 7,
         [&] { return ZR_ApiOfflineLogicalDevice(&kCore, 0, nullptr, 0, 0); }},
        {"offline: a count without a list", 7,
         [&] { return ZR_ApiOfflineLogicalDevice(&kCore, 2, nullptr, 0, 0); }},
        {"offline all: no path on core 1", 63,
         [&] { return ZR_ApiOfflineLogicalDevice(&kCore, 2, two_on_core2.data(), 1, 0); }},
        {"offline: second array missing", 10,
         [&] { return ZR_ApiOfflineLogicalDevice(&kCore, 2, missing.data(), 0, 0); }},
        {"info: no result area", 7,
         [&] {
             // The only difference from a well-formed mirror query is the null result area.
             return ZR_ApiGetTransformInfo(&kCore, a1.c_str(), r1, 2, 0, 0, 0, 1, 2, mirror.data(),
                                           nullptr, 0, 0, 0, 0, nullptr);
         }},
        {"info: counts not the elements", 7,
         [&] { return info(a1.c_str(), r1, 2, 2, 2, mirror.data()); }},
        {"info: first count 0", 7, [&] { return info(a1.c_str(), r1, 0, 0, 2, mirror.data()); }},
        {"info: no element list", 7, [&] { return info(a1.c_str(), r1, 2, 1, 2, nullptr); }},
        {"info: no source", 7, [&] { return info(nullptr, r1, 2, 1, 2, mirror.data()); }},
        {"info: legacy layout", 7,
         [&] { return info(a1.c_str(), ZR_LD_TYPE_LEGACY, 2, 1, 2, mirror.data()); }},
        {"info: tier layout", 7,
         [&] { return info(a1.c_str(), ZR_LD_TYPE_RAIDTIER, 2, 1, 2, mirror.data()); }},
        {"info: 33 elements", 7,
         [&] { return info(a1.c_str(), ZR_LD_TYPE_VOLUME, 33, 33, 1, thirty_three.data()); }},
        {"info: five spares", 7,
         [&] { return info(a1.c_str(), r1, 2, 1, 2, mirror.data(), 5, five.data()); }},
        {"info: elements of another core", 63,
         [&] { return info(a1.c_str(), r1, 2, 1, 2, disks_core2.data()); }},
        {"info: elements on two cores", 63,
         [&] { return info(a1.c_str(), r1, 2, 1, 2, disks_mixed.data()); }},
        {"info: lists not on the record's core", 62,
         [&] { return info(a1.c_str(), r1, 2, 1, 2, mirror.data(), 0, nullptr, &kCore2); }},
        {"info: source missing", 10, [&] { return info(a9.c_str(), r1, 2, 1, 2, mirror.data()); }},
        {"info: element disk missing", 11,
         [&] { return info(a1.c_str(), r1, 2, 1, 2, unknown_disk.data()); }},
        {"transform: size 0", 7,
         [&] { return transform(a1.c_str(), r1, 2, 1, 2, mirror.data(), 0, nullptr, 0); }},
        {"transform: counts not the elements", 7,
         [&] { return transform(a1.c_str(), r5, 4, 1, 3, four.data()); }},
        {"transform: second count 0", 7,
         [&] { return transform(a1.c_str(), r5, 0, 1, 0, four.data()); }},
        {"transform: legacy layout", 7,
         [&] { return transform(a1.c_str(), ZR_LD_TYPE_LEGACY, 2, 1, 2, mirror.data()); }},
        {"transform: 33 elements", 7,
         [&] { return transform(a1.c_str(), ZR_LD_TYPE_VOLUME, 33, 33, 1, thirty_three.data()); }},
        {"transform: five spares", 7,
         [&] { return transform(a1.c_str(), r1, 2, 1, 2, mirror.data(), 5, five.data()); }},
        {"transform: spares without a list", 7,
         [&] { return transform(a1.c_str(), r1, 2, 1, 2, mirror.data(), 1, nullptr); }},
        {"transform: elements of another core", 63,
         [&] { return transform(a1.c_str(), r1, 2, 1, 2, disks_core2.data()); }},
        {"transform: lists not on the record's core", 62,
         [&] {
             // Core2 is the record's core while the lists name Core1, which gives 62. Lists that
             // name the other core give 63 instead.
             return transform(a1.c_str(), r1, 2, 1, 2, mirror.data(), 0, nullptr, 1000, &kCore2);
         }},
        {"transform: source missing", 10,
         [&] { return transform(a9.c_str(), r1, 2, 1, 2, mirror.data()); }},
        {"transform: element disk missing", 11,
         [&] { return transform(a1.c_str(), r1, 2, 1, 2, unknown_disk.data()); }},
        {"transform: spare disk missing", 11,
         [&] { return transform(a1.c_str(), r1, 2, 1, 2, mirror.data(), 2, unknown_disk.data()); }},
        {"split: no array", 7, [&] { return split(nullptr, 2, mirror.data()); }},
        {"split: 33 disks", 7, [&] { return split(a1.c_str(), 33, thirty_three.data()); }},
        {"split: array path names no core", 62,
         [&] { return split(no_core.c_str(), 2, mirror.data()); }},
        {"split: disks on two cores", 63, [&] { return split(a1.c_str(), 2, disks_mixed.data()); }},
        {"split: disks off the array's core", 61,
         [&] { return split(a1.c_str(), 2, disks_core2.data()); }},
        {"split: array off the record's core", 62,
         [&] { return split(a1_core2.c_str(), 2, disks_core2.data()); }},
        {"split: array missing", 10, [&] { return split(a9.c_str(), 2, mirror.data()); }},
        {"split: disk missing", 11, [&] { return split(a1.c_str(), 2, unknown_disk.data()); }},
        {"copy: no source", 7, [&] { return copy(nullptr, a1.c_str()); }},
        {"copy: no target", 7, [&] { return copy(a1.c_str(), nullptr); }},
        {"copy: first extent past 21 bits", 7,
         [&] { return copy(a1.c_str(), path(3).c_str(), 1u << 21); }},
        {"copy: second extent past 21 bits", 7,
         [&] { return copy(a1.c_str(), path(3).c_str(), 0, uint64_t{1} << 40); }},
        {"copy: source of another core", 62,
         [&] { return copy(a1_core2.c_str(), path(3).c_str()); }},
        {"copy: target of another core", 62, [&] { return copy(a1.c_str(), a1_core2.c_str()); }},
        {"copy: source missing", 10, [&] { return copy(a9.c_str(), path(3).c_str()); }},
        {"copy: target missing", 10, [&] { return copy(a1.c_str(), a9.c_str()); }},
        {"drive letter: no array", 7,
         [&] { return ZR_ApiDriveLetter(&kCore, nullptr, 0, 'G', 0, 0); }},
        {"drive letter: no core", 7,
         [&] { return ZR_ApiDriveLetterById(nullptr, 1, 0, 'G', 0, 0); }},
        {"drive letter: array missing", 10,
         [&] { return ZR_ApiDriveLetter(&kCore, a9.c_str(), 0, 'G', 0, 0); }},
        {"drive letter: no array with that ID", 10,
         [&] { return ZR_ApiDriveLetterById(&kCore, 0x1234, 0, 'G', 0, 0); }},
    };
    enable_journal();
    // A snapshot taken once. After all the cases, the number of arrays must still match it.
    const auto before = zrsim::load_machine().current;
    for (const Refusal& c : cases) {
        // The journal is cleared for each case, so each one is judged only on its own requests.
        zrsim::journal_clear();
        EXPECT_EQ(c.call(), c.expected) << c.what;
        // Comparing against an empty list makes gtest print any request that was sent.
        EXPECT_EQ(requests_sent(journal()), std::vector<std::string>{}) << c.what;
    }
    EXPECT_EQ(zrsim::load_machine().current.arrays.size(), before.arrays.size());
}

TEST_F(ArrayLifecycle, ACoreWithoutArraysHasNothingToDeleteOrTakeOut)
{
    // The empty preset has no arrays on Core1.
    use_preset("empty");
    enable_journal();
    const auto first = paths({1});
    // With the all flag (the fourth argument) set there is nothing to do, which counts as success.
    // Naming array 1 alone gives 10.
    EXPECT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, first.data(), 1, 0, 0), 1u);
    EXPECT_EQ(ZR_ApiOfflineLogicalDevice(&kCore, 1, first.data(), 1, 0), 1u);
    EXPECT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, first.data(), 0, 0, 0), 10u);
    EXPECT_EQ(ZR_ApiOfflineLogicalDevice(&kCore, 1, first.data(), 0, 0), 10u);
    // None of the four calls sent a request.
    EXPECT_EQ(requests_sent(journal()), std::vector<std::string>{});
}

// The driver's answers: what the packets carried, as the simulated driver
// decoded them, and the machine afterwards. The clock is virtual, so waits
// move it on instead of sleeping.
class ArrayLifecycleOnDriver : public ArrayLifecycle {
protected:
    // The base setup runs first, then the virtual clock and the journal are set on top of it for
    // every test in this fixture.
    void SetUp() override
    {
        ArrayLifecycle::SetUp();
        zrsim::clock_virtual();
        enable_journal();
    }

    // "fn=3 status=1 # list arrays=3" for each command written.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> lines;
        // Every write except reads, one line per command, with its status and the simulator's
        // decoding.
        for (const auto& e : journal())
            if (e.direction == zrsim::JournalDirection::Write && e.function != ZR_FN_READ)
                lines.push_back("fn=" + std::to_string(e.function) +
                                " status=" + std::to_string(e.status) + " # " + e.detail);
        return lines;
    }

    // Finds the array at a device route by a linear scan, or returns null if no array has that
    // route.
    static const zrsim::Array* array(const zrsim::Machine& m, uint16_t route)
    {
        for (const auto& a : m.current.arrays)
            if (a.device_route == route)
                return &a;
        return nullptr;
    }

    // The routes of the array's elements, in element order.
    static std::vector<uint16_t> members(const zrsim::Array& a)
    {
        std::vector<uint16_t> routes;
        for (const auto& e : a.elements)
            routes.push_back(e.device_route);
        return routes;
    }

    // Capacity is kept in sectors, 2048 to a MiB, and the division rounds down. The array at that
    // route must exist.
    static uint64_t capacity_mib(uint16_t route)
    {
        return array(zrsim::load_machine(), route)->capacity / 2048;
    }

    // Adds a fault of kind Task. The tests below show Fail and Stop leaving the task in the failed
    // or stopped state.
    static void inject_task_fault(zrsim::FaultAction action)
    {
        zrsim::FaultRule rule;
        rule.kind = zrsim::FaultKind::Task;
        rule.action = action;
        zrsim::fault_add(rule);
    }

    // RAID1 array 1 (disks 10 and 11) becoming a RAID5 on 10, 11 and 6.
    uint32_t raid1_to_raid5(uint32_t wait, const std::vector<ZR_DevicePath>& spares = {})
    {
        // The size asked for is exactly array 1's present size in MiB.
        const auto disks = paths({10, 11, 6});
        const std::string source = path(1);
        // Spares go as null when the list is empty. The wait value is passed through as the last
        // argument.
        return ZR_ApiTransformLogicalDevice(
            &kCore, source.c_str(), ZR_LD_TYPE_PARITY, 3, static_cast<uint32_t>(spares.size()), 0,
            capacity_mib(1), 1, 3, disks.data(), spares.empty() ? nullptr : spares.data(), 0, 0, 0,
            wait);
    }
};

TEST_F(ArrayLifecycleOnDriver, AnArrayInUseIsDeletedOnlyByForce)
{
    use_preset("showcase");  // arrays 13 and 14 make up the tier 15
    enable_journal();
    // Array 14 is used once, by the tier. Neither a plain delete nor a delete-all may remove it:
    // both give 77 with no command sent.
    ASSERT_EQ(array(zrsim::load_machine(), 14)->reference_count, 1u);
    const auto hot = paths({14});
    EXPECT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, hot.data(), 0, 0, 0), 77u);
    EXPECT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, hot.data(), 1, 0, 0), 77u);
    EXPECT_EQ(commands(), std::vector<std::string>{});
    ASSERT_NE(array(zrsim::load_machine(), 14), nullptr);

    // The fifth argument forces the delete.
    EXPECT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, hot.data(), 0, 1, 0), 1u);
    // Exactly one delete command, whose detail lists array 14 and the force flag.
    EXPECT_EQ(commands(), std::vector<std::string>{"fn=3 status=1 # list arrays=14 force"});
    zrsim::Machine m = zrsim::load_machine();
    EXPECT_EQ(array(m, 14), nullptr);
    EXPECT_EQ(array(m, 15), nullptr) << "a tier does not outlive its member";
    EXPECT_NE(array(m, 13), nullptr);
}

TEST_F(ArrayLifecycleOnDriver, DeleteAllEmptiesTheCore)
{
    // With the all flag set, the path only picks the core. So route 9, which holds no array, still
    // works.
    const auto any = paths({9});
    ASSERT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, any.data(), 1, 0, 0), 1u);
    // One command deletes all three arrays of the default preset.
    EXPECT_EQ(commands(), std::vector<std::string>{"fn=3 status=1 # all arrays=1,2,3"});
    zrsim::Machine m = zrsim::load_machine();
    EXPECT_TRUE(m.current.arrays.empty());
    // Every member's extent is free space again.
    for (const auto& d : m.current.disks)
        EXPECT_EQ(zrsim::disk_free_space(m.current, d).total, d.capacity - zrsim::kReservedSectors)
            << "disk " << d.device_route;
}

TEST_F(ArrayLifecycleOnDriver, DeletingALegacyArrayReinitialisesItsDisk)
{
    use_preset("showcase");  // array 12 is a legacy array on disk 47
    // The disk under array 12 is first made a legacy disk.
    zrsim::with_machine([](zrsim::Machine& m) {
        zrsim::find_disk(m.current, 47)->type = ZR_PD_TYPE_LEGACY;
        return true;
    });
    enable_journal();
    const auto legacy = paths({12});
    // The delete of the legacy array is followed by a second command, function 4 with mode 0, that
    // re-initialises disk 47.
    EXPECT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, legacy.data(), 0, 0, 7), 1u);
    EXPECT_EQ(commands(), (std::vector<std::string>{"fn=3 status=1 # list arrays=12",
                                                    "fn=4 status=1 # all=0 mode=0 disks=47"}));
    zrsim::Machine m = zrsim::load_machine();
    EXPECT_EQ(array(m, 12), nullptr);
    EXPECT_EQ(zrsim::find_disk(m.current, 47)->type, ZR_PD_TYPE_DISK);

    // An ordinary array leaves its disks alone.
    zrsim::journal_clear();
    const auto mirror = paths({2});
    EXPECT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, mirror.data(), 0, 0, 0), 1u);
    EXPECT_EQ(commands(), std::vector<std::string>{"fn=3 status=1 # list arrays=2"});

    // The re-initialise's refusal is the delete's answer.
    zrsim::journal_clear();
    // Array 1 becomes a legacy array, and the busy refusal will hit the re-initialise that follows
    // its delete.
    zrsim::with_machine([](zrsim::Machine& machine) {
        zrsim::find_array(machine.current, 1)->type = ZR_LD_TYPE_LEGACY;
        zrsim::find_disk(machine.current, 0)->type = ZR_PD_TYPE_LEGACY;
        return true;
    });
    zrsim::FaultRule busy;
    busy.function = ZR_FN_INIT_DISKS;
    busy.action = zrsim::FaultAction::Status;
    busy.status = ZR_STS_DEVICE_IS_BUSY;
    add_fault(busy);
    const auto first = paths({1});
    EXPECT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, first.data(), 0, 0, 0),
              uint32_t{ZR_STS_DEVICE_IS_BUSY});
    // The delete itself went through, so array 1 is gone even though the call reported busy.
    EXPECT_EQ(array(zrsim::load_machine(), 1), nullptr);
}

TEST_F(ArrayLifecycleOnDriver, AStaleGenerationIsRetriedThreeTimesInAll)
{
    zrsim::FaultRule stale;
    stale.function = ZR_FN_DELETE;
    stale.action = zrsim::FaultAction::Status;
    stale.status = ZR_STS_INVALID_GENERATION_NUMBER;
    stale.count = 3;
    // Three injected stale refusals leave the array in place after three commands.
    add_fault(stale);
    const auto third = paths({3});
    // The call returns the status of the last refusal, 38.
    EXPECT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, third.data(), 0, 0, 0), 38u);
    EXPECT_EQ(commands().size(), 3u);
    EXPECT_NE(array(zrsim::load_machine(), 3), nullptr);

    zrsim::journal_clear();
    stale.count = 2;
    add_fault(stale);
    EXPECT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, third.data(), 0, 0, 0), 1u);
    // The injected refusals show "injected" in place of a decoded packet.
    EXPECT_EQ(commands(),
              (std::vector<std::string>{"fn=3 status=38 # injected", "fn=3 status=38 # injected",
                                        "fn=3 status=1 # list arrays=3"}));
    EXPECT_EQ(array(zrsim::load_machine(), 3), nullptr);
}

TEST_F(ArrayLifecycleOnDriver, TransformInformation)
{
    uint8_t result[ZR_TRANSFORM_INFO_RESULT_SIZE];
    auto largest = [&] {
        uint64_t v = 0;
        std::memcpy(&v, result + ZR_TRANSFORM_INFO_LARGEST_SIZE, sizeof v);
        return v;
    };
    const auto raid5 = paths({10, 11, 6});
    const std::string first = path(1);
    // Filled with 0xEE, so an unwritten size field cannot read as 0.
    std::memset(result, 0xEE, sizeof result);
    ASSERT_EQ(ZR_ApiGetTransformInfo(&kCore, first.c_str(), ZR_LD_TYPE_PARITY, 3, 0, 0, 0, 1, 3,
                                     raid5.data(), nullptr, 0, 0, 0, 0, result),
              1u);
    // Two data members, each as large as the mirror's own extent.
    EXPECT_GE(largest(), 2 * capacity_mib(1));
    EXPECT_LT(largest(), 2 * capacity_mib(1) + 2048);

    // RAID5 array 2 (12 TB) does not fit a mirror of a 2 TB and a 3 TB disk.
    const auto small = paths({6, 7});
    const std::string second = path(2);
    std::memset(result, 0xEE, sizeof result);
    EXPECT_EQ(ZR_ApiGetTransformInfo(&kCore, second.c_str(), ZR_LD_TYPE_STRIPE_MIRROR, 2, 0, 0, 0,
                                     1, 2, small.data(), nullptr, 0, 0, 0, 0, result),
              uint32_t{ZR_STS_ARRAY_TOO_SMALL});
    EXPECT_EQ(largest(), 0u) << "never the request's sub-function";

    // Nothing asked, and the request's layout word does not pass for a size.
    const auto unknown = paths({6, 40});
    std::memset(result, 0xEE, sizeof result);
    EXPECT_EQ(ZR_ApiGetTransformInfo(&kCore, second.c_str(), ZR_LD_TYPE_STRIPE_MIRROR, 2, 0, 0, 0,
                                     1, 2, unknown.data(), nullptr, 0, 0, 0, 0, result),
              uint32_t{ZR_STS_PHYSICAL_DEVICE_NOT_FOUND});
    EXPECT_EQ(largest(), 0u);

    // Only the two queries that reached the driver leave transform-information reads. Their
    // details are compared up to the first ';', and both carry size_mib=0.
    std::vector<std::string> details;
    for (const auto& e : journal())
        if (e.direction == zrsim::JournalDirection::Read &&
            e.sub_function == ZR_CFG_READ_TRANSFORM_INFO)
            details.push_back(e.detail);
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0].substr(0, details[0].find(';')),
              "layout=7157 shape=1x3 size_mib=0 source=1 elements=10,11,6 spares=-");
    EXPECT_EQ(details[1].substr(0, details[1].find(';')),
              "layout=7158 shape=1x2 size_mib=0 source=2 elements=6,7 spares=-");
}

TEST_F(ArrayLifecycleOnDriver, ATransformAdvancesWithTheClockToItsNewLayout)
{
    // At 10 seconds per percent the task needs 1000 seconds. Advancing 500 leaves it near the
    // middle, and 500 more finish it.
    zrsim::task_set_seconds_per_percent(10);
    const uint64_t size = capacity_mib(1);
    ASSERT_EQ(raid1_to_raid5(0, paths({7})), 1u);
    // A single transform command, fn=8, carrying spare disk 7 and array 1's own size.
    EXPECT_EQ(commands(), std::vector<std::string>{
                              "fn=8 status=1 # layout=7157 shape=1x3 size_mib=" +
                              std::to_string(size) + " source=1 elements=10,11,6 spares=7"});
    zrsim::Machine m = zrsim::load_machine();
    const zrsim::Array* a = array(m, 1);
    ASSERT_NE(a, nullptr);
    // Right after the command, the array is still a mirror with a transform task and the RAID5 as
    // its only destination.
    EXPECT_EQ(a->task_type, ZR_TASK_TRANSFORM);
    EXPECT_EQ(a->type, ZR_LD_TYPE_STRIPE_MIRROR);
    ASSERT_EQ(a->destination.size(), 1u);
    EXPECT_EQ(a->destination[0].type, ZR_LD_TYPE_PARITY);

    zrsim::clock_advance(500);
    m = zrsim::load_machine();
    a = array(m, 1);
    EXPECT_EQ(a->task_type, ZR_TASK_TRANSFORM);
    EXPECT_GT(a->progress, 40000u);
    EXPECT_LT(a->progress, 60000u);

    zrsim::clock_advance(500);
    m = zrsim::load_machine();
    a = array(m, 1);
    // Once the task is done it is gone: the layout, shape and members are now the destination's,
    // and no destination remains.
    EXPECT_EQ(a->task_type, ZR_TASK_NONE);
    EXPECT_EQ(a->type, ZR_LD_TYPE_PARITY);
    EXPECT_EQ(a->first_count, 1u);
    EXPECT_EQ(a->second_count, 3u);
    EXPECT_EQ(members(*a), (std::vector<uint16_t>{10, 11, 6}));
    EXPECT_TRUE(a->destination.empty());
}

TEST_F(ArrayLifecycleOnDriver, WaitingForATransformGivesTheTasksOutcome)
{
    // With a wait of 1, the call returns only after the transform has finished, so the array is
    // already RAID5.
    EXPECT_EQ(raid1_to_raid5(1), 1u);
    EXPECT_EQ(array(zrsim::load_machine(), 1)->type, ZR_LD_TYPE_PARITY);

    for (zrsim::FaultAction action : {zrsim::FaultAction::Fail, zrsim::FaultAction::Stop}) {
        // Each round resets to the default preset and sets the virtual clock again before
        // injecting its fault.
        use_preset("default");
        zrsim::clock_virtual();
        inject_task_fault(action);
        EXPECT_EQ(raid1_to_raid5(1), 9u) << "a failed or stopped task is a failed transform";
        const zrsim::Machine m = zrsim::load_machine();
        const zrsim::Array& a = *array(m, 1);
        // A failed or stopped task leaves the mirror as it was.
        EXPECT_EQ(a.type, ZR_LD_TYPE_STRIPE_MIRROR);
        EXPECT_EQ(a.task_state, action == zrsim::FaultAction::Fail ? ZR_TASK_STATE_FAILED
                                                                   : ZR_TASK_STATE_STOPPED);
    }
}

TEST_F(ArrayLifecycleOnDriver, SplittingAMirrorLeavesTwoArrays)
{
    const std::string mirror = path(1);
    const auto disk11 = paths({11});
    // FirstCount 0: the driver chooses, whatever disks were named.
    ASSERT_EQ(ZR_ApiSplitLogicalDevice(&kCore, mirror.c_str(), ZR_LD_TYPE_STRIPE_MIRROR, 1, 0, 1,
                                       disk11.data(), 1, 0),
              1u);
    EXPECT_EQ(commands(), std::vector<std::string>{
                              "fn=14 status=1 # layout=7158 shape=0x0 array=1 disks=- hide=1"});
    zrsim::Machine m = zrsim::load_machine();
    // Array 1 keeps one member, and a fourth array, last in the list, gets the other.
    ASSERT_EQ(m.current.arrays.size(), 4u);
    EXPECT_EQ(members(*array(m, 1)).size(), 1u);
    const zrsim::Array& split_off = m.current.arrays.back();
    EXPECT_EQ(members(split_off).size(), 1u);
    EXPECT_NE(split_off.attributes & ZR_LD_ATTR_NO_OS_NAME, 0u) << "hidden when asked";
}

TEST_F(ArrayLifecycleOnDriver, ASplitNamesTheDisksItTakes)
{
    const std::string mirror = path(1);
    const auto disk11 = paths({11});
    // Asks for a one-disk volume, names disk 11, and sets the hide argument to 0.
    ASSERT_EQ(ZR_ApiSplitLogicalDevice(&kCore, mirror.c_str(), ZR_LD_TYPE_VOLUME, 1, 1, 1,
                                       disk11.data(), 0, 0),
              1u);
    EXPECT_EQ(commands(), std::vector<std::string>{
                              "fn=14 status=1 # layout=7159 shape=1x1 array=1 disks=11 hide=0"});
    zrsim::Machine m = zrsim::load_machine();
    ASSERT_EQ(m.current.arrays.size(), 4u);
    // Disk 10 stays in array 1, and the named disk 11 goes to the new array.
    EXPECT_EQ(members(*array(m, 1)), std::vector<uint16_t>{10});
    const zrsim::Array& split_off = m.current.arrays.back();
    EXPECT_EQ(members(split_off), std::vector<uint16_t>{11});
    EXPECT_EQ(split_off.attributes & ZR_LD_ATTR_NO_OS_NAME, 0u);
}

TEST_F(ArrayLifecycleOnDriver, ACopyRunsOnTheSourceUntilTheTargetHoldsIt)
{
    // A RAID0 on disks 6 and 7 as large as array 3 (RAID0 on 8 and 9).
    const uint64_t size = capacity_mib(3) + 1;
    const auto disks = paths({6, 7});
    char target[ZR_PATH_SIZE] = "";
    // The size adds 1 to array 3's rounded-down MiB count, so the target is not smaller than the
    // source. With a wait of 1 the create returns once its initialisation is done, and its path is
    // written into target.
    ASSERT_EQ(ZR_ApiCreateLogicalDevice(&kCore, ZR_LD_TYPE_STRIPE_MIRROR, 2, 0, 0, 0, 0, size, 2, 1,
                                        disks.data(), nullptr, "", 0, 0, 0, 0, 0xC0B1, 1, target),
              1u);
    zrsim::journal_clear();
    const std::string source = path(3);
    // First extent 3, second 0 and priority 5. With the last argument 1, the copy task has ended
    // by the time the call returns.
    ASSERT_EQ(ZR_ApiCopyLogicalDevice(&kCore, source.c_str(), target, 3, 0, 0, 5, 1), 1u);
    // Exactly one command, the copy, is sent.
    ASSERT_EQ(commands().size(), 1u);
    // 3 MiB are 6144 sectors, in the extent's low word; its high word is 0.
    EXPECT_EQ(commands()[0], "fn=35 status=1 # source=3 target=4 start=6144 sectors=0");
    zrsim::Machine m = zrsim::load_machine();
    EXPECT_EQ(array(m, 3)->task_type, ZR_TASK_NONE);
    // The target records the source's ID as the array it was copied from.
    EXPECT_EQ(array(m, 4)->copy_from_id, array(m, 3)->id);
    EXPECT_EQ(array(m, 3)->task_priority, 5u);

    // A stopped task makes the copy fail with 9.
    inject_task_fault(zrsim::FaultAction::Stop);
    EXPECT_EQ(ZR_ApiCopyLogicalDevice(&kCore, source.c_str(), target, 0, 0, 0, 0, 1), 9u);
}

TEST_F(ArrayLifecycleOnDriver, PreparedForRemovalArraysLeaveTheConfiguration)
{
    const auto third = paths({3});
    // Taking array 3 out also removes its disks 8 and 9 from the configuration.
    ASSERT_EQ(ZR_ApiOfflineLogicalDevice(&kCore, 1, third.data(), 0, 0), 1u);
    EXPECT_EQ(commands(), std::vector<std::string>{"fn=17 status=1 # arrays=3"});
    zrsim::Machine m = zrsim::load_machine();
    EXPECT_EQ(array(m, 3), nullptr);
    EXPECT_EQ(zrsim::find_disk(m.current, 8), nullptr);
    EXPECT_EQ(zrsim::find_disk(m.current, 9), nullptr);

    zrsim::journal_clear();
    // With the all flag set, every remaining array goes, even though the path names array 3, which
    // is already gone.
    ASSERT_EQ(ZR_ApiOfflineLogicalDevice(&kCore, 1, third.data(), 1, 0), 1u);
    EXPECT_EQ(commands(), std::vector<std::string>{"fn=17 status=1 # arrays=1,2"});
    EXPECT_TRUE(zrsim::load_machine().current.arrays.empty());
}

TEST_F(ArrayLifecycleOnDriver, TheDriveLetterShowsInTheOperatingSystemsView)
{
    const std::string system = path(1);
    // Giving array 1 the letter G takes away the C volume and shows a G volume.
    ASSERT_EQ(ZR_ApiDriveLetter(&kCore, system.c_str(), 0, 'G', 0, 0), 1u);
    zrsim::Machine m = zrsim::load_machine();
    EXPECT_EQ(zrsim::find_volume(m, 'C'), nullptr);
    ASSERT_NE(zrsim::find_volume(m, 'G'), nullptr);

    // Only the letter's low 8 bits are sent.
    const uint64_t id = array(m, 1)->id;
    // 0x300 | 'M' is 0x34D. Only 0x4D, which is 77, reaches the packet.
    ASSERT_EQ(ZR_ApiDriveLetterById(&kCore, id, 0, 0x300 | 'M', 0, 0), 1u);
    EXPECT_EQ(commands().back(), "fn=10 status=1 # array=1 letter=77");
    m = zrsim::load_machine();
    // The new letter replaces G instead of adding a second volume.
    EXPECT_EQ(zrsim::find_volume(m, 'G'), nullptr);
    EXPECT_NE(zrsim::find_volume(m, 'M'), nullptr);
}

TEST_F(ArrayLifecycleOnDriver, ADriveLetterThatWasNotSentIsAFailure)
{
    const std::string system = path(1);
    // Neither Fail nor Eof on the drive-letter command may come back as 1.
    for (zrsim::FaultAction action : {zrsim::FaultAction::Fail, zrsim::FaultAction::Eof}) {
        zrsim::FaultRule lost;
        lost.function = ZR_FN_DRIVE_LETTER;
        lost.action = action;
        add_fault(lost);
        EXPECT_NE(ZR_ApiDriveLetter(&kCore, system.c_str(), 0, 'G', 0, 0), 1u);
    }
    // Neither attempt changed the letters: C stays and G never appears.
    zrsim::Machine m = zrsim::load_machine();
    EXPECT_NE(zrsim::find_volume(m, 'C'), nullptr);
    EXPECT_EQ(zrsim::find_volume(m, 'G'), nullptr);
}

}  // namespace
