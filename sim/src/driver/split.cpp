// Splitting members off a mirror into an array of their own (Function 14).
// The members keep their extents, so the new array holds what the mirror
// held when it was split.
#include <algorithm>

#include "driver/array_request.h"
#include "driver/lifecycle.h"
#include "zrsim/wire.h"

namespace zrsim::detail {

namespace {

constexpr size_t kSplitLayout = 32;
constexpr size_t kSplitArrayId = 36;
constexpr size_t kSplitArrayRoute = 44;
constexpr size_t kSplitArrayCore = 46;
constexpr size_t kSplitCount = 52;
constexpr size_t kSplitFirst = 56;
constexpr size_t kSplitSecond = 60;
constexpr size_t kSplitHide = 64;
constexpr size_t kSplitEntries = 68;

struct SplitRequest {
    uint32_t layout = 0;
    DeviceRef array;
    uint32_t count = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t hide = 0;
    std::vector<DeviceRef> disks;
};

// Without a description of the new array the driver chooses.
bool driver_chooses(const SplitRequest& r)
{
    return r.first == 0 || r.second == 0 || r.count == 0;
}

// A mirror's members: the element indices of the members split off.
struct Cut {
    uint32_t layout = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    std::vector<size_t> taken;
};

// One member per span is no mirror: a striped set, or a plain volume of one
// disk.
uint32_t layout_without_copies(uint32_t spans)
{
    return spans >= 2 ? ZR_LD_TYPE_STRIPE_MIRROR : ZR_LD_TYPE_VOLUME;
}

// The driver's own choice: the last member of every span.
Cut last_of_each_span(const Array& a)
{
    Cut cut{layout_without_copies(a.first_count), a.first_count, 1, {}};
    for (uint32_t span = 0; span < a.first_count; ++span)
        cut.taken.push_back(size_t{span} * a.second_count + a.second_count - 1);
    return cut;
}

Verdict listed_cut(const Array& a, const SplitRequest& r, Cut& cut)
{
    if (r.layout != ZR_LD_TYPE_STRIPE_MIRROR && r.layout != ZR_LD_TYPE_VOLUME) {
        return {ZR_STS_UNSUPPORT_FEATURE_SET,
                "layout " + std::to_string(r.layout) + " cannot be split off"};
    }
    // A striped mirror that keeps one member per span is what a tool asks for
    // when it names the members to take; it gets the layout such a cut has.
    const uint32_t layout = r.layout == ZR_LD_TYPE_STRIPE_MIRROR && r.second == 1
                                ? layout_without_copies(r.first)
                                : r.layout;
    const std::string shape = std::to_string(r.first) + "x" + std::to_string(r.second);
    if (uint64_t{r.first} * r.second != r.count || !shape_fits(layout, r.first, r.second))
        return {ZR_STS_INVALID_DEVICE_LIST, "shape " + shape + " does not fit the disks"};
    cut = {layout, r.first, r.second, {}};
    for (const DeviceRef& ref : r.disks) {
        const auto e = std::ranges::find_if(a.elements, [&ref](const Element& x) {
            return x.id == ref.id && x.device_route == ref.device_route;
        });
        const std::string name = "disk " + std::to_string(ref.device_route);
        if (e == a.elements.end())
            return {ZR_STS_INVALID_DEVICE_LIST, name + " is no member of the mirror"};
        const size_t index = static_cast<size_t>(e - a.elements.begin());
        if (std::ranges::find(cut.taken, index) != cut.taken.end())
            return {ZR_STS_DUPLICATE_DEVICES, name + " listed twice"};
        cut.taken.push_back(index);
    }
    return {};
}

// Every span must give up the same number of members and keep one.
Verdict check_spans(const Array& a, const Cut& cut, uint32_t& per_span)
{
    std::vector<uint32_t> taken(a.first_count, 0);
    for (size_t index : cut.taken)
        ++taken[index / a.second_count];
    per_span = taken.front();
    const bool even = std::ranges::all_of(taken, [per_span](uint32_t n) { return n == per_span; });
    if (!even || per_span == 0 || per_span >= a.second_count)
        return {ZR_STS_INVALID_DEVICE_LIST, "every span must give up as many members and keep one"};
    return {};
}

uint64_t unused_id(const Machine& m, uint64_t id)
{
    auto in_use = [&m](uint64_t candidate) {
        for (const Config* c : {&m.current, &m.taken_out}) {
            if (std::ranges::any_of(c->arrays, [&](const Array& a) { return a.id == candidate; }) ||
                std::ranges::any_of(c->disks, [&](const Disk& d) { return d.id == candidate; })) {
                return true;
            }
        }
        return candidate == 0;
    };
    while (in_use(id))
        ++id;
    return id;
}

Array split_off(const Machine& m, const Array& a, const Cut& cut, bool hide)
{
    Array n;
    n.id = unused_id(m, a.id + 1);
    n.device_route = free_route(m);
    n.core_route = a.core_route;
    n.type = cut.layout;
    n.first_count = cut.first;
    n.second_count = cut.second;
    n.cache = a.cache;
    n.cache_tag_size = a.cache_tag_size;
    n.task_priority = a.task_priority;
    n.device_name = a.device_name;
    n.attributes = a.attributes | (hide ? ZR_LD_ATTR_NO_OS_NAME : 0);
    for (size_t index : cut.taken)
        n.elements.push_back(a.elements[index]);
    n.capacity = n.elements.front().size * data_members(cut.layout, cut.first, cut.second);
    n.os_drive = hide ? kNoDrive : free_os_drive(m.current);
    return n;
}

// The mirror keeps its other members and its size; one member per span
// left is no mirror any more, and keeps no spares.
void keep_rest(Array& a, const Cut& cut, uint32_t per_span)
{
    std::vector<Element> kept;
    for (size_t i = 0; i < a.elements.size(); ++i) {
        if (std::ranges::find(cut.taken, i) == cut.taken.end())
            kept.push_back(a.elements[i]);
    }
    a.elements = std::move(kept);
    a.second_count -= per_span;
    if (a.second_count == 1) {
        a.type = layout_without_copies(a.first_count);
        a.spares.clear();
    }
}

}  // namespace

Verdict split_array(Machine& m, const ByteReader& p, int64_t, Applied& applied)
{
    SplitRequest r;
    r.layout = p.u32(kSplitLayout);
    r.array = {p.u64(kSplitArrayId), p.u16(kSplitArrayRoute), p.u16(kSplitArrayCore), 0};
    r.count = p.u32(kSplitCount);
    r.first = p.u32(kSplitFirst);
    r.second = p.u32(kSplitSecond);
    r.hide = p.u32(kSplitHide);
    const bool whole = read_references(p, kSplitEntries, r.count, r.disks);
    applied.detail = "layout=" + std::to_string(r.layout) + " shape=" + std::to_string(r.first) +
                     "x" + std::to_string(r.second) +
                     " array=" + std::to_string(r.array.device_route) +
                     " disks=" + routes(r.disks) + " hide=" + std::to_string(r.hide);
    if (!whole)
        return {ZR_STS_INVALID_BUFFER, "entries outside the packet"};
    Config& c = m.current;
    const Array* found = array_at(c, r.array.device_route);
    const std::string name = array_name(r.array.device_route);
    if (!found || found->id != r.array.id)
        return {ZR_STS_LOGICAL_DEVICE_NOT_FOUND, "no " + name};
    if (found->type != ZR_LD_TYPE_STRIPE_MIRROR || found->second_count < 2)
        return {ZR_STS_NOT_SUPPORT, name + " is no mirror"};
    if (found->reference_count != 0)
        return {ZR_STS_LOGICAL_DEVICE_IN_USE, name + " belongs to a tier"};
    if (Verdict v = check_idle(*found); !v.ok())
        return v;
    if (c.arrays.size() >= ZR_MAX_CORE_ARRAYS) {
        return {ZR_STS_NO_RESOURCE_AVAILABLE,
                "already " + std::to_string(c.arrays.size()) + " arrays"};
    }
    Cut cut;
    if (driver_chooses(r)) {
        cut = last_of_each_span(*found);
    } else if (Verdict v = listed_cut(*found, r, cut); !v.ok()) {
        return v;
    }
    uint32_t per_span = 0;
    if (Verdict v = check_spans(*found, cut, per_span); !v.ok())
        return v;
    Array added = split_off(m, *found, cut, r.hide != 0);
    if (config_reply_size(c, false) + array_record_size(added) > ZR_CONFIG_REPLY_SIZE)
        return {ZR_STS_NO_RESOURCE_AVAILABLE, "the configuration would not fit one reply"};
    keep_rest(*find_array(c, found->device_route), cut, per_span);
    applied.changed = {found->device_route, added.device_route};
    log_event(m, 1031, {found->device_route, added.device_route});
    const auto at =
        std::ranges::upper_bound(c.arrays, added.device_route, {}, &Array::device_route);
    c.arrays.insert(at, std::move(added));
    return {};
}

}  // namespace zrsim::detail
