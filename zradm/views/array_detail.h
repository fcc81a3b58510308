// The detailed view of an array: its row, its task, and one group per part
// shown (the array, or the source and destination of a task that moves it)
// with the disks and spares of each.
#pragma once

#include <vector>

#include "api/zr_api.h"
#include "zradm/host_facts.h"
#include "zradm/views/array_rows.h"
#include "zradm/views/values.h"

struct MemberRow {
    DeviceNumber Disk;  // the disk of the element's ID
    SizeValue Used;
    SizeValue Offset;
    char State[sizeof(ZR_DiskInfo::State)] = {};  // the disk's, "missing" without one
    char Error[sizeof(ZR_ElementInfo::Error)] = {};
};

// A dedicated spare entry: its disk by number, unless the entry names no
// disk at all (a spare whose disk the driver no longer knows).
struct SpareEntry {
    bool NamesDisk = true;
    DeviceNumber Disk;  // not Found for a disk the snapshot does not have
};

// What a group's heading calls its part.
enum class GroupRole { Array, Source, Destination };

struct ArrayGroup {
    GroupRole Role = GroupRole::Array;
    char Type[sizeof(ZR_ArrayPart::Type)] = {};
    char State[sizeof(ZR_ArrayPart::State)] = {};
    SizeValue Capacity;
    bool ListsSpares = false;  // redundant layouts list their dedicated spares
    std::vector<SpareEntry> Spares;
    bool Tiered = false;     // a tiered array lists member arrays, not disks
    DeviceNumber ColdArray;  // the larger member array
    DeviceNumber HotArray;
    bool Spanned = false;                            // one member table per span rather than one
    char SpanType[sizeof(ZR_ArrayPart::Type)] = {};  // the layout of one span
    std::vector<std::vector<MemberRow>> Spans;
};

struct ArrayDetail {
    ArrayRow Row;
    bool NameGiven = false;  // here only an empty name and "NONE" are none
    bool CopyTask = false;
    int CopyFrom = -1;  // array numbers of a copy's source and target, -1 when not there
    int CopyTo = -1;
    int Priority = 0;  // of the task: 1 (highest) to 10 (lowest)
    int LockCount = 0;
    std::vector<ArrayGroup> Groups;
};

ArrayDetail array_detail(const ZR_ConfigInfo& config, const ZR_ArrayInfo& entry, HostFacts& facts);

// The detailed views of the arrays asked for by number (DeviceRoute). Not
// Present when the snapshot has no array.
Listing<ArrayDetail> build_array_details(const ZR_ConfigInfo& config,
                                         const std::vector<int>& numbers, HostFacts& facts);
