// Background tasks an administrator starts and controls: the consistency
// check, the check of the write bitmap and the secure erase (manage-array
// sub-functions, each started or stopped), and the pause, resume and
// removal of an array's task (Function 34).
#include <algorithm>

#include "driver/array_request.h"
#include "driver/create.h"
#include "driver/lifecycle.h"

namespace zrsim::detail {

namespace {

// Manage-array packet.
constexpr size_t kManageArrayId = 36;
constexpr size_t kManageValue = 56;
constexpr uint32_t kManageStop = 0x10000000;

// Task-control packet: the all flag, the entry count, entries from 44.
constexpr size_t kControlAll = 36;
constexpr size_t kControlCount = 40;
constexpr size_t kControlEntries = 44;

// A check compares copies or parity, so only a layout that keeps them has
// something to check; an erase wipes any array but a tier or a tier's member,
// whose data the tier still serves.
Verdict check_layout(const Array& a, uint32_t task_type)
{
    const std::string name = array_name(a.device_route);
    if (a.type == ZR_LD_TYPE_RAIDTIER || a.type == ZR_LD_TYPE_LEGACY)
        return {ZR_STS_NOT_SUPPORT, name + " is a " + array_type_name(a) + " array"};
    if (task_type == ZR_TASK_SECURE_ERASE) {
        if (a.reference_count != 0)
            return {ZR_STS_LOGICAL_DEVICE_IN_USE, name + " belongs to a tier"};
        return {};
    }
    if (!redundant(a.type, a.second_count))
        return {ZR_STS_NOT_SUPPORT, name + " keeps no copies or parity to check"};
    return {};
}

Verdict check_startable(const Array& a, uint32_t task_type)
{
    if (Verdict v = check_layout(a, task_type); !v.ok())
        return v;
    return check_idle(a);
}

// Stopping a task that is not running (any more) leaves it as it is.
template <uint32_t TaskType>
Verdict start_or_stop(Machine& m, const ByteReader& p, int64_t now_ms, Applied& applied)
{
    const bool stop = p.u32(kManageValue) == kManageStop;
    Array* a = find_array_by_id(m.current, p.u64(kManageArrayId));
    applied.detail = std::string(stop ? "stop" : "start") +
                     (a ? " array=" + std::to_string(a->device_route) : std::string(" array=-"));
    if (!a)
        return {ZR_STS_LOGICAL_DEVICE_NOT_FOUND, "no array with that ID"};
    applied.changed = {a->device_route};
    if (stop) {
        if (task_holds(*a) && a->task_type == TaskType)
            stop_task(*a);
        else
            applied.reach = Applied::Reach::Nothing;
        return {};
    }
    if (Verdict v = check_startable(*a, TaskType); !v.ok())
        return v;
    start_task(m, *a, TaskType, now_ms);
    return {};
}

// What an action asks of an array's task, and does to it.
struct Action {
    const char* name;
    bool (*applies)(const Array&);
    const char* refusal;
    void (*apply)(Config&, Array&, int64_t now_ms);
};

bool pausable(const Array& a)
{
    return a.task_type != ZR_TASK_NONE && a.task_state == ZR_TASK_STATE_STARTED;
}

bool resumable(const Array& a)
{
    return a.task_type != ZR_TASK_NONE && a.task_state == ZR_TASK_STATE_PAUSED;
}

// A transform half done cannot be dropped: the array lives in both layouts.
bool removable(const Array& a)
{
    if (a.task_type == ZR_TASK_TRANSFORM && task_holds(a))
        return false;
    return a.task_type != ZR_TASK_NONE || a.copy_to_id != 0 || a.copy_from_id != 0;
}

constexpr Action kActions[] = {
    {"pause", pausable, "runs no task to pause",
     [](Config&, Array& a, int64_t now) { pause_task(a, now); }},
    {"resume", resumable, "has no paused task",
     [](Config&, Array& a, int64_t now) { resume_task(a, now); }},
    {"remove", removable, "has no task that can be removed",
     [](Config& c, Array& a, int64_t) { remove_task(c, a); }},
};

// Listed: every array must take the action. All: the arrays that can take
// it do; with none, nothing changes.
Verdict control_tasks(const Action& action, Machine& m, const ByteReader& p, int64_t now_ms,
                      Applied& applied)
{
    Config& c = m.current;
    const bool all = p.u32(kControlAll) != 0;
    const uint32_t count = p.u32(kControlCount);
    std::vector<DeviceRef> refs;
    const bool whole = read_references(p, kControlEntries, count, refs);
    applied.detail =
        std::string(action.name) + (all ? " all" : " list") + " arrays=" + routes(refs);
    std::vector<uint16_t> chosen;
    if (all) {
        for (const Array& a : c.arrays) {
            if (action.applies(a))
                chosen.push_back(a.device_route);
        }
    } else {
        if (!whole)
            return {ZR_STS_INVALID_BUFFER, "entries outside the packet"};
        if (count == 0)
            return {ZR_STS_INVALID_DEVICE_LIST, "no arrays listed"};
        if (Verdict v = find_listed_arrays(c, refs, chosen); !v.ok())
            return v;
        for (uint16_t route : chosen) {
            if (!action.applies(*array_at(c, route)))
                return {ZR_STS_NOT_SUPPORT, array_name(route) + " " + action.refusal};
        }
    }
    if (chosen.empty()) {
        applied.reach = Applied::Reach::Nothing;
        return {};
    }
    for (uint16_t route : chosen)
        action.apply(c, *find_array(c, route), now_ms);
    applied.changed = std::move(chosen);
    return {};
}

}  // namespace

Verdict check_array(Machine& m, const ByteReader& p, int64_t now_ms, Applied& applied)
{
    return start_or_stop<ZR_TASK_CHECK>(m, p, now_ms, applied);
}

Verdict check_bitmap(Machine& m, const ByteReader& p, int64_t now_ms, Applied& applied)
{
    return start_or_stop<ZR_TASK_CHECK_BITMAP>(m, p, now_ms, applied);
}

Verdict secure_erase(Machine& m, const ByteReader& p, int64_t now_ms, Applied& applied)
{
    return start_or_stop<ZR_TASK_SECURE_ERASE>(m, p, now_ms, applied);
}

Verdict pause_tasks(Machine& m, const ByteReader& p, int64_t now_ms, Applied& applied)
{
    return control_tasks(kActions[0], m, p, now_ms, applied);
}

Verdict resume_tasks(Machine& m, const ByteReader& p, int64_t now_ms, Applied& applied)
{
    return control_tasks(kActions[1], m, p, now_ms, applied);
}

Verdict remove_tasks(Machine& m, const ByteReader& p, int64_t now_ms, Applied& applied)
{
    return control_tasks(kActions[2], m, p, now_ms, applied);
}

}  // namespace zrsim::detail
