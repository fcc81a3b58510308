// Spare disks: dedicated spares stand by for one array, global spares for
// every array of the core. A disk takes one such duty at a time and only
// while it holds no array's extent, as a create's spares do.
#include <algorithm>

#include "driver/array_request.h"
#include "driver/manage.h"
#include "zrsim/wire.h"

namespace zrsim::detail {

namespace {

// Byte offsets into the manage packet: the array's 64-bit ID, its route, the count of listed disks
// and the first disk reference entry.
constexpr size_t kManageArrayId = 36;
constexpr size_t kManageTargetDevice = 44;
constexpr size_t kManageCount = 52;
constexpr size_t kSpareEntries = 92;

// The most dedicated spares an array stands by with, as a create gives it.
constexpr size_t kMaxDedicatedSpares = ZR_CREATE_MAX_SPARES;

// What decode_spares reads from a packet; the global requests read the array fields too but never
// look at them.
struct SpareRequest {
    uint64_t array_id = 0;
    uint16_t array_route = 0;
    std::vector<DeviceRef> disks;
};

// Reads the array and the disk list; the detail names what was decoded.
Verdict decode_spares(const ByteReader& p, bool dedicated, SpareRequest& r, Applied& applied)
{
    r.array_id = p.u64(kManageArrayId);
    r.array_route = p.u16(kManageTargetDevice);
    const uint32_t count = p.u32(kManageCount);
    // The detail is filled before any check, so a refused request still reports the routes it
    // decoded.
    const bool whole = read_references(p, kSpareEntries, count, r.disks);
    applied.detail = dedicated ? "array=" + std::to_string(r.array_route) + " " : "";
    applied.detail += "disks=" + routes(r.disks);
    if (!whole)
        return {ZR_STS_INVALID_BUFFER, "entries outside the packet"};
    // The bounds check comes first, so a packet whose entries run past its end is refused as a bad
    // buffer even when the count is zero.
    if (count == 0)
        return {ZR_STS_INVALID_DEVICE_LIST, "no disks listed"};
    return {};
}

std::string disk_name(const DeviceRef& ref)
{
    return "disk " + std::to_string(ref.device_route);
}

// seen collects the IDs accepted so far; remove_dedicated_spares later uses the same list to know
// which spares to erase.
Verdict listed_once(std::vector<uint64_t>& seen, const DeviceRef& ref)
{
    if (std::ranges::find(seen, ref.id) != seen.end())
        return {ZR_STS_DUPLICATE_DEVICES, disk_name(ref) + " listed twice"};
    seen.push_back(ref.id);
    return {};
}

// A disk the machine knows by route and ID, present or pulled out: a
// spare may be taken back from a disk that is gone.
Verdict known_disk(const Config& c, const DeviceRef& ref)
{
    const Disk* d = find_disk(c, ref.device_route);
    if (!d || d->id != ref.id)
        return {ZR_STS_DEVICE_NOT_FOUND, disk_name(ref) + " is not there"};
    return {};
}

// A spare must be able to take over the largest member extent.
Verdict check_room(const Config& c, const Array& array, const DeviceRef& ref)
{
    // The extent is taken over every layout, the destination of a running task included, so the
    // spare can replace a member of either layout.
    uint64_t extent = 0;
    for_each_layout(array, [&extent](const Array& a) {
        for (const Element& e : a.elements)
            extent = std::max(extent, e.size);
    });
    // check_room runs only after check_disk has accepted the reference, and the disk is looked up
    // again by route.
    const uint64_t room = disk_free_space(c, *find_disk(c, ref.device_route)).largest;
    if (room < extent) {
        return {ZR_STS_NO_SPACE_AVAILABLE,
                disk_name(ref) + " holds " + std::to_string(room / kSectorsPerMiB) +
                    " MiB, a member " + std::to_string(extent / kSectorsPerMiB) + " MiB"};
    }
    return {};
}

// A running transform's destination stands by with the array's spares, so
// that they are still its spares when the array takes that layout.
template <class F>
void for_each_spare_list(Array& array, F&& f)
{
    // A layout without redundancy, such as a non-redundant destination, gets no spare list and is
    // skipped.
    for_each_layout(array, [&f](Array& a) {
        if (redundant(a.type, a.second_count))
            f(a.spares);
    });
}

Verdict find_target(Config& c, const SpareRequest& r, Array*& array)
{
    array = find_array_by_id(c, r.array_id);
    if (!array)
        return {ZR_STS_LOGICAL_DEVICE_NOT_FOUND, "no array with this ID"};
    return {};
}

// A spare that arrives for an array already missing a member takes its
// place at once, as a spare standing by does when the member is lost.
void take_over(Machine& m, int64_t now_ms, Applied& applied)
{
    // start_rebuilds returns the routes of arrays whose rebuild began; each is added to changed
    // once, after the routes already there.
    for (const uint16_t route : start_rebuilds(m, now_ms)) {
        if (std::ranges::find(applied.changed, route) == applied.changed.end())
            applied.changed.push_back(route);
    }
}

}  // namespace

Verdict add_dedicated_spares(Machine& m, const ByteReader& p, int64_t now_ms, Applied& applied)
{
    SpareRequest r;
    if (Verdict v = decode_spares(p, true, r, applied); !v.ok())
        return v;
    Config& c = m.current;
    Array* array = nullptr;
    if (Verdict v = find_target(c, r, array); !v.ok())
        return v;
    const std::string name = array_name(array->device_route);
    if (!redundant(array->type, array->second_count))
        return {ZR_STS_INVALID_DEVICE_LIST, name + " has no redundancy"};
    // Every disk is checked before any is added, so a refused request leaves all spare lists as
    // they were.
    std::vector<uint64_t> seen;
    for (const DeviceRef& ref : r.disks) {
        if (Verdict v = check_disk(c, ref); !v.ok())
            return v;
        if (Verdict v = listed_once(seen, ref); !v.ok())
            return v;
        if (Verdict v = check_spare_role(c, ref, nullptr); !v.ok())
            return v;
        if (Verdict v = check_room(c, *array, ref); !v.ok())
            return v;
    }
    // lists counts the layouts that keep spares and most is the longest list. With lists of 2 and
    // 3 spares and two disks asked, 3 + 2 is held against the limit.
    size_t lists = 0;
    size_t most = 0;
    for_each_spare_list(*array, [&](std::vector<DeviceRef>& spares) {
        ++lists;
        most = std::max(most, spares.size());
    });
    if (most + r.disks.size() > kMaxDedicatedSpares) {
        return {ZR_STS_NO_RESOURCE_AVAILABLE,
                name + " would have more than " + std::to_string(kMaxDedicatedSpares) + " spares"};
    }
    // Each listed disk adds one reference entry to every spare list. Two disks on an array with a
    // redundant destination add four entries to the reply.
    if (config_reply_size(c, false) + kReferenceEntrySize * r.disks.size() * lists >
        ZR_CONFIG_REPLY_SIZE) {
        return {ZR_STS_NO_RESOURCE_AVAILABLE, "the configuration would not fit one reply"};
    }
    for (const DeviceRef& ref : r.disks) {
        const Disk& d = *find_disk(c, ref.device_route);
        for_each_spare_list(*array, [&d](std::vector<DeviceRef>& spares) {
            // The reference is built from the disk's current record, with its last field zero.
            spares.push_back(DeviceRef{d.id, d.device_route, d.core_route, 0});
        });
    }
    // changed is set before take_over, so a rebuild started on this same array does not list its
    // route twice.
    applied.changed = {array->device_route};
    take_over(m, now_ms, applied);
    return {};
}

Verdict remove_dedicated_spares(Machine& m, const ByteReader& p, int64_t, Applied& applied)
{
    SpareRequest r;
    if (Verdict v = decode_spares(p, true, r, applied); !v.ok())
        return v;
    Config& c = m.current;
    Array* array = nullptr;
    if (Verdict v = find_target(c, r, array); !v.ok())
        return v;
    std::vector<uint64_t> seen;
    // known_disk rather than check_disk, so a spare whose disk is pulled out can still be taken
    // back.
    for (const DeviceRef& ref : r.disks) {
        if (Verdict v = known_disk(c, ref); !v.ok())
            return v;
        if (Verdict v = listed_once(seen, ref); !v.ok())
            return v;
        // Membership is checked in the array's own list only, while the erase below runs over
        // every layout.
        if (std::ranges::none_of(array->spares,
                                 [&ref](const DeviceRef& s) { return s.id == ref.id; })) {
            return {ZR_STS_INVALID_DEVICE_LIST,
                    disk_name(ref) + " is no spare of " + array_name(array->device_route)};
        }
    }
    // seen now holds exactly the IDs that passed every check above.
    for_each_layout(*array, [&seen](Array& a) {
        std::erase_if(a.spares, [&seen](const DeviceRef& s) {
            return std::ranges::find(seen, s.id) != seen.end();
        });
    });
    applied.changed = {array->device_route};
    return {};
}

Verdict add_global_spares(Machine& m, const ByteReader& p, int64_t now_ms, Applied& applied)
{
    SpareRequest r;
    if (Verdict v = decode_spares(p, false, r, applied); !v.ok())
        return v;
    Config& c = m.current;
    std::vector<uint64_t> seen;
    for (const DeviceRef& ref : r.disks) {
        if (Verdict v = check_disk(c, ref); !v.ok())
            return v;
        if (Verdict v = listed_once(seen, ref); !v.ok())
            return v;
        if (Verdict v = check_spare_role(c, ref, nullptr); !v.ok())
            return v;
    }
    // The flags change only after every disk passed, so a refused request marks no disk.
    for (const DeviceRef& ref : r.disks)
        find_disk(c, ref.device_route)->global_spare = ZR_PD_GLOBAL_SPARE;
    // No array route is set here: changed ends up holding only the arrays whose rebuild the new
    // spares started.
    take_over(m, now_ms, applied);
    return {};
}

Verdict remove_global_spares(Machine& m, const ByteReader& p, int64_t, Applied& applied)
{
    SpareRequest r;
    if (Verdict v = decode_spares(p, false, r, applied); !v.ok())
        return v;
    Config& c = m.current;
    std::vector<uint64_t> seen;
    for (const DeviceRef& ref : r.disks) {
        if (Verdict v = known_disk(c, ref); !v.ok())
            return v;
        if (Verdict v = listed_once(seen, ref); !v.ok())
            return v;
        // The lookup finds a disk, since known_disk accepted this reference just above.
        if (find_disk(c, ref.device_route)->global_spare != ZR_PD_GLOBAL_SPARE)
            return {ZR_STS_INVALID_DEVICE_LIST, disk_name(ref) + " is no global spare"};
    }
    for (const DeviceRef& ref : r.disks)
        find_disk(c, ref.device_route)->global_spare = 0;
    return {};
}

Verdict remove_all_spares(Machine& m, const ByteReader& p, int64_t, Applied& applied)
{
    SpareRequest r;
    r.array_id = p.u64(kManageArrayId);
    r.array_route = p.u16(kManageTargetDevice);
    applied.detail = "array=" + std::to_string(r.array_route);
    Array* array = nullptr;
    if (Verdict v = find_target(m.current, r, array); !v.ok())
        return v;
    // Only the array's own list is looked at; when it is empty the request is reported as reaching
    // nothing and no layout is touched.
    if (array->spares.empty()) {
        applied.reach = Applied::Reach::Nothing;
        return {};
    }
    // Every layout loses its spares, so a running transform's destination does not bring them back
    // when the array takes it.
    for_each_layout(*array, [](Array& a) { a.spares.clear(); });
    applied.changed = {array->device_route};
    return {};
}

}  // namespace zrsim::detail
