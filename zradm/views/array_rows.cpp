/*
 * Turns the first part of an array's snapshot entry into a listing row, copying its texts and
 * deriving flags from its attribute bits and task word. build_array_listing does this for each
 * requested number in order, leaving unmatched numbers as not Found items.
 */
#include "zradm/views/array_rows.h"

#include <cstdio>
#include <cstring>

#include "protocol/zr_wire.h"
#include "zradm/config_lookup.h"
#include "zradm/listing_text.h"

namespace {

bool has_name(const char* name)
{
    // Empty, "NONE" and "none" all count as no name; other case forms do not.
    return name[0] && std::strcmp(name, "NONE") != 0 && std::strcmp(name, "none") != 0;
}

template <size_t N>
void os_name(const ZR_ArrayPart& a, bool hidden, char (&out)[N])
{
    // A hidden array shows "Hidden" even when it carries an operating-system name.
    if (hidden)
        std::snprintf(out, N, "Hidden");
    else if (has_name(a.OSName))
        copy_field(out, a.OSName);
    else
        std::snprintf(out, N, "none");
}

}  // namespace

ArrayRow array_row(const ZR_ArrayPart& a, HostFacts& facts)
{
    ArrayRow row;
    row.Number = a.DeviceRoute;
    copy_field(row.Type, a.Type);
    row.Hidden = a.Attributes & ZR_LD_ATTR_NO_OS_NAME;
    os_name(a, row.Hidden, row.OsName);
    // The short-circuit keeps facts from being asked about a hidden array.
    row.SystemDevice = !row.Hidden && facts.array_holds_system_drive(a.DeviceRoute);
    copy_field(row.State, a.State);
    row.Capacity = size_value(a.Capacity);
    row.Id = a.ID;
    copy_field(row.Task, a.TransformType);
    // Any task word other than NOT_ACTIVE counts as active, an empty one included.
    row.TaskActive = std::strcmp(a.TransformType, "NOT_ACTIVE") != 0;
    copy_field(row.TaskState, a.TransformState);
    row.PercentComplete = a.TransformPercentComplete;
    copy_field(row.Cache, a.Cache);
    row.CacheTagSize = zradm_cache_tag_name(a.CacheTagSize, a.Type);
    row.BackgroundScan = a.Attributes & ZR_LD_ATTR_BACKGROUND_SCAN;
    row.Named = has_name(a.DeviceName);
    copy_field(row.Name, a.DeviceName);
    return row;
}

Listing<ArrayRow> build_array_listing(const ZR_ConfigInfo& config, const std::vector<int>& numbers,
                                      HostFacts& facts)
{
    Listing<ArrayRow> listing;
    listing.Present = config_array_count(config) > 0;
    if (!listing.Present)
        return listing;
    for (int number : numbers) {
        Selected<ArrayRow> item;
        item.Number = number;
        if (const ZR_ArrayInfo* entry = find_array(config, number)) {
            item.Found = true;
            item.Value = array_row(entry->Parts[0], facts);
        }
        listing.Items.push_back(item);
    }
    return listing;
}
