// Host I/O on an array, as the driver's counters see it: the bus side counts
// what the host asked for, the core side what the layout made of it on the
// disks. A stripe or a volume moves each sector once; a mirror writes every
// copy; parity writes a whole stripe with its parity, or reads old data and
// old parity first for part of one; a CRITICAL array reads what a lost
// member held from the others. The read cache answers a sequential stream
// from what it read ahead and a random read as often as it holds the data;
// the write-back cache gathers small sequential writes into whole stripes.
#include <algorithm>
#include <string>

#include "driver/layout_geometry.h"
#include "zrsim/health.h"
#include "zrsim/model.h"
#include "zrsim/stats.h"

namespace zrsim {

namespace {

using detail::Geometry;
using detail::Redundancy;

// The most a disk request moves: 256 KiB.
constexpr uint64_t kMaxTransferSectors = 512;
// Requests the driver keeps in flight per queue.
constexpr uint64_t kQueueDepth = 32;
// The touched-region map marks written regions of this size, for the
// bitmap check.
constexpr uint64_t kRegionSectors = 2048;
constexpr uint64_t kCacheSectors = uint64_t{kCacheBuffers} * kCacheBufferSectors;

// What the disks do for a piece of host I/O.
struct CoreIo {
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t requests = 0;
    uint64_t full_rows = 0;
    uint64_t partial_rows = 0;
};

uint64_t ceil_div(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

// Disk requests a range takes: one per chunk on a stripe (each on its own
// member), else one per largest transfer.
uint64_t pieces(const Geometry& g, uint64_t offset, uint64_t length)
{
    if (length == 0)
        return 1;
    const uint64_t unit = g.striped ? g.chunk : kMaxTransferSectors;
    return (offset + length - 1) / unit - offset / unit + 1;
}

// The share of `sectors` that lands on lost members.
uint64_t lost_share(const Geometry& g, uint64_t sectors)
{
    return g.members() == 0 ? 0 : sectors * g.lost / g.members();
}

void read_range(const Geometry& g, uint64_t offset, uint64_t length, CoreIo& io)
{
    const uint64_t n = pieces(g, offset, length);
    if (g.redundancy != Redundancy::Parity) {
        io.reads += length;
        io.requests += n;
        return;
    }
    // A lost member's data is made from the rest of its stripe.
    const uint64_t rebuilt = lost_share(g, length);
    io.reads += length - rebuilt + rebuilt * g.data();
    io.requests += n + lost_share(g, n) * (g.data() - 1);
}

void write_mirror(const Geometry& g, uint64_t offset, uint64_t length, CoreIo& io)
{
    const uint64_t copies = std::max<uint64_t>(1, g.live() / g.spans);
    io.writes += length * copies;
    io.requests += pieces(g, offset, length) * copies;
}

// A whole stripe row: its data and new parity, nothing read.
void write_full_rows(const Geometry& g, uint64_t rows, CoreIo& io)
{
    io.full_rows += rows;
    io.writes += rows * g.spans * (g.data() + g.parity) * g.chunk;
    io.requests += rows * g.spans * (g.data() + g.parity);
}

// Part of a row: old data and old parity are read, new data and parity
// written (read-modify-write).
void write_partial_row(const Geometry& g, uint64_t offset, uint64_t length, CoreIo& io)
{
    const uint64_t parity = g.parity * std::min(length, g.chunk);
    const uint64_t n = pieces(g, offset, length);
    io.partial_rows += 1;
    io.reads += length + parity;
    io.writes += length + parity;
    io.requests += 2 * (n + g.parity);
}

void write_parity(const Geometry& g, uint64_t offset, uint64_t length, CoreIo& io)
{
    const uint64_t row = g.spans * g.data() * g.chunk;
    uint64_t pos = offset;
    const uint64_t end = offset + length;
    while (pos < end) {
        const uint64_t row_start = pos / row * row;
        if (pos == row_start && end - pos >= row) {
            const uint64_t rows = (end - pos) / row;
            write_full_rows(g, rows, io);
            pos += rows * row;
            continue;
        }
        const uint64_t piece_end = std::min(end, row_start + row);
        write_partial_row(g, pos, piece_end - pos, io);
        pos = piece_end;
    }
}

void write_range(const Geometry& g, uint64_t offset, uint64_t length, CoreIo& io)
{
    switch (g.redundancy) {
    case Redundancy::None:
        io.writes += length;
        io.requests += pieces(g, offset, length);
        return;
    case Redundancy::Mirror: write_mirror(g, offset, length, io); return;
    case Redundancy::Parity: {
        // What would go to lost members is not written.
        CoreIo whole;
        write_parity(g, offset, length, whole);
        whole.writes -= lost_share(g, whole.writes);
        io.reads += whole.reads;
        io.writes += whole.writes;
        io.requests += whole.requests;
        io.full_rows += whole.full_rows;
        io.partial_rows += whole.partial_rows;
        return;
    }
    }
}

// Splitmix64: random places that are the same for the same machine.
uint64_t next_random(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Service times in tenths of a millisecond: access (random and sequential)
// and transfer rate in MB/s, by the kind of disk.
struct DiskSpeed {
    uint64_t random_access;
    uint64_t sequential_access;
    uint64_t megabytes_per_second;
};
DiskSpeed speed_of(DiskKind kind)
{
    switch (kind) {
    case DiskKind::Hdd: return {85, 5, 200};
    case DiskKind::Sas: return {60, 4, 250};
    case DiskKind::Ssd: return {2, 2, 500};
    case DiskKind::Nvme: return {1, 1, 3000};
    }
    return {85, 5, 200};
}

uint32_t service_time(DiskKind kind, bool random, uint64_t piece_sectors)
{
    const DiskSpeed s = speed_of(kind);
    const uint64_t transfer = piece_sectors * 512 / (s.megabytes_per_second * 100);
    return static_cast<uint32_t>((random ? s.random_access : s.sequential_access) + transfer);
}

// The disks under an array that are there: a tier's are its member arrays'.
std::vector<const Disk*> live_disks(const Config& config, const Array& array)
{
    std::vector<const Disk*> disks;
    if (!elements_are_disks(array)) {
        for (const Element& e : array.elements) {
            for (const Array& member : config.arrays) {
                if (member.id == e.id && elements_are_disks(member)) {
                    const auto more = live_disks(config, member);
                    disks.insert(disks.end(), more.begin(), more.end());
                }
            }
        }
        return disks;
    }
    for (const Element& e : array.elements) {
        const Disk* d = find_disk(config, e.device_route);
        if (d && d->id == e.id && !detail::element_lost(e))
            disks.push_back(d);
    }
    return disks;
}

struct Run {
    const Array& array;
    const Geometry& geometry;
    const IoRun& io;
    uint64_t length = 0;    // sectors per request
    uint64_t requests = 0;  // in the run
    uint64_t slots = 0;     // request-sized places on the array
};

uint64_t request_length(const Run& r, uint64_t i)
{
    return i + 1 < r.requests ? r.length : r.io.sectors - (r.requests - 1) * r.length;
}

// The requests one after another, or at random places; `skip` requests
// (answered by the cache) leave the disks alone.
CoreIo disk_io(const Run& r, uint64_t seed, uint64_t skip)
{
    CoreIo io;
    for (uint64_t i = skip; i < r.requests; ++i) {
        const uint64_t slot = r.io.random ? next_random(seed) % r.slots : i % r.slots;
        if (r.io.write)
            write_range(r.geometry, slot * r.length, request_length(r, i), io);
        else
            read_range(r.geometry, slot * r.length, request_length(r, i), io);
    }
    return io;
}

// Small sequential writes the write-back cache holds are written as the
// runs they make, up to the array's end at a time.
CoreIo gathered_writes(const Run& r, uint64_t& runs)
{
    CoreIo io;
    const uint64_t span = r.slots * r.length;
    runs = 0;
    for (uint64_t done = 0; done < r.io.sectors; done += span, ++runs)
        write_range(r.geometry, 0, std::min(span, r.io.sectors - done), io);
    return io;
}

void keep_max(uint32_t& maximum, uint64_t value)
{
    maximum = std::max<uint32_t>(maximum, static_cast<uint32_t>(std::min<uint64_t>(value, ~0u)));
}

uint32_t share_of_cache(uint64_t count, uint64_t capacity)
{
    return static_cast<uint32_t>(count * std::min(kCacheSectors, capacity) / capacity);
}

void fill_buffers(DriverStats& s, uint64_t sectors)
{
    const uint64_t filled = s.clean_buffers + ceil_div(sectors, kCacheBufferSectors);
    s.clean_buffers = static_cast<uint32_t>(std::min<uint64_t>(filled, kCacheBuffers));
}

// What the cache and the disks make of a read run.
CoreIo count_reads(const Run& r, uint64_t seed, DriverStats& s)
{
    const uint32_t n = static_cast<uint32_t>(r.requests);
    if ((r.array.cache & ZR_CACHE_READ) == 0)
        return disk_io(r, seed, 0);
    s.read_cache_access += n;
    s.stream_lookups += n;
    keep_max(s.mem_move_max, std::min(r.requests, kQueueDepth));
    if (r.io.random) {
        const uint32_t hits = share_of_cache(n, r.array.capacity);
        const uint32_t ghosts = share_of_cache(n - hits, r.array.capacity);
        s.read_cache_hit += hits;
        s.read_ghost_hit += ghosts;
        s.page_promotes += ghosts;
        CoreIo io = disk_io(r, seed, hits);
        fill_buffers(s, io.reads);
        return io;
    }
    // The stream is known from its second request on; each later request
    // finds its data read ahead, and the last read-ahead goes past the end.
    CoreIo io = disk_io(r, seed, 0);
    const uint32_t hits = n > 2 ? n - 2 : 0;
    if (hits > 0) {
        s.stream_hits += hits;
        s.stream_prefetches += hits + 1;
        s.stream_data_hit += hits;
        s.read_cache_hit += hits;
        const uint64_t end = std::min(r.io.sectors, r.slots * r.length);
        const uint64_t ahead = std::min(r.length, r.array.capacity - end);
        if (ahead > 0)
            read_range(r.geometry, end, ahead, io);
    }
    fill_buffers(s, io.reads);
    return io;
}

// What the cache and the disks make of a write run.
CoreIo count_writes(const Run& r, uint64_t seed, DriverStats& s)
{
    const uint32_t n = static_cast<uint32_t>(r.requests);
    const bool parity = r.geometry.redundancy == Redundancy::Parity;
    const bool cached = (r.array.cache & ZR_CACHE_WRITE) != 0 && r.length < kWriteBypassSectors;
    CoreIo io;
    if (!cached) {
        io = disk_io(r, seed, 0);
    } else if (r.io.random) {
        const uint32_t hits = share_of_cache(n, r.array.capacity);
        s.write_cache_hit += hits;
        s.write_ghost_hit += share_of_cache(n - hits, r.array.capacity);
        io = disk_io(r, seed, hits);
        s.flush_accessed += n - hits;
    } else {
        uint64_t runs = 0;
        io = gathered_writes(r, runs);
        const uint64_t buffers = ceil_div(r.io.sectors, kCacheBufferSectors);
        s.write_cache_hit += n - static_cast<uint32_t>(std::min<uint64_t>(n, buffers));
        s.merge_total += n - static_cast<uint32_t>(std::min<uint64_t>(n, runs));
        s.flush_accessed += static_cast<uint32_t>(runs);
    }
    if (cached) {
        s.write_cache_access += n;
        s.flush_pool_accessed += static_cast<uint32_t>(io.partial_rows);
        keep_max(s.mem_move_max, std::min(r.requests, kQueueDepth));
        fill_buffers(s, r.io.sectors);
    }
    if (r.geometry.redundancy != Redundancy::None)
        s.touched_region_writes += static_cast<uint32_t>(ceil_div(r.io.sectors, kRegionSectors));
    if (!parity) {
        s.non_stripe_writes += n;
        s.one_trip_writes += n;
        return io;
    }
    const uint32_t partial = static_cast<uint32_t>(io.partial_rows);
    s.stripe_writes += static_cast<uint32_t>(io.full_rows);
    s.stripe_writes_partial += partial;
    s.one_trip_writes += static_cast<uint32_t>(io.full_rows);
    s.two_trip_writes += partial;
    s.rmw_access += partial;
    s.old_data_access += partial;
    s.parity_read_access += partial;
    // Old data and parity the read cache still holds need no disk read.
    if ((r.array.cache & ZR_CACHE_READ) != 0) {
        const uint32_t held = share_of_cache(partial, r.array.capacity);
        s.rmw_hit += held;
        s.old_data_hit += held;
        s.parity_read_hit += held;
    }
    return io;
}

// The slowest request of the run, on the slowest disk, and each disk's.
void count_latency(const Machine& m, const Run& r, const CoreIo& io, DriverStats& s)
{
    const std::vector<const Disk*> disks = live_disks(m.current, r.array);
    if (disks.empty())
        return;
    const uint64_t piece = r.geometry.striped ? std::min(r.length, r.geometry.chunk) : r.length;
    const uint64_t queue = std::max<uint64_t>(1, std::min(r.requests, kQueueDepth) / disks.size());
    const uint64_t trips = io.partial_rows > 0 ? 2 : 1;
    uint32_t worst = 0;
    uint16_t worst_disk = 0;
    for (const Disk* d : disks) {
        const uint64_t t =
            service_time(disk_kind(*d), r.io.random, piece) * (1 + queue) / 2 * trips;
        const uint32_t latency = static_cast<uint32_t>(std::min<uint64_t>(t, ~0u));
        if (d->device_route < kLatencyLowerCount)
            keep_max(s.worst_latency_lower[d->device_route], latency);
        if (latency > worst) {
            worst = latency;
            worst_disk = d->device_route;
        }
    }
    if (worst > s.worst_latency) {
        s.worst_latency = worst;
        s.worst_latency_route = r.array.device_route;
        s.worst_latency_device = worst_disk;
    }
    const uint32_t cache = r.io.write ? ZR_CACHE_WRITE : ZR_CACHE_READ;
    if (r.geometry.redundancy == Redundancy::None)
        keep_max(s.worst_simple_latency, worst);
    if ((r.array.cache & cache) == 0)
        keep_max(s.worst_direct_latency, worst);
    else
        keep_max(s.worst_file_latency, worst);
}

std::string refusal(const Machine& m, const IoRun& io)
{
    const std::string name = "array " + std::to_string(io.array_route);
    const auto found = std::ranges::find(m.current.arrays, io.array_route, &Array::device_route);
    const Array* a = found != m.current.arrays.end() ? &*found : nullptr;
    if (!a)
        return "no array with route " + std::to_string(io.array_route);
    if (a->state == ZR_LD_STATE_OFFLINE)
        return name + " is OFFLINE: its data cannot be reached";
    if (a->os_drive == kNoDrive || (a->attributes & ZR_LD_ATTR_NO_OS_NAME) != 0)
        return name + " presents no drive to the operating system";
    if (io.sectors == 0)
        return "nothing to transfer";
    const uint64_t length = io.request_sectors != 0 ? io.request_sectors : kDefaultRequestSectors;
    if (length > a->capacity)
        return "a request of " + std::to_string(length) + " sectors is larger than " + name + " (" +
               std::to_string(a->capacity) + " sectors)";
    if (ceil_div(io.sectors, length) > kMaxRunRequests)
        return "more than " + std::to_string(kMaxRunRequests) +
               " requests in one run; give a larger request size";
    return {};
}

}  // namespace

std::string run_io(Machine& m, const IoRun& io)
{
    if (std::string why = refusal(m, io); !why.empty())
        return why;
    const Array& array = *find_array(m.current, io.array_route);
    const Geometry geometry = detail::geometry_of(array);
    Run r{array, geometry, io};
    r.length =
        std::min(io.request_sectors != 0 ? io.request_sectors : kDefaultRequestSectors, io.sectors);
    r.requests = ceil_div(io.sectors, r.length);
    r.slots = array.capacity / r.length;
    DriverStats& s = m.stats;
    const uint64_t seed = array.id ^ s.host_sectors ^ (uint64_t{io.write} << 63);
    const CoreIo core = io.write ? count_writes(r, seed, s) : count_reads(r, seed, s);
    count_latency(m, r, core, s);

    const uint32_t sectors = static_cast<uint32_t>(io.sectors);
    s.bus_requests += static_cast<uint32_t>(r.requests);
    (io.write ? s.bus_sectors_write : s.bus_sectors_read) += sectors;
    s.host_sectors += io.sectors;
    keep_max(s.bus_active_max, std::min(r.requests, kQueueDepth));
    s.core_requests += static_cast<uint32_t>(core.requests);
    s.core_sectors_read += static_cast<uint32_t>(core.reads);
    s.core_sectors_write += static_cast<uint32_t>(core.writes);
    s.disk_sectors += core.reads + core.writes;
    keep_max(s.core_active_max, std::min(core.requests, kQueueDepth * geometry.live()));
    if (geometry.redundancy == Redundancy::Parity && (io.write || geometry.lost > 0))
        keep_max(s.mem_xor_max, std::min(r.requests, kQueueDepth));
    return {};
}

}  // namespace zrsim
