// The array listing: one row per array, or the detailed view per array with
// its element groups and member tables.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "protocol/zr_wire.h"
#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/listing_text.h"
#include "zradm/query_internal.h"

namespace {

constexpr char kGroupPrefix[] = "    ";
// Width the array name is centred in, the Name column of the plain listing.
constexpr size_t kNameColumn = 32;

// Arrays with this attribute show as Hidden and are never reported as holding the system drive.
bool is_hidden(const ZR_ArrayPart& a)
{
    return a.Attributes & ZR_LD_ATTR_NO_OS_NAME;
}

// An empty transform type also counts as an active task.
bool task_active(const ZR_ArrayPart& a)
{
    return std::strcmp(a.TransformType, "NOT_ACTIVE") != 0;
}

// Empty, "NONE" and "none" mean unnamed; other spellings such as "None" are names.
bool has_name(const char* name)
{
    return name[0] && std::strcmp(name, "NONE") != 0 && std::strcmp(name, "none") != 0;
}

bool is(const char* text, const char* word)
{
    return std::strcmp(text, word) == 0;
}

// Hidden takes precedence over any name; the precision cuts a name to size - 1 characters, 15 for
// the 16-byte buffers used here.
void os_name(const ZR_ArrayPart& a, char* out, size_t size)
{
    if (is_hidden(a))
        std::snprintf(out, size, "Hidden");
    else if (has_name(a.OSName))  // cut to the column
        std::snprintf(out, size, "%.*s", static_cast<int>(size - 1), a.OSName);
    else
        std::snprintf(out, size, "none");
}

// The name centred in 32 columns, or a placeholder for an unnamed array.
void centred_name(const char* name, char* out, size_t size)
{
    if (!has_name(name)) {
        // Fourteen spaces followed by three dots.
        std::snprintf(out, size, "%14s...", "");
        return;
    }
    size_t length = std::strlen(name);
    // Only left padding, half the free columns rounded down. Example: a 10-character name gets (32
    // - 10) / 2 = 11 spaces; names of 32 or more characters get none.
    int pad = length < kNameColumn ? static_cast<int>((kNameColumn - length) / 2) : 0;
    std::snprintf(out, size, "%*s%s", pad, "", name);
}

void print_array_row(const ZR_ArrayPart& a)
{
    // snprintf cuts text longer than these buffers instead of widening the row.
    char os[16], capacity[16], task_state[24], progress[16], name[64];
    os_name(a, os, sizeof os);
    zradm_size_text(static_cast<int64_t>(a.Capacity), capacity, sizeof capacity);
    bool active = task_active(a);
    // Without a task, both the state and percentage columns show dots instead of the stored
    // fields.
    std::snprintf(task_state, sizeof task_state, "%s", active ? a.TransformState : "     ...");
    if (active)
        std::snprintf(progress, sizeof progress, "%05.2f", static_cast<double>(a.TransformPercentComplete));
    else
        std::snprintf(progress, sizeof progress, " ... ");
    centred_name(a.DeviceName, name, sizeof name);
    uint64_t id = a.ID;
    // Hidden is tested first, so a hidden array never consults the system drive map.
    bool system = !is_hidden(a) && array_holds_system_drive(a.DeviceRoute);
    cli_print("%2d %8s", a.DeviceRoute, a.Type);
    cli_print(" %10s ", os);
    cli_print("%-3s ", system ? "Yes" : "No");
    // Columns follow print_plain's header: state, size, hide, ID, task, task state, percentage,
    // cache, cache tag, scan and the centred name last.
    cli_print("%-9s %7s %-4s 0x%016" PRIx64 " %-12s %-13s %2s %2s %-7.7s %3s %-12s\n", a.State, capacity,
              is_hidden(a) ? "YES" : "NO ", id, a.TransformType, task_state, progress, a.Cache,
              zradm_cache_tag_name(a.CacheTagSize, a.Type), (a.Attributes & ZR_LD_ATTR_BACKGROUND_SCAN) ? "Yes " : "No  ",
              name);
}

// The number of the array with an ID, or -1.
int array_number_of(const ZR_ConfigInfo& config, uint64_t id)
{
    // Matching is on the first part's ID and the result is the route number; a copy endpoint not
    // in the snapshot prints as -1.
    for (int i = 0; i < config_array_count(config); ++i)
        if (config.Arrays[i].Parts[0].ID == id)
            return config.Arrays[i].Parts[0].DeviceRoute;
    return -1;
}

void print_array_header(const ZR_ConfigInfo& config, const ZR_ArrayPart& a)
{
    char os[16], name[48];
    os_name(a, os, sizeof os);
    uint64_t id = a.ID;
    cli_print("%s<ARRAY:%d>\n\n", "", a.DeviceRoute);
    cli_print("      OS Name: .......... %s\n", os);
    cli_print("      System Device: .... %-3s\n",
              !is_hidden(a) && array_holds_system_drive(a.DeviceRoute) ? "Yes" : "No");
    if (a.DeviceName[0] && !is(a.DeviceName, "NONE")) {
        // A name over 47 characters is cut by the 48-byte buffer.
        std::snprintf(name, sizeof name, "%s", a.DeviceName);
        cli_print("   Array name: .......... \"%-s\"\n", name);
    } else {
        cli_print("   Array name: .......... <none>\n");
    }
    cli_print("           Id: .......... 0x%016" PRIx64 "\n", id);
    cli_print("        Cache: .......... %-s\n", a.Cache);
    cli_print("CacheTag Size: .......... %-s\n", zradm_cache_tag_name(a.CacheTagSize, a.Type));
    cli_print("       Hidden: .......... %-s\n", is_hidden(a) ? "YES" : "NO ");
    cli_print((a.Attributes & ZR_LD_ATTR_BACKGROUND_SCAN) ? "   Array Scan: .......... Yes\n"
                                                          : "   Array Scan: .......... No\n");
    if (task_active(a)) {
        // Only a copy task shows its source and destination, as array numbers found by ID.
        if (is(a.TransformType, "COPY")) {
            cli_print("        Task: ........... %-s ", a.TransformType);
            cli_print("%d->%d\n", array_number_of(config, a.CopyFromID), array_number_of(config, a.CopyToID));
        } else {
            cli_print("        Task: ........... %-s\n", a.TransformType);
        }
        cli_print("        Priority: ....... %-d\n", zradm_user_priority(a.TaskPriority));
        cli_print("        Completed: ...... %-5.2f%%\n", static_cast<double>(a.TransformPercentComplete));
    }
    cli_print("    LockCount: .......... %d\n", a.ReferenceCount);
}

// Layouts that get a dedicated spare line in print_group.
constexpr const char* kRedundantTypes[] = {"RAID1", "RAID1N", "RAID10", "RAID10N",
                                           "RAID5", "RAID50", "RAID6", "RAID60"};

bool redundant(const char* type)
{
    for (const char* t : kRedundantTypes)
        if (is(type, t))
            return true;
    return false;
}

void print_spares(const ZR_ConfigInfo& config, const ZR_ArrayPart& a)
{
    cli_print("%sDedicated Spare:  ", kGroupPrefix);
    if (a.SpareCount <= 0) {
        cli_print("<none>\n");
        return;
    }
    // The count is capped at ZR_MAX_ARRAY_SPARES; a spare whose ID matches no disk in the snapshot
    // prints "Missing" in its place.
    for (int i = 0; i < a.SpareCount && i < ZR_MAX_ARRAY_SPARES; ++i) {
        const ZR_DiskInfo* disk = disk_by_id(config, a.Spares[i].ID);
        if (disk)
            cli_print("%-2d ", disk->DeviceRoute);
        else
            cli_print("Missing ");
    }
    cli_print("\n");
}

// The name of one span of a layout that stripes over spans.
const char* span_type(const char* type)
{
    // Each spanned layout maps to the type of one span; any other type comes back unchanged.
    if (is(type, "RAID10N"))
        return "RAID1n";
    if (is(type, "RAID10"))
        return "RAID1";
    if (is(type, "RAID50"))
        return "RAID5";
    return type;
}

void print_member(const ZR_ConfigInfo& config, const ZR_ElementInfo& e)
{
    char number[8], used[16], offset[16];
    const ZR_DiskInfo* disk = disk_by_id(config, e.ID);
    if (disk)
        std::snprintf(number, sizeof number, "%-2d", disk->DeviceRoute);
    else
        std::snprintf(number, sizeof number, "??");
    zradm_size_text(static_cast<int64_t>(e.Size), used, sizeof used);
    zradm_size_text(static_cast<int64_t>(e.Offset), offset, sizeof offset);
    char state[16];
    std::snprintf(state, sizeof state, "%-8s", disk ? disk->State : "missing");
    cli_print("%s        %-4s  %7s  %7s %7s %7s\n", kGroupPrefix, number, used, offset, state, e.Error);
}

void print_member_rows(const ZR_ConfigInfo& config, const ZR_ArrayPart& a, int first, int count)
{
    cli_print("%s        ----  -------  ------- ---------------\n", kGroupPrefix);
    // Rows are contiguous from first, so span s covers elements s * members to s * members +
    // members - 1, capped at ZR_MAX_ARRAY_ELEMENTS.
    for (int i = first; i < first + count && i < ZR_MAX_ARRAY_ELEMENTS; ++i)
        print_member(config, a.Elements[i]);
    cli_print("\n");
}

void print_members(const ZR_ConfigInfo& config, const ZR_ArrayPart& a)
{
    // Negative counts become zero, which prints a single table with no rows.
    int spans = a.FirstCount > 0 ? a.FirstCount : 0;
    int members = a.SecondCount > 0 ? a.SecondCount : 0;
    // Striped and volume layouts keep one member per span: one table.
    if (members == 1) {
        members = spans;
        spans = 1;
    }
    // Example: FirstCount 2 and SecondCount 1 become one table of two rows; FirstCount 2 and
    // SecondCount 3 give two tables, elements 0-2 and 3-5.
    if (spans <= 1) {
        cli_print("\n");
        cli_print("%s        Disk  Used     Offset  State\n", kGroupPrefix);
        print_member_rows(config, a, 0, members);
        return;
    }
    // Each span's table is headed by the span type, e.g. RAID1 for RAID10.
    const char* type = span_type(a.Type);
    cli_print("%s%-7s\n", kGroupPrefix, type);
    for (int s = 0; s < spans; ++s) {
        cli_print("%s%-7s Disk  Used     Offset  State\n", kGroupPrefix, type);
        print_member_rows(config, a, s * members, members);
    }
}

// A tiered array names its cold (larger) and hot (smaller) member arrays.
void print_tier_members(const ZR_ConfigInfo& config, const ZR_ArrayPart& a)
{
    const ZR_ArrayPart* members[2] = {nullptr, nullptr};
    for (int e = 0; e < 2 && e < a.FirstCount * a.SecondCount; ++e)
        for (int i = 0; i < config_array_count(config); ++i)
            if (config.Arrays[i].Parts[0].ID == a.Elements[e].ID)
                members[e] = &config.Arrays[i].Parts[0];
    // The larger member is listed as cold; when either is missing, element order stands.
    if (members[0] && members[1] && members[1]->Capacity > members[0]->Capacity) {
        const ZR_ArrayPart* swap = members[0];
        members[0] = members[1];
        members[1] = swap;
    }
    char cold[8] = "??", hot[8] = "??";
    if (members[0])
        std::snprintf(cold, sizeof cold, "%-2d", members[0]->DeviceRoute);
    if (members[1])
        std::snprintf(hot, sizeof hot, "%-2d", members[1]->DeviceRoute);
    cli_print("%s COLD Storage Array ... ARRAY %-4s\n", kGroupPrefix, cold);
    cli_print("%s HOT  Storage Array ... ARRAY %-4s\n", kGroupPrefix, hot);
}

void print_group(const ZR_ConfigInfo& config, const ZR_ArrayInfo& entry, int group)
{
    const ZR_ArrayPart& first = entry.Parts[0];
    const ZR_ArrayPart& a = entry.Parts[group];
    // For a transform or restore, part 0 is listed as the source and part 1 as the destination.
    bool moving = is(first.TransformType, "TRANSFORM") || is(first.TransformType, "RESTORE");
    // For create and check tasks the second part is skipped, so only the array's own type is
    // listed.
    if (group > 0 && (is(first.TransformType, "CREATE") || is(first.TransformType, "CHECK") ||
                      is(first.TransformType, "CHECK_BITMAP")))
        return;
    if (moving && group == 0) {
        cli_print("\n%sSource Type\n", kGroupPrefix);
        cli_print("%s-----------\n", kGroupPrefix);
    } else if (moving) {
        cli_print("%sDestination Type\n", kGroupPrefix);
        cli_print("%s----------------\n", kGroupPrefix);
    } else {
        cli_print("\n%sArray Type\n", kGroupPrefix);
        cli_print("%s----------\n", kGroupPrefix);
    }
    char capacity[16];
    zradm_size_text(static_cast<int64_t>(a.Capacity), capacity, sizeof capacity);
    cli_print("%s%-8s\n\n", kGroupPrefix, a.Type);
    cli_print("%sState: .......... %-7s\n", kGroupPrefix, a.State);
    cli_print("%sCapacity: ....... %-7s\n", kGroupPrefix, capacity);
    // A tiered array lists its member arrays instead of a disk table.
    if (redundant(a.Type))
        print_spares(config, a);
    if (is(a.Type, "RAIDTIER"))
        print_tier_members(config, a);
    else
        print_members(config, a);
}

void print_verbose(const ZR_ConfigInfo& config, const ManageRequest& request)
{
    cli_print("\n");
    // Arrays print in the request's order; a number not in the snapshot prints a line and the rest
    // continue.
    for (int number : request.Arrays) {
        const ZR_ArrayInfo* entry = find_array(config, number);
        if (!entry) {
            cli_print("array %d is not a valid array\n", number);
            continue;
        }
        print_array_header(config, entry->Parts[0]);
        // At most two parts are printed, whatever PartCount says.
        int groups = entry->PartCount >= 2 ? 2 : 1;
        for (int g = 0; g < groups; ++g)
            print_group(config, *entry, g);
    }
}

void print_plain(const ZR_ConfigInfo& config, const ManageRequest& request)
{
    cli_print("\n");
    cli_print("A    Type     OS Name   Sys  State     Size   Hide        Id             Task       Task State     %%   CA CTS   Scan                Name\n");
    cli_print("-- -------- ---------- --- --------- ------- ---- ------------------ ------------ ------------- ----- -- ------ ---- -------------------------------\n");
    for (int number : request.Arrays) {
        const ZR_ArrayInfo* entry = find_array(config, number);
        if (!entry)
            cli_print("array %d is not a valid array\n", number);
        else
            print_array_row(entry->Parts[0]);
    }
}

}  // namespace

void print_array_list(const ZR_ConfigInfo& config, const ManageRequest& request)
{
    // With no arrays, one line replaces the listing whatever numbers the request names.
    if (config_array_count(config) == 0) {
        cli_print("\n<no arrays present>\n");
        return;
    }
    cli_print("\n<ARRAY LIST>\n");
    if (request.Verbose)
        print_verbose(config, request);
    else
        print_plain(config, request);
}
