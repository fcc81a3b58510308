// Spares: dedicated spares stand by for one array, global spares for every
// array of the core. A disk is checked against the snapshot before the
// driver is asked; the driver has the last word.
#include <cstdio>
#include <cstring>
#include <vector>

#include "api/zr_api.h"
#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/manage/handlers.h"
#include "zradm/manage/items.h"
#include "zradm/prompt.h"
#include "zradm/state.h"

namespace {

// The most dedicated spares one array stands by with.
constexpr int kMaxDedicatedSpares = 4;
constexpr uint32_t kParameter = 1;
constexpr uint32_t kRemove = 0;
constexpr uint32_t kAdd = 1;
constexpr uint32_t kDedicated = 0;
constexpr uint32_t kGlobal = 1;

constexpr const char* kSmartErrorText =
    "The command failed because a drive is displaying SMART errors\n";
constexpr const char* kMixingQuestion =
    "Warning: drive mixing detected! For best performance, it is not recommended to mix drives "
    "of substantially different performance.\n\nAre you sure want to continue with spare "
    "assignment?(YES,NO):  ";

int refuse(const char* message)
{
    cli_print("%s", message);
    return 0;
}

// The dedicated-spare limit is checked before any disk is added, so a list
// never holds more than an array may take.
using SparePaths = PathList<kMaxDedicatedSpares>;

uint32_t manage_spare(const char* array, const ZR_DiskInfo& disk, uint32_t add, uint32_t mode)
{
    SparePaths one;
    one.add(disk.Name);
    return ZR_ApiManageSpare(zradm_current_core(), array, one.count, one.paths, add, mode,
                             kParameter);
}

// An array has one part, or two while it changes its layout.
int part_count(const ZR_ArrayInfo& array)
{
    return array.PartCount < 1 ? 1 : array.PartCount > 2 ? 2 : array.PartCount;
}

// Calls visit(element, disk) for each element of the array (every part)
// whose disk is usable; other members are passed over.
template <typename Visit>
void for_each_usable_member(const ZR_ConfigInfo& config, const ZR_ArrayInfo& array, Visit visit)
{
    for (int p = 0; p < part_count(array); ++p) {
        const ZR_ArrayPart& part = array.Parts[p];
        const int64_t count = int64_t{part.FirstCount} * part.SecondCount;
        for (int64_t i = 0; i < count && i < ZR_MAX_ARRAY_ELEMENTS; ++i) {
            const ZR_DiskInfo* disk = find_disk(config, part.Elements[i].DeviceRoute);
            if (disk && disk_usable(*disk))
                visit(part.Elements[i], *disk);
        }
    }
}

// A spare of another media class than a member would slow the array down
// once it takes that member's place.
bool mixes_media(const ZR_ConfigInfo& config, const ZR_ArrayInfo& array, const ZR_DiskInfo& spare)
{
    bool mixed = false;
    for_each_usable_member(config, array, [&](const ZR_ElementInfo&, const ZR_DiskInfo& member) {
        mixed = mixed || media_class(member) != media_class(spare);
    });
    return mixed;
}

// A spare must hold what the smallest healthy member holds; members the
// driver marks failed no longer count.
bool smaller_than_members(const ZR_ConfigInfo& config, const ZR_ArrayInfo& array,
                          const ZR_DiskInfo& spare)
{
    if (array.Parts[0].SecondCount < 2)
        return false;
    bool smaller = false;
    for_each_usable_member(config, array, [&](const ZR_ElementInfo& e, const ZR_DiskInfo& member) {
        const bool failed = std::strncmp(e.Error, "Fail", 4) == 0;
        smaller = smaller || (!failed && spare.Capacity < member.Capacity);
    });
    return smaller;
}

// Each part keeps its own list of the same spares.
int present_spares(const ZR_ArrayInfo& array)
{
    int most = 0;
    for (int p = 0; p < part_count(array); ++p) {
        const int count = ZR_BoundedCount(array.Parts[p].SpareCount, ZR_MAX_ARRAY_SPARES);
        most = count > most ? count : most;
    }
    return most;
}

// One add-spare command keeps one result for all its arrays. Once it is a
// failure no further array gets the operation, though each is still checked
// and its disks reported.
class SpareAssignment {
public:
    explicit SpareAssignment(const ManageRequest& request)
        : config_(*request.Config),
          disks_(request.Disks)
    {
    }

