// Creating arrays through the library against the simulated driver: the
// argument checks, what the create packet carries, the create-information
// query and the waits for background tasks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/zr_api.h"
#include "support/sim_fixture.h"
#include "zrsim/machine.h"

namespace {

// The core that every test addresses. Paths built for "Core2" fall outside it.
const ZR_CoreInstance kCore = {1, ".", "Core1"};

// Builds one zeroed path per route, such as "//./Core1/Route0/Device3 ". Numbers below 10 get a
// trailing space, so they take two characters like the others.
std::vector<ZR_DevicePath> disk_paths(std::initializer_list<int> routes, const char* core = "Core1")
{
    std::vector<ZR_DevicePath> paths(routes.size());
    size_t i = 0;
    for (int r : routes) {
        std::memset(paths[i], 0, sizeof paths[i]);
        std::snprintf(paths[i], sizeof paths[i], "//./%s/Route0/Device%d%s", core, r,
                      r < 10 ? " " : "");
        ++i;
    }
    return paths;
}

class ArrayCreate : public SimMachineTest {
protected:
    // Each test starts from the "empty" preset, so the only arrays present are the ones the test
    // creates.
    ArrayCreate() { preset_ = "empty"; }

    uint32_t create(uint32_t layout, uint32_t first, uint32_t second,
                    const std::vector<ZR_DevicePath>& disks,
                    const std::vector<ZR_DevicePath>& spares = {}, const char* name = "",
                    uint32_t name_length = 0, uint64_t id = 0, uint32_t wait = 0,
                    uint32_t chunk = 0, char* path = nullptr)
    {
        // The disk and spare counts come from the vectors, and an empty spare list goes as null.
        // The size is always 1000, which the packet shows as size_mib=1000.
        return ZR_ApiCreateLogicalDevice(
            &kCore, layout, static_cast<uint32_t>(disks.size()),
            static_cast<uint32_t>(spares.size()), 0, chunk, 0, 1000, first, second, disks.data(),
            spares.empty() ? nullptr : spares.data(), name, name_length, 0, 0, 0, id, wait, path);
    }

    // Keeps the detail of the last create command written (function 2), or an empty string if none
    // was written.
    std::string last_create_detail()
    {
        std::string detail;
        for (const auto& e : journal())
            if (e.direction == zrsim::JournalDirection::Write && e.function == 2)
                detail = e.detail;
        return detail;
    }
};

TEST_F(ArrayCreate, ArgumentsAreCheckedBeforeTheDriverIsAsked)
{
    enable_journal();
    auto three = disk_paths({0, 1, 2});
    auto other_core = disk_paths({0, 1}, "Core2");
    auto five = disk_paths({3, 4, 5, 6, 7});
    // Each malformed request gives 7: a shape whose product is not the disk count, a first count
    // of 0, layout 7160, the legacy layout and five spares. Disks of another core give 63 instead.
    EXPECT_EQ(create(ZR_LD_TYPE_STRIPE_MIRROR, 2, 2, three), 7u);  // 2 x 2 is not 3 elements
    EXPECT_EQ(create(ZR_LD_TYPE_STRIPE_MIRROR, 0, 3, three), 7u);
    EXPECT_EQ(create(7160, 1, 3, three), 7u);
    EXPECT_EQ(create(ZR_LD_TYPE_LEGACY, 1, 3, three), 7u);
    EXPECT_EQ(create(ZR_LD_TYPE_PARITY, 1, 3, three, five), 7u);  // more than four spares
    EXPECT_EQ(create(ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, other_core), 63u);
    EXPECT_EQ(ZR_ApiCreateLogicalDevice(&kCore, ZR_LD_TYPE_PARITY, 3, 0, 0, 0, 0, 0, 1, 3,
                                        three.data(), nullptr, "", 0, 0, 0, 0, 0, 0, nullptr),
              7u);  // size 0
    // None of the refusals above reached the driver, so the journal stays empty.
    EXPECT_TRUE(journal().empty());

    testing::internal::CaptureStdout();
    // The tenth argument is the cache tag size. A value of 100 is refused with 7 and a printed
    // line, still before any create packet is written.
    EXPECT_EQ(create(ZR_LD_TYPE_PARITY, 1, 3, three, {}, "", 0, 0, 0, 100), 7u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "invalid cachetag size=100\n");
    EXPECT_EQ(last_create_detail(), "");
}

TEST_F(ArrayCreate, ThePacketCarriesTheDescription)
{
    enable_journal();
    char path[ZR_PATH_SIZE] = "";
    const std::string long_name(40, 'L');
    // One parity create carries a 40-byte name, four spares, a fixed ID and a cache tag size of
    // 128.
    ASSERT_EQ(create(ZR_LD_TYPE_PARITY, 1, 3, disk_paths({0, 1, 2}), disk_paths({3, 4, 5, 6}),
                     long_name.c_str(), 40, 0x1234abcd, 0, 128, path),
              1u);
    std::string detail = last_create_detail();
    EXPECT_NE(
        detail.find(
            "layout=7157 shape=1x3 size_mib=1000 id=0x1234abcd elements=0,1,2 spares=3,4,5,6"),
        std::string::npos)
        << detail;
    // The new array's path comes back without the trailing space that the disk paths carry.
    EXPECT_STREQ(path, "//./Core1/Route0/Device1");
    zrsim::Machine m = zrsim::load_machine();
    const zrsim::Array* a = zrsim::find_array_by_id(m.current, 0x1234abcd);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->device_name, std::string(32, 'L'));  // 32 bytes, no terminator on the wire
    // The 128 passed in reaches the machine as 2.
    EXPECT_EQ(a->cache_tag_size, 2u);
    EXPECT_EQ(a->spares.size(), 4u);

