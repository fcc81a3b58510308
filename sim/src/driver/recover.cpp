// Recovering an offline array: the driver takes the members it gave up
// back as they are, trusting the data on them. Only members whose disks
// are there can come back; one pulled out stays lost until it is inserted.
#include "driver/manage.h"

namespace zrsim::detail {

namespace {

constexpr size_t kManageArrayId = 36;
constexpr size_t kManageTargetDevice = 44;

// Takes back the failed members on disks that are there; a disk that had
// failed is online again. Returns how many came back.
size_t take_back_members(Config& c, Array& array)
{
    size_t back = 0;
    for_each_layout(array, [&](Array& a) {
        for (Element& e : a.elements) {
            Disk* d = find_disk(c, e.device_route);
            if (!(e.error_flags & ZR_LE_FAILED) || !d || d->id != e.id || d->removed)
                continue;
            e.error_flags &= ~ZR_LE_FAILED;
            if (d->state == ZR_PD_STATE_OFFLINE)
                d->state = ZR_PD_STATE_ONLINE;
            ++back;
        }
    });
    return back;
}

}  // namespace

Verdict recover_array(Machine& m, const ByteReader& p, int64_t, Applied& applied)
{
    applied.detail = "array=" + std::to_string(p.u16(kManageTargetDevice));
    Config& c = m.current;
    Array* array = find_array_by_id(c, p.u64(kManageArrayId));
    if (!array)
        return {ZR_STS_LOGICAL_DEVICE_NOT_FOUND, "no array with this ID"};
    const uint16_t route = array->device_route;
    const std::string name = array_name(route);
    if (array->type == ZR_LD_TYPE_RAIDTIER)
        return {ZR_STS_NOT_SUPPORT, name + " is a tier: its member arrays recover"};
    if (array->state != ZR_LD_STATE_OFFLINE)
        return {ZR_STS_NOT_SUPPORT, name + " is not offline"};
    const size_t back = take_back_members(c, *array);
    applied.changed = update_array_states(c);
    if (find_array(c, route)->state == ZR_LD_STATE_OFFLINE) {
        return {ZR_STS_DEVICE_OFFLINE,
                name + " stays offline with " + std::to_string(back) + " members back"};
    }
    applied.detail += "; back=" + std::to_string(back);
    log_event(m, 1153, {route});
    return {};
}

}  // namespace zrsim::detail
