// Deleting arrays (Function 3).
#include <algorithm>

#include "driver/array_request.h"
#include "driver/lifecycle.h"

namespace zrsim::detail {

namespace {

// Function 3. The word after `Parameter` carries the force flag: non-zero
// deletes arrays that belong to a tier.
constexpr size_t kDeleteForce = 20;
// Packet offsets: a non-zero u32 at 32 deletes every array and skips the list, its count and every
// list check; 36 holds the entry count and the entries start at 40.
constexpr size_t kDeleteAll = 32;
constexpr size_t kDeleteCount = 36;
constexpr size_t kDeleteEntries = 40;

// A linear search, which also keeps the route lists in this file free of duplicates when they are
// grown.
bool listed(const std::vector<uint16_t>& routes, uint16_t route)
{
    return std::ranges::find(routes, route) != routes.end();
}

// A tier cannot stand without its members: deleting a member by force
// takes its tier along.
void add_tiers(const Config& c, std::vector<uint16_t>& doomed)
{
    // An index loop, because push_back may reallocate `doomed` and invalidate a range-for's
    // iterators. Each tier appended here is visited in turn, so the tier of a tier goes too. The
    // `listed` check keeps every route in once, so the loop ends.
    for (size_t i = 0; i < doomed.size(); ++i) {
        // Each route in `doomed` names an existing array: it was either found by
        // find_listed_arrays or passed the array_at check below.
        for (const DeviceRef& parent : array_at(c, doomed[i])->parents) {
            if (!listed(doomed, parent.device_route) && array_at(c, parent.device_route))
                doomed.push_back(parent.device_route);
        }
    }
}

// What stays behind lets go of the deleted arrays: tier members present a
// drive again, a copy onto a deleted array ends, and volumes on deleted
// arrays are gone from the operating system.
void let_go(Machine& m, const std::vector<uint64_t>& ids, const std::vector<uint16_t>& routes,
            std::vector<uint16_t>& changed)
{
    // Parents and copy partners are held by ID, so the survivors are matched against IDs, not
    // routes.
    auto gone = [&ids](uint64_t id) { return std::ranges::find(ids, id) != ids.end(); };
    // These pointers into m.current.arrays stay valid because nothing is added to or removed from
    // that vector before they are used.
    std::vector<Array*> released;
    for (Array& a : m.current.arrays) {
        bool touched = false;
        // reference_count is resynced to the parents that remain. For example, a member of two
        // tiers that loses one keeps 1 and stays held; one that loses both drops to 0 and presents
        // a drive again.
        if (std::erase_if(a.parents, [&](const DeviceRef& p) { return gone(p.id); }) != 0) {
            a.reference_count = static_cast<uint32_t>(a.parents.size());
            if (a.parents.empty())
                released.push_back(&a);
            touched = true;
        }
        // The copy task is reset only when the running task is a copy, but the link to the deleted
        // target is cut either way.
        if (a.copy_to_id != 0 && gone(a.copy_to_id)) {
            if (a.task_type == ZR_TASK_COPY) {
                a.task_type = ZR_TASK_NONE;
                a.task_state = ZR_TASK_STATE_NONE;
                a.progress = 0;
                a.task_start_ms = a.task_end_ms = 0;
                a.task_outcome = 0;
            }
            a.copy_to_id = 0;
            touched = true;
        }
        if (a.copy_from_id != 0 && gone(a.copy_from_id)) {
            a.copy_from_id = 0;
            touched = true;
        }
        if (touched)
            changed.push_back(a.device_route);
    }
    for (Array* a : released)
        a->os_drive = free_os_drive(m.current);
    // A volume goes when any one of its extents lies on a deleted array. Extents on disks are
    // never matched against the routes.
    std::erase_if(m.volumes, [&routes](const Volume& v) {
        return std::ranges::any_of(v.extents, [&routes](const VolumeExtent& x) {
            return !x.on_disk && listed(routes, x.route);
        });
    });
}

}  // namespace

Verdict delete_arrays(Machine& m, const ByteReader& p, int64_t, Applied& applied)
{
    Config& c = m.current;
    const bool all = p.u32(kDeleteAll) != 0;
    const bool force = p.u32(kDeleteForce) != 0;
    const uint32_t count = p.u32(kDeleteCount);
    std::vector<DeviceRef> refs;
    // `whole` is false when the entries reach past the packet. It is checked only in list mode,
    // but the entries are read anyway so the journal shows them.
    const bool whole = read_references(p, kDeleteEntries, count, refs);
    // The detail is written before any check, so refused packets are journaled too.
    applied.detail =
        std::string(all ? "all" : "list") + " arrays=" + routes(refs) + (force ? " force" : "");
    std::vector<uint16_t> doomed;
    if (all) {
        for (const Array& a : c.arrays)
            doomed.push_back(a.device_route);
    } else {
        if (!whole)
            return {ZR_STS_INVALID_BUFFER, "entries outside the packet"};
        if (count == 0)
            return {ZR_STS_INVALID_DEVICE_LIST, "no arrays listed"};
        if (Verdict v = find_listed_arrays(c, refs, doomed); !v.ok())
            return v;
        // The tier check runs before add_tiers and before anything is erased, so a refusal leaves
        // the configuration untouched.
        for (uint16_t route : doomed) {
            if (array_at(c, route)->reference_count != 0 && !force)
                return {ZR_STS_LOGICAL_DEVICE_IN_USE, array_name(route) + " belongs to a tier"};
        }
        add_tiers(c, doomed);
    }
    // Only all mode on a configuration with no arrays gets here.
    if (doomed.empty()) {
        applied.reach = Applied::Reach::Nothing;
        return {};
    }
    // The IDs are collected before erasing, because array_at cannot reach the arrays afterwards.
    std::vector<uint64_t> ids;
    for (uint16_t route : doomed)
        ids.push_back(array_at(c, route)->id);
    // Erasing first means let_go walks only the surviving arrays.
    std::erase_if(c.arrays, [&doomed](const Array& a) { return listed(doomed, a.device_route); });
    let_go(m, ids, doomed, applied.changed);
    return {};
}

}  // namespace zrsim::detail
