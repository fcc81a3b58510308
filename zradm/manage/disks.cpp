#include <cstring>

#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/manage/handlers.h"
#include "zradm/manage/items.h"
#include "zradm/state.h"

namespace {

uint32_t send_disk_command(const ZR_DiskInfo& disk, uint32_t code)
{
    const DevicePath path = disk_path(disk);
    return ZR_ApiManagePhysicalDevice(zradm_current_core(), 1, &path.Text, 0, code, 1);
}

// The disk, or null after its lookup printed that it is not there and the
// handler said it is not valid.
const ZR_DiskInfo* listed_disk(const ZR_ConfigInfo& config, int route)
{
    const ZR_DiskInfo* disk = manage_disk(config, route);
    if (!disk)
        cli_print("disk %d not present or valid\n", route);
    return disk;
}

bool refused_as_foreign(const ZR_DiskInfo& disk, int route)
{
    if (!foreign_disk(disk))
        return false;
    cli_print("disk %d - this option is not supported on third party raid disks \n", route);
    return true;
}

// Read and write cache are two settings of the disk, each sent on its own.
struct CacheSetting {
    uint32_t Bit;  // in the request's cache word
    uint32_t On;
    uint32_t Off;
};

constexpr CacheSetting kReadCache = {ZR_CACHE_READ, ZR_PD_CMD_READ_AHEAD_ON,
                                     ZR_PD_CMD_READ_AHEAD_OFF};
constexpr CacheSetting kWriteCache = {ZR_CACHE_WRITE, ZR_PD_CMD_WRITE_BACK_ON,
                                      ZR_PD_CMD_WRITE_BACK_OFF};

bool send_cache_setting(const ZR_DiskInfo& disk, const CacheSetting& setting, uint32_t cache)
{
    const uint32_t code = (cache & setting.Bit) ? setting.On : setting.Off;
    return send_disk_command(disk, code) == ZR_STS_SUCCESS;
}

bool rescan()
{
    if (ZR_ApiRescan(zradm_current_core(), 0, 1) == ZR_STS_SUCCESS)
        return true;
    cli_print("rescan failure\n");
    return false;
}

// Initialising a disk and clearing its metadata destroy what the driver
// knows of it; they share every check and differ in their texts.
struct DiskWipe {
    uint32_t Mode;
    const char* InArrayAction;  // what the array must be deleted before
    const char* Progress;       // "initializing disk" or "clearing metadata on disk"
    const char* Failure;        // the driver refused it
    bool RescanAfter;
};

constexpr DiskWipe kInitialize = {ZR_DISK_INITIALISE, "this disk can be initialized",
                                  "initializing disk", "initialize failure disk", false};
constexpr DiskWipe kClearMetadata = {ZR_DISK_CLEAR_METADATA, "you can clear metadata on this disk",
                                     "clearing metadata on disk", "clear metadata failure disk",
                                     true};

template <size_t N>
bool text_is(const char (&field)[N], const char* text)
{
    return std::strncmp(field, text, N) == 0 && std::strlen(text) < N;
}

// The element of the array that stands for the disk (matched by its ID too,
// since elements of a tier are arrays whose numbers disks may share).
const ZR_ElementInfo* element_of(const ZR_ArrayInfo& array, const ZR_DiskInfo& disk)
{
    const int parts = array.PartCount == 2 ? 2 : 1;
    for (int p = 0; p < parts; ++p) {
        const ZR_ArrayPart& part = array.Parts[p];
        const int64_t count = int64_t{part.FirstCount} * part.SecondCount;
        for (int64_t i = 0; i < count && i < ZR_MAX_ARRAY_ELEMENTS; ++i) {
            const ZR_ElementInfo& element = part.Elements[i];
            if (element.DeviceRoute == disk.DeviceRoute && element.ID == disk.ID)
                return &element;
        }
    }
    return nullptr;
}

// An array whose data still lives on the disk: a member that has not failed
// out of it. A legacy array is the platform's own and is judged apart.
int holding_array(const ZR_ConfigInfo& config, const ZR_DiskInfo& disk)
{
    for (int a = 0; a < config_array_count(config); ++a) {
        const ZR_ArrayInfo& array = config.Arrays[a];
        const ZR_ElementInfo* element = element_of(array, disk);
        if (element && !array_type_is(array, "LEGACY") && !text_is(element->Error, "Fail"))
            return array.Parts[0].DeviceRoute;
    }
    return -1;
}

// The legacy array on the disk that holds the system drive, or -1.
int system_legacy_array(const ZR_ConfigInfo& config, const ZR_DiskInfo& disk)
{
    for (int a = 0; a < config_array_count(config); ++a) {
        const ZR_ArrayInfo& array = config.Arrays[a];
        const int route = array.Parts[0].DeviceRoute;
        if (array_type_is(array, "LEGACY") && element_of(array, disk) && system_array(route))
            return route;
    }
    return -1;
}

bool wipe_refused(const ZR_ConfigInfo& config, const ZR_DiskInfo& disk, int route,
                  const DiskWipe& wipe)
{
    const int holder = holding_array(config, disk);
    if (holder >= 0) {
        cli_print("Disk %d is part of array %d, any mounted files systems must be unmounted and\n"
                  "the array deleted before %s.\n\n",
                  route, holder, wipe.InArrayAction);
        return true;
    }
    const int legacy = system_legacy_array(config, disk);
    if (legacy >= 0) {
        cli_print("skipping array %d, can't delete a system array\ntry unmounting any file "
                  "systems or use BIOS\n",
                  legacy);
        return true;
    }
    return false;
}

int wipe_disks(const ManageRequest& request, const DiskWipe& wipe)
{
    if (request.Disks.empty()) {
        cli_print("no disks specified\n");
        return 0;
    }
    bool any_wiped = false;
    bool any_refused = false;
    for (int route : request.Disks) {
        const ZR_DiskInfo* disk = listed_disk(*request.Config, route);
        if (!disk || wipe_refused(*request.Config, *disk, route, wipe))
            continue;
        cli_print("%s %d\n", wipe.Progress, route);
        const DevicePath path = disk_path(*disk);
        if (ZR_ApiInitializePhysicalDevice(zradm_current_core(), 1, &path.Text, 0, wipe.Mode, 1) ==
            ZR_STS_SUCCESS) {
            any_wiped = true;
        } else {
            cli_print("%s %d\n", wipe.Failure, route);
            any_refused = true;
        }
    }
    // Only metadata the driver cleared changes what a rescan finds.
    if (wipe.RescanAfter && any_wiped && !rescan())
        return 0;
    return any_wiped && !any_refused;
}

}  // namespace

