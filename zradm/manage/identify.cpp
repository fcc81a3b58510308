#include "platform/zr_platform.h"
#include "protocol/zr_wire.h"
#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/device_paths.h"
#include "zradm/manage/handlers.h"
#include "zradm/manage/items.h"
#include "zradm/state.h"

namespace {

// How often the wait looks for a key.
constexpr uint32_t kKeyPollMs = 330;

// The disks of one blink: one disk, or the elements of an array's parts.
using BlinkDisks = PathList<2 * ZR_MAX_ARRAY_ELEMENTS>;

struct BlinkTarget {
    bool IsDisk;
    int Route;
    BlinkDisks Disks;

    const char* kind() const { return IsDisk ? "disk" : "array"; }
};

bool one_target(const ManageRequest& request)
{
    if (!request.Arrays.empty() && !request.Disks.empty()) {
        cli_print("specify array or disks, not both\n");
        return false;
    }
    if (request.Arrays.empty() && request.Disks.empty()) {
        cli_print("no array or disks specified\n");
        return false;
    }
    if (request.Arrays.size() > 1 || request.Disks.size() > 1) {
        cli_print("only allowed to specify one array or one disk at a time\n");
        return false;
    }
    return true;
}

bool is_core_route(const ZR_ConfigInfo& config, int route)
{
    const int n = config_disk_count(config);
    for (int i = 0; i < n; ++i)
        if (config.Disks[i].DeviceRoute == route && is_core_entry(config.Disks[i]))
            return true;
    return false;
}

bool find_disk_target(const ZR_ConfigInfo& config, BlinkTarget& target)
{
    if (is_core_route(config, target.Route)) {
        cli_print("bad disk number entered\n");
        return false;
    }
    const ZR_DiskInfo* disk = manage_disk(config, target.Route);
    if (!disk) {
        cli_print("disk %d not present or valid\n", target.Route);
        return false;
    }
    target.Disks.add(disk->Name);
    return true;
}

// The element's disk when it is in the configuration: the same place and
// the same disk (a tier's elements are arrays, whose places disks may share).
const ZR_DiskInfo* present_disk(const ZR_ConfigInfo& config, const ZR_ElementInfo& element)
{
    const ZR_DiskInfo* disk = find_disk(config, element.DeviceRoute);
    return disk && disk->ID == element.ID ? disk : nullptr;
}

// An array in transformation blinks the disks of its new layout only.
bool find_array_target(const ZR_ConfigInfo& config, BlinkTarget& target)
{
    const ZR_ArrayInfo* array = manage_array(config, target.Route);
    if (!array) {
        cli_print("can't find array %d\n", target.Route);
        return false;
    }
    const int parts = ZR_BoundedCount(array->PartCount, 2);
    for (int p = parts >= 2 ? 1 : 0; p < parts; ++p) {
        const ZR_ArrayPart& part = array->Parts[p];
        const int64_t elements = int64_t{part.FirstCount} * part.SecondCount;
        for (int64_t i = 0; i < elements && i < ZR_MAX_ARRAY_ELEMENTS; ++i)
            if (const ZR_DiskInfo* disk = present_disk(config, part.Elements[i]))
                target.Disks.add(disk->Name);
    }
    if (target.Disks.count == 0) {
        cli_print("no disk of array %d is present\n", target.Route);
        return false;
    }
    return true;
}

void print_identifying(const BlinkTarget& target, int xtend)
{
    if (xtend != 0 && target.IsDisk)
        cli_print("blinking disk %d with eXtended pattern %d\n", target.Route, xtend);
    else
        cli_print("identifying %s %d\n", target.kind(), target.Route);
    cli_print("hit any key to exit\n");
    cli_print("\n");
    ZRPF_ConsoleFlush();
}

bool send(const BlinkDisks& disks, uint32_t code)
{
    return ZR_ApiManagePhysicalDevice(zradm_current_core(), disks.count, disks.data(), 0, code,
                                      1) == ZR_STS_SUCCESS;
}

// False when an interrupt or termination request ended the wait.
bool wait_for_key()
{
    for (;;) {
        switch (ZRPF_ConsoleKeyWait(kKeyPollMs)) {
        case ZRPF_KEY_PRESSED: return true;
        case ZRPF_KEY_INTERRUPTED: return false;
        case ZRPF_KEY_NONE: break;
        }
    }
}

// The LED is put out however the wait ends, and the console is given back
// as it was; an interrupted wait fails the command.
bool blink_until_key(const BlinkTarget& target, int xtend)
{
    const uint32_t code =
        xtend != 0 ? ZR_PD_CMD_LED_PATTERN + static_cast<uint32_t>(xtend) : ZR_PD_CMD_IDENTIFY;
    ZRPF_ConsoleKeyWaitBegin();
    print_identifying(target, xtend);
    const bool blinked = send(target.Disks, code);
    if (!blinked)
        cli_print("identify failure %s %d\n", target.kind(), target.Route);
    const bool key = blinked && wait_for_key();
    const bool off = send(target.Disks, ZR_PD_CMD_IDENTIFY_OFF);
    if (!off)
        cli_print("identify off failure %s %d\n", target.kind(), target.Route);
    ZRPF_ConsoleKeyWaitEnd();
    return blinked && key && off;
}

}  // namespace

int handle_blink(const ManageRequest& request)
{
    if (!one_target(request))
        return 0;
    const bool disk = !request.Disks.empty();
    BlinkTarget target{disk, disk ? request.Disks[0] : request.Arrays[0], {}};
    const bool found = disk ? find_disk_target(*request.Config, target)
                            : find_array_target(*request.Config, target);
    if (!found)
        return 0;
    return blink_until_key(target, request.XtendValue) ? 1 : 0;
}
