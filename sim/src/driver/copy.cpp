// Copying one array onto another (Function 35): a COPY task on the source;
// when it ends, the target holds the copy (its CopyFromId names the source).
#include <algorithm>

#include "driver/lifecycle.h"

namespace zrsim::detail {

namespace {

// Byte offsets into the command's parameter block. Each end of the copy is named by its ID (a
// u64), its route and its core (a u16 each), read into a DeviceRef.
constexpr size_t kCopySourceId = 32;
constexpr size_t kCopySourceRoute = 40;
constexpr size_t kCopySourceCore = 42;
constexpr size_t kCopyTargetId = 48;
constexpr size_t kCopyTargetRoute = 56;
constexpr size_t kCopyTargetCore = 58;
// The source's sectors to copy: from the first extent, as many as the
// second extent says (0: up to the end).
constexpr size_t kCopyStart = 64;
// Zero here means the copy runs from the start sector to the end of the source.
constexpr size_t kCopyLength = 72;
// A nonzero priority replaces the source's task priority; zero keeps the priority the source
// already has.
constexpr size_t kCopyPriority = 84;

// Looks the array up by route and then requires the ID to match, so a right route with a different
// ID is refused as not found.
Verdict find(const Config& c, const DeviceRef& ref, const Array*& found)
{
    found = array_at(c, ref.device_route);
    if (!found || found->id != ref.id)
        return {ZR_STS_LOGICAL_DEVICE_NOT_FOUND, "no " + array_name(ref.device_route)};
    return {};
}

// A running copy writes its target, so neither end may take part in
// another copy meanwhile.
bool written_by_a_copy(const Config& c, const Array& a)
{
    // Only a source whose COPY task is started counts; a copy that has ended leaves copy_to_id set
    // but no longer blocks.
    return std::ranges::any_of(c.arrays, [&a](const Array& source) {
        return source.copy_to_id == a.id && source.task_type == ZR_TASK_COPY &&
               source.task_state == ZR_TASK_STATE_STARTED;
    });
}

// The target is overwritten, so it must not belong to a tier, must not run a started task or
// receive a running copy, and must not be offline.
Verdict check_target(const Config& c, const Array& target)
{
    const std::string name = array_name(target.device_route);
    if (target.reference_count != 0)
        return {ZR_STS_LOGICAL_DEVICE_IN_USE, name + " belongs to a tier"};
    if ((target.task_type != ZR_TASK_NONE && target.task_state == ZR_TASK_STATE_STARTED) ||
        written_by_a_copy(c, target)) {
        return {ZR_STS_DEVICE_IS_BUSY, name + " runs a task"};
    }
    if (target.state == ZR_LD_STATE_OFFLINE)
        return {ZR_STS_DEVICE_OFFLINE, name + " is offline"};
    return {};
}

}  // namespace

Verdict copy_array(Machine& m, const ByteReader& p, int64_t now_ms, Applied& applied)
{
    const DeviceRef source_ref{p.u64(kCopySourceId), p.u16(kCopySourceRoute),
                               p.u16(kCopySourceCore), 0};
    const DeviceRef target_ref{p.u64(kCopyTargetId), p.u16(kCopyTargetRoute),
                               p.u16(kCopyTargetCore), 0};
    const uint64_t start = p.u64(kCopyStart);
    const uint64_t length = p.u64(kCopyLength);
    const uint32_t priority = p.u32(kCopyPriority);
    applied.detail = "source=" + std::to_string(source_ref.device_route) +
                     " target=" + std::to_string(target_ref.device_route) +
                     " start=" + std::to_string(start) + " sectors=" + std::to_string(length);
    Config& c = m.current;
    const Array* source = nullptr;
    const Array* target = nullptr;
    if (Verdict v = find(c, source_ref, source); !v.ok())
        return v;
    if (Verdict v = find(c, target_ref, target); !v.ok())
        return v;
    if (source == target)
        return {ZR_STS_DUPLICATE_DEVICES, "an array cannot be copied onto itself"};
    if (Verdict v = check_idle(*source); !v.ok())
        return v;
    if (written_by_a_copy(c, *source))
        return {ZR_STS_DEVICE_IS_BUSY, array_name(source->device_route) + " is being written"};
    if (Verdict v = check_target(c, *target); !v.ok())
        return v;
    // Written as a subtraction so that start plus length cannot overflow: with capacity 1000 and
    // start 200, any length up to 800 passes.
    if (start >= source->capacity || length > source->capacity - start)
        return {ZR_STS_OUT_OF_BOUNDS, "the extents reach past the source"};
    // With capacity 1000, start 200 and length 0, the copy covers 800 sectors, and the target must
    // hold at least that many.
    const uint64_t copied = length != 0 ? length : source->capacity - start;
    if (copied > target->capacity) {
        return {ZR_STS_ARRAY_TOO_SMALL, "the target holds " + std::to_string(target->capacity) +
                                            " sectors, the copy " + std::to_string(copied)};
    }
    // find gave const pointers, so both arrays are looked up again by route for writing.
    Array& from = *find_array(c, source_ref.device_route);
    Array& to = *find_array(c, target_ref.device_route);
    if (priority != 0)
        from.task_priority = priority;
    // The task runs on the source; the target only records through copy_from_id where its data
    // comes from.
    start_task(m, from, ZR_TASK_COPY, now_ms);
    // Setting copy_to_id after start_task ties the ends together, so written_by_a_copy keeps the
    // target out of other copies while this task is started.
    from.copy_to_id = to.id;
    to.copy_from_id = from.id;
    applied.changed = {from.device_route, to.device_route};
    return {};
}

}  // namespace zrsim::detail
