// Parses of the delete, transform and split commands. What
// follows the parse (questions, level rules, library calls) belongs to the
// handlers.
#pragma once

#include <cstdint>
#include <vector>

#include "api/zr_api.h"

struct DeleteRequest {
    std::vector<int> Arrays;
    bool Ask = true;
};

struct TransformRequest {
    int SourceArray = -1;    // -1 not given
    std::vector<int> Disks;  // up to 64
    int32_t Level = 0;       // RaidLevel (create numbering), 0 none
    int64_t SubMember = 0;
    bool SubMemberGiven = false;
    uint64_t SizeMib = 0;       // 0 not given
    int64_t SizeMegabytes = 0;  // as typed, 0 not given
    bool MaxSize = false;
    bool SameSize = false;
    uint32_t Priority = 0;  // driver value, 0 not given
};

struct SplitRequest {
    int Array = -1;          // -1 not given
    std::vector<int> Disks;  // up to 64
    bool Hide = true;
    bool Default = false;
};

// args are the words after the command word. true: parsed (or a help request:
// the help page was printed and *help set); false: the message was printed.
bool parse_delete(int count, char** args, const ZR_ConfigInfo& config, DeleteRequest* request,
                  bool* help);
bool parse_transform(int count, char** args, const ZR_ConfigInfo& config, TransformRequest* request,
                     bool* help);
bool parse_split(int count, char** args, const ZR_ConfigInfo& config, SplitRequest* request,
                 bool* help);
