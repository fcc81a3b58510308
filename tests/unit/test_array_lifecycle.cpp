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
#include "support/sim_fixture.h"
#include "zrsim/machine.h"

namespace {

const ZR_CoreInstance kCore = {1, ".", "Core1"};
const ZR_CoreInstance kCore2 = {2, ".", "Core2"};

std::vector<ZR_DevicePath> paths(std::initializer_list<int> routes, const char* core = "Core1")
{
    std::vector<ZR_DevicePath> list(routes.size());
    size_t i = 0;
    for (int r : routes) {
        std::memset(list[i], 0, sizeof list[i]);
        std::snprintf(list[i], sizeof list[i], "//./%s/Route0/Device%d%s", core, r,
                      r < 10 ? " " : "");
        ++i;
    }
    return list;
}

std::string path(int route, const char* core = "Core1")
{
    return paths({route}, core)[0];
}

// Requests that ask the driver for something: commands, and reads other
// than the configuration and the status query.
std::vector<std::string> requests_sent(const std::vector<zrsim::JournalEntry>& journal)
{
    std::vector<std::string> sent;
    for (const auto& e : journal) {
        if (e.direction != zrsim::JournalDirection::Write)
            continue;
        if (e.function == ZR_FN_READ &&
            (e.sub_function == ZR_CFG_READ_CONFIG || e.sub_function == ZR_CFG_READ_STATUS))
            continue;
        sent.push_back(zrsim::format_journal_entry(e));
    }
    return sent;
}

// The default preset: arrays 1 (RAID1 on disks 10, 11), 2 (RAID5 on 0-3,
// spare 4) and 3 (RAID0 on 8, 9); disks 5 (global spare), 6 and 7 free.
class ArrayLifecycle : public SimMachineTest {};

struct Refusal {
    const char* what;
    uint32_t expected;
    std::function<uint32_t()> call;
};

TEST_F(ArrayLifecycle, RefusalsComeBeforeAnythingIsSent)
{
    const auto one = paths({1});
    const auto missing = paths({1, 9});
    const auto on_core2 = paths({1}, "Core2");
    const auto two_on_core2 = paths({1, 2}, "Core2");
    const auto mirror = paths({6, 7});
    const auto four = paths({6, 7, 5, 4});
    const auto five = paths({0, 1, 2, 3, 4});
    const auto thirty_three = std::vector<ZR_DevicePath>(33);
    const auto unknown_disk = paths({6, 40});
    const auto disks_core2 = paths({6, 7}, "Core2");
    const auto disks_mixed = [] {
        auto list = paths({6, 7});
        std::snprintf(list[1], sizeof list[1], "%s", path(7, "Core2").c_str());
        return list;
    }();
    const std::string a1 = path(1), a9 = path(9), a1_core2 = path(1, "Core2");
    const std::string no_core = "//./Route0/Device1 ";
    uint8_t result[ZR_TRANSFORM_INFO_RESULT_SIZE];

    auto info = [&](const char* source, uint32_t layout, uint32_t count, uint32_t first,
                    uint32_t second, const ZR_DevicePath* elements, uint32_t spares = 0,
                    const ZR_DevicePath* spare_list = nullptr,
                    const ZR_CoreInstance* core = &kCore) {
        return ZR_ApiGetTransformInfo(core, source, layout, count, spares, 0, 0, first, second,
                                      elements, spare_list, 0, 0, 0, 0, result);
    };
    auto transform = [&](const char* source, uint32_t layout, uint32_t count, uint32_t first,
                         uint32_t second, const ZR_DevicePath* elements, uint32_t spares = 0,
                         const ZR_DevicePath* spare_list = nullptr, uint64_t size = 1000,
                         const ZR_CoreInstance* core = &kCore) {
        return ZR_ApiTransformLogicalDevice(core, source, layout, count, spares, 0, size, first,
                                            second, elements, spare_list, 0, 0, 0, 0);
    };
    auto split = [&](const char* array, uint32_t count, const ZR_DevicePath* disks,
                     const ZR_CoreInstance* core = &kCore) {
        return ZR_ApiSplitLogicalDevice(core, array, ZR_LD_TYPE_STRIPE_MIRROR, count, 1, count,
                                        disks, 1, 0);
    };
    auto copy = [&](const char* source, const char* target, uint64_t first = 0,
                    uint64_t second = 0) {
        return ZR_ApiCopyLogicalDevice(&kCore, source, target, first, second, 0, 0, 0);
    };
    const uint32_t r5 = ZR_LD_TYPE_PARITY, r1 = ZR_LD_TYPE_STRIPE_MIRROR;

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
    const auto before = zrsim::load_machine().current;
    for (const Refusal& c : cases) {
        zrsim::journal_clear();
        EXPECT_EQ(c.call(), c.expected) << c.what;
        EXPECT_EQ(requests_sent(journal()), std::vector<std::string>{}) << c.what;
    }
    EXPECT_EQ(zrsim::load_machine().current.arrays.size(), before.arrays.size());
}

TEST_F(ArrayLifecycle, AnArrayInUseIsNotDeletedWithoutForce)
{
    zrsim::with_machine([](zrsim::Machine& m) {
        zrsim::find_array(m.current, 3)->reference_count = 1;
        return true;
    });
    enable_journal();
    const auto third = paths({3});
    EXPECT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, third.data(), 0, 0, 0), 77u);
    // All mode asks the same of every array.
    EXPECT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, third.data(), 1, 0, 0), 77u);
    EXPECT_EQ(requests_sent(journal()), std::vector<std::string>{});
    EXPECT_EQ(zrsim::load_machine().current.arrays.size(), 3u);
}

TEST_F(ArrayLifecycle, ACoreWithoutArraysHasNothingToDeleteOrTakeOut)
{
    use_preset("empty");
    enable_journal();
    const auto first = paths({1});
    EXPECT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, first.data(), 1, 0, 0), 1u);
    EXPECT_EQ(ZR_ApiOfflineLogicalDevice(&kCore, 1, first.data(), 1, 0), 1u);
    EXPECT_EQ(ZR_ApiDeleteLogicalDevice(&kCore, 1, first.data(), 0, 0, 0), 10u);
    EXPECT_EQ(ZR_ApiOfflineLogicalDevice(&kCore, 1, first.data(), 0, 0), 10u);
    EXPECT_EQ(requests_sent(journal()), std::vector<std::string>{});
}

}  // namespace
