// The simulated driver's run-time statistics: the counters that host I/O and
// the driver's own background tasks move, kept with the machine, and the
// I/O that moves them.
//
// Sectors are 512-byte sectors; latencies are tenths of a millisecond. The
// 32-bit counters wrap as a driver's own do; the two totals are 64-bit, so
// they keep counting where the others have wrapped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zrsim {

struct Machine;

// Lower devices whose worst latency the driver keeps, by disk route.
constexpr size_t kLatencyLowerCount = 32;

struct DriverStats {
    // Every sector the host moved, and every sector the disks moved.
    uint64_t host_sectors = 0;
    uint64_t disk_sectors = 0;
    // Host side: requests the bus brought, most in flight at once.
    uint32_t bus_active_max = 0;
    uint32_t bus_requests = 0;
    uint32_t bus_sectors_read = 0;
    uint32_t bus_sectors_write = 0;
    // Disk side: the requests the layouts made of them.
    uint32_t core_active_max = 0;
    uint32_t core_requests = 0;
    uint32_t core_sectors_read = 0;
    uint32_t core_sectors_write = 0;
    // The cache: requests that went through it and those it answered.
    uint32_t read_cache_access = 0;
    uint32_t write_cache_access = 0;
    uint32_t read_ghost_hit = 0;
    uint32_t write_ghost_hit = 0;
    uint32_t read_cache_hit = 0;
    uint32_t write_cache_hit = 0;
    uint32_t read_data_blocked = 0;
    uint32_t write_data_blocked = 0;
    uint32_t mem_move_max = 0;
    uint32_t mem_xor_max = 0;
    uint32_t merge_total = 0;
    uint32_t merge_blocked = 0;
    // Sequential read streams and the data read ahead for them.
    uint32_t stream_lookups = 0;
    uint32_t stream_hits = 0;
    uint32_t stream_prefetches = 0;
    uint32_t stream_data_hit = 0;
    // Parity layouts: reads of old parity and data for partial stripes.
    uint32_t parity_read_access = 0;
    uint32_t parity_read_hit = 0;
    uint32_t old_data_access = 0;
    uint32_t old_data_hit = 0;
    uint32_t rmw_access = 0;
    uint32_t rmw_hit = 0;
    uint32_t stripe_writes = 0;
    uint32_t stripe_writes_partial = 0;
    uint32_t non_stripe_writes = 0;
    uint32_t one_trip_writes = 0;
    uint32_t two_trip_writes = 0;
    uint32_t flush_accessed = 0;
    uint32_t flush_pool_accessed = 0;
    uint32_t touched_region_writes = 0;
    uint32_t page_promotes = 0;
    // The slowest request, where it went, and the slowest per kind.
    uint32_t worst_latency = 0;
    uint32_t worst_latency_route = 0;
    uint32_t worst_latency_device = 0;
    std::array<uint32_t, kLatencyLowerCount> worst_latency_lower{};
    uint32_t worst_simple_latency = 0;
    uint32_t worst_direct_latency = 0;
    uint32_t worst_file_latency = 0;
    // No counter: cache buffers that hold data, which a reset of the
    // counters leaves as they are.
    uint32_t clean_buffers = 0;

    bool operator==(const DriverStats&) const = default;
};

// The driver's cache: buffers of 64 KiB.
constexpr uint32_t kCacheBuffers = 4096;
constexpr uint32_t kCacheBufferSectors = 128;
// Host writes of this many sectors or more bypass the write-back cache.
constexpr uint32_t kWriteBypassSectors = 256;

// Starts the run counters again: sectors, requests, maxima, hits and
// latencies; what the cache holds stays.
void reset_run_counters(DriverStats& stats);

// One run of host I/O on an array: `sectors` in requests of
// `request_sectors` (the last one shorter), one after another from the
// array's start or at random places.
struct IoRun {
    uint16_t array_route = 0;
    bool write = false;
    uint64_t sectors = 0;
    uint64_t request_sectors = 0;  // 0: 64 KiB
    bool random = false;
};
constexpr uint64_t kDefaultRequestSectors = 128;
// A run is at most this many requests; a larger request size covers more.
constexpr uint64_t kMaxRunRequests = 1u << 20;

// Counts the run as the array's layout turns it into disk I/O; returns why
// the driver cannot do it (no such array, an OFFLINE array, ...), empty when
// it did.
std::string run_io(Machine& machine, const IoRun& run);

// An amount of data: a number of sectors, or a number with K, M, G or T
// (KiB to TiB, whole sectors). False for anything else, 0, or more than
// 2^48 sectors.
bool parse_io_amount(std::string_view text, uint64_t& sectors);

// Background tasks count the disk I/O their progress on the clock stands
// for. stats_at gives the counters as they are at `now_ms`, the tasks'
// work until then included, without changing the machine; fold_task_io
// adds that work to the stored counters and notes, per array, how far its
// task has been counted, so that no work is counted twice.
DriverStats stats_at(const Machine& machine, int64_t now_ms);
void fold_task_io(Machine& machine, int64_t now_ms);

}  // namespace zrsim
