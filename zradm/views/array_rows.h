// The rows of the array listing: one per array, from the first part of its
// snapshot entry.
#pragma once

#include <cstdint>
#include <vector>

#include "api/zr_api.h"
#include "zradm/host_facts.h"
#include "zradm/views/values.h"

struct ArrayRow {
    int Number = 0;
    char Type[sizeof(ZR_ArrayPart::Type)] = {};
    char OsName[sizeof(ZR_ArrayPart::OSName)] =
        {};                     // "Hidden" for a hidden array, "none" without one
    bool SystemDevice = false;  // backs the drive of the system folder
    char State[sizeof(ZR_ArrayPart::State)] = {};
    SizeValue Capacity;
    bool Hidden = false;  // has no operating-system name
    uint64_t Id = 0;
    char Task[sizeof(ZR_ArrayPart::TransformType)] = {};  // the task word, NOT_ACTIVE when idle
    bool TaskActive = false;
    char TaskState[sizeof(ZR_ArrayPart::TransformState)] = {};
    float PercentComplete = 0;
    char Cache[sizeof(ZR_ArrayPart::Cache)] = {};
    const char* CacheTagSize = "";  // "64KB" ... "2048KB", "NA", "err"
    bool BackgroundScan = false;
    bool Named = false;  // an empty name, "NONE" and "none" are none
    char Name[sizeof(ZR_ArrayPart::DeviceName)] = {};
};

// The row of an array from the first part of its entry; facts answer
// whether it backs the system drive, asked only for an array that is not
// hidden.
ArrayRow array_row(const ZR_ArrayPart& array, HostFacts& facts);

// The arrays asked for by number (DeviceRoute). Not Present when the
// snapshot has no array.
Listing<ArrayRow> build_array_listing(const ZR_ConfigInfo& config, const std::vector<int>& numbers,
                                      HostFacts& facts);
