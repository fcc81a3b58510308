/*
 * Holds the refusals several lifecycle commands share: resolving a list of array references in
 * order and stopping at the first bad one, and refusing arrays that are busy, critical or offline.
 * array_name gives the journal's wording.
 */
#include <algorithm>

#include "driver/lifecycle.h"

namespace zrsim::detail {

std::string array_name(uint16_t route)
{
    return "array " + std::to_string(route);
}

Verdict find_listed_arrays(const Config& c, const std::vector<DeviceRef>& refs,
                           std::vector<uint16_t>& routes)
{
    // Cleared first, so after a refusal routes holds only the arrays accepted before the bad
    // reference.
    routes.clear();
    for (const DeviceRef& ref : refs) {
        const Array* a = array_at(c, ref.device_route);
        // An array must match both route and ID; a route listed twice is caught only after it has
        // been found.
        if (!a || a->id != ref.id)
            return {ZR_STS_LOGICAL_DEVICE_NOT_FOUND, "no " + array_name(ref.device_route)};
        if (std::ranges::find(routes, ref.device_route) != routes.end())
            return {ZR_STS_DUPLICATE_DEVICES, array_name(ref.device_route) + " listed twice"};
        routes.push_back(ref.device_route);
    }
    return {};
}

Verdict check_idle(const Array& a)
{
    const std::string name = array_name(a.device_route);
    // Checked in this order, so a critical array running a task is refused as busy.
    if (task_holds(a))
        return {ZR_STS_DEVICE_IS_BUSY, name + " runs a task"};
    if (a.state == ZR_LD_STATE_CRITICAL)
        return {ZR_STS_DEVICE_IS_CRITICAL, name + " is critical"};
    if (a.state == ZR_LD_STATE_OFFLINE)
        return {ZR_STS_DEVICE_OFFLINE, name + " is offline"};
    return {};
}

}  // namespace zrsim::detail
