/*
 * Keeps the simulated services in the machine's services list and answers create, open, query,
 * start, stop, delete and start-type requests with Windows error codes. Names are matched ignoring
 * case everywhere. A start or stop does not settle at once: it begins a pending state that lasts
 * for the service's pending_queries. Each service_query in a pending state counts one down, so
 * callers must poll until the state settles.
 */
#include "zrsim/services.h"

#include <algorithm>
#include <cctype>

namespace zrsim {

namespace {

bool same_name(const std::string& a, const std::string& b)
{
    // ranges::equal also requires equal lengths, so "Svc" matches "SVC" but not "Svc1".
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Windows keeps service names to 256 characters and refuses slashes in them.
bool valid_name(const std::string& name)
{
    return !name.empty() && name.size() <= 256 && name.find_first_of("/\\") == std::string::npos;
}

bool valid_start_type(uint32_t start_type)
{
    // Only auto and demand start are accepted; every other start type is refused.
    return start_type == ZR_SERVICE_AUTO_START || start_type == ZR_SERVICE_DEMAND_START;
}

// Begins a start or stop: pending for the service's number of queries, or
// settled at once when it has none.
void begin_transition(Service& s, uint32_t pending, uint32_t settled)
{
    // pending_left is how many more queries will report pending; it is reloaded from
    // pending_queries on each transition.
    s.pending_left = s.pending_queries;
    // With pending_queries 2, a start makes the first query report START_PENDING and count down to
    // 1. The second query also reports pending, counts down to 0 and settles. The third reports
    // RUNNING.
    s.state = s.pending_left == 0 ? settled : pending;
}

uint32_t settled_state(uint32_t pending)
{
    // Every pending state other than start pending settles to stopped; only the two pending states
    // are passed in.
    return pending == ZR_SERVICE_START_PENDING ? ZR_SERVICE_RUNNING : ZR_SERVICE_STOPPED;
}

bool is_pending(uint32_t state)
{
    return state == ZR_SERVICE_START_PENDING || state == ZR_SERVICE_STOP_PENDING;
}

template <class M>
auto find_in(M& machine, const std::string& name) -> decltype(&machine.services.front())
{
    for (auto& s : machine.services) {
        if (same_name(s.name, name))
            return &s;
    }
    return nullptr;
}

}  // namespace

Service* find_service(Machine& machine, const std::string& name)
{
    return find_in(machine, name);
}

const Service* find_service(const Machine& machine, const std::string& name)
{
    return find_in(machine, name);
}

uint32_t service_create(Machine& machine, const Service& service)
{
    if (!valid_name(service.name) || service.executable.empty() ||
        !valid_start_type(service.start_type)) {
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    }
    // The duplicate check ignores case, so an existing "Svc" blocks creating "SVC".
    if (find_service(machine, service.name))
        return ZR_WIN_ERROR_SERVICE_EXISTS;
    // A new service always starts stopped with no pending count, whatever the caller passed;
    // pending_queries is kept as given.
    Service created = service;
    created.state = ZR_SERVICE_STOPPED;
    created.pending_left = 0;
    if (created.display_name.empty())
        created.display_name = created.name;
    machine.services.push_back(std::move(created));
    return ZR_WIN_ERROR_SUCCESS;
}

uint32_t service_open(const Machine& machine, const std::string& name)
{
    return find_service(machine, name) ? ZR_WIN_ERROR_SUCCESS : ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST;
}

uint32_t service_query(Machine& machine, const std::string& name, uint32_t& state,
                       uint32_t& wait_hint_ms, bool& changed)
{
    changed = false;
    Service* s = find_service(machine, name);
    if (!s)
        return ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST;
    // The state is read before it advances, so the query that settles a transition still reports
    // pending and the next query reports the settled state.
    state = s->state;
    wait_hint_ms = is_pending(s->state) ? kServiceWaitHintMs : 0;
    if (is_pending(s->state)) {
        changed = true;
        // The guard keeps a zero count from wrapping; a pending state with nothing left settles on
        // this query.
        if (s->pending_left > 0)
            --s->pending_left;
        if (s->pending_left == 0)
            s->state = settled_state(s->state);
    }
    return ZR_WIN_ERROR_SUCCESS;
}

uint32_t service_start(Machine& machine, const std::string& name)
{
    Service* s = find_service(machine, name);
    if (!s)
        return ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST;
    if (s->state == ZR_SERVICE_RUNNING || s->state == ZR_SERVICE_START_PENDING) {
        return ZR_WIN_ERROR_SERVICE_ALREADY_RUNNING;
    }
    // A service still stopping cannot take a start until queries settle it.
    if (s->state == ZR_SERVICE_STOP_PENDING)
        return ZR_WIN_ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    begin_transition(*s, ZR_SERVICE_START_PENDING, ZR_SERVICE_RUNNING);
    return ZR_WIN_ERROR_SUCCESS;
}

uint32_t service_stop(Machine& machine, const std::string& name)
{
    Service* s = find_service(machine, name);
    if (!s)
        return ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST;
    if (s->state == ZR_SERVICE_STOPPED || s->state == ZR_SERVICE_STOP_PENDING)
        return ZR_WIN_ERROR_SERVICE_NOT_ACTIVE;
    // Likewise, a stop must wait until a pending start has settled.
    if (s->state == ZR_SERVICE_START_PENDING)
        return ZR_WIN_ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    begin_transition(*s, ZR_SERVICE_STOP_PENDING, ZR_SERVICE_STOPPED);
    return ZR_WIN_ERROR_SUCCESS;
}

// Windows only marks a running service for deletion; the simulated manager
// forgets it at once, which is what a caller sees once the service stops.
uint32_t service_delete(Machine& machine, const std::string& name)
{
    // Deletes in any state, even a running or pending service.
    const auto it = std::ranges::find_if(machine.services,
                                         [&](const Service& s) { return same_name(s.name, name); });
    if (it == machine.services.end())
        return ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST;
    machine.services.erase(it);
    return ZR_WIN_ERROR_SUCCESS;
}

uint32_t service_set_start_type(Machine& machine, const std::string& name, uint32_t start_type)
{
    Service* s = find_service(machine, name);
    if (!s)
        return ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST;
    // A missing service is reported before a bad start type.
    if (!valid_start_type(start_type))
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    s->start_type = start_type;
    return ZR_WIN_ERROR_SUCCESS;
}

}  // namespace zrsim
