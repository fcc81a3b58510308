/*
 * Builds the detailed view of one array from the configuration snapshot, resolving element, spare
 * and member-array IDs to device numbers by scanning the snapshot's disk and array tables.
 * array_detail takes the row and task facts from the entry's first part, then adds one ArrayGroup
 * per part shown; array_group picks spares, tier members or span tables by that part's layout
 * type.
 */
#include "zradm/views/array_detail.h"

#include <cstdio>
#include <cstring>

#include "zradm/config_lookup.h"
#include "zradm/listing_text.h"

namespace {

bool is(const char* text, const char* word)
{
    return std::strcmp(text, word) == 0;
}

constexpr const char* kRedundantTypes[] = {"RAID1", "RAID1N", "RAID10", "RAID10N",
                                           "RAID5", "RAID50", "RAID6",  "RAID60"};

bool redundant(const char* type)
{
    for (const char* t : kRedundantTypes)
        if (is(type, t))
            return true;
    return false;
}

struct SpanLayout {
    const char* type;
    const char* span;
};

// The layout of one span of the layouts that stripe over spans.
constexpr SpanLayout kSpanLayouts[] = {
    {"RAID10N", "RAID1n"},
    {"RAID10", "RAID1"},
    {"RAID50", "RAID5"},
};

const char* span_type(const char* type)
{
    for (const SpanLayout& l : kSpanLayouts)
        if (is(type, l.type))
            return l.span;
    return type;
}

// Tasks whose second part is not shown.
constexpr const char* kSinglePartTasks[] = {"CREATE", "CHECK", "CHECK_BITMAP"};

bool shows_second_part(const char* task)
{
    for (const char* t : kSinglePartTasks)
        if (is(task, t))
            return false;
    return true;
}

// The disk of an element or spare, found by its ID among all of the
// snapshot's disk entries.
const ZR_DiskInfo* disk_by_id(const ZR_ConfigInfo& config, uint64_t id)
{
    // Bounded by both DiskCount and the table size, so a count above ZR_MAX_DISKS cannot read past
    // the table.
    for (int i = 0; i < config.DiskCount && i < ZR_MAX_DISKS; ++i)
        if (config.Disks[i].ID == id)
            return &config.Disks[i];
    return nullptr;
}

DeviceNumber number_of(const ZR_DiskInfo* disk)
{
    DeviceNumber number;
    if (disk) {
        number.Found = true;
        number.Number = disk->DeviceRoute;
    }
    return number;
}

DeviceNumber number_of(const ZR_ArrayPart* array)
{
    DeviceNumber number;
    if (array) {
        number.Found = true;
        number.Number = array->DeviceRoute;
    }
    return number;
}

// The number of the array with an ID, or -1.
int array_number_of(const ZR_ConfigInfo& config, uint64_t id)
{
    // Matches the ID of each entry's first part and answers with its DeviceRoute, so a copy's
    // source and target are named by array number.
    for (int i = 0; i < config_array_count(config); ++i)
        if (config.Arrays[i].Parts[0].ID == id)
            return config.Arrays[i].Parts[0].DeviceRoute;
    return -1;
}

MemberRow member_row(const ZR_ConfigInfo& config, const ZR_ElementInfo& e)
{
    MemberRow row;
    const ZR_DiskInfo* disk = disk_by_id(config, e.ID);
    row.Disk = number_of(disk);
    row.Used = size_value(e.Size);
    row.Offset = size_value(e.Offset);
    // An element whose ID matches no disk still gets a row, with its own size, offset and error.
    if (disk)
        copy_field(row.State, disk->State);
    else
        std::snprintf(row.State, sizeof row.State, "missing");
    copy_field(row.Error, e.Error);
    return row;
}

std::vector<MemberRow> member_rows(const ZR_ConfigInfo& config, const ZR_ArrayPart& a, int first,
                                   int count)
{
    std::vector<MemberRow> rows;
    for (int i = first; i < first + count && i < ZR_MAX_ARRAY_ELEMENTS; ++i)
        rows.push_back(member_row(config, a.Elements[i]));
    return rows;
}

void add_members(const ZR_ConfigInfo& config, const ZR_ArrayPart& a, ArrayGroup& group)
{
    // Negative counts are taken as 0, so a bad count gives no rows.
    int spans = a.FirstCount > 0 ? a.FirstCount : 0;
    int members = a.SecondCount > 0 ? a.SecondCount : 0;
    // Striped and volume layouts keep one member per span: one table.
    if (members == 1) {
        // Example: FirstCount 4 and SecondCount 1 becomes one table of 4 rows; FirstCount 2 and
        // SecondCount 2 stays two spans of 2.
        members = spans;
        spans = 1;
    }
    if (spans <= 1) {
        group.Spans.push_back(member_rows(config, a, 0, members));
        return;
    }
    group.Spanned = true;
    const char* span = span_type(a.Type);
    copy_shown(group.SpanType, sizeof group.SpanType, span, std::strlen(span));
    // Span s covers elements s*members up to s*members+members-1, so with 2 spans of 2, span 1
    // lists elements 2 and 3; member_rows stops at ZR_MAX_ARRAY_ELEMENTS.
    for (int s = 0; s < spans; ++s)
        group.Spans.push_back(member_rows(config, a, s * members, members));
}

void add_spares(const ZR_ConfigInfo& config, const ZR_ArrayPart& a, ArrayGroup& group)
{
    group.ListsSpares = true;
    for (int i = 0; i < a.SpareCount && i < ZR_MAX_ARRAY_SPARES; ++i) {
        SpareEntry spare;
        // An ID of 0 marks an entry with no disk at all; a nonzero ID that matches no disk still
        // names one.
        spare.NamesDisk = a.Spares[i].ID != 0;
        if (spare.NamesDisk)
            spare.Disk = number_of(disk_by_id(config, a.Spares[i].ID));
        group.Spares.push_back(spare);
    }
}

// A tiered array's first two elements name its member arrays; the larger
// holds the cold data.
void add_tier_members(const ZR_ConfigInfo& config, const ZR_ArrayPart& a, ArrayGroup& group)
{
    const ZR_ArrayPart* members[2] = {nullptr, nullptr};
    // Only the first two elements are looked at, fewer when the array has under two; each is
    // matched against the first part of every array entry.
    for (int e = 0; e < 2 && e < a.FirstCount * a.SecondCount; ++e)
        for (int i = 0; i < config_array_count(config); ++i)
            if (config.Arrays[i].Parts[0].ID == a.Elements[e].ID)
                members[e] = &config.Arrays[i].Parts[0];
    // Swaps only when both members are found; if one is missing the order stays and that side is
    // not Found.
    if (members[0] && members[1] && members[1]->Capacity > members[0]->Capacity) {
        const ZR_ArrayPart* swap = members[0];
        members[0] = members[1];
        members[1] = swap;
    }
    group.Tiered = true;
    group.ColdArray = number_of(members[0]);
    group.HotArray = number_of(members[1]);
}

ArrayGroup array_group(const ZR_ConfigInfo& config, const ZR_ArrayInfo& entry, int part)
{
    // The role follows the first part's task even for the second part's group, so both groups of a
    // TRANSFORM or RESTORE get matching roles.
    const char* task = entry.Parts[0].TransformType;
    const ZR_ArrayPart& a = entry.Parts[part];
    ArrayGroup group;
    if (is(task, "TRANSFORM") || is(task, "RESTORE"))
        group.Role = part == 0 ? GroupRole::Source : GroupRole::Destination;
    copy_field(group.Type, a.Type);
    copy_field(group.State, a.State);
    group.Capacity = size_value(a.Capacity);
    // A redundant layout gets both its spare list and its member tables.
    if (redundant(a.Type))
        add_spares(config, a, group);
    if (is(a.Type, "RAIDTIER"))
        add_tier_members(config, a, group);
    else
        add_members(config, a, group);
    return group;
}

}  // namespace

