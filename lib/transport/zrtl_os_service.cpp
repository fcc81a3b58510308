// Control of a service by name through the service control manager. Every
// wait is a bounded number of status polls; running out of polls is not a
// failure.
#include "transport/zrtl_os.h"

namespace {

// Caps each wait at 600 polls; with long hints, a start wait lasts at most 600 × 500 ms.
constexpr int kPolls = 600;
constexpr uint32_t kLongHint = 5000;
constexpr uint32_t kStartPollSleep = 500;
constexpr uint32_t kStopPollSleep = 1000;
constexpr uint32_t kNoState = 0;

// Sleeps for the service's wait hint, or a fixed time when the hint is long.
void wait_a_hint(uint32_t hint, uint32_t long_hint_sleep)
{
    // A hint of 2000 sleeps 2000 ms; a hint of 8000 sleeps long_hint_sleep instead.
    ZRPF_Sleep(hint >= kLongHint ? long_hint_sleep : hint);
}

// Polls until the service reaches `wanted`; returns early with false when it
// settles in `other` instead (kNoState: keep polling).
bool poll_until(ZRPF_Service* service, uint32_t wanted, uint32_t other, uint32_t long_hint_sleep)
{
    for (int i = 0; i < kPolls; ++i) {
        uint32_t state = 0, hint = 0;
        // A failed status query ends the wait with false.
        if (!ZRPF_QueryServiceStatus(service, &state, &hint))
            return false;
        if (state == wanted)
            return true;
        if (state == other)
            return false;
        wait_a_hint(hint, long_hint_sleep);
    }
    return false;
}

bool start_service(ZRPF_ServiceManager* manager, const char* name)
{
    ZRPF_Service* service = ZRPF_OpenService(manager, name);
    if (!service)
        return false;
    // A service that is already running is not started again. A stopped one returns false on the
    // first poll and is then started, while a pending one is polled until it settles or the polls
    // run out.
    if (!poll_until(service, ZR_SERVICE_RUNNING, ZR_SERVICE_STOPPED, kStartPollSleep)) {
        bool started = ZRPF_StartService(service);
        // Only the already-running error skips the second wait. The function reports true whenever
        // the service could be opened, whether or not it reached running.
        if (started || ZRPF_LastServiceError() != ZR_WIN_ERROR_SERVICE_ALREADY_RUNNING)
            poll_until(service, ZR_SERVICE_RUNNING, kNoState, kStartPollSleep);
    }
    ZRPF_CloseService(service);
    return true;
}

bool stop_service(ZRPF_ServiceManager* manager, const char* name)
{
    ZRPF_Service* service = ZRPF_OpenService(manager, name);
    // A service that does not exist counts as stopped.
    if (!service)
        return ZRPF_LastServiceError() == ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST;
    // The mirror of start_service: a service already stopped is left alone, and only a service
    // that settles in running is asked to stop.
    if (!poll_until(service, ZR_SERVICE_STOPPED, ZR_SERVICE_RUNNING, kStopPollSleep)) {
        bool stopping = ZRPF_StopService(service);
        if (stopping || ZRPF_LastServiceError() != ZR_WIN_ERROR_SERVICE_NOT_ACTIVE)
            poll_until(service, ZR_SERVICE_STOPPED, kNoState, kStopPollSleep);
    }
    ZRPF_CloseService(service);
    return true;
}

uint32_t result_of(bool ok)
{
    return ok ? ZR_STS_SUCCESS : ZR_STS_FAILURE;
}

// Runs one call on the opened service; false when it cannot be opened.
template <class Call>
bool with_service(ZRPF_ServiceManager* manager, const char* name, Call&& call)
{
    ZRPF_Service* service = ZRPF_OpenService(manager, name);
    if (!service)
        return false;
    bool ok = call(service);
    ZRPF_CloseService(service);
    return ok;
}

bool reinstall(ZRPF_ServiceManager* manager, const char* name, const char* executable)
{
    // The results of the stop and the delete are ignored; the create decides whether the reinstall
    // failed.
    stop_service(manager, name);
    with_service(manager, name, [](ZRPF_Service* s) { return ZRPF_DeleteService(s); });
    ZRPF_Service* created =
        ZRPF_CreateService(manager, name, name, executable, ZR_SERVICE_AUTO_START);
    if (!created)
        return false;
    ZRPF_CloseService(created);
    return start_service(manager, name);
}

uint32_t run_action(ZRPF_ServiceManager* manager, const char* name, const char* executable,
                    uint32_t action)
{
    switch (action) {
    case ZR_SERVICE_REINSTALL: return result_of(reinstall(manager, name, executable));
    case ZR_SERVICE_START: return result_of(start_service(manager, name));
    case ZR_SERVICE_STOP: return result_of(stop_service(manager, name));
    case ZR_SERVICE_REMOVE:
        return result_of(with_service(manager, name, [](ZRPF_Service* s) {
            // The stop is not waited for; only the delete's result decides success.
            ZRPF_StopService(s);
            return ZRPF_DeleteService(s);
        }));
    case ZR_SERVICE_QUERY:
        return result_of(with_service(manager, name, [](ZRPF_Service* s) {
            uint32_t state = 0, hint = 0;
            return ZRPF_QueryServiceStatus(s, &state, &hint) && state == ZR_SERVICE_RUNNING;
        }));
    case ZR_SERVICE_SET_AUTOMATIC:
    case ZR_SERVICE_SET_ON_DEMAND: {
        uint32_t start_type =
            action == ZR_SERVICE_SET_AUTOMATIC ? ZR_SERVICE_AUTO_START : ZR_SERVICE_DEMAND_START;
        return result_of(with_service(manager, name, [start_type](ZRPF_Service* s) {
            return ZRPF_ChangeServiceStartType(s, start_type);
        }));
    }
    case ZR_SERVICE_EXISTS:
        return result_of(with_service(manager, name, [](ZRPF_Service*) { return true; }));
    // An unknown action succeeds only when the last service error recorded is the does-not-exist
    // error.
    default: return result_of(ZRPF_LastServiceError() == ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST);
    }
}

}  // namespace

uint32_t ZRTL_ControlService(const char* service, const char* executable, uint32_t action)
{
    if (!service)
        return ZRTL_STS_INVALID_PARAMETER;
    ZRPF_ServiceManager* manager = ZRPF_OpenServiceManager();
    if (!manager)
        return ZR_STS_FAILURE;
    // A null executable is passed on as an empty string.
    uint32_t result = run_action(manager, service, executable ? executable : "", action);
    ZRPF_CloseServiceManager(manager);
    return result;
}