    ASSERT_EQ(
        create(ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, disk_paths({8, 9}), {}, "Short", 5, 0x5a5a5a5a), 1u);
    m = zrsim::load_machine();
    EXPECT_EQ(zrsim::find_array_by_id(m.current, 0x5a5a5a5a)->device_name, "Short");
}

TEST_F(ArrayCreate, DrawnIdsAreNeverInUse)
{
    // An ID of 0 asks the library to draw one.
    ASSERT_EQ(create(ZR_LD_TYPE_STRIPE_MIRROR, 2, 1, disk_paths({0, 1})), 1u);
    ASSERT_EQ(create(ZR_LD_TYPE_STRIPE_MIRROR, 2, 1, disk_paths({2, 3})), 1u);
    zrsim::Machine m = zrsim::load_machine();
    ASSERT_EQ(m.current.arrays.size(), 2u);
    EXPECT_NE(m.current.arrays[0].id, 0u);
    EXPECT_NE(m.current.arrays[1].id, 0u);
    // Two creates within one second start from the same draw.
    EXPECT_NE(m.current.arrays[0].id, m.current.arrays[1].id);
}

TEST_F(ArrayCreate, WaitingReturnsWhenTheInitialisationIsDone)
{
    zrsim::clock_virtual();
    const int64_t before = zrsim::clock_now_ms();
    // With wait=1 the create returns only once the array's initialisation has ended. Under the
    // virtual clock that wait moves simulated time on instead of sleeping.
    ASSERT_EQ(create(ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, disk_paths({0, 1}), {}, "", 0, 0xabcdef01, 1),
              1u);
    zrsim::Machine m = zrsim::load_machine();
    const zrsim::Array* a = zrsim::find_array_by_id(m.current, 0xabcdef01);
    ASSERT_NE(a, nullptr);
    // A task type of 0 and progress of 0 mean no task is left on the array.
    EXPECT_EQ(a->task_type, 0u);
    EXPECT_EQ(a->progress, 0u);
    // The waiting itself moved the simulated clock past the task's end.
    EXPECT_GE(zrsim::clock_now_ms() - before, 200000);
}

TEST_F(ArrayCreate, WaitsEndOnFailureOrWhenTheArrayIsGone)
{
    zrsim::clock_virtual();
    ASSERT_EQ(create(ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, disk_paths({0, 1}), {}, "", 0, 0x77770001),
              1u);
    // Marks the array's transform as failed, with start and end times of 0.
    zrsim::with_machine([](zrsim::Machine& m) {
        zrsim::Array& a = *zrsim::find_array_by_id(m.current, 0x77770001);
        a.task_type = ZR_TASK_TRANSFORM;
        a.task_state = ZR_TASK_STATE_FAILED;
        a.task_start_ms = 0;
        a.task_end_ms = 0;
        return true;
    });
    // Waiting on that array ends at once with 9 for the failed task. An ID that no array has gives
    // 1, and an ID of 0 is refused with 7.
    EXPECT_EQ(ZR_ApiWaitLogicalDevice(&kCore, 0x77770001, 0), 9u);
    EXPECT_EQ(ZR_ApiWaitLogicalDevice(&kCore, 0x1, 0), 1u);
    EXPECT_EQ(ZR_ApiWaitLogicalDevice(&kCore, 0, 0), 7u);
    // An empty null list with the last two arguments 0 is refused. With both set to 1, the same
    // call gives the 9 of the failed array.
    EXPECT_EQ(ZR_ApiWaitLogicalDevices(&kCore, 0, nullptr, 0, 0), 7u);
    EXPECT_EQ(ZR_ApiWaitLogicalDevices(&kCore, 0, nullptr, 1, 1), 9u);
}

