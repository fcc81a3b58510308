// Background tasks that run on the simulated clock. A task keeps only its
// start and end; its progress is worked out whenever someone looks, so that
// reading the configuration never has to rewrite the state file. A task that
// has passed its end is over for every reader at once, and the next save
// stores it as over.
#include <algorithm>
#include <cmath>

#include "zrsim/machine.h"
#include "zrsim/model.h"

namespace zrsim {

namespace {

// Where a task an injected fault dooms gives up, in thousandths of a percent.
constexpr uint32_t kDoomedProgress = ZR_TASK_PROGRESS_FULL / 2;

bool on_clock(const Array& a)
{
    return a.task_end_ms != 0 && a.task_type != ZR_TASK_NONE &&
           a.task_state == ZR_TASK_STATE_STARTED;
}

uint32_t progress_at(const Array& a, int64_t now_ms)
{
    const int64_t done = now_ms > a.task_start_ms ? now_ms - a.task_start_ms : 0;
    const int64_t course = a.task_outcome != 0 ? kDoomedProgress : ZR_TASK_PROGRESS_FULL;
    return static_cast<uint32_t>(done * course / (a.task_end_ms - a.task_start_ms));
}

void clear_task(Array& a)
{
    a.task_type = ZR_TASK_NONE;
    a.task_state = ZR_TASK_STATE_NONE;
    a.progress = 0;
    a.task_start_ms = 0;
    a.task_end_ms = 0;
    a.task_outcome = 0;
    a.task_paused_ms = 0;
    a.task_io_counted = 0;
}

// The source forgets its target; the target of a completed copy keeps the
// source's ID as the array it holds a copy of.
void end_copy(Config& config, Array& source, bool completed)
{
    Array* target = find_array_by_id(config, source.copy_to_id);
    if (target && !completed)
        target->copy_from_id = 0;
    source.copy_to_id = 0;
}

// The destination becomes the array; what commands changed on the array
// meanwhile (name, cache, priority, attributes, tier membership, OS drive)
// stays as it is now.
void complete_transform(Array& array)
{
    Array done = std::move(array.destination.front());
    done.destination.clear();
    done.device_name = array.device_name;
    done.cache = array.cache;
    done.task_priority = array.task_priority;
    done.attributes = array.attributes;
    done.preferred_element = array.preferred_element;
    done.parents = array.parents;
    done.reference_count = array.reference_count;
    done.os_drive = array.os_drive;
    done.generation = array.generation;
    array = std::move(done);
}

// The rebuilt members take the lost ones' places; everything else about
// the array stays as commands left it.
void complete_rebuild(Array& array)
{
    array.elements = std::move(array.destination.front().elements);
    array.state = array.destination.front().state;
    array.destination.clear();
}

// The task ends where the clock has brought it and moves no more.
void stand_still(Array& a, uint32_t task_state)
{
    a.task_state = task_state;
    a.task_start_ms = 0;
    a.task_end_ms = 0;
    a.task_outcome = 0;
    a.task_paused_ms = 0;
}

// A rebuild that gives up leaves the array in its own layout; the spares it
// was writing are free disks, their content half made.
void end_rebuild(Array& array)
{
    if (array.task_type == ZR_TASK_RESTORE)
        array.destination.clear();
}

void end_task(Config& config, Array& array)
{
    const uint32_t outcome = array.task_outcome;
    if (array.task_type == ZR_TASK_COPY)
        end_copy(config, array, outcome == 0);
    if (outcome != 0) {
        array.destination.clear();
        array.progress = kDoomedProgress;
        stand_still(array, outcome);
        return;
    }
    if (array.task_type == ZR_TASK_TRANSFORM && !array.destination.empty())
        complete_transform(array);
    if (array.task_type == ZR_TASK_RESTORE && !array.destination.empty())
        complete_rebuild(array);
    for_each_layout(array, clear_task);
}

bool stopped(const Array& a)
{
    return a.task_type != ZR_TASK_NONE && a.task_state == ZR_TASK_STATE_STOPPED;
}

bool lost(const Element& e)
{
    return (e.error_flags & (ZR_LE_FAILED | ZR_LE_OFFLINE | ZR_LE_FAILED_NP)) != 0;
}

// A rebuild cannot go on once a disk it writes is lost.
bool rebuild_target_lost(const Array& array)
{
    if (array.task_type != ZR_TASK_RESTORE || array.destination.empty())
        return false;
    return std::ranges::any_of(array.destination.front().elements, [&array](const Element& e) {
        return lost(e) && std::ranges::none_of(array.elements,
                                               [&e](const Element& own) { return own.id == e.id; });
    });
}

}  // namespace

void start_task(Array& a, uint32_t task_type, int64_t now_ms, double seconds_per_percent)
{
    a.task_type = task_type;
    a.task_state = ZR_TASK_STATE_STARTED;
    a.progress = 0;
    a.task_outcome = 0;
    a.task_io_counted = 0;
    a.task_start_ms = now_ms;
    a.task_end_ms = now_ms + static_cast<int64_t>(std::llround(seconds_per_percent * 100 * 1000));
}

void start_task(Machine& machine, Array& a, uint32_t task_type, int64_t now_ms)
{
    start_task(a, task_type, now_ms, machine.task_seconds_per_percent);
    const auto rule = std::ranges::find(machine.faults, FaultKind::Task, &FaultRule::kind);
    if (rule == machine.faults.end())
        return;
    a.task_outcome =
        rule->action == FaultAction::Stop ? ZR_TASK_STATE_STOPPED : ZR_TASK_STATE_FAILED;
    a.task_end_ms = now_ms + (a.task_end_ms - now_ms) / 2;
    if (--rule->count == 0)
        machine.faults.erase(rule);
}

bool task_holds(const Array& a)
{
    return a.task_type != ZR_TASK_NONE &&
           (a.task_state == ZR_TASK_STATE_STARTED || a.task_state == ZR_TASK_STATE_PAUSED);
}

bool settle_tasks(Config& config, int64_t now_ms)
{
    bool ended = false;
    for (Array& array : config.arrays) {
        if (!on_clock(array))
            continue;
        if (now_ms >= array.task_end_ms) {
            end_task(config, array);
            ended = true;
            continue;
        }
        const uint32_t progress = progress_at(array, now_ms);
        for_each_layout(array, [progress](Array& a) { a.progress = progress; });
    }
    return ended;
}

bool task_on_clock(const Array& array)
{
    return on_clock(array);
}

uint32_t task_progress_at(const Array& array, int64_t now_ms)
{
    if (!on_clock(array))
        return array.progress;
    if (now_ms >= array.task_end_ms)
        return array.task_outcome != 0 ? kDoomedProgress : ZR_TASK_PROGRESS_FULL;
    return progress_at(array, now_ms);
}

bool has_clock_tasks(const Config& config)
{
    return std::ranges::any_of(config.arrays, on_clock);
}

std::vector<uint16_t> end_tasks_of_lost_arrays(Config& config)
{
    std::vector<uint16_t> ended;
    for (Array& array : config.arrays) {
        uint32_t worst = ZR_LD_STATE_NORMAL;
        for_each_layout(array, [&worst](const Array& a) {
            if (a.state == ZR_LD_STATE_CRITICAL || a.state == ZR_LD_STATE_OFFLINE)
                worst = std::max(worst, a.state);
        });
        const bool target_lost = rebuild_target_lost(array) && task_holds(array);
        bool changed = false;
        for_each_layout(array, [&](Array& a) {
            if ((worst == ZR_LD_STATE_OFFLINE && (task_holds(a) || stopped(a))) || target_lost) {
                stand_still(a, ZR_TASK_STATE_FAILED);
            } else if (worst == ZR_LD_STATE_CRITICAL && task_holds(a) &&
                       a.task_type == ZR_TASK_CREATE) {
                stand_still(a, ZR_TASK_STATE_STOPPED);
            } else {
                return;
            }
            changed = true;
        });
        if (!changed)
            continue;
        end_rebuild(array);
        ended.push_back(array.device_route);
    }
    return ended;
}

void pause_task(Array& array, int64_t now_ms)
{
    for_each_layout(array, [now_ms](Array& a) {
        a.task_state = ZR_TASK_STATE_PAUSED;
        a.task_paused_ms = now_ms;
    });
}

void resume_task(Array& array, int64_t now_ms)
{
    for_each_layout(array, [now_ms](Array& a) {
        a.task_state = ZR_TASK_STATE_STARTED;
        if (a.task_end_ms != 0) {
            const int64_t paused = now_ms - a.task_paused_ms;
            a.task_start_ms += paused;
            a.task_end_ms += paused;
        }
        a.task_paused_ms = 0;
    });
}

void stop_task(Array& array)
{
    for_each_layout(array, [](Array& a) { stand_still(a, ZR_TASK_STATE_STOPPED); });
}

void remove_task(Config& config, Array& array)
{
    if (array.task_type == ZR_TASK_COPY || array.copy_to_id != 0)
        end_copy(config, array, false);
    // A copy removed from its target ends on its source too.
    if (Array* source = find_array_by_id(config, array.copy_from_id);
        source && source->copy_to_id == array.id) {
        if (source->task_type == ZR_TASK_COPY)
            clear_task(*source);
        source->copy_to_id = 0;
    }
    array.copy_from_id = 0;
    array.destination.clear();
    clear_task(array);
}

bool settle_tasks(Machine& machine)
{
    const int64_t now = clock_now_ms(machine.clock, real_time_ms());
    fold_task_io(machine, now);
    const bool current = settle_tasks(machine.current, now);
    const bool previous = settle_tasks(machine.previous, now);
    return current || previous;
}

}  // namespace zrsim