    // False when the command must end at once.
    bool assign_to(int route);
    bool result() const { return result_; }

private:
    bool takes_spares(const ZR_ArrayInfo* array, int route);
    void check_disk(const ZR_ArrayInfo& array, int route, int number, SparePaths& paths);

    const ZR_ConfigInfo& config_;
    const std::vector<int>& disks_;
    bool result_ = true;
};

bool SpareAssignment::takes_spares(const ZR_ArrayInfo* array, int route)
{
    if (!array) {
        cli_print("can't find array %d\n", route);
        return false;
    }
    if (!redundant_type(*array)) {
        cli_print("can't assign spare, array %d is not a redundant type\n", route);
        return false;
    }
    if (present_spares(*array) + disks_.size() > size_t{kMaxDedicatedSpares}) {
        cli_print("Maximum dedicated spares per array of %d exceeded.\n", kMaxDedicatedSpares);
        return false;
    }
    return true;
}

// The dedicated-spare check and the mixing question both come for a disk
// that passed the first checks; only a command still succeeding goes on to
// the size check and takes the disk.
void SpareAssignment::check_disk(const ZR_ArrayInfo& array, int route, int number,
                                 SparePaths& paths)
{
    const ZR_DiskInfo* disk = usable_disk(config_, number);
    if (!disk) {
        cli_print("disk %d not present or valid\n", number);
        result_ = false;
        return;
    }
    if (disk->GlobalSpare) {
        cli_print("disk %d is already a global spare\n", number);
        result_ = false;
        return;
    }
    if (disk_is_member(array, number)) {
        cli_print("disk %d is already part of array %d\n", number, route);
        result_ = false;
        return;
    }
    const int holder = dedicated_spare_of(config_, number);
    if (holder >= 0) {
        cli_print("disk %d is already a spare for array %d\n", number, holder);
        result_ = false;
    }
    if (mixes_media(config_, array, *disk) && !ask_yes_no(kMixingQuestion)) {
        cli_print("disk %d not assigned as a spare for array %d\n", number, route);
        result_ = false;
    }
    if (!result_)
        return;
    if (smaller_than_members(config_, array, *disk)) {
        cli_print("disk %d is too small to be a spare for array %d\n", number, route);
        result_ = false;
        return;
    }
    cli_print("assigning disk %d as spare for array %d\n", number, route);
    paths.add(disk->Name);
}

bool SpareAssignment::assign_to(int route)
{
    const ZR_ArrayInfo* array = find_array(config_, route);
    SparePaths paths;
    if (takes_spares(array, route)) {
        for (int number : disks_)
            check_disk(*array, route, number, paths);
    } else {
        result_ = false;
    }
    if (!result_) {
        cli_print("Unable to assign spare to array %d!\n", route);
        return true;
    }
    const uint32_t status =
        ZR_ApiManageSpare(zradm_current_core(), array->Parts[0].Name, paths.count, paths.paths,
                          kAdd, kDedicated, kParameter);
    if (status == ZR_STS_DEVICE_SMART_ERROR) {
        cli_print("%s", kSmartErrorText);
        return false;
    }
    if (status != ZR_STS_SUCCESS) {
        cli_print("Error assigning spare.\n");
        result_ = false;
    }
    return true;
}

// Per disk; false when the command must end.
bool remove_spare(const ZR_ConfigInfo& config, const ZR_ArrayInfo& array, int route, int number)
{
    const ZR_DiskInfo* disk = usable_disk(config, number);
    if (!disk) {
        cli_print("disk %d not present or valid\n", number);
        return true;
    }
    if (!disk_is_dedicated_spare(array, number)) {
        cli_print("disk %d is not a spare for array %d\n", number, route);
        return true;
    }
    if (manage_spare(array.Parts[0].Name, *disk, kRemove, kDedicated) != ZR_STS_SUCCESS) {
        cli_print("error removing spare\n");
        return false;
    }
    return true;
}

// Every array whose elements name the disk is printed.
bool report_arrays_holding(const ZR_ConfigInfo& config, int number)
{
    bool held = false;
    for (int i = 0; i < config_array_count(config); ++i) {
        if (disk_is_member(config.Arrays[i], number)) {
            cli_print("disk %d is already part of array %d\n", number,
                      config.Arrays[i].Parts[0].DeviceRoute);
            held = true;
        }
    }
    return held;
}

// Whether the disk may become a global spare; the reason is printed when
// it may not.
bool free_for_global_duty(const ZR_ConfigInfo& config, int number)
{
    const int holder = dedicated_spare_of(config, number);
    if (holder >= 0)
        cli_print("disk %d is already a spare for array %d\n", number, holder);
    if (holder >= 0 || report_arrays_holding(config, number)) {
        cli_print("Unable to assign disk %d as a global spare\n", number);
        return false;
    }
    return true;
}

}  // namespace

