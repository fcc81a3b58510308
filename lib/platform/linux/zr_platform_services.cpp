// Linux platform: the service control manager of the simulated machine. A
// service handle keeps the service's name; every request goes to the
// machine, which keeps the services' states.
#include "platform/zr_platform.h"

#include <cstdlib>
#include <cstring>

#include "zrsim/os.h"

// Windows limits service names to 256 characters.
constexpr size_t kMaxServiceName = 256;

// Carries no state; calloc zeroes its one field. A non-null manager is needed only so that open
// and create can refuse a null one.
struct ZRPF_ServiceManager {
    int unused;
};

// Sized for 256 characters plus the terminator; valid_name keeps every stored name within that.
struct ZRPF_Service {
    char name[kMaxServiceName + 1];
};

namespace {

// Like Windows' last error: per thread, set by the request that failed.
thread_local uint32_t last_service_error = ZR_WIN_ERROR_SUCCESS;

// Records the code only on failure. A later success keeps the old code, so ZRPF_LastServiceError
// gives this thread's most recent failure, not the result of the last call.
bool succeeded(uint32_t error)
{
    if (error != ZR_WIN_ERROR_SUCCESS)
        last_service_error = error;
    return error == ZR_WIN_ERROR_SUCCESS;
}

// Copies the name with its terminator; it relies on valid_name having checked the length.
ZRPF_Service* new_service_handle(const char* name)
{
    auto* service = static_cast<ZRPF_Service*>(std::malloc(sizeof(ZRPF_Service)));
    if (!service) {
        last_service_error = ZR_WIN_ERROR_GEN_FAILURE;
        return nullptr;
    }
    std::memcpy(service->name, name, std::strlen(name) + 1);
    return service;
}

// A name of exactly 256 characters passes; 257 fails with an invalid-parameter error.
bool valid_name(const char* name)
{
    if (!name || std::strlen(name) > kMaxServiceName) {
        last_service_error = ZR_WIN_ERROR_INVALID_PARAMETER;
        return false;
    }
    return true;
}

}  // namespace

ZRPF_ServiceManager* ZRPF_OpenServiceManager()
{
    auto* manager = static_cast<ZRPF_ServiceManager*>(std::calloc(1, sizeof(ZRPF_ServiceManager)));
    if (!manager)
        last_service_error = ZR_WIN_ERROR_GEN_FAILURE;
    return manager;
}

void ZRPF_CloseServiceManager(ZRPF_ServiceManager* manager)
{
    std::free(manager);
}

// First the name is checked, then the machine is asked to open the service, and only then is a
// handle allocated. If that allocation fails, the result is null with a general failure recorded.
ZRPF_Service* ZRPF_OpenService(ZRPF_ServiceManager* manager, const char* name)
{
    if (!manager) {
        last_service_error = ZR_WIN_ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (!valid_name(name) || !succeeded(zrsim::os::service_open(name)))
        return nullptr;
    return new_service_handle(name);
}

ZRPF_Service* ZRPF_CreateService(ZRPF_ServiceManager* manager, const char* name,
                                 const char* display_name, const char* executable,
                                 uint32_t start_type)
{
    if (!manager) {
        last_service_error = ZR_WIN_ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (!valid_name(name) ||
        !succeeded(zrsim::os::service_create(name, display_name, executable, start_type)))
        return nullptr;
    return new_service_handle(name);
}

// Frees only the handle; the machine's service is not touched.
void ZRPF_CloseService(ZRPF_Service* service)
{
    std::free(service);
}

// A null handle records an invalid-handle error and returns false. state and wait_hint_ms go
// straight to the machine.
bool ZRPF_QueryServiceStatus(ZRPF_Service* service, uint32_t* state, uint32_t* wait_hint_ms)
{
    if (!service)
        return succeeded(ZR_WIN_ERROR_INVALID_HANDLE);
    return succeeded(zrsim::os::service_query(service->name, state, wait_hint_ms));
}

bool ZRPF_StartService(ZRPF_Service* service)
{
    if (!service)
        return succeeded(ZR_WIN_ERROR_INVALID_HANDLE);
    return succeeded(zrsim::os::service_start(service->name));
}

bool ZRPF_StopService(ZRPF_Service* service)
{
    if (!service)
        return succeeded(ZR_WIN_ERROR_INVALID_HANDLE);
    return succeeded(zrsim::os::service_stop(service->name));
}

bool ZRPF_DeleteService(ZRPF_Service* service)
{
    if (!service)
        return succeeded(ZR_WIN_ERROR_INVALID_HANDLE);
    return succeeded(zrsim::os::service_delete(service->name));
}

bool ZRPF_ChangeServiceStartType(ZRPF_Service* service, uint32_t start_type)
{
    if (!service)
        return succeeded(ZR_WIN_ERROR_INVALID_HANDLE);
    return succeeded(zrsim::os::service_set_start_type(service->name, start_type));
}

// Reads the calling thread's own copy, so failures on other threads never show here.
uint32_t ZRPF_LastServiceError()
{
    return last_service_error;
}
