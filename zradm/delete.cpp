#include "zradm/delete.h"

#include <cstdio>

#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/device_paths.h"
#include "zradm/manage/items.h"
#include "zradm/prompt.h"
#include "zradm/state.h"

namespace {

// Arrays the tool must not delete, with why; the first that applies is
// printed and the array left.
struct Refusal {
    bool (*applies)(const ZR_ArrayInfo& array, int number);
    const char* message;
};

constexpr Refusal kRefusals[] = {
    {[](const ZR_ArrayInfo&, int number) { return system_array(number); },
     "skipping array %d, can't delete a system array\n"
     "try unmounting any file systems or use BIOS\n"},
    {[](const ZR_ArrayInfo& array, int) { return array_locked(array); },
     "array %d is locked by an application and cannot be deleted\n"
     "try unmounting any file systems or use BIOS\n"},
};

bool refused(const ZR_ArrayInfo& array, int number)
{
    for (const Refusal& refusal : kRefusals)
        if (refusal.applies(array, number)) {
            cli_print(refusal.message, number);
            return true;
        }
    return false;
}

bool confirmed(const char* question, int number)
{
    char text[80];
    std::snprintf(text, sizeof text, question, number);
    if (ask_yes_no(text))
        return true;
    cli_print("\nArray %d not deleted. \n", number);
    return false;
}

// A third-party array is asked about even when the questions are off: its
// data may belong to another driver.
bool user_agrees(const ZR_ArrayInfo& array, int number, bool ask)
{
    if (ask && !confirmed("\nDelete Array %d, are you sure?(YES,NO):  ", number))
        return false;
    if (!foreign_array(array))
        return true;
    cli_print("\nTHIS IS A THIRD PARTY ARRAY. DELETING MAY CAUSE DATA LOSS\n");
    return confirmed("\nDo you want to Delete Array %d?(YES,NO):  ", number);
}

// The disk of a legacy or third-party array gets fresh metadata first; when
// that worked, the array may be gone before the delete reaches it, and a
// failed delete is no failure. Any other array has no such disk.
uint32_t initialise_first_disk(const ZR_ConfigInfo& config, const ZR_ArrayInfo& array)
{
    if (!array_type_is(array, "LEGACY") && !foreign_array(array))
        return ZR_STS_NOT_SUPPORT;
    const ZR_DiskInfo* disk = find_disk(config, array.Parts[0].Elements[0].DeviceRoute);
    if (!disk)
        return ZR_STS_DEVICE_NOT_FOUND;
    ZR_DevicePath path;
    copy_device_path(path, disk->Name);
    return ZR_ApiInitializePhysicalDevice(zradm_current_core(), 1, &path, 0, ZR_DISK_INITIALISE, 0);
}

void delete_array(const ZR_ConfigInfo& config, const ZR_ArrayInfo& array, int number)
{
    const uint32_t initialised = initialise_first_disk(config, array);
    cli_print("deleting array %d\n", number);
    ZR_DevicePath path;
    copy_device_path(path, array.Parts[0].Name);
    const uint32_t status = ZR_ApiDeleteLogicalDevice(zradm_current_core(), 1, &path, 0, 0, 0);
    if (status != ZR_STS_SUCCESS && initialised != ZR_STS_SUCCESS)
        cli_print("delete array failure array %d\n", number);
}

}  // namespace

int run_delete(const ZR_ConfigInfo& config, const DeleteRequest& r)
{
    if (r.Ask)
        cli_print("\n");
    for (int number : r.Arrays) {
        const ZR_ArrayInfo* array = find_array(config, number);
        if (!array) {
            cli_print("can't find array %d\n", number);
            continue;
        }
        if (refused(*array, number) || !user_agrees(*array, number, r.Ask))
            continue;
        delete_array(config, *array, number);
    }
    return 1;
}