int handle_add_spare(const ManageRequest& request)
{
    if (request.Arrays.empty())
        return refuse("no array specified\n");
    if (request.Disks.empty())
        return refuse("no disks specfied\n");
    SpareAssignment command(request);
    for (int route : request.Arrays)
        if (!command.assign_to(route))
            return 0;
    return command.result() ? 1 : 0;
}

int handle_remove_spare(const ManageRequest& request)
{
    if (request.Arrays.empty())
        return refuse("no array specified\n");
    if (request.Disks.empty())
        return refuse("no disks specfied\n");
    const ZR_ConfigInfo& config = *request.Config;
    for (int route : request.Arrays) {
        const ZR_ArrayInfo* array = find_array(config, route);
        if (!array) {
            cli_print("can't find array %d\n", route);
            return 0;
        }
        if (task_active(*array)) {
            cli_print("can't remove spare while %s task is active\n", task_name(*array));
            continue;
        }
        if (array_offline(*array)) {
            cli_print("array %d is off-line, spares cannot be removed\n", route);
            continue;
        }
        for (int number : request.Disks)
            if (!remove_spare(config, *array, route, number))
                return 0;
    }
    return 1;
}

int handle_remove_all_spares(const ManageRequest& request)
{
    if (request.Arrays.empty())
        return refuse("no array specified\n");
    bool result = true;
    for (int route : request.Arrays) {
        const ZR_ArrayInfo* array = find_array(*request.Config, route);
        if (!array) {
            cli_print("can't find array %d\n", route);
            return 0;
        }
        if (task_active(*array)) {
            cli_print("can't remove spares while %s task is active\n", task_name(*array));
            continue;
        }
        if (ZR_ApiRemoveAllSpareLogicalDevice(zradm_current_core(), array->Parts[0].Name,
                                              kParameter) == ZR_STS_SUCCESS) {
            cli_print("all spares for array %d removed\n", route);
        } else {
            cli_print("error removing spares\n");
            result = false;
        }
    }
    return result ? 1 : 0;
}

int handle_add_global_spare(const ManageRequest& request)
{
    if (request.Disks.empty())
        return refuse("no disks specfied\n");
    if (!request.Arrays.empty())
        return refuse("unnecessary array argument, ignoring\n");
    const ZR_ConfigInfo& config = *request.Config;
    bool result = true;
    for (int number : request.Disks) {
        const ZR_DiskInfo* disk = usable_disk(config, number);
        if (!disk) {
            cli_print("disk %d not present or valid\n", number);
            result = false;
            continue;
        }
        if (disk->GlobalSpare) {
            cli_print("disk %d is already a global spare\n", number);
            continue;
        }
        if (!free_for_global_duty(config, number)) {
            result = false;
            continue;
        }
        const uint32_t status = manage_spare(nullptr, *disk, kAdd, kGlobal);
        if (status != ZR_STS_SUCCESS)
            return refuse(status == ZR_STS_DEVICE_SMART_ERROR ? kSmartErrorText
                                                              : "error adding global spare\n");
        cli_print("disk %d added as global spare\n", number);
    }
    return result ? 1 : 0;
}

int handle_remove_global_spare(const ManageRequest& request)
{
    if (request.Disks.empty())
        return refuse("no disks specfied\n");
    for (int number : request.Disks) {
        const ZR_DiskInfo* disk = usable_disk(*request.Config, number);
        if (!disk) {
            cli_print("disk %d not present or valid\n", number);
            return 0;
        }
        if (!disk->GlobalSpare) {
            cli_print("disk %d is not assigned as a global spare\n", number);
            continue;
        }
        if (manage_spare(nullptr, *disk, kRemove, kGlobal) != ZR_STS_SUCCESS)
            return refuse("error removing global spare\n");
        cli_print("disk %d removed as global spare\n", number);
    }
    return 1;
}
