// The OS view of the service control manager: each request changes the
// machine under its lock, and saves it only when something changed.
#include <functional>

#include "zrsim/machine.h"
#include "zrsim/os.h"
#include "zrsim/services.h"

namespace zrsim::os {

namespace {

// Runs a service request on the stored machine; a request that succeeds and
// reports a change is saved.
uint32_t
on_machine(const char* name,
           const std::function<uint32_t(Machine&, const std::string&, bool&)>& request) noexcept
{
    // A null name is refused before the machine is touched.
    if (!name)
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    try {
        uint32_t error = ZR_WIN_ERROR_SUCCESS;
        // The callback returns true only for a request that succeeded and reported a change.
        with_machine([&](Machine& m) {
            // Starts as true, so a request whose lambda ignores the flag counts as a change
            // whenever it succeeds.
            bool changed = true;
            error = request(m, name, changed);
            return error == ZR_WIN_ERROR_SUCCESS && changed;
        });
        return error;
    } catch (...) {
        return ZR_WIN_ERROR_GEN_FAILURE;
    }
}

}  // namespace

uint32_t service_open(const char* name) noexcept
{
    return on_machine(name, [](Machine& m, const std::string& n, bool& changed) {
        // Opening only checks that the service exists, so it is never a change.
        changed = false;
        return zrsim::service_open(m, n);
    });
}

uint32_t service_create(const char* name, const char* display_name, const char* executable,
                        uint32_t start_type) noexcept
{
    // display_name may be null and becomes empty, which service_create replaces with the name;
    // executable may not be null.
    if (!executable)
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    return on_machine(name, [&](Machine& m, const std::string& n, bool&) {
        Service s;
        s.name = n;
        s.display_name = display_name ? display_name : "";
        s.executable = executable;
        s.start_type = start_type;
        return zrsim::service_create(m, s);
    });
}

uint32_t service_query(const char* name, uint32_t* state, uint32_t* wait_hint_ms) noexcept
{
    // Output pointers are checked before the machine is touched.
    if (!state || !wait_hint_ms)
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    return on_machine(name, [&](Machine& m, const std::string& n, bool& changed) {
        // Passes the flag through because a query can move a pending service forward, and that
        // must be saved.
        return zrsim::service_query(m, n, *state, *wait_hint_ms, changed);
    });
}

uint32_t service_start(const char* name) noexcept
{
    return on_machine(
        name, [](Machine& m, const std::string& n, bool&) { return zrsim::service_start(m, n); });
}

uint32_t service_stop(const char* name) noexcept
{
    return on_machine(
        name, [](Machine& m, const std::string& n, bool&) { return zrsim::service_stop(m, n); });
}

uint32_t service_delete(const char* name) noexcept
{
    return on_machine(
        name, [](Machine& m, const std::string& n, bool&) { return zrsim::service_delete(m, n); });
}

uint32_t service_set_start_type(const char* name, uint32_t start_type) noexcept
{
    return on_machine(name, [&](Machine& m, const std::string& n, bool&) {
        return zrsim::service_set_start_type(m, n, start_type);
    });
}

}  // namespace zrsim::os
