// Transforming an array into another layout (Function 8) and the query of
// the largest size such a transform can give (read 4108). The array keeps
// running in its own layout while a TRANSFORM task builds the destination
// layout next to it; when the task ends the destination becomes the array.
#include <algorithm>

#include "driver/array_request.h"
#include "driver/lifecycle.h"
#include "zrsim/wire.h"

namespace zrsim::detail {

namespace {

// Where each field sits; kAbsent marks one the packet does not carry.
struct TransformOffsets {
    static constexpr size_t kAbsent = static_cast<size_t>(-1);
    size_t layout;
    size_t source_id;
    size_t source_route;
    size_t source_core;
    size_t element_count;
    size_t spare_count;
    size_t size_mib;
    size_t first;
    size_t second;
    size_t priority;
    size_t spares;
    size_t elements;
};

constexpr TransformOffsets kTransformCommand = {32, 36, 44, 46, 52, 56, 64, 72, 76, 88, 92, 156};
constexpr TransformOffsets kTransformQuery = {36,
                                              40,
                                              48,
                                              50,
                                              56,
                                              TransformOffsets::kAbsent,
                                              68,
                                              76,
                                              80,
                                              TransformOffsets::kAbsent,
                                              TransformOffsets::kAbsent,
                                              160};

// Layouts an array can be turned into, and turned from.
constexpr uint32_t kTransformLayouts[] = {ZR_LD_TYPE_PARITY, ZR_LD_TYPE_STRIPE_MIRROR,
                                          ZR_LD_TYPE_VOLUME, ZR_LD_TYPE_DUAL_PARITY,
                                          ZR_LD_TYPE_RAIDABLE};

struct TransformRequest {
    uint32_t layout = 0;
    DeviceRef source;
    uint32_t element_count = 0;
    uint32_t spare_count = 0;
    uint64_t size_mib = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t priority = 0;
    std::vector<DeviceRef> elements;
    std::vector<DeviceRef> spares;
};

bool decode(const ByteReader& p, const TransformOffsets& at, TransformRequest& r)
{
    constexpr size_t kAbsent = TransformOffsets::kAbsent;
    r.layout = p.u32(at.layout);
    r.source = {p.u64(at.source_id), p.u16(at.source_route), p.u16(at.source_core), 0};
    r.element_count = p.u32(at.element_count);
    r.size_mib = p.u64(at.size_mib);
    r.first = p.u32(at.first);
    r.second = p.u32(at.second);
    if (at.priority != kAbsent)
        r.priority = p.u32(at.priority);
    bool whole = read_references(p, at.elements, r.element_count, r.elements);
    if (at.spares != kAbsent) {
        r.spare_count = p.u32(at.spare_count);
        whole = read_references(p, at.spares, std::min(r.spare_count, ZR_CREATE_MAX_SPARES),
                                r.spares) &&
                whole;
    }
    return whole;
}

std::string describe(const TransformRequest& r)
{
    return "layout=" + std::to_string(r.layout) + " shape=" + std::to_string(r.first) + "x" +
           std::to_string(r.second) + " size_mib=" + std::to_string(r.size_mib) +
           " source=" + std::to_string(r.source.device_route) + " elements=" + routes(r.elements) +
           " spares=" + routes(r.spares);
}

bool is_transform_layout(uint32_t layout)
{
    return std::ranges::find(kTransformLayouts, layout) != std::end(kTransformLayouts);
}

const Element* element_on(const Array& a, uint64_t disk_id)
{
    for (const Element& e : a.elements) {
        if (e.id == disk_id)
            return &e;
    }
    return nullptr;
}

// Sectors a member of the destination can have on disk `d`: on a disk the
// array already uses, the run from its own extent's start up to the next
// extent of another array (the array's own extent is reused); elsewhere the
// largest free extent. `start` receives where the member begins.
uint64_t room_on(const Config& c, const Array& source, const Disk& d, uint64_t& start)
{
    const Element* own = element_on(source, d.id);
    if (!own) {
        const FreeSpace free = disk_free_space(c, d);
        start = free.largest_start;
        return free.largest;
    }
    start = own->offset;
    const uint64_t usable = d.capacity > kReservedSectors ? d.capacity - kReservedSectors : 0;
    uint64_t end = usable;
    for (const Array& array : c.arrays) {
        if (array.id == source.id)
            continue;
        for_each_layout(array, [&](const Array& a) {
            for (const Element& e : a.elements) {
                if (e.id != d.id || e.size == 0 || e.offset + e.size <= start)
                    continue;
                end = std::min(end, std::max(e.offset, start));
            }
        });
    }
    return end > start ? end - start : 0;
}

// The least room, in sectors, any member of the destination has.
uint64_t smallest_room(const Config& c, const Array& source, const TransformRequest& r)
{
    uint64_t smallest = UINT64_MAX;
    for (const DeviceRef& ref : r.elements) {
        uint64_t start = 0;
        smallest = std::min(smallest, room_on(c, source, *find_disk(c, ref.device_route), start));
    }
    return smallest;
}

// Counted in sectors and rounded down only at the end: members whose room
// is no whole number of MiB, as a whole disk's seldom is, must still take
// the array at its own size.
uint64_t largest_mib(const Config& c, const Array& source, const TransformRequest& r)
{
    return smallest_room(c, source, r) * data_members(r.layout, r.first, r.second) / kSectorsPerMiB;
}

Verdict check_source(const Config& c, const DeviceRef& ref, const Array*& source)
{
    source = array_at(c, ref.device_route);
    const std::string name = array_name(ref.device_route);
    if (!source || source->id != ref.id)
        return {ZR_STS_LOGICAL_DEVICE_NOT_FOUND, "no " + name};
    if (!is_transform_layout(source->type))
        return {ZR_STS_NOT_SUPPORT, name + " cannot be transformed"};
    if (source->reference_count != 0)
        return {ZR_STS_LOGICAL_DEVICE_IN_USE, name + " belongs to a tier"};
    return check_idle(*source);
}

// What the command and the query have in common: the source, the layout,
// the shape, and the members and spares, each entry in list order; a spare
// must be free to stand by for the array, as a new array's must.
Verdict check_request(const Machine& m, const TransformRequest& r, const Array*& source)
{
    const Config& c = m.current;
    if (Verdict v = check_source(c, r.source, source); !v.ok())
        return v;
    const std::string layout = "layout " + std::to_string(r.layout);
    if (!is_transform_layout(r.layout) ||
        std::ranges::find(m.disabled_layouts, r.layout) != m.disabled_layouts.end()) {
        return {ZR_STS_UNSUPPORT_FEATURE_SET, layout + " is not supported"};
    }
    const std::string shape = std::to_string(r.first) + "x" + std::to_string(r.second);
    if (r.first == 0 || r.second == 0 || uint64_t{r.first} * r.second != r.element_count)
        return {ZR_STS_INVALID_DEVICE_LIST, "shape " + shape + " does not match the elements"};
    if (!shape_fits(r.layout, r.first, r.second))
        return {ZR_STS_INVALID_DEVICE_LIST, "shape " + shape + " does not fit " + layout};
    if (r.spare_count > ZR_CREATE_MAX_SPARES)
        return {ZR_STS_INVALID_DEVICE_LIST, std::to_string(r.spare_count) + " spares, at most 4"};
    if (!r.spares.empty() && !redundant(r.layout, r.second))
        return {ZR_STS_INVALID_DEVICE_LIST, "spares for a layout without redundancy"};
    std::vector<uint64_t> seen;
    auto check_entry = [&c, &seen](const DeviceRef& ref) -> Verdict {
        if (Verdict v = check_disk(c, ref); !v.ok())
            return v;
        if (std::ranges::find(seen, ref.id) != seen.end()) {
            return {ZR_STS_DUPLICATE_DEVICES,
                    "disk " + std::to_string(ref.device_route) + " listed twice"};
        }
        seen.push_back(ref.id);
        return {};
    };
    for (const DeviceRef& ref : r.elements) {
        if (Verdict v = check_entry(ref); !v.ok())
            return v;
    }
    for (const DeviceRef& ref : r.spares) {
        if (Verdict v = check_entry(ref); !v.ok())
            return v;
        if (Verdict v = check_spare_role(c, ref, source); !v.ok())
            return v;
    }
    return {};
}

Verdict too_small(const Array& source, uint64_t mib)
{
    return {ZR_STS_ARRAY_TOO_SMALL, std::to_string(mib) + " MiB, the array holds " +
                                        std::to_string(source.capacity / kSectorsPerMiB) + " MiB"};
}

// The destination: the array as it is, in the new layout on the new
// members. Spares given replace the array's; a layout without redundancy
// keeps none. A disk that becomes a member is nobody's spare, the
// destination's own included: it would otherwise stand by for itself.
// Every member takes the size's share rounded up to a whole MiB, or the
// smallest member's room when that is less: near the largest size the
// rounding would run past the end of a disk.
Array destination_of(Config& c, const Array& source, const TransformRequest& r,
                     std::vector<uint16_t>& changed)
{
    Array d = source;
    d.destination.clear();
    d.os_drive = kNoDrive;
    d.type = r.layout;
    d.first_count = r.first;
    d.second_count = r.second;
    d.elements.clear();
    if (!r.spares.empty())
        d.spares.clear();
    for (const DeviceRef& ref : r.spares) {
        const Disk& disk = *find_disk(c, ref.device_route);
        d.spares.push_back(DeviceRef{disk.id, disk.device_route, disk.core_route, 0});
    }
    if (!redundant(r.layout, r.second))
        d.spares.clear();
    const uint64_t members = data_members(r.layout, r.first, r.second);
    const uint64_t extent = std::min((r.size_mib + members - 1) / members * kSectorsPerMiB,
                                     smallest_room(c, source, r));
    for (const DeviceRef& ref : r.elements) {
        Disk& disk = *find_disk(c, ref.device_route);
        uint64_t start = 0;
        room_on(c, source, disk, start);
        d.elements.push_back(member_extent(disk, start, extent));
    }
    for (const DeviceRef& ref : r.elements) {
        Disk& disk = *find_disk(c, ref.device_route);
        stop_sparing(c, disk, changed);
        std::erase_if(d.spares, [&disk](const DeviceRef& s) { return s.id == disk.id; });
    }
    d.capacity = extent * members;
    return d;
}

}  // namespace

TransformInfo transform_info(const Machine& m, const ByteReader& request)
{
    TransformRequest r;
    TransformInfo info;
    if (!decode(request, kTransformQuery, r)) {
        info.verdict = {ZR_STS_INVALID_BUFFER, "element list outside the request"};
        info.detail = describe(r);
        return info;
    }
    info.detail = describe(r);
    const Array* source = nullptr;
    info.verdict = check_request(m, r, source);
    if (!info.verdict.ok())
        return info;
    info.largest_mib = largest_mib(m.current, *source, r);
    if (info.largest_mib < source->capacity / kSectorsPerMiB)
        info.verdict = too_small(*source, info.largest_mib);
    return info;
}

Verdict transform_array(Machine& m, const ByteReader& p, int64_t now_ms, Applied& applied)
{
    TransformRequest r;
    const bool whole = decode(p, kTransformCommand, r);
    applied.detail = describe(r);
    if (!whole)
        return {ZR_STS_INVALID_BUFFER, "member lists outside the packet"};
    const Array* checked = nullptr;
    if (Verdict v = check_request(m, r, checked); !v.ok())
        return v;
    Config& c = m.current;
    const uint64_t largest = largest_mib(c, *checked, r);
    if (r.size_mib == 0 || r.size_mib > largest) {
        return {ZR_STS_NO_SPACE_AVAILABLE, "size " + std::to_string(r.size_mib) + " MiB, at most " +
                                               std::to_string(largest) + " MiB"};
    }
    if (r.size_mib < checked->capacity / kSectorsPerMiB)
        return too_small(*checked, r.size_mib);
    Array& source = *find_array(c, checked->device_route);
    Array destination = destination_of(c, source, r, applied.changed);
    if (config_reply_size(c, false) + array_record_size(destination) > ZR_CONFIG_REPLY_SIZE)
        return {ZR_STS_NO_RESOURCE_AVAILABLE, "the configuration would not fit one reply"};
    if (r.priority != 0)
        source.task_priority = r.priority;
    start_task(m, source, ZR_TASK_TRANSFORM, now_ms);
    destination.task_type = source.task_type;
    destination.task_state = source.task_state;
    destination.task_priority = source.task_priority;
    destination.task_start_ms = source.task_start_ms;
    destination.task_end_ms = source.task_end_ms;
    destination.task_outcome = source.task_outcome;
    source.destination = {std::move(destination)};
    applied.changed.insert(applied.changed.begin(), source.device_route);
    return {};
}

}  // namespace zrsim::detail