int handle_cache_disk(const ManageRequest& request)
{
    if (request.Disks.empty()) {
        cli_print("no disks specfied\n");
        return 0;
    }
    bool last_write_set = false;
    bool any_refused = false;
    for (int route : request.Disks) {
        const ZR_DiskInfo* disk = listed_disk(*request.Config, route);
        if (!disk || refused_as_foreign(*disk, route))
            continue;
        if (disk->PortType & ZR_PORT_NVME) {
            cli_print("Changing disk cache settings not supported for NVMe disks\n");
            continue;
        }
        if (!send_cache_setting(*disk, kReadCache, request.Cache)) {
            cli_print("error setting read attributes disk %d\n", route);
            any_refused = true;
        }
        last_write_set = send_cache_setting(*disk, kWriteCache, request.Cache);
        if (!last_write_set) {
            cli_print("error setting write attributes disk %d\n", route);
            any_refused = true;
        }
    }
    return last_write_set && !any_refused;
}

int handle_smart_poll(const ManageRequest& request)
{
    if (request.Disks.empty()) {
        cli_print("no disks specfied\n");
        return 0;
    }
    const char* setting = request.SmartPollOn ? "on" : "off";
    const uint32_t code = request.SmartPollOn ? ZR_PD_CMD_SMART_POLL_ON : ZR_PD_CMD_SMART_POLL_OFF;
    int result = 1;
    for (int route : request.Disks) {
        const ZR_DiskInfo* disk = listed_disk(*request.Config, route);
        if (!disk || refused_as_foreign(*disk, route))
            return 0;
        if (send_disk_command(*disk, code) == ZR_STS_SUCCESS) {
            cli_print("SMART polling set %s for disk %d\n", setting, route);
        } else {
            cli_print("error setting SMART polling disk %d\n", route);
            result = 0;
        }
    }
    cli_print("rescanning to activate changes\n");
    return rescan() ? result : 0;
}

int handle_initialize_disk(const ManageRequest& request)
{
    return wipe_disks(request, kInitialize);
}

int handle_clear_metadata(const ManageRequest& request)
{
    return wipe_disks(request, kClearMetadata);
}
