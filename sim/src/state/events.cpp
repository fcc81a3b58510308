// The driver's event log and debug trace, and the events a change of the
// machine writes. Events come from comparing the stored machine with the one
// about to be stored, so whichever path makes a change (a command, the clock
// ending a task, an administrator pulling a disk) logs it the same way, once.
#include <algorithm>

#include "zrsim/model.h"

namespace zrsim {

namespace {

using Params = std::array<uint32_t, kEventParams>;

template <class T>
void push_bounded(std::vector<T>& ring, T item, size_t capacity)
{
    if (ring.size() >= capacity)
        ring.erase(ring.begin(), ring.begin() + static_cast<long>(ring.size() - capacity + 1));
    ring.push_back(std::move(item));
}

// Message numbers a task writes as it starts, pauses, resumes, completes,
// fails or is removed; 0: nothing is written.
struct TaskEvents {
    uint32_t task_type;
    uint16_t started, paused, resumed, completed, failed, removed;
};

constexpr TaskEvents kTaskEvents[] = {
    {ZR_TASK_CREATE, 1026, 1101, 1102, 1027, 1025, 1103},
    {ZR_TASK_RESTORE, 1020, 1018, 1017, 1021, 1019, 1100},
    {ZR_TASK_TRANSFORM, 1023, 1097, 1098, 1024, 1022, 1099},
    {ZR_TASK_COPY, 1029, 1104, 1105, 1030, 1028, 1106},
    {ZR_TASK_CHECK, 1108, 1110, 1111, 1109, 0, 1112},
    {ZR_TASK_CHECK_BITMAP, 1114, 1116, 1117, 1115, 0, 0},
    {ZR_TASK_SECURE_ERASE, 1165, 1168, 1169, 1166, 1167, 1170},
};

const TaskEvents* task_events(uint32_t task_type)
{
    for (const TaskEvents& row : kTaskEvents) {
        if (row.task_type == task_type)
            return &row;
    }
    return nullptr;
}

// An array scan's start and end name its pass before the array.
Params task_params(uint32_t task_type, uint16_t TaskEvents::*which, uint16_t array)
{
    const bool pass = which == &TaskEvents::started || which == &TaskEvents::completed;
    if (task_type == ZR_TASK_CHECK_BITMAP && pass)
        return {1, array};
    return {array};
}

void log_task(Machine& m, uint32_t task_type, uint16_t TaskEvents::*which, uint16_t array)
{
    const TaskEvents* row = task_events(task_type);
    if (row && row->*which != 0)
        log_event(m, row->*which, task_params(task_type, which, array));
}

bool running(const Array& a)
{
    return a.task_type != ZR_TASK_NONE && a.task_state == ZR_TASK_STATE_STARTED;
}

void log_task_change(Machine& m, const Array* was, const Array& now, int64_t now_ms)
{
    const uint16_t route = now.device_route;
    const bool had_task = was && was->task_type != ZR_TASK_NONE;
    if (had_task && now.task_type == ZR_TASK_NONE) {
        // The clock ends a task at its end time; any other end is a removal.
        const bool over = was->task_end_ms != 0 && was->task_end_ms <= now_ms &&
                          was->task_state == ZR_TASK_STATE_STARTED;
        log_task(m, was->task_type, over ? &TaskEvents::completed : &TaskEvents::removed, route);
        return;
    }
    if (now.task_type == ZR_TASK_NONE)
        return;
    const bool same_task = had_task && was->task_type == now.task_type;
    if (running(now) && !same_task) {
        if (had_task && running(*was)) {
            const bool over = was->task_end_ms != 0 && was->task_end_ms <= now_ms;
            log_task(m, was->task_type, over ? &TaskEvents::completed : &TaskEvents::removed,
                     route);
        }
        log_task(m, now.task_type, &TaskEvents::started, route);
    } else if (same_task && was->task_state != now.task_state) {
        switch (now.task_state) {
        case ZR_TASK_STATE_STARTED:
            log_task(m, now.task_type,
                     was->task_state == ZR_TASK_STATE_PAUSED ? &TaskEvents::resumed
                                                             : &TaskEvents::started,
                     route);
            break;
        case ZR_TASK_STATE_PAUSED: log_task(m, now.task_type, &TaskEvents::paused, route); break;
        case ZR_TASK_STATE_FAILED: log_task(m, now.task_type, &TaskEvents::failed, route); break;
        default: break;
        }
    } else if (!had_task && now.task_state == ZR_TASK_STATE_FAILED) {
        log_task(m, now.task_type, &TaskEvents::failed, route);
    }
}

const Array* find_by_route(const Config& c, uint16_t route)
{
    const auto it = std::ranges::find(c.arrays, route, &Array::device_route);
    return it == c.arrays.end() ? nullptr : &*it;
}

// Cache policy: read only, read and write (or write only), none.
uint16_t cache_event(uint32_t cache)
{
    if (cache & ZR_CACHE_WRITE)
        return 1035;
    return (cache & ZR_CACHE_READ) ? 1034 : 1036;
}

void log_array_changes(Machine& m, const Machine& before, int64_t now_ms)
{
    for (const Array& was : before.current.arrays) {
        if (find_by_route(m.current, was.device_route))
            continue;
        // An array a prepare to remove took out is hidden, not deleted.
        const bool hidden = find_by_route(m.taken_out, was.device_route) != nullptr;
        log_event(m, hidden ? 1135 : 1014, {was.device_route});
    }
    for (const Array& now : m.current.arrays) {
        const uint16_t route = now.device_route;
        const Array* was = find_by_route(before.current, route);
        if (!was && !find_by_route(before.taken_out, route))
            log_event(m, 1138, {route});
        if ((!was || was->state != now.state) && now.state == ZR_LD_STATE_CRITICAL)
            log_event(m, 1015, {route});
        if ((!was || was->state != now.state) && now.state == ZR_LD_STATE_OFFLINE)
            log_event(m, 1016, {route});
        log_task_change(m, was, now, now_ms);
        if (was && was->cache != now.cache)
            log_event(m, cache_event(now.cache), {route});
    }
}

bool spare_of(const Array& a, uint64_t disk_id)
{
    return std::ranges::find(a.spares, disk_id, &DeviceRef::id) != a.spares.end();
}

// The extended LED states 1 to 10 are patterns 1 to 10; pattern 0 and off
// restore the disk's normal LED state. Identify blinks are not logged.
uint16_t led_event(uint8_t led)
{
    if (led > kLedPattern && led < kLedPattern + kLedPatternCount)
        return static_cast<uint16_t>(1181 + (led - kLedPattern));
    if (led == kLedOff || led == kLedPattern)
        return 1192;
    return 0;
}

void log_disk_changes(Machine& m, const Machine& before)
{
    // A prepare to remove takes disks out with their arrays.
    for (const Disk& was : before.current.disks) {
        if (!find_disk(m.current, was.device_route))
            log_event(m, 1039, {was.controller, was.channel});
    }
    for (const Disk& now : m.current.disks) {
        const Disk* was = find_disk(before.current, now.device_route);
        const Params place = {now.controller, now.channel};
        if (!was || (was->removed && !now.removed)) {
            log_event(m, 1038, place);
            continue;
        }
        if (!was->removed && now.removed)
            log_event(m, 1039, place);
        if (was->state != now.state && now.state == ZR_PD_STATE_OFFLINE)
            log_event(m, 1013, place);
        if (was->state != now.state && now.state == ZR_PD_STATE_SMART_ERROR)
            log_event(m, 1061, place);
        if (!(was->global_spare & ZR_PD_GLOBAL_SPARE) && (now.global_spare & ZR_PD_GLOBAL_SPARE))
            log_event(m, 1132, place);
        if (was->led != now.led) {
            if (const uint16_t number = led_event(now.led))
                log_event(m, number, place);
        }
    }
    for (const Array& now : m.current.arrays) {
        const Array* was = find_by_route(before.current, now.device_route);
        for (const DeviceRef& spare : now.spares) {
            if (was && spare_of(*was, spare.id))
                continue;
            const Disk* disk = find_disk_by_id(m.current, spare.id);
            if (disk)
                log_event(m, 1154, {disk->controller, disk->channel, now.device_route});
        }
    }
}

}  // namespace

void log_event(Machine& machine, uint16_t number, std::array<uint32_t, kEventParams> params,
               uint8_t flags)
{
    EventLog& log = machine.events;
    push_bounded(log.entries, EventEntry{log.next_sequence, number, flags, params},
                 kEventLogCapacity);
    ++log.next_sequence;
    log.unflushed =
        static_cast<uint32_t>(std::min<size_t>(log.unflushed + size_t{1}, log.entries.size()));
}

void log_changes(Machine& machine, const Machine& before, int64_t now_ms)
{
    log_array_changes(machine, before, now_ms);
    log_disk_changes(machine, before);
    if (machine.generation != before.generation)
        log_event(machine, 1037);
}

void trace_record(Machine& machine, uint16_t number, std::array<uint32_t, kEventParams> params)
{
    TraceLog& trace = machine.trace;
    if (trace.level == 0)
        return;
    if (trace.records.size() >= kTraceCapacity)
        ++trace.lost;
    ++trace.written;
    push_bounded(trace.records, EventEntry{trace.written, number, 0, params}, kTraceCapacity);
}

}  // namespace zrsim
