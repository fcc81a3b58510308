/*
 * Carries out the split command once it is parsed: the named array must be of a mirror type, idle,
 * not under any drive letter, and there must be room for one more array before the driver is asked
 * to split it. A default split leaves the choice of members to the driver by passing zero counts
 * and no disk list. An advanced split turns the listed disks into element indices in array order,
 * checks that every mirror gives up the same number of them, and passes their names with the span
 * count. After a successful split the core is rescanned.
 */
#include "zradm/split.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "zradm/array_levels.h"
#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/device_paths.h"
#include "zradm/manage/items.h"
#include "zradm/state.h"

namespace {

// Capacity of the disk-name list handed to the driver for an advanced split.
constexpr int kMaxDisks = 64;
// Array types that count as mirrors; array_type_is does each comparison.
constexpr const char* kMirrorTypes[] = {"RAID10N", "RAID10", "RAID1", "RAID1N"};

using DiskPaths = PathList<kMaxDisks>;

bool is_mirror(const ZR_ArrayInfo& array)
{
    return std::any_of(std::begin(kMirrorTypes), std::end(kMirrorTypes),
                       [&array](const char* type) { return array_type_is(array, type); });
}

// Whether a drive letter of the system lies on the array: a file system on
// it would lose half its disks under it.
bool array_mounted(int number)
{
    // Room for the 26 drive letters and a terminator; the zero fill makes the loop stop after the
    // last letter returned.
    char letters[27] = {};
    ZRTL_NTGetDriveArray(sizeof letters, letters);
    for (const char* letter = letters; *letter; ++letter) {
        const char drive[3] = {*letter, ':', '\0'};
        int arrays[ZRTL_MAX_VOLUME_EXTENTS];
        // A negative result from the mapping is taken as no extents, so the search range is empty.
        int* end = arrays + std::max(ZRTL_MapNtDriveLetter(nullptr, drive, arrays), 0);
        if (std::find(arrays, end, number) != end)
            return true;
    }
    return false;
}

bool array_may_split(const ZR_ConfigInfo& config, const ZR_ArrayInfo& array, int number)
{
    if (task_active(array)) {
        cli_print("can't split while %s task is active\n", task_name(array));
        return false;
    }
    // A split adds an array, so it is refused once the count has reached the maximum.
    if (config_array_count(config) >= ZRADM_MAX_ARRAYS) {
        cli_print("the maximum of %d arrays already exist, split not allowed\n", ZRADM_MAX_ARRAYS);
        return false;
    }
    if (array_mounted(number)) {
        cli_print("error splitting array %d. Any filesystem using this array should be unmounted "
                  "before performing the split operation.\n",
                  number);
        return false;
    }
    return true;
}

// The listed disks in the order the array holds them, as element indices; a
// disk that is no member of the array is named and refused.
bool selected_elements(const ZR_ArrayInfo& array, const SplitRequest& r, std::vector<int>& chosen)
{
    // Only the first part is examined; its element count is FirstCount × SecondCount, capped at
    // ZR_MAX_ARRAY_ELEMENTS.
    const ZR_ArrayPart& part = array.Parts[0];
    const int elements = std::min(part.FirstCount * part.SecondCount, ZR_MAX_ARRAY_ELEMENTS);
    // Every listed disk is checked before any index is collected, so one non-member refuses the
    // whole request.
    for (int disk : r.Disks) {
        if (!disk_is_member(array, disk)) {
            cli_print("disk %d is not a member of array %d\n", disk, r.Array);
            return false;
        }
    }
    // Walking the elements rather than the list puts chosen in array order whatever the
    // command-line order; a disk listed twice still yields one index.
    for (int e = 0; e < elements; ++e)
        if (std::find(r.Disks.begin(), r.Disks.end(), part.Elements[e].DeviceRoute) !=
            r.Disks.end())
            chosen.push_back(e);
    return true;
}

// Each mirror (span) must give up as many members as the first.
bool evenly_chosen(const ZR_ArrayPart& part, const std::vector<int>& chosen)
{
    const int spans = part.FirstCount;
    // The count must divide evenly among the spans: with 2 spans, 3 disks are refused here. A span
    // count of zero or less is refused before the modulo.
    if (spans <= 0 || chosen.size() % spans != 0)
        return refuse_with("impossible to split using selected drives\n");
    int first = -1;
    for (int span = 0; span < spans; ++span) {
        const int taken =
            static_cast<int>(std::count_if(chosen.begin(), chosen.end(), [&part, span](int e) {
                // Element e belongs to span e / SecondCount: with SecondCount 2, elements 0 and 1
                // are span 0 and elements 2 and 3 are span 1.
                return e / part.SecondCount == span;
            }));
        if (first < 0)
            first = taken;
        // Every span must give at least one member and as many as span 0: chosen {0, 2} passes,
        // {0, 1} fails because span 1 gives none.
        if (taken == 0 || taken != first)
            return refuse_with("an equal number of disks must be selected from each mirror\n");
    }
    return true;
}

uint32_t split_as_listed(const ZR_ConfigInfo& config, const ZR_ArrayInfo& array,
                         const ZR_DevicePath& path, const std::vector<int>& chosen, bool hide)
{
    const ZR_ArrayPart& part = array.Parts[0];
    DiskPaths disks;
    for (int e : chosen) {
        // Each element's disk is found again by its route to get its device name; a missing one
        // returns a not-found status, which run_split reports as a generic split error.
        const ZR_DiskInfo* disk = find_disk(config, part.Elements[e].DeviceRoute);
        if (!disk)
            return ZR_STS_DEVICE_NOT_FOUND;
        disks.add(disk->Name);
    }
    // k disks in total, k / spans from each mirror: 4 disks over 2 spans split off as 2 spans of
    // 2.
    const uint32_t k = disks.count;
    const uint32_t spans = static_cast<uint32_t>(part.FirstCount);
    return ZR_ApiSplitLogicalDevice(zradm_current_core(), path, ZR_LD_TYPE_STRIPE_MIRROR, k, spans,
                                    k / spans, disks.data(), hide ? 1 : 0, 0);
}

}  // namespace