TEST_F(ArrayCreate, CreateInformation)
{
    uint8_t result[ZR_CREATE_INFO_RESULT_SIZE];
    auto disks = disk_paths({0, 1});
    // Each query first fills the result with 0xEE, so a size field the library fails to write
    // shows up as non-zero.
    auto query = [&](uint32_t layout, uint32_t first, uint32_t second) {
        std::memset(result, 0xEE, sizeof result);
        return ZR_ApiGetCreateInfo(&kCore, layout, first * second, 0, 0, 0, 0, 0, first, second,
                                   disks.data(), nullptr, 0, 0, 0, 0, 1, result);
    };
    // Reads the 8-byte largest-size field at its offset in the result.
    auto largest = [&] {
        uint64_t v = 0;
        std::memcpy(&v, result + ZR_CREATE_INFO_LARGEST_SIZE, sizeof v);
        return v;
    };
    ASSERT_EQ(query(ZR_LD_TYPE_STRIPE_MIRROR, 1, 2), 1u);
    EXPECT_GT(largest(), 1000000u);

    // Answers this query (function 1, sub-function 4109) with status 75 in place of a result.
    zrsim::FaultRule smart;
    smart.function = 1;
    smart.sub_function = 4109;
    smart.action = zrsim::FaultAction::Status;
    smart.status = 75;
    add_fault(smart);
    // The driver's status comes back unchanged, and the size field must read 0, not the 0xEE fill.
    EXPECT_EQ(query(ZR_LD_TYPE_STRIPE_MIRROR, 1, 2), 75u);
    EXPECT_EQ(largest(), 0u);  // never the request's revision words

    // A reply that never came, whatever the status query then says: the
    // status reply's revision words must not pass for a size.
    for (zrsim::FaultAction lost : {zrsim::FaultAction::Fail, zrsim::FaultAction::Eof}) {
        zrsim::FaultRule transfer;
        transfer.function = 1;
        transfer.sub_function = 4109;
        transfer.action = lost;
        add_fault(transfer);
        EXPECT_NE(query(ZR_LD_TYPE_STRIPE_MIRROR, 1, 2), 1u);
        EXPECT_EQ(largest(), 0u);
    }

    zrsim::FaultRule channel;
    channel.kind = zrsim::FaultKind::Channel;
    add_fault(channel);
    // A failed channel gives 8, and again leaves no size.
    EXPECT_EQ(query(ZR_LD_TYPE_STRIPE_MIRROR, 1, 2), 8u);
    EXPECT_EQ(largest(), 0u);

    // With the dual-parity layout switched off in the simulator, the query gives 56.
    zrsim::layout_set_enabled(ZR_LD_TYPE_DUAL_PARITY, false);
    EXPECT_EQ(query(ZR_LD_TYPE_DUAL_PARITY, 1, 2), 56u);
}

// Disks 0-32: the preset's twelve and copies of its last hard disk.
std::vector<ZR_DevicePath> disks_up_to(int count)
{
    // Adds 21 copies of disk 7 at routes 12 to 32, each with its own ID and serial. For example,
    // route 20 gets model.id + 0x140000 and the serial "EXTRA20".
    zrsim::with_machine([](zrsim::Machine& m) {
        const zrsim::Disk model = *zrsim::find_disk(m.current, 7);
        for (uint16_t route = 12; route <= 32; ++route) {
            zrsim::Disk d = model;
            d.device_route = route;
            d.id = model.id + 0x10000u * route;
            d.serial = "EXTRA" + std::to_string(route);
            m.current.disks.push_back(d);
        }
        // The previous configuration is set equal to the current one as well.
        m.previous = m.current;
        return true;
    });
    std::vector<ZR_DevicePath> paths(static_cast<size_t>(count));
    // Paths start at Device0, so a count of 33 names every disk on the machine.
    for (int i = 0; i < count; ++i) {
        std::memset(paths[i], 0, sizeof paths[i]);
        std::snprintf(paths[i], sizeof paths[i], "//./Core1/Route0/Device%d%s", i,
                      i < 10 ? " " : "");
    }
    return paths;
}

