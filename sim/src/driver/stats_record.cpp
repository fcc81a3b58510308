/*
 * Builds the driver's statistics reply as a zero-filled buffer whose leading bytes hold one record
 * at fixed offsets. stats_record writes the two texts first. It then copies the run counters from
 * DriverStats and writes zeros for queues and in-flight work, deriving the buffer counts and free
 * memory from the clean-buffer count. Last come the settings, taken from this file's constants or
 * read off the machine. The helpers share one ByteWriter and write separate fields, so their call
 * order does not change the bytes. Offsets that no constant names stay zero.
 */
#include "driver/stats_record.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "bytes.h"

namespace zrsim::detail {

namespace {

// Texts.
constexpr size_t kBuild = 0;
// The two texts are 32-byte fields at 0 and 32, and bytes 64 to 71 are never written. Each text is
// cut to kTextWidth - 1 characters, one short of the field.
constexpr size_t kHardware = 32;
constexpr size_t kTextWidth = 32;
// Queue heads, all empty while no request waits.
constexpr size_t kLockWaitingQueueHead = 72;
constexpr size_t kLockWaitingQueueTail = 80;
constexpr size_t kDataMemoryWaitingQueueHead = 88;
constexpr size_t kIocWaitingQueueHeadReserved = 96;
// Totals (u64) and SMART polling.
constexpr size_t kHostTotal = 104;
constexpr size_t kDiskTotal = 112;
constexpr size_t kDoSmart = 120;
constexpr size_t kSmartPollInterval = 124;
// Bus and core.
constexpr size_t kBusIocActive = 128;
constexpr size_t kBusIocActiveMax = 132;
constexpr size_t kBusIocTotalRequests = 136;
constexpr size_t kBusIocTotalSectorsRead = 140;
constexpr size_t kBusIocTotalSectorsWrite = 144;
constexpr size_t kCoreIocActive = 148;
constexpr size_t kCoreIocActiveMax = 152;
constexpr size_t kCoreIocTotalRequests = 156;
constexpr size_t kCoreTotalSectorsRead = 160;
constexpr size_t kCoreTotalSectorsWrite = 164;
// Cache.
constexpr size_t kReadCacheAccess = 176;
constexpr size_t kWriteCacheAccess = 180;
constexpr size_t kReadGhostCacheHit = 184;
constexpr size_t kWriteGhostCacheHit = 188;
constexpr size_t kReadCacheHit = 192;
constexpr size_t kWriteCacheHit = 196;
constexpr size_t kReadDataBlocked = 200;
constexpr size_t kWriteDataBlocked = 204;
constexpr size_t kMemMoveActive = 208;
constexpr size_t kMemMoveActiveMax = 212;
constexpr size_t kMemXorActive = 216;
constexpr size_t kMemXorActiveMax = 220;
constexpr size_t kMergeTotal = 224;
constexpr size_t kMergeBlocked = 228;
constexpr size_t kStreamReadLookups = 232;
constexpr size_t kStreamHits = 236;
constexpr size_t kStreamPrefetches = 240;
constexpr size_t kIocCount = 244;
constexpr size_t kParityReadAccess = 248;
constexpr size_t kParityReadHit = 252;
constexpr size_t kOldDataReadAccess = 256;
constexpr size_t kOldDataReadHit = 260;
constexpr size_t kStripeWrites = 264;
constexpr size_t kStripeWritesPartial = 268;
constexpr size_t kNonStripeWrites = 272;
constexpr size_t kCleanBufferCount = 276;
constexpr size_t kDirtyBufferCount = 280;
constexpr size_t kFreeBufferCount = 284;
constexpr size_t kFlushAccessed = 288;
constexpr size_t kFlushResourcePoolAccessed = 292;
constexpr size_t kTouchedRegionMapWrites = 296;
constexpr size_t kRmwCacheHit = 300;
constexpr size_t kRmwCacheAccess = 304;
constexpr size_t kStreamDataHit = 308;
// Latencies, tenths of a millisecond.
constexpr size_t kWorstLatency = 312;
constexpr size_t kWorstLatencyRoute = 316;
constexpr size_t kWorstLatencyDevice = 320;
// The start of an array of u32 values, one per entry of worst_latency_lower, at 324 + 4 * i. The
// space runs up to kWorstSimpleIoLatency at 452.
constexpr size_t kWorstLatencyLower = 324;
constexpr size_t kWorstSimpleIoLatency = 452;
constexpr size_t kWorstDirectIoLatency = 456;
constexpr size_t kWorstFileIoLatency = 460;
// Strategies, modes and limits.
constexpr size_t kUnbufferedStrategy = 464;
constexpr size_t kBufferedStrategy = 468;
constexpr size_t kWriteCacheStrategy = 472;
constexpr size_t kReadCacheStrategy = 476;
constexpr size_t kBootDirtyBuffers = 480;
constexpr size_t kBootTimeLogEntryCount = 484;
constexpr size_t kRunMode = 496;
constexpr size_t kDirectIoActive = 500;
constexpr size_t kSimpleIoActive = 504;
constexpr size_t kReservedIocCount = 512;
constexpr size_t kBuffersInProgress = 516;
constexpr size_t kBuffersInProgressLimit = 520;
constexpr size_t kActiveBuffersLimitUpper = 524;
constexpr size_t kInitConfigFlushDone = 528;
constexpr size_t kConfigRescanOn = 532;
constexpr size_t kLogMemoryIsNv = 536;
constexpr size_t kDebugMode = 540;
constexpr size_t kAvailableMemory = 544;
// Bytes 548 to 591 and the other gaps in this run stay zero from the buffer's fill.
constexpr size_t kActiveRaid5FlushesLimit = 592;
// The two-trip field sits before the one-trip field in the record. Both are filled from plain
// write counts in DriverStats.
constexpr size_t kTwoTripWriteRate = 616;
constexpr size_t kOneTripWriteRate = 640;
constexpr size_t kDoWriteBypass = 648;
constexpr size_t kWriteBypassThreshold = 652;
// This is the last field: 656 + 4 = 660, which equals kStatsRecordSize.
constexpr size_t kPagePromoteCount = 656;

// The driver's settings: fixed in this driver.
constexpr uint32_t kRunModePci = 0;
constexpr uint32_t kSmartPollSeconds = 60;
constexpr uint32_t kIocs = 1024;
constexpr uint32_t kReservedIocs = 16;
constexpr uint32_t kBuffersInProgressMax = 256;
constexpr uint32_t kActiveBuffersUpper = 3584;
constexpr uint32_t kBootLogEntries = 4;
constexpr uint32_t kRaid5FlushesMax = 16;
constexpr uint32_t kUnbuffered = 0;
constexpr uint32_t kBuffered = 1;
constexpr uint32_t kWriteCaching = 1;
constexpr uint32_t kReadCaching = 2;
// Two 512-byte sectors make a KiB, so a buffer of 128 sectors would count as 64 KiB.
constexpr uint32_t kBufferKiB = kCacheBufferSectors / 2;
constexpr char kDriverFile[] = "zrraid.sys";

// The build of the driver file the machine carries.
std::string build_text(const Machine& m)
{
    // The file is looked up by its name through the projection, so the first entry named
    // kDriverFile is the one used.
    const auto file =
        std::ranges::find(m.driver_files, std::string(kDriverFile), &DriverFile::name);
    // With no such file, the text is empty.
    return file != m.driver_files.end() ? file->product_version.substr(0, kTextWidth - 1)
                                        : std::string();
}

// The first controller's name, PCI IDs and place on the bus.
std::string hardware_text(const Machine& m)
{
    // A machine with no controller gets an empty hardware text.
    if (m.current.controllers.empty())
        return {};
    const Controller& c = m.current.controllers.front();
    char ids[40];
    // pci_location packs the bus in bits 16 to 23, the device in bits 8 to 15 and the function in
    // the low byte. For example, 0x00031A02 prints as 03:1a.2 after the vendor and device IDs.
    std::snprintf(ids, sizeof ids, " %04x:%04x %02x:%02x.%x", c.pci_vendor_id, c.pci_device_id,
                  (c.pci_location >> 16) & 0xFF, (c.pci_location >> 8) & 0xFF,
                  c.pci_location & 0xFF);
    // The name comes first, so a long name pushes the IDs past the 31-character cut.
    return (c.name + ids).substr(0, kTextWidth - 1);
}

bool polls_smart(const Machine& m)
{
    // SMART polling is reported on when at least one disk still present has the poll feature bit
    // set.
    return std::ranges::any_of(m.current.disks, [](const Disk& d) {
        return !d.removed && (d.features & ZR_PD_FEATURE_SMART_POLL) != 0;
    });
}

void write_counters(ByteWriter& w, const DriverStats& s)
{
    w.u64(kHostTotal, s.host_sectors);
    w.u64(kDiskTotal, s.disk_sectors);
    w.u32(kBusIocActiveMax, s.bus_active_max);
    w.u32(kBusIocTotalRequests, s.bus_requests);
    w.u32(kBusIocTotalSectorsRead, s.bus_sectors_read);
    w.u32(kBusIocTotalSectorsWrite, s.bus_sectors_write);
    w.u32(kCoreIocActiveMax, s.core_active_max);
    w.u32(kCoreIocTotalRequests, s.core_requests);
    w.u32(kCoreTotalSectorsRead, s.core_sectors_read);
    w.u32(kCoreTotalSectorsWrite, s.core_sectors_write);
    w.u32(kReadCacheAccess, s.read_cache_access);
    w.u32(kWriteCacheAccess, s.write_cache_access);
    w.u32(kReadGhostCacheHit, s.read_ghost_hit);
    w.u32(kWriteGhostCacheHit, s.write_ghost_hit);
    w.u32(kReadCacheHit, s.read_cache_hit);
    w.u32(kWriteCacheHit, s.write_cache_hit);
    w.u32(kReadDataBlocked, s.read_data_blocked);
    w.u32(kWriteDataBlocked, s.write_data_blocked);
    w.u32(kMemMoveActiveMax, s.mem_move_max);
    w.u32(kMemXorActiveMax, s.mem_xor_max);
    w.u32(kMergeTotal, s.merge_total);
    w.u32(kMergeBlocked, s.merge_blocked);
    w.u32(kStreamReadLookups, s.stream_lookups);
    w.u32(kStreamHits, s.stream_hits);
    w.u32(kStreamPrefetches, s.stream_prefetches);
    w.u32(kStreamDataHit, s.stream_data_hit);
    w.u32(kParityReadAccess, s.parity_read_access);
    w.u32(kParityReadHit, s.parity_read_hit);
    w.u32(kOldDataReadAccess, s.old_data_access);
    w.u32(kOldDataReadHit, s.old_data_hit);
    w.u32(kRmwCacheAccess, s.rmw_access);
    w.u32(kRmwCacheHit, s.rmw_hit);
    w.u32(kStripeWrites, s.stripe_writes);
    w.u32(kStripeWritesPartial, s.stripe_writes_partial);
    w.u32(kNonStripeWrites, s.non_stripe_writes);
    w.u32(kOneTripWriteRate, s.one_trip_writes);
    w.u32(kTwoTripWriteRate, s.two_trip_writes);
    w.u32(kFlushAccessed, s.flush_accessed);
    w.u32(kFlushResourcePoolAccessed, s.flush_pool_accessed);
    w.u32(kTouchedRegionMapWrites, s.touched_region_writes);
    w.u32(kPagePromoteCount, s.page_promotes);
    w.u32(kWorstLatency, s.worst_latency);
    w.u32(kWorstLatencyRoute, s.worst_latency_route);
    w.u32(kWorstLatencyDevice, s.worst_latency_device);
    // Each lower-level worst latency goes into its own 4-byte slot after kWorstLatencyLower.
    for (size_t i = 0; i < kLatencyLowerCount; ++i)
        w.u32(kWorstLatencyLower + 4 * i, s.worst_latency_lower[i]);
    w.u32(kWorstSimpleIoLatency, s.worst_simple_latency);
    w.u32(kWorstDirectIoLatency, s.worst_direct_latency);
    w.u32(kWorstFileIoLatency, s.worst_file_latency);
}

// Requests run to their end within one transfer, so nothing is in flight
// or waiting when the record is read and no buffer stays dirty.
void write_idle_state(ByteWriter& w, const DriverStats& s)
{
    // Every queue head and tail reads as an empty 8-byte value.
    for (const size_t at : {kLockWaitingQueueHead, kLockWaitingQueueTail,
                            kDataMemoryWaitingQueueHead, kIocWaitingQueueHeadReserved})
        w.u64(at, 0);
    for (const size_t at :
         {kBusIocActive, kCoreIocActive, kMemMoveActive, kMemXorActive, kDirectIoActive,
          kSimpleIoActive, kBuffersInProgress, kDirtyBufferCount, kBootDirtyBuffers})
        w.u32(at, 0);
    // The clamp keeps kCacheBuffers - clean from wrapping. If clean_buffers were 5000 against 4096
    // buffers, clean would be 4096 and the free count would be 0.
    const uint32_t clean = std::min(s.clean_buffers, kCacheBuffers);
    w.u32(kCleanBufferCount, clean);
    w.u32(kFreeBufferCount, kCacheBuffers - clean);
    // Free memory is the free buffers times the KiB in each buffer, so it falls as buffers turn
    // clean.
    w.u32(kAvailableMemory, (kCacheBuffers - clean) * kBufferKiB);
}

void write_settings(ByteWriter& w, const Machine& m)
{
    w.u32(kDoSmart, polls_smart(m) ? 1 : 0);
    w.u32(kSmartPollInterval, kSmartPollSeconds);
    w.u32(kIocCount, kIocs);
    w.u32(kUnbufferedStrategy, kUnbuffered);
    w.u32(kBufferedStrategy, kBuffered);
    w.u32(kWriteCacheStrategy, kWriteCaching);
    w.u32(kReadCacheStrategy, kReadCaching);
    w.u32(kBootTimeLogEntryCount, kBootLogEntries);
    w.u32(kRunMode, kRunModePci);
    w.u32(kReservedIocCount, kReservedIocs);
    w.u32(kBuffersInProgressLimit, kBuffersInProgressMax);
    w.u32(kActiveBuffersLimitUpper, kActiveBuffersUpper);
    // The initial configuration flush is always reported as done, and the log memory as not
    // non-volatile.
    w.u32(kInitConfigFlushDone, 1);
    // A rescan is due while a prepare to remove keeps arrays out.
    w.u32(kConfigRescanOn, m.taken_out.arrays.empty() ? 0 : 1);
    w.u32(kLogMemoryIsNv, 0);
    // The debug mode field carries the machine's trace level unchanged.
    w.u32(kDebugMode, m.trace.level);
    w.u32(kActiveRaid5FlushesLimit, kRaid5FlushesMax);
    // Write bypass is always on, with its threshold taken from kWriteBypassSectors in sectors.
    w.u32(kDoWriteBypass, 1);
    w.u32(kWriteBypassThreshold, kWriteBypassSectors);
}

}  // namespace

std::vector<uint8_t> stats_record(const Machine& machine, const DriverStats& stats)
{
    // The buffer spans the whole reply but the writer is bounded to the record, so bytes 660 to
    // 8191 stay zero.
    std::vector<uint8_t> record(kStatsReplySize, 0);
    ByteWriter w(record.data(), kStatsRecordSize);
    // Both texts are written before the numeric fields.
    w.text(kBuild, kTextWidth, build_text(machine));
    w.text(kHardware, kTextWidth, hardware_text(machine));
    write_counters(w, stats);
    write_idle_state(w, stats);
    write_settings(w, machine);
    return record;
}

}  // namespace zrsim::detail