ArrayDetail array_detail(const ZR_ConfigInfo& config, const ZR_ArrayInfo& entry, HostFacts& facts)
{
    const ZR_ArrayPart& a = entry.Parts[0];
    ArrayDetail detail;
    detail.Row = array_row(a, facts);
    // Unlike the row's Named, lowercase "none" counts as a name here.
    detail.NameGiven = a.DeviceName[0] && !is(a.DeviceName, "NONE");
    detail.CopyTask = is(a.TransformType, "COPY");
    if (detail.CopyTask) {
        detail.CopyFrom = array_number_of(config, a.CopyFromID);
        detail.CopyTo = array_number_of(config, a.CopyToID);
    }
    detail.Priority = zradm_user_priority(a.TaskPriority);
    detail.LockCount = a.ReferenceCount;
    // A PartCount of 0 or 1 still shows part 0; more than two parts are never shown.
    int parts = entry.PartCount >= 2 ? 2 : 1;
    // Part 1 is added only when the first part's task is not CREATE, CHECK or CHECK_BITMAP.
    for (int part = 0; part < parts; ++part)
        if (part == 0 || shows_second_part(a.TransformType))
            detail.Groups.push_back(array_group(config, entry, part));
    return detail;
}

Listing<ArrayDetail> build_array_details(const ZR_ConfigInfo& config,
                                         const std::vector<int>& numbers, HostFacts& facts)
{
    Listing<ArrayDetail> listing;
    listing.Present = config_array_count(config) > 0;
    // With no arrays at all the listing has no items, whatever numbers were asked.
    if (!listing.Present)
        return listing;
    for (int number : numbers) {
        Selected<ArrayDetail> item;
        item.Number = number;
        // A number with no array still gets an item, not Found, in its asked position.
        if (const ZR_ArrayInfo* entry = find_array(config, number)) {
            item.Found = true;
            item.Value = array_detail(config, *entry, facts);
        }
        listing.Items.push_back(item);
    }
    return listing;
}