TEST_F(ArrayCreate, ThirtyTwoElementsAreTheMostAnArrayTakes)
{
    std::vector<ZR_DevicePath> disks = disks_up_to(33);
    uint8_t result[ZR_CREATE_INFO_RESULT_SIZE];
    auto query = [&](uint32_t count) {
        std::memset(result, 0, sizeof result);
        return ZR_ApiGetCreateInfo(&kCore, ZR_LD_TYPE_VOLUME, count, 0, 0, 0, 0, 0, count, 1,
                                   disks.data(), nullptr, 0, 0, 0, 0, 1, result);
    };
    enable_journal();
    // 33 elements are refused with 7 by both the query and the create.
    EXPECT_EQ(query(33), 7u);
    EXPECT_EQ(ZR_ApiCreateLogicalDevice(&kCore, ZR_LD_TYPE_VOLUME, 33, 0, 0, 0, 0, 1000, 33, 1,
                                        disks.data(), nullptr, "", 0, 0, 0, 0, 0x33, 0, nullptr),
              7u);
    EXPECT_TRUE(journal().empty()) << "refused before the driver is asked";

    ASSERT_EQ(query(32), 1u);
    uint64_t largest = 0;
    std::memcpy(&largest, result + ZR_CREATE_INFO_LARGEST_SIZE, sizeof largest);
    // The largest size must cover the 32000 that the create below asks for.
    EXPECT_GE(largest, 32000u);
    char path[ZR_PATH_SIZE] = "";
    ASSERT_EQ(ZR_ApiCreateLogicalDevice(&kCore, ZR_LD_TYPE_VOLUME, 32, 0, 0, 0, 0, 32000, 32, 1,
                                        disks.data(), nullptr, "", 0, 0, 0, 0, 0x32, 0, path),
              1u);
    EXPECT_STREQ(path, "//./Core1/Route0/Device1");
    EXPECT_NE(
        last_create_detail().find("layout=7159 shape=32x1 size_mib=32000 id=0x32 elements=0,1,2,"),
        std::string::npos)
        << last_create_detail();
    zrsim::Machine m = zrsim::load_machine();
    const zrsim::Array* a = zrsim::find_array_by_id(m.current, 0x32);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->elements.size(), 32u);
    // The last element is the disk at route 31, which is the 32nd path counting from Device0.
    EXPECT_EQ(a->elements.back().device_route, 31u);
}

// A create refused for a stale generation is sent again over a fresh read of
// the configuration, three times in all.
TEST_F(ArrayCreate, AStaleGenerationIsRetriedThreeTimesInAll)
{
    // Collects the status of every create command written, in order, retries included.
    auto create_writes = [&] {
        std::vector<uint32_t> statuses;
        for (const auto& e : journal())
            if (e.direction == zrsim::JournalDirection::Write && e.function == 2)
                statuses.push_back(e.status);
        return statuses;
    };
    zrsim::FaultRule stale;
    stale.function = 2;
    stale.action = zrsim::FaultAction::Status;
    stale.status = 38;
    // Three injected refusals use up all three attempts, so the create gives 38 and leaves no
    // array.
    stale.count = 3;
    enable_journal();
    add_fault(stale);
    EXPECT_EQ(create(ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, disk_paths({0, 1}), {}, "", 0, 0x3801), 38u);
    EXPECT_EQ(create_writes(), (std::vector<uint32_t>{38, 38, 38}));
    EXPECT_TRUE(zrsim::load_machine().current.arrays.empty());

    zrsim::journal_clear();
    // Two refusals leave the third attempt free to succeed.
    stale.count = 2;
    add_fault(stale);
    char path[ZR_PATH_SIZE] = "";
    EXPECT_EQ(
        create(ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, disk_paths({0, 1}), {}, "", 0, 0x3802, 0, 0, path),
        1u);
    EXPECT_EQ(create_writes(), (std::vector<uint32_t>{38, 38, 1}));
    EXPECT_STREQ(path, "//./Core1/Route0/Device1");
    ASSERT_EQ(zrsim::load_machine().current.arrays.size(), 1u);

    // Any other refusal ends the attempts at once.
    zrsim::journal_clear();
    // Copies the stale-generation rule, so only the status and the count differ.
    zrsim::FaultRule busy = stale;
    busy.status = ZR_STS_DEVICE_IS_BUSY;
    busy.count = 3;
    add_fault(busy);
    EXPECT_EQ(create(ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, disk_paths({2, 3}), {}, "", 0, 0x3803),
              uint32_t{ZR_STS_DEVICE_IS_BUSY});
    EXPECT_EQ(create_writes(), (std::vector<uint32_t>{ZR_STS_DEVICE_IS_BUSY}));
}

}  // namespace