int run_split(const ZR_ConfigInfo& config, const SplitRequest& r)
{
    if (r.Array < 0)
        return refuse_with("no array specified\n");
    const ZR_ArrayInfo* array = find_array(config, r.Array);
    if (!array || !is_mirror(*array))
        return refuse_with("split requires RAID1, RAID1n, RAID10, or RAID10N array type\n");
    std::vector<int> chosen;
    // With Default set, the listed disks are not looked at and chosen stays empty.
    if (!r.Default) {
        if (r.Disks.empty())
            return refuse_with(
                "no disks selected and default option not selected, check arguments\n");
        // selected_elements has already printed its reason, so 0 is returned without another
        // message.
        if (!selected_elements(*array, r, chosen))
            return 0;
    }
    if (!array_may_split(config, *array, r.Array))
        return 0;
    // Evenness is checked only after the array's own state has passed array_may_split.
    if (!r.Default && !evenly_chosen(array->Parts[0], chosen))
        return 0;

    ZR_DevicePath path;
    // The driver addresses the array by its first part's device name.
    copy_device_path(path, array->Parts[0].Name);
    const uint32_t status =
        r.Default ? ZR_ApiSplitLogicalDevice(zradm_current_core(), path, ZR_LD_TYPE_STRIPE_MIRROR,
                                             0, 0, 0, nullptr, r.Hide ? 1 : 0, 0)
                  : split_as_listed(config, *array, path, chosen, r.Hide);
    if (status != ZR_STS_SUCCESS)
        return refuse_with("error splitting array, check arguments\n");
    // The core is rescanned so the driver's view includes the new array; the snapshot in config is
    // not reread here.
    ZR_ApiRescan(zradm_current_core(), 0, 0);
    cli_print(r.Default ? "default split completed successfully\n"
                        : "advanced split completed successfully\n");
    return 1;
}
