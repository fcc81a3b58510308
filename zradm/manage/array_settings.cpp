// Array settings: cache, name, background scan, task priority and the
// recovery of an off-line array. Each command checks every listed array in
// its own order, sends one operation per array that passes and says which
// failed.
#include <cstring>

#include "api/zr_api.h"
#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/manage/handlers.h"
#include "zradm/manage/items.h"
#include "zradm/state.h"

namespace {

constexpr uint32_t kParameter = 1;
// Attribute words: the mask in the upper half, the new value in the lower.
constexpr uint32_t kScanOn = 0x4000400;
constexpr uint32_t kScanOff = 0x4000000;

// What a refusal's message names.
enum class Names { Task, Array, Foreign };

// A refusal skips the array when its test holds.
struct Refusal {
    bool (*applies)(const ZR_ArrayInfo& array);
    Names names;
    const char* message;  // unused for the foreign-array message
};

struct SettingCommand {
    Refusal refusals[2];
    int refusal_count = 0;
    uint32_t (*apply)(const ManageRequest& request, const char* array) = nullptr;
    const char* failed = nullptr;  // names the array where it has a number
    const char* done = nullptr;    // names the array; null: nothing is printed
    bool missing_ends = false;     // an array not found ends the command
    bool failure_ends = false;     // a refused operation ends the command
};

bool no_task(const ZR_ArrayInfo& array)
{
    return !task_active(array);
}

bool not_offline(const ZR_ArrayInfo& array)
{
    return !array_offline(array);
}

uint32_t set_cache(const ManageRequest& request, const char* array)
{
    return ZR_ApiManageCacheLogicalDevice(zradm_current_core(), array, request.Cache, kParameter);
}

// The name was checked by the array-name rules when the command was read.
uint32_t set_name(const ManageRequest& request, const char* array)
{
    return ZR_ApiManageDevicePrivateLogicalDevice(zradm_current_core(), array, request.Name,
                                                  static_cast<uint32_t>(std::strlen(request.Name)),
                                                  kParameter);
}

template <uint32_t Word>
uint32_t set_attribute(const ManageRequest&, const char* array)
{
    return ZR_ApiManageAttributeLogicalDevice(zradm_current_core(), array, Word, kParameter);
}

uint32_t set_priority(const ManageRequest& request, const char* array)
{
    return ZR_ApiManagePriorityLogicalDevice(zradm_current_core(), array, request.Priority,
                                             kParameter);
}

uint32_t recover(const ManageRequest&, const char* array)
{
    return ZR_ApiManageRecoverLogicalDevice(zradm_current_core(), array, kParameter);
}

constexpr Refusal kForeign = {foreign_array, Names::Foreign, nullptr};

constexpr SettingCommand kCache = {
    .refusals = {{task_active, Names::Task, "can't set cache while %s task is active\n"}, kForeign},
    .refusal_count = 2,
    .apply = set_cache,
    .failed = "error setting cache attributes\n",
    .missing_ends = true,
    .failure_ends = true,
};

constexpr SettingCommand kName = {
    .refusals = {kForeign,
                 {task_active, Names::Task, "can't change array name while %s task is active\n"}},
    .refusal_count = 2,
    .apply = set_name,
    .failed = "could not set array %d name\n",
};

constexpr SettingCommand kScanEnable = {
    .refusals = {kForeign},
    .refusal_count = 1,
    .apply = set_attribute<kScanOn>,
    .failed = "array %d scan option could not be changed\n",
    .done = "array %d scan enabled\n",
};

constexpr SettingCommand kScanDisable = {
    .refusals = {kForeign},
    .refusal_count = 1,
    .apply = set_attribute<kScanOff>,
    .failed = "array %d scan option could not be changed\n",
    .done = "array %d scan disabled\n",
};

constexpr SettingCommand kPriority = {
    .refusals = {{no_task, Names::Array, "can't set priority on array %d, a task is not active\n"},
                 kForeign},
    .refusal_count = 2,
    .apply = set_priority,
    .failed = "set priority failure array %d\n",
};

constexpr SettingCommand kRecover = {
    .refusals = {{not_offline, Names::Array, "array %d is not off-line, can't attempt recover\n"},
                 kForeign},
    .refusal_count = 2,
    .apply = recover,
    .failed = "recover failure array %d\n",
};

bool refused(const SettingCommand& command, const ZR_ArrayInfo& array, int route)
{
    for (int i = 0; i < command.refusal_count; ++i) {
        const Refusal& r = command.refusals[i];
        if (!r.applies(array))
            continue;
        switch (r.names) {
        case Names::Task: cli_print(r.message, task_name(array)); break;
        case Names::Array: cli_print(r.message, route); break;
        case Names::Foreign: print_foreign_array(route); break;
        }
        return true;
    }
    return false;
}

// A refused array is skipped; an operation the driver refused makes the
// command fail even when it goes on with the next array.
int run_setting(const ManageRequest& request, const SettingCommand& command)
{
    bool result = true;
    for (int route : request.Arrays) {
        const ZR_ArrayInfo* array = find_array(*request.Config, route);
        if (!array) {
            cli_print("can't find array %d\n", route);
            if (command.missing_ends)
                return 0;
            continue;
        }
        if (refused(command, *array, route))
            continue;
        if (command.apply(request, array->Parts[0].Name) == ZR_STS_SUCCESS) {
            if (command.done)
                cli_print(command.done, route);
            continue;
        }
        cli_print(command.failed, route);
        if (command.failure_ends)
            return 0;
        result = false;
    }
    return result ? 1 : 0;
}

int run_on_arrays(const ManageRequest& request, const SettingCommand& command)
{
    if (request.Arrays.empty()) {
        cli_print("no array specified\n");
        return 0;
    }
    return run_setting(request, command);
}

}  // namespace

int handle_cache_array(const ManageRequest& request)
{
    return run_on_arrays(request, kCache);
}

int handle_name(const ManageRequest& request)
{
    return run_on_arrays(request, kName);
}

int handle_scan_array(const ManageRequest& request)
{
    if (!request.Disks.empty()) {
        cli_print("error - disks can not be specified in the --scan-array command\n");
        return 0;
    }
    return run_on_arrays(request, request.ScanArrayOn ? kScanEnable : kScanDisable);
}

// Without arrays there is nothing to change, and that is no failure.
int handle_priority(const ManageRequest& request)
{
    return run_setting(request, kPriority);
}

int handle_recover(const ManageRequest& request)
{
    return run_on_arrays(request, kRecover);
}
