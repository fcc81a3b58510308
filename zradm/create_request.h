// Parses of the create and create-copy commands. The level rules, the library calls and
// everything after them belong to the handlers.
#pragma once

#include <cstdint>
#include <vector>

#include "api/zr_api.h"
#include "protocol/zr_wire.h"

constexpr int ZRADM_MAX_CREATE_DISKS = 64;
constexpr int ZRADM_MAX_SPARES = ZR_CREATE_MAX_SPARES;

struct CreateRequest {
    int32_t Level = 0;        // RaidLevel, 0 none
    std::vector<int> Disks;   // up to 64, in the order given
    std::vector<int> Spares;  // up to 4
    int64_t SubMember = 0;
    bool SubMemberGiven = false;
    uint64_t SizeMib = 0;       // 0: the largest possible
    int64_t SizeMegabytes = 0;  // as typed, 0: not given
    int64_t Percent = 0;        // 0: not given
    bool MaxSize = false;
    uint32_t Cache = ZR_CACHE_READ | ZR_CACHE_WRITE;
    int64_t CacheTagSize = 0;  // as typed
    char Name[32] = {};
    uint32_t Priority = 0;     // driver value, 0 not given
    uint64_t PreferredId = 0;  // 0: the library chooses
    bool NoSync = false;
    bool LeaveExistingData = false;
    bool Zero = false;
    bool ScanArray = false;
    // Create only: the disk warnings are asked; a run that only reports the
    // largest size creates nothing and asks nothing.
    bool AskAboutDisks = true;
    // Create-copy only.
    int SourceArray = -1;  // -1 not given
    bool Unlink = false;
};

// Each returns true for a successful parse (or a help request, *help set,
// after printing the command's help page) and false after printing the
// failure's message. args are the words after the command word.
bool parse_create(int count, char** args, const ZR_ConfigInfo& config, CreateRequest* request,
                  bool* help);
bool parse_create_copy(int count, char** args, const ZR_ConfigInfo& config, CreateRequest* request,
                       bool* help);
