// The driver's statistics record (reads 4103 and 4104), the host I/O that
// moves its counters (`zrsim io`), the disk I/O background tasks count, and
// the counters in the state file.
#include <fstream>
#include <sstream>
#include <string>

#include "sim/create_client.h"
#include "sim/lifecycle_fixture.h"
#include "sim/state_file.h"
#include "zrsim/machine.h"
#include "zrsim/stats.h"
#include "zrsim/wire.h"

using namespace simtest;

namespace {

// The record, at the offsets the driver's report reads.
constexpr size_t kBuild = 0;
constexpr size_t kHardware = 32;
constexpr size_t kHostTotal = 104;
constexpr size_t kDiskTotal = 112;
constexpr size_t kDoSmart = 120;
constexpr size_t kSmartPollInterval = 124;
constexpr size_t kBusRequests = 136;
constexpr size_t kBusRead = 140;
constexpr size_t kBusWrite = 144;
constexpr size_t kCoreRequests = 156;
constexpr size_t kCoreRead = 160;
constexpr size_t kCoreWrite = 164;
constexpr size_t kReadCacheAccess = 176;
constexpr size_t kReadCacheHit = 192;
constexpr size_t kStreamLookups = 232;
constexpr size_t kStreamHits = 236;
constexpr size_t kStreamPrefetches = 240;
constexpr size_t kStripeWrites = 264;
constexpr size_t kStripeWritesPartial = 268;
constexpr size_t kCleanBuffers = 276;
constexpr size_t kFreeBuffers = 284;
constexpr size_t kWorstLatency = 312;
constexpr size_t kWorstLatencyRoute = 316;
constexpr size_t kRunMode = 496;
constexpr size_t kDebugMode = 540;
constexpr size_t kAvailableMemory = 544;
// The record ends here; the rest of the kReplySize-byte reply must be zero.
constexpr size_t kRecordSize = 660;
constexpr size_t kReplySize = 8192;

std::string machine_text(const std::string& dir)
{
    // Raw bytes of the stored state file, used to check what was saved and that a pure read saved
    // nothing.
    std::ifstream in(dir + "/machine", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class StatsTest : public LifecycleTest {
protected:
    // Reads the whole reply from offset 0 with the given sub-function: the plain read, or
    // ZR_CFG_READ_STATS_RESET, which also starts the counters again.
    Bytes read_stats(uint32_t sub_function = ZR_CFG_READ_STATS)
    {
        const auto r = client().read(sub_function, 0, kReplySize);
        EXPECT_EQ(r.read_completion, 0u);
        return r.reply;
    }
    // The default machine's arrays without a cache and striped in 64 KiB,
    // so that every sector the host moves reaches the disks as the layout
    // alone says.
    static void plain_arrays()
    {
        zrsim::with_machine([](zrsim::Machine& m) {
            for (zrsim::Array& a : m.current.arrays) {
                a.cache = 0;
                a.cache_tag_size = 1;
            }
            return true;
        });
    }
    CommandResult with_stderr_of(const std::string& args) const
    {
        return run_command("'" + zrsim_path() + "' " + args + " 2>&1");
    }
    static void io(uint16_t array, bool write, uint64_t sectors, uint64_t request = 0,
                   bool random = false)
    {
        zrsim::array_io({array, write, sectors, request, random});
    }
};

TEST_F(StatsTest, RecordCarriesTheTextsModesAndSettingsAtItsOffsets)
{
    // Values from the default machine in its fresh state.
    const Bytes r = read_stats();
    ASSERT_EQ(r.size(), kReplySize);
    EXPECT_EQ(text(r, kBuild, 32), "9.3.2-00162");
    EXPECT_EQ(text(r, kHardware, 32), "ZR RAID 1f0a:7905 03:00.1");
    EXPECT_EQ(u32(r, kRunMode), 0u);
    EXPECT_EQ(u32(r, kDebugMode), 0u);
    EXPECT_EQ(u32(r, kDoSmart), 1u);
    EXPECT_EQ(u32(r, kSmartPollInterval), 60u);
    // A fresh machine has moved nothing, and its cache is empty.
    EXPECT_EQ(u64(r, kHostTotal), 0u);
    EXPECT_EQ(u32(r, kBusRequests), 0u);
    EXPECT_EQ(u32(r, kCleanBuffers), 0u);
    EXPECT_EQ(u32(r, kFreeBuffers), zrsim::kCacheBuffers);
    EXPECT_EQ(u32(r, kAvailableMemory), zrsim::kCacheBuffers * 64);
    // Bytes past the record must be zero across the whole reply.
    for (size_t i = kRecordSize; i < kReplySize; ++i)
        ASSERT_EQ(r[i], 0) << "byte " << i;
    EXPECT_EQ(journal().back().detail, "bus_requests=0 core_requests=0");

    // The 32-byte field holds at most 31 characters of a longer build text.
    zrsim::driver_file_set_version("zrraid.sys", "9.3.3-00001 (a build text longer than 31)");
    EXPECT_EQ(text(read_stats(), kBuild, 32), "9.3.3-00001 (a build text longe");
}

TEST_F(StatsTest, DebugModeFollowsTheTraceAndSmartPollingTheDisks)
{
    ASSERT_EQ(send(command_packet(ZR_FN_TRACE_3, 0, 0)), ZR_STS_SUCCESS);
    // The debug mode follows the trace level last sent, 3 here, and goes back to 0 when tracing is
    // turned off.
    EXPECT_EQ(u32(read_stats(), kDebugMode), 3u);
    ASSERT_EQ(send(command_packet(ZR_FN_TRACE_OFF, 0, 0)), ZR_STS_SUCCESS);
    EXPECT_EQ(u32(read_stats(), kDebugMode), 0u);

    // With the SMART-polling feature cleared on every disk, do_smart reads 0.
    zrsim::with_machine([](zrsim::Machine& m) {
        for (zrsim::Disk& d : m.current.disks)
            d.features &= ~ZR_PD_FEATURE_SMART_POLL;
        return true;
    });
    EXPECT_EQ(u32(read_stats(), kDoSmart), 0u);
}

// The expected change in each counter across one io call; host-side reads and writes are derived
// from `sectors`.
struct LayoutCase {
    const char* name;
    uint16_t array;
    bool write;
    uint64_t sectors;
    uint64_t request;
    uint64_t core_read;
    uint64_t core_write;
    uint32_t core_requests;
    uint32_t full_stripes;
    uint32_t partial_stripes;
};

// Default machine: array 1 a RAID1 of disks 10 and 11, array 2 a RAID5 of
// disks 0-3 (three data members: a stripe row of 384 sectors), array 3 a
// RAID0 of disks 8 and 9.
constexpr LayoutCase kLayoutCases[] = {
    {"RAID0 read moves each sector once", 3, false, 2048, 128, 2048, 0, 16, 0, 0},
    {"RAID0 write moves each sector once", 3, true, 2048, 128, 0, 2048, 16, 0, 0},
    {"RAID0 requests across chunks split", 3, true, 2048, 192, 0, 2048, 21, 0, 0},
    {"RAID1 read comes from one copy", 1, false, 2048, 128, 2048, 0, 16, 0, 0},
    {"RAID1 write goes to both copies", 1, true, 2048, 128, 0, 4096, 32, 0, 0},
    {"RAID5 whole rows write data and parity", 2, true, 1152, 384, 0, 1536, 12, 3, 0},
    {"RAID5 part of a row reads old data and parity", 2, true, 128, 128, 256, 256, 4, 0, 1},
    {"RAID5 read moves each sector once", 2, false, 1152, 384, 1152, 0, 9, 0, 0},
};

// Each case is judged by the difference between two reads, so the cases can run in sequence on one
// machine.
TEST_F(StatsTest, HostIoReachesTheDisksAsTheLayoutSays)
{
    plain_arrays();
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        const Bytes before = read_stats();
        io(c.array, c.write, c.sectors, c.request);
        const Bytes r = read_stats();
        const auto moved = [&](size_t at) { return u32(r, at) - u32(before, at); };
        EXPECT_EQ(moved(kBusRead), c.write ? 0 : c.sectors);
        EXPECT_EQ(moved(kBusWrite), c.write ? c.sectors : 0);
        // Host requests are sectors ÷ request rounded up, so 2048 in 192-sector requests gives 11.
        // At the disks, 10 of those requests straddle a 128-sector chunk boundary and split, and
        // the last, 1920-2047, fits one chunk: 21 requests.
        EXPECT_EQ(moved(kBusRequests), (c.sectors + c.request - 1) / c.request);
        EXPECT_EQ(moved(kCoreRead), c.core_read);
        EXPECT_EQ(moved(kCoreWrite), c.core_write);
        EXPECT_EQ(moved(kCoreRequests), c.core_requests);
        EXPECT_EQ(moved(kStripeWrites), c.full_stripes);
        EXPECT_EQ(moved(kStripeWritesPartial), c.partial_stripes);
        EXPECT_EQ(u64(r, kHostTotal) - u64(before, kHostTotal), c.sectors);
        EXPECT_EQ(u64(r, kDiskTotal) - u64(before, kDiskTotal), c.core_read + c.core_write);
    }
}

TEST_F(StatsTest, CriticalRaid5ReadsALostMembersDataFromTheOthers)
{
    plain_arrays();
    zrsim::with_machine([](zrsim::Machine& m) {
        // With no spares left, failing disk 0 leaves array 2 critical instead of starting a
        // rebuild.
        m.current.arrays[1].spares.clear();
        m.current.disks[5].global_spare = 0;
        return true;
    });
    zrsim::disk_change(zrsim::DiskChange::Fail, 0);
    zrsim::Machine critical = zrsim::load_machine();
    ASSERT_EQ(zrsim::find_array(critical.current, 2)->state, ZR_LD_STATE_CRITICAL);
    io(2, false, 1152, 384);
    // A quarter of each request was on disk 0: its 96 sectors come from
    // the three members left.
    Bytes r = read_stats();
    // Per 384-sector request, 288 sectors are read directly and the lost 96 are rebuilt by reading
    // 96 from each of the 3 members left: 3 × (288 + 288) = 1728.
    EXPECT_EQ(u32(r, kCoreRead), 3u * (288 + 96 * 3));
    // Whole rows: what disk 0 would have held is not written.
    io(2, true, 1152, 384);
    r = read_stats();
    // Whole rows would write 1536 (three rows of three data chunks and one parity chunk); disk 0's
    // 384 are skipped.
    EXPECT_EQ(u32(r, kCoreWrite), 1536u - 384u);
    // Parity is still written, so the disks receive at least as much as the host sent.
    EXPECT_GE(u32(r, kCoreWrite), u32(r, kBusWrite));
}

TEST_F(StatsTest, SequentialReadsThroughTheReadCacheHitWhatWasReadAhead)
{
    plain_arrays();
    zrsim::with_machine([](zrsim::Machine& m) {
        m.current.arrays[1].cache = ZR_CACHE_READ;
        return true;
    });
    io(2, false, 2048, 128);
    const Bytes r = read_stats();
    EXPECT_EQ(u32(r, kReadCacheAccess), 16u);
    EXPECT_EQ(u32(r, kStreamLookups), 16u);
    EXPECT_EQ(u32(r, kStreamHits), 14u);
    EXPECT_EQ(u32(r, kStreamPrefetches), 15u);
    EXPECT_EQ(u32(r, kReadCacheHit), 14u);
    // The last read-ahead goes one request past the end.
    EXPECT_EQ(u32(r, kCoreRead), 2048u + 128u);
    // 2048 sectors plus the extra 128-sector read-ahead make 2176, held in 2176 ÷ 128 = 17 clean
    // buffers.
    EXPECT_EQ(u32(r, kCleanBuffers), (2048u + 128u) / 128u);
}

TEST_F(StatsTest, RandomIoLeavesLatenciesOnTheSlowestDisk)
{
    plain_arrays();
    // 64 sectors in 8-sector requests give 8 host requests.
    io(2, true, 64, 8, true);
    const Bytes r = read_stats();
    EXPECT_EQ(u32(r, kBusRequests), 8u);
    EXPECT_EQ(u32(r, kWorstLatencyRoute), 2u);
    // A hard disk's seek, twice for read-modify-write.
    EXPECT_GE(u32(r, kWorstLatency), 2u * 85u);
}

TEST_F(StatsTest, IoIsRefusedOnAnOfflineOrUnknownArray)
{
    // Array 3 is a RAID0 on disks 8 and 9, so losing disk 8 takes it offline.
    zrsim::disk_change(zrsim::DiskChange::Fail, 8);
    const auto offline = with_stderr_of("io 3 read 1M");
    EXPECT_EQ(offline.exit_status, 1);
    EXPECT_EQ(offline.output, "zrsim: array 3 is OFFLINE: its data cannot be reached\n");
    const auto unknown = with_stderr_of("io 9 write 64K");
    EXPECT_EQ(unknown.exit_status, 1);
    EXPECT_EQ(unknown.output, "zrsim: no array with route 9\n");
    // Neither refused request moved a counter.
    EXPECT_EQ(u32(read_stats(), kBusRequests), 0u);
}

TEST_F(StatsTest, ToolRunsIoInUnitsAndStoresIt)
{
    plain_arrays();
    // 1M is 2048 sectors, and in 64K requests that makes 16 requests. The run also stores the
    // counters in the state file's stats line.
    const auto r = run_zrsim("io 3 write 1M --request 64K");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, "array 3: wrote 2048 sectors; host 16 requests, 1 MB, disks 16 requests, "
                        "1 MB\n");
    EXPECT_EQ(u32(read_stats(), kBusWrite), 2048u);
    EXPECT_NE(machine_text(state_dir()).find("\nstats host=2048 disk=2048 "), std::string::npos);
    const auto show = run_zrsim("show");
    EXPECT_NE(show.output.find("Statistics:  host 16 requests, 1 MB, disks 16 requests, 1 MB\n"),
              std::string::npos)
        << show.output;
    // An unknown unit and an unknown direction are usage errors (status 2).
    EXPECT_EQ(run_zrsim("io 3 write 1Q").exit_status, 2);
    EXPECT_EQ(run_zrsim("io 3 copy 1M").exit_status, 2);
}

// Array 3 of the default machine has the write-back cache on: the small
// sequential writes are gathered into one flush.
TEST_F(StatsTest, ToolPrintsTheCountersReadably)
{
    // Without --request the megabyte still goes as 16 requests; with the write-back cache 15 of
    // them are merged and flushed once.
    ASSERT_EQ(run_zrsim("io 3 write 1M").exit_status, 0);
    const auto r = run_zrsim("stats");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(
        r.output,
        "host:     16 requests, 0 sectors read, 2048 written, 2048 in all; most in flight 16\n"
        "disks:    16 requests, 0 sectors read, 2048 written, 2048 in all; most in flight 16\n"
        "cache:    reads 0, hits 0, ghost hits 0; writes 16, hits 0, ghost hits 0; 16 of 4096 "
        "buffers hold data\n"
        "streams:  0 lookups, 0 hits, 0 read ahead, 0 served from it\n"
        "writes:   0 whole stripes, 0 partial (0 old data reads, 0 parity reads), 16 without "
        "parity; merged 15, flushes 1\n"
        "latency:  worst 1.3 ms (array 3, disk 8)\n");
}

TEST_F(StatsTest, ResetReadAnswersTheCountersThenStartsThemAgain)
{
    io(2, false, 2048, 128);
    const std::string stored = machine_text(state_dir());
    const Bytes first = read_stats();
    // Two reads in a row answer the same bytes and leave the stored file as it was.
    EXPECT_EQ(read_stats(), first);
    EXPECT_EQ(machine_text(state_dir()), stored) << "a pure read stored the machine";

    const Bytes reset = read_stats(ZR_CFG_READ_STATS_RESET);
    // The reset read answers the counters as they stood, and its journal entry adds "; reset".
    EXPECT_EQ(reset, first);
    EXPECT_EQ(journal().back().detail, "bus_requests=16 core_requests=17; reset");
    const Bytes after = read_stats();
    for (const size_t at : {kBusRequests, kBusRead, kCoreRequests, kCoreRead, kReadCacheAccess,
                            kStreamHits, kWorstLatency})
        EXPECT_EQ(u32(after, at), 0u) << "offset " << at;
    EXPECT_EQ(u64(after, kHostTotal), 0u);
    // The cache still holds what it read; texts and settings stay.
    EXPECT_EQ(u32(after, kCleanBuffers), u32(first, kCleanBuffers));
    EXPECT_NE(u32(after, kCleanBuffers), 0u);
    EXPECT_EQ(text(after, kBuild, 32), "9.3.2-00162");
    EXPECT_EQ(u32(after, kSmartPollInterval), 60u);
}

class TaskStatsTest : public StatsTest {
protected:
    // Starts from the empty preset, so the created mirror is the only array.
    TaskStatsTest() { preset_ = "empty"; }
    uint32_t core_read() { return u32(read_stats(), kCoreRead); }
};

// A 1000 MiB mirror's initialisation reads one copy (2048000 sectors) and
// writes the other, over 200 simulated seconds.
TEST_F(TaskStatsTest, TaskIoIsCountedOnceAcrossReadsSavesAndItsEnd)
{
    NewArray spec;
    ASSERT_EQ(send(create_packet(spec)), ZR_STS_SUCCESS);
    zrsim::clock_advance(100);
    // Half of the 200 seconds gives half the copy, 1024000 sectors. Reading again does not count
    // the same work twice.
    EXPECT_EQ(core_read(), 1024000u);
    EXPECT_EQ(core_read(), 1024000u);
    EXPECT_EQ(u32(read_stats(), kCoreWrite), 1024000u);
    // A stored change takes the half done into the stored counters.
    zrsim::set_computer_name("HALF");
    // Storing any change folds the half done into the stored counters; later reads must not add it
    // again.
    EXPECT_EQ(zrsim::load_machine().stats.core_sectors_read, 1024000u);
    EXPECT_EQ(core_read(), 1024000u);
    zrsim::set_computer_name("HALF2");
    EXPECT_EQ(core_read(), 1024000u);
    // Past its end the task has done all its work, and no more.
    zrsim::clock_advance(500);
    // 600 seconds is past the task's end, so the count stops at the full 2048000.
    EXPECT_EQ(core_read(), 2048000u);
    // A further command on array 1 finds the task ended; that work stays counted once, and later
    // time adds nothing.
    ASSERT_EQ(send(manage_packet(ZR_MANAGE_CACHE, spec.id, 1, 0, generation())), ZR_STS_SUCCESS);
    zrsim::Machine ended = zrsim::load_machine();
    EXPECT_EQ(zrsim::find_array(ended.current, 1)->task_type, ZR_TASK_NONE);
    EXPECT_EQ(core_read(), 2048000u);
    zrsim::clock_advance(500);
    EXPECT_EQ(core_read(), 2048000u);
    EXPECT_EQ(u32(read_stats(), kBusRequests), 0u) << "tasks count on the disks' side only";
}

TEST_F(TaskStatsTest, ResetDoesNotBringBackATasksEarlierWork)
{
    NewArray spec;
    ASSERT_EQ(send(create_packet(spec)), ZR_STS_SUCCESS);
    zrsim::clock_advance(50);
    // 50 seconds is a quarter, 512000 sectors. The reset read returns it, and then the counter
    // reads 0.
    EXPECT_EQ(u32(read_stats(ZR_CFG_READ_STATS_RESET), kCoreRead), 512000u);
    EXPECT_EQ(core_read(), 0u);
    zrsim::clock_advance(50);
    // The next 50 seconds add only the new quarter; the work before the reset is not counted
    // again.
    EXPECT_EQ(core_read(), 512000u);
}

enum class Start : uint8_t { Manage, Rebuild, Transform, Copy };

struct TaskWorkCase {
    const char* name;
    Start start;
    uint32_t manage;    // the command that starts it
    uint16_t disks[4];  // the mirror's, then a spare, a third member or a copy's target
    uint32_t reads;
    uint32_t writes;
};

// 1000 MiB mirrors: 2048000 sectors on each of two members.
constexpr TaskWorkCase kTaskWork[] = {
    {"a check reads every member", Start::Manage, ZR_MANAGE_CHECK, {0, 1}, 4096000, 0},
    {"a bitmap check reads a sixteenth", Start::Manage, ZR_MANAGE_CHECK_BITMAP, {2, 3}, 256000, 0},
    {"a secure erase writes every member",
     Start::Manage,
     ZR_MANAGE_SECURE_ERASE,
     {4, 5},
     0,
     4096000},
    {"a rebuild reads one copy and writes the new member",
     Start::Rebuild,
     0,
     {6, 7, 8},
     2048000,
     2048000},
    {"a transform reads the data and writes the new layout's members",
     Start::Transform,
     0,
     {0, 1, 2},
     2048000,
     3 * 2048000},
    {"a copy reads the source and writes the target's copies",
     Start::Copy,
     0,
     {2, 3, 4, 5},
     2048000,
     4096000},
};

// The arrays get IDs from 0x77001 upward. The counters are reset before each task starts, so the
// 1000 simulated seconds, well past any 1000 MiB task's end, show exactly that task's whole work.
// None of it reaches the host side.
TEST_F(TaskStatsTest, EachTaskCountsItsWholeWorkByItsEnd)
{
    uint64_t id = 0x77000;
    for (const TaskWorkCase& c : kTaskWork) {
        SCOPED_TRACE(c.name);
        // `route` belongs to the first mirror; in the copy case a second mirror is created as the
        // target.
        create_idle_mirror(c.disks[0], c.disks[1], ++id);
        zrsim::Machine m = zrsim::load_machine();
        const uint16_t route = zrsim::find_array_by_id(m.current, id)->device_route;
        if (c.start == Start::Copy)
            create_idle_mirror(c.disks[2], c.disks[3], ++id);
        read_stats(ZR_CFG_READ_STATS_RESET);
        switch (c.start) {
        case Start::Manage:
            ASSERT_EQ(send(manage_packet(c.manage, id, route, 0, generation())), ZR_STS_SUCCESS);
            break;
        case Start::Rebuild: {
            const uint16_t spare = c.disks[2];
            // A global spare is set, so failing the mirror's second disk starts a rebuild onto it.
            zrsim::with_machine([spare](zrsim::Machine& changed) {
                zrsim::find_disk(changed.current, spare)->global_spare = ZR_PD_GLOBAL_SPARE;
                return true;
            });
            zrsim::disk_change(zrsim::DiskChange::Fail, c.disks[1]);
            break;
        }
        case Start::Transform: {
            Transform t;
            t.source = route;
            // The three elements make the layout's new members, so the writes are three members'
            // worth: 3 × 2048000.
            t.elements = {c.disks[0], c.disks[1], c.disks[2]};
            ASSERT_EQ(send(transform_packet(t)), ZR_STS_SUCCESS);
            break;
        }
        case Start::Copy:
            // The target is given as route + 1, the route the second mirror is expected to get.
            ASSERT_EQ(send(copy_packet(route, static_cast<uint16_t>(route + 1))), ZR_STS_SUCCESS);
            break;
        }
        m = zrsim::load_machine();
        ASSERT_NE(zrsim::find_array(m.current, route)->task_type, ZR_TASK_NONE);
        zrsim::clock_advance(1000);
        const Bytes r = read_stats();
        EXPECT_EQ(u32(r, kCoreRead), c.reads);
        EXPECT_EQ(u32(r, kCoreWrite), c.writes);
        EXPECT_EQ(u32(r, kBusRequests), 0u);
    }
}

TEST_F(StatsTest, CountersSurviveAReload)
{
    // Random writes and a read with no request size leave counters in several fields before the
    // round trip.
    io(2, true, 4096, 128, true);
    io(1, false, 1000);
    const zrsim::Machine m = zrsim::load_machine();
    zrsim::Machine again;
    std::string error;
    ASSERT_TRUE(zrsim::parse_machine(zrsim::format_machine(m), again, error)) << error;
    // Formatting and reading back keep every counter, and the counters are not all zero, so the
    // comparison checks something.
    EXPECT_EQ(again.stats, m.stats);
    EXPECT_NE(again.stats, zrsim::DriverStats{});
}

struct BadStatsLine {
    const char* line;
    const char* error;
};

TEST_F(StatsTest, StateFileWithAStatsValueBeyondItsFieldIsRefused)
{
    // Values wider than their field are refused by name. A clean-buffer count above the cache's
    // 4096 buffers is refused as impossible.
    const BadStatsLine cases[] = {
        {"stats bus_requests=4294967296", "bad value '4294967296' for bus_requests"},
        {"stats host=18446744073709551616", "bad value '18446744073709551616' for host"},
        {"stats lower31=-1", "bad value '-1' for lower31"},
        {"stats clean_buffers=4097", "more clean buffers than the cache has"},
    };
    const std::string text = without_checksum(machine_text(state_dir()));
    const size_t config = text.find("config name=current");
    ASSERT_NE(config, std::string::npos);
    for (const BadStatsLine& c : cases) {
        SCOPED_TRACE(c.line);
        // Each line is placed just before the current configuration in the text without a
        // checksum, so the reader judges its values, not a checksum mismatch.
        const std::string bad = text.substr(0, config) + c.line + "\n" + text.substr(config);
        zrsim::Machine m;
        std::string error;
        EXPECT_FALSE(zrsim::parse_machine(bad, m, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    zrsim::Machine m;
    std::string error;
    const std::string good =
        text.substr(0, config) + "stats core_read=7 future_key=1\n" + text.substr(config);
    ASSERT_TRUE(zrsim::parse_machine(good, m, error)) << error;
    EXPECT_EQ(m.stats.core_sectors_read, 7u);
}

}  // namespace
