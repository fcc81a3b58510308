// Prepare to remove (Function 17): arrays, with their member and spare
// disks, leave the configuration so the disks can be pulled. They wait in
// the machine's taken-out configuration until a rescan brings them back.
#include <algorithm>

#include "driver/array_request.h"
#include "driver/lifecycle.h"
#include "zrsim/machine.h"

namespace zrsim::detail {

namespace {

// The packet carries a u32 array count at 32, with the array references starting at 36.
constexpr size_t kTakeOutCount = 32;
constexpr size_t kTakeOutEntries = 36;

bool listed(const std::vector<uint16_t>& routes, uint16_t route)
{
    return std::ranges::find(routes, route) != routes.end();
}

bool holds(const std::vector<uint64_t>& ids, uint64_t id)
{
    return std::ranges::find(ids, id) != ids.end();
}

// A tier leaves with its member arrays; a member cannot leave its tier.
Verdict with_tier_members(const Config& c, std::vector<uint16_t>& routes)
{
    // The loop runs over a copy because push_back on routes would invalidate the iterators.
    // Members appended here are not expanded in turn, though the second loop does visit them.
    for (uint16_t route : std::vector<uint16_t>(routes)) {
        const Array& a = *array_at(c, route);
        if (a.type != ZR_LD_TYPE_RAIDTIER)
            continue;
        for (const Element& e : a.elements) {
            if (!listed(routes, e.device_route))
                routes.push_back(e.device_route);
        }
    }
    // Listing a member without its tier fails, whereas listing the tier brings its members along.
    // With tier 5 over arrays 3 and 4, listing 3 alone fails.
    for (uint16_t route : routes) {
        const Array& a = *array_at(c, route);
        for (const DeviceRef& parent : a.parents) {
            if (!listed(routes, parent.device_route))
                return {ZR_STS_LOGICAL_DEVICE_IN_USE, array_name(route) + " belongs to a tier"};
        }
    }
    return {};
}

// The disks that leave: every member and dedicated spare. None may serve
// an array that stays.
Verdict leaving_disks(const Config& c, const std::vector<uint16_t>& routes,
                      std::vector<uint64_t>& disks)
{
    // Tier layouts are skipped because their elements are arrays rather than disks. A disk met
    // twice is pushed twice, which holds tolerates.
    for (uint16_t route : routes) {
        for_each_layout(*array_at(c, route), [&](const Array& a) {
            if (a.type == ZR_LD_TYPE_RAIDTIER)
                return;
            for (const Element& e : a.elements)
                disks.push_back(e.id);
            for (const DeviceRef& s : a.spares)
                disks.push_back(s.id);
        });
    }
    // Only arrays that stay are checked. A tier's elements are exempt from the check, but its
    // spares are not.
    for (const Array& array : c.arrays) {
        if (listed(routes, array.device_route))
            continue;
        bool shared = false;
        for_each_layout(array, [&](const Array& a) {
            for (const Element& e : a.elements)
                shared = shared || (a.type != ZR_LD_TYPE_RAIDTIER && holds(disks, e.id));
            for (const DeviceRef& s : a.spares)
                shared = shared || holds(disks, s.id);
        });
        if (shared) {
            return {ZR_STS_DEVICE_IS_BUSY,
                    "its disks also serve " + array_name(array.device_route)};
        }
    }
    return {};
}

template <class T>
void insert_by_route(std::vector<T>& into, T item)
{
    // upper_bound keeps the vector sorted by device_route and places an equal route after the
    // existing ones. It requires `into` to be sorted already.
    const auto at = std::ranges::upper_bound(into, item.device_route, {}, &T::device_route);
    into.insert(at, std::move(item));
}

}  // namespace

Verdict take_out_arrays(Machine& m, const ByteReader& p, int64_t, Applied& applied)
{
    const uint32_t count = p.u32(kTakeOutCount);
    std::vector<DeviceRef> refs;
    // The detail is set before the checks, so failed requests carry the listed routes too.
    const bool whole = read_references(p, kTakeOutEntries, count, refs);
    applied.detail = "arrays=" + routes(refs);
    if (!whole)
        return {ZR_STS_INVALID_BUFFER, "entries outside the packet"};
    if (count == 0)
        return {ZR_STS_INVALID_DEVICE_LIST, "no arrays listed"};
    Config& c = m.current;
    std::vector<uint16_t> leaving;
    if (Verdict v = find_listed_arrays(c, refs, leaving); !v.ok())
        return v;
    if (Verdict v = with_tier_members(c, leaving); !v.ok())
        return v;
    // This check runs after the tier expansion, so a task on any member blocks the whole request.
    for (uint16_t route : leaving) {
        const Array& a = *array_at(c, route);
        if (task_holds(a))
            return {ZR_STS_DEVICE_IS_BUSY, array_name(route) + " runs a task"};
    }
    std::vector<uint64_t> disks;
    if (Verdict v = leaving_disks(c, leaving, disks); !v.ok())
        return v;
    // Nothing is moved until every check has passed, so a failing request leaves the configuration
    // unchanged.
    for (auto a = c.arrays.begin(); a != c.arrays.end();) {
        if (!listed(leaving, a->device_route)) {
            ++a;
            continue;
        }
        insert_by_route(m.taken_out.arrays, std::move(*a));
        a = c.arrays.erase(a);
    }
    for (auto d = c.disks.begin(); d != c.disks.end();) {
        if (!holds(disks, d->id)) {
            ++d;
            continue;
        }
        insert_by_route(m.taken_out.disks, std::move(*d));
        d = c.disks.erase(d);
    }
    return {};
}

// Disks are restored before arrays. Afterwards taken_out is reset to an empty Config, dropping the
// moved-from entries.
std::vector<uint16_t> bring_back_taken_out(Machine& m)
{
    Config& c = m.current;
    std::vector<uint16_t> back;
    for (Disk& d : m.taken_out.disks)
        insert_by_route(c.disks, std::move(d));
    for (Array& a : m.taken_out.arrays) {
        const int drive = a.os_drive;
        // The drive is compared against arrays already present, including those restored earlier
        // in this loop. A clash moves the returning array to a free drive.
        const bool drive_taken = std::ranges::any_of(
            c.arrays, [drive](const Array& other) { return other.os_drive == drive; });
        if (drive != kNoDrive && drive_taken)
            a.os_drive = free_os_drive(c);
        back.push_back(a.device_route);
        insert_by_route(c.arrays, std::move(a));
    }
    m.taken_out = Config{};
    return back;
}

}  // namespace zrsim::detail

namespace zrsim {

std::vector<uint16_t> rescan_taken_out()
{
    std::vector<uint16_t> back;
    with_machine([&back](Machine& m) {
        // With no arrays taken out, the lambda returns false and an empty list is returned.
        if (m.taken_out.arrays.empty())
            return false;
        // The prior configuration is copied before the change so commit_change receives both it
        // and the restored routes.
        Config before = m.current;
        back = detail::bring_back_taken_out(m);
        commit_change(m, std::move(before), back);
        return true;
    });
    return back;
}

}  // namespace zrsim
