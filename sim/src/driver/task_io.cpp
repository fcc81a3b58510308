// The disk I/O of the driver's background tasks. A task's whole work is
// known from its array when it starts (an initialisation reads the data and
// writes the parity or the other copies, a rebuild reads the stripe and
// writes the new members, a check reads everything, ...); the share of it
// the clock has brought the task through is what the counters hold. The
// share is counted up to the task's progress at every stored change, and
// the array notes how far it has been counted, so reads, which store
// nothing, see it without counting it and no share is ever counted twice.
#include <algorithm>

#include "driver/layout_geometry.h"
#include "zrsim/model.h"
#include "zrsim/stats.h"

namespace zrsim {

namespace {

using detail::Geometry;
using detail::Redundancy;

// Background tasks move 128 KiB a request.
constexpr uint64_t kTaskRequestSectors = 256;
// A bitmap check reads the regions its bitmap marks: a sixteenth.
constexpr uint64_t kBitmapShare = 16;

struct TaskWork {
    uint64_t reads = 0;
    uint64_t writes = 0;
};

// An initialisation reads the data and writes what keeps it safe.
TaskWork initialisation(const Geometry& g)
{
    if (g.redundancy == Redundancy::None || g.per_span == 0)
        return {};
    const uint64_t data = g.live_sectors * g.data() / g.per_span;
    return {data, g.live_sectors - data};
}

// The members a rebuild writes are the destination's that are not the
// array's own; each is made from the data members of its stripe.
TaskWork rebuild(const Array& a, const Geometry& g)
{
    if (a.destination.empty())
        return {};
    TaskWork w;
    for (const Element& e : a.destination.front().elements) {
        const bool own =
            std::ranges::any_of(a.elements, [&e](const Element& mine) { return mine.id == e.id; });
        if (!own)
            w.writes += e.size;
    }
    w.reads = w.writes * (g.redundancy == Redundancy::Parity ? g.data() : 1);
    return w;
}

uint64_t element_sectors(const Array& a)
{
    uint64_t total = 0;
    for (const Element& e : a.elements)
        total += e.size;
    return total;
}

// A copy reads the source's data and writes it as the target's layout
// keeps it.
TaskWork copy(const Config& config, const Array& a)
{
    const auto target = std::ranges::find(config.arrays, a.copy_to_id, &Array::id);
    if (target == config.arrays.end() || target->capacity == 0)
        return {a.capacity, a.capacity};
    return {a.capacity, a.capacity * element_sectors(*target) / target->capacity};
}

TaskWork work_of(const Config& config, const Array& a)
{
    const Geometry g = detail::geometry_of(a);
    switch (a.task_type) {
    case ZR_TASK_CREATE: return initialisation(g);
    case ZR_TASK_RESTORE: return rebuild(a, g);
    case ZR_TASK_TRANSFORM:
        return {a.capacity, a.destination.empty() ? 0 : element_sectors(a.destination.front())};
    case ZR_TASK_COPY: return copy(config, a);
    case ZR_TASK_CHECK: return {g.live_sectors, 0};
    case ZR_TASK_CHECK_BITMAP: return {g.live_sectors / kBitmapShare, 0};
    case ZR_TASK_SECURE_ERASE: return {0, g.live_sectors};
    default: return {};
    }
}

// The part of `total` done between two points of progress; the parts of
// a whole task add up to it exactly.
uint64_t share(uint64_t total, uint32_t from, uint32_t to)
{
    const auto at = [total](uint32_t p) {
        return static_cast<uint64_t>(static_cast<unsigned __int128>(total) * p /
                                     ZR_TASK_PROGRESS_FULL);
    };
    return at(to) - at(from);
}

// Adds each running task's work from where it was counted to `now_ms`, and
// tells `on_array` where the task stands then.
template <class OnArray>
void count_tasks(const Config& config, int64_t now_ms, DriverStats& s, OnArray on_array)
{
    for (const Array& a : config.arrays) {
        if (!task_on_clock(a))
            continue;
        const uint32_t progress = task_progress_at(a, now_ms);
        if (progress <= a.task_io_counted)
            continue;
        const TaskWork w = work_of(config, a);
        const uint64_t reads = share(w.reads, a.task_io_counted, progress);
        const uint64_t writes = share(w.writes, a.task_io_counted, progress);
        const uint64_t requests =
            share(w.reads / kTaskRequestSectors + w.writes / kTaskRequestSectors, a.task_io_counted,
                  progress);
        s.core_sectors_read += static_cast<uint32_t>(reads);
        s.core_sectors_write += static_cast<uint32_t>(writes);
        s.core_requests += static_cast<uint32_t>(requests);
        s.disk_sectors += reads + writes;
        on_array(a.device_route, progress);
    }
}

}  // namespace

DriverStats stats_at(const Machine& machine, int64_t now_ms)
{
    DriverStats s = machine.stats;
    count_tasks(machine.current, now_ms, s, [](uint16_t, uint32_t) {});
    return s;
}

void fold_task_io(Machine& machine, int64_t now_ms)
{
    count_tasks(machine.current, now_ms, machine.stats, [&machine](uint16_t route, uint32_t p) {
        find_array(machine.current, route)->task_io_counted = p;
    });
}

}  // namespace zrsim
