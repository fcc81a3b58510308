/*
 * Answers the questions the manage handlers ask of the configuration snapshot before they act:
 * task, type, state and attribute tests read from an array's first part, the offline and
 * dedicated-spare tests across its parts, disk lookup that prints when a disk is missing, and the
 * device paths the driver calls take. Each text field is compared whole through field_is.
 */
#include "zradm/manage/items.h"

#include <cstring>

#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/host_facts.h"

namespace {

// The hide and unhide words in hiding.cpp set and clear this same bit.
constexpr uint32_t kHiddenAttribute = 0x200;
constexpr uint32_t kScanAttribute = 0x400;

constexpr const char* kRedundantTypes[] = {"RAID1", "RAID1N", "RAID10", "RAID10N",
                                           "RAID5", "RAID50", "RAID6",  "RAID60"};

template <size_t N>
bool field_is(const char (&field)[N], const char* text)
{
    // The length check rejects a text that cannot fit with its terminator. For example, a 4-byte
    // field holding "RAID" with no null matches "RAID1" in its first 4 bytes, but strlen 5 is not
    // below 4, so the result is false.
    return std::strncmp(field, text, N) == 0 && std::strlen(text) < N;
}

template <typename Visit>
bool any_part(const ZR_ArrayInfo& array, Visit visit)
{
    // Clamps PartCount to 1 or 2. A count of 0 or less still visits part 0, and a count of 3
    // visits two parts.
    const int parts = array.PartCount < 1 ? 1 : array.PartCount > 2 ? 2 : array.PartCount;
    for (int p = 0; p < parts; ++p)
        if (visit(array.Parts[p]))
            return true;
    return false;
}

}  // namespace

const ZR_ArrayInfo* manage_array(const ZR_ConfigInfo& config, int route)
{
    return find_array(config, route);
}

const ZR_DiskInfo* manage_disk(const ZR_ConfigInfo& config, int route)
{
    const ZR_DiskInfo* disk = find_disk(config, route);
    if (!disk)
        cli_print("disk %d not found\n", route);
    return disk;
}

const char* task_name(const ZR_ArrayInfo& array)
{
    return array.Parts[0].TransformType;
}

bool task_active(const ZR_ArrayInfo& array)
{
    return !field_is(array.Parts[0].TransformType, "NOT_ACTIVE");
}

bool array_task_is(const ZR_ArrayInfo& array, const char* task)
{
    return field_is(array.Parts[0].TransformType, task);
}

bool task_state_is(const ZR_ArrayInfo& array, const char* state)
{
    return field_is(array.Parts[0].TransformState, state);
}

bool foreign_array(const ZR_ArrayInfo& array)
{
    return field_is(array.Parts[0].Type, "PROMISE");
}

bool foreign_disk(const ZR_DiskInfo& disk)
{
    return field_is(disk.Type, "Promise");
}

bool array_hidden(const ZR_ArrayInfo& array)
{
    return (array.Parts[0].Attributes & kHiddenAttribute) != 0;
}

bool array_scan_on(const ZR_ArrayInfo& array)
{
    return (array.Parts[0].Attributes & kScanAttribute) != 0;
}

bool array_offline(const ZR_ArrayInfo& array)
{
    return any_part(array,
                    [](const ZR_ArrayPart& part) { return field_is(part.State, "OFFLINE"); });
}

bool array_locked(const ZR_ArrayInfo& array)
{
    // A nonzero reference count on the first part counts as locked.
    return array.Parts[0].ReferenceCount != 0;
}

bool redundant_type(const ZR_ArrayInfo& array)
{
    for (const char* type : kRedundantTypes)
        if (field_is(array.Parts[0].Type, type))
            return true;
    return false;
}

bool array_type_is(const ZR_ArrayInfo& array, const char* type)
{
    return field_is(array.Parts[0].Type, type);
}

bool array_state_is(const ZR_ArrayInfo& array, const char* state)
{
    return field_is(array.Parts[0].State, state);
}

bool system_array(int route)
{
    // Built on the first call and reused for every later route.
    static HostFacts facts;
    return facts.array_holds_system_drive(route);
}

bool disk_is_dedicated_spare(const ZR_ArrayInfo& array, int disk_route)
{
    return any_part(array, [disk_route](const ZR_ArrayPart& part) {
        // Bounded by both SpareCount and ZR_MAX_ARRAY_SPARES, so a count larger than the Spares
        // array is never read past.
        for (int i = 0; i < part.SpareCount && i < ZR_MAX_ARRAY_SPARES; ++i)
            if (part.Spares[i].DeviceRoute == disk_route)
                return true;
        return false;
    });
}

void print_foreign_array(int route)
{
    cli_print("array %d - this option is not supported on third party arrays \n", route);
}

bool fails_alone(const ManageRequest& request)
{
    // True only when exactly one array is listed.
    return request.Arrays.size() == 1;
}

DevicePath array_path(const ZR_ArrayInfo& array)
{
    return device_path(array.Parts[0].Name);
}

DevicePath disk_path(const ZR_DiskInfo& disk)
{
    return device_path(disk.Name);
}
