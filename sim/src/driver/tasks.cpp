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

bool on_clock(const Array& a)
{
    return a.task_end_ms != 0 && a.task_type != ZR_TASK_NONE &&
           a.task_state == ZR_TASK_STATE_STARTED;
}

bool running(const Array& a)
{
    return a.task_type != ZR_TASK_NONE &&
           (a.task_state == ZR_TASK_STATE_STARTED || a.task_state == ZR_TASK_STATE_PAUSED);
}

bool stopped(const Array& a)
{
    return a.task_type != ZR_TASK_NONE && a.task_state == ZR_TASK_STATE_STOPPED;
}

// The task ends where the clock has brought it and moves no more.
void stand_still(Array& a, uint32_t task_state)
{
    a.task_state = task_state;
    a.task_start_ms = 0;
    a.task_end_ms = 0;
}

}  // namespace

void start_task(Array& a, uint32_t task_type, int64_t now_ms, double seconds_per_percent)
{
    a.task_type = task_type;
    a.task_state = ZR_TASK_STATE_STARTED;
    a.progress = 0;
    a.task_start_ms = now_ms;
    a.task_end_ms = now_ms + static_cast<int64_t>(std::llround(seconds_per_percent * 100 * 1000));
}

bool settle_tasks(Config& config, int64_t now_ms)
{
    bool ended = false;
    for (Array& array : config.arrays) {
        for_each_layout(array, [&](Array& a) {
            if (!on_clock(a))
                return;
            if (now_ms >= a.task_end_ms) {
                a.task_type = ZR_TASK_NONE;
                a.task_state = ZR_TASK_STATE_NONE;
                a.progress = 0;
                a.task_start_ms = 0;
                a.task_end_ms = 0;
                ended = true;
                return;
            }
            const int64_t done = now_ms > a.task_start_ms ? now_ms - a.task_start_ms : 0;
            a.progress = static_cast<uint32_t>(done * ZR_TASK_PROGRESS_FULL /
                                               (a.task_end_ms - a.task_start_ms));
        });
    }
    return ended;
}

bool has_clock_tasks(const Config& config)
{
    for (const Array& array : config.arrays) {
        bool found = false;
        for_each_layout(array, [&found](const Array& a) { found = found || on_clock(a); });
        if (found)
            return true;
    }
    return false;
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
        bool changed = false;
        for_each_layout(array, [&](Array& a) {
            if (worst == ZR_LD_STATE_OFFLINE && (running(a) || stopped(a))) {
                stand_still(a, ZR_TASK_STATE_FAILED);
            } else if (worst == ZR_LD_STATE_CRITICAL && running(a) &&
                       a.task_type == ZR_TASK_CREATE) {
                stand_still(a, ZR_TASK_STATE_STOPPED);
            } else {
                return;
            }
            changed = true;
        });
        if (changed)
            ended.push_back(array.device_route);
    }
    return ended;
}

bool settle_tasks(Machine& machine)
{
    const int64_t now = clock_now_ms(machine.clock, real_time_ms());
    const bool current = settle_tasks(machine.current, now);
    const bool previous = settle_tasks(machine.previous, now);
    return current || previous;
}

}  // namespace zrsim
