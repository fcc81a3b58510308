// Spares taking over lost members, as a RAID driver does on its own: the
// array keeps reporting its own layout with the lost members, and while the
// RESTORE task runs, a destination layout with the spares in their places.
#include <algorithm>
#include <optional>

#include "driver/create.h"
#include "zrsim/model.h"
#include "zrsim/wire.h"

namespace zrsim {

namespace {

// A pulled disk may be put back and serve again, so only a failed member
// is replaced.
bool failed(const Element& e)
{
    return (e.error_flags & (ZR_LE_FAILED | ZR_LE_FAILED_NP)) != 0;
}

// A rebuild waits for no check: making the data whole again comes before
// comparing it, so it takes the check's place.
bool busy(const Array& a)
{
    if (a.task_type == ZR_TASK_CHECK || a.task_type == ZR_TASK_CHECK_BITMAP)
        return false;
    return task_holds(a);
}

// A spare that can hold the lost member's extent now.
bool fits(const Config& config, const Disk& d, const Element& member,
          const std::vector<uint64_t>& taken)
{
    return !d.removed && d.state == ZR_PD_STATE_ONLINE &&
           std::ranges::find(taken, d.id) == taken.end() &&
           disk_free_space(config, d).largest >= member.size;
}

// The array's own dedicated spares first, in their order, then the global
// spares in disk order.
const Disk* spare_for(const Config& config, const Array& array, const Element& member,
                      const std::vector<uint64_t>& taken)
{
    for (const DeviceRef& s : array.spares) {
        const Disk* d = find_disk(config, s.device_route);
        if (d && d->id == s.id && fits(config, *d, member, taken))
            return d;
    }
    for (const Disk& d : config.disks) {
        if (d.global_spare == ZR_PD_GLOBAL_SPARE && fits(config, d, member, taken))
            return &d;
    }
    return nullptr;
}

Element element_on(const Config& config, const Disk& d, const Element& member)
{
    Element e = member;
    e.id = d.id;
    e.device_route = d.device_route;
    e.core_route = d.core_route;
    e.device_word = d.device_word;
    e.offset = disk_free_space(config, d).largest_start;
    e.data_offset = e.offset + (member.data_offset - member.offset);
    e.error_flags = 0;
    return e;
}

// The layout the array is rebuilt into, or nothing when no spare fits.
std::optional<Array> rebuilt_layout(const Config& config, const Array& array)
{
    Array destination = array;
    destination.destination.clear();
    std::vector<uint64_t> taken;
    for (Element& e : destination.elements) {
        if (!failed(e))
            continue;
        if (const Disk* d = spare_for(config, array, e, taken)) {
            taken.push_back(d->id);
            e = element_on(config, *d, e);
        }
    }
    if (taken.empty())
        return std::nullopt;
    auto used = [&taken](uint64_t id) { return std::ranges::find(taken, id) != taken.end(); };
    std::erase_if(destination.spares, [&used](const DeviceRef& s) { return used(s.id); });
    return destination;
}

// The spares now serve as members: they stand by no more.
void take_spares(Config& config, Array& array, const Array& destination)
{
    for (const Element& e : destination.elements) {
        std::erase_if(array.spares, [&e](const DeviceRef& s) { return s.id == e.id; });
        for (Disk& d : config.disks) {
            if (d.id == e.id)
                d.global_spare = 0;
        }
    }
}

}  // namespace

std::vector<uint16_t> start_rebuilds(Machine& machine, int64_t now_ms)
{
    Config& c = machine.current;
    std::vector<uint16_t> started;
    for (Array& array : c.arrays) {
        if (array.state != ZR_LD_STATE_CRITICAL ||
            !detail::redundant(array.type, array.second_count) || busy(array) ||
            !array.destination.empty())
            continue;
        std::optional<Array> destination = rebuilt_layout(c, array);
        // The driver never reports more than one reply holds.
        if (!destination ||
            config_reply_size(c, false) + array_record_size(*destination) > ZR_CONFIG_REPLY_SIZE)
            continue;
        take_spares(c, array, *destination);
        start_task(machine, array, ZR_TASK_RESTORE, now_ms);
        destination->task_type = array.task_type;
        destination->task_state = array.task_state;
        destination->task_start_ms = array.task_start_ms;
        destination->task_end_ms = array.task_end_ms;
        destination->task_outcome = array.task_outcome;
        destination->progress = 0;
        array.destination = {std::move(*destination)};
        started.push_back(array.device_route);
    }
    if (!started.empty())
        update_array_states(c);
    return started;
}

}  // namespace zrsim
