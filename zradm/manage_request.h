// The manage command's parse: its result, the manage
// request that every manage handler receives, and
// the manage help table.
#pragma once

#include <cstdint>
#include <vector>

#include "api/zr_api.h"
#include "protocol/zr_wire.h"

constexpr int ZRADM_MAX_SMART_SELECTORS = 7;
constexpr int ZRADM_SMART_ATTRIBUTES = 6;
constexpr int ZRADM_SMART_OVERVIEW = 7;
constexpr uint32_t ZRADM_TASK_PAUSE = ZR_TASK_CONTROL_PAUSE;
constexpr uint32_t ZRADM_TASK_RESUME = ZR_TASK_CONTROL_RESUME;
constexpr uint32_t ZRADM_TASK_REMOVE = ZR_TASK_CONTROL_REMOVE;
constexpr uint32_t ZRADM_FLASH_FORCE = 0x1;
constexpr uint32_t ZRADM_FLASH_READ_NO_FILE = 0x2;
constexpr int ZRADM_MAX_LANGUAGE = 35;
constexpr int ZRADM_PATH_SIZE = 260;

struct ManageRequest {
    const ZR_ConfigInfo* Config = nullptr;            // the snapshot, re-read by the parse
    std::vector<int> Arrays;                          // array numbers (DeviceRoute)
    std::vector<int> Controllers;                     // controller positions
    std::vector<int> Disks;                           // disk numbers (DeviceRoute)
    int32_t Command = 0;                              // ManageId of the one command, 0 none
    uint32_t Cache = ZR_CACHE_READ | ZR_CACHE_WRITE;  // read and write-back
    uint32_t Priority = 1;                            // driver priority value
    bool Verbose = false;
    char Name[32] = {};
    uint32_t TaskOperation = 0;  // ZRADM_TASK_*
    int SmartSelectors[ZRADM_MAX_SMART_SELECTORS] = {};
    int SmartSelectorCount = 0;
    uint32_t FlashImageType = 0;
    uint32_t FlashFlags = 0;  // ZRADM_FLASH_*
    bool ScanArrayOn = false;
    bool SmartPollOn = false;
    uint64_t Wwid = 0;
    uint32_t EventNumber = 0;
    int Language = 0;
    int XtendValue = 0;  // extended blink value, 0 none
    uint32_t TierResolutionGb = 16;
};

// The flash file name of --flash/--flashread (a process-wide path buffer).
char* zradm_flash_file();

// Parses the manage command: args[0] is the command word, args[1..count-1]
// its options; config is the snapshot the parse re-reads into (the caller
// reads it). Prints every parse message. Returns true with request filled,
// false on a parse error. A help request ("-?", "--help" or no word) prints
// the manage help page and returns true with *help set.
bool parse_manage(int count, char** args, const ZR_ConfigInfo& config, ManageRequest* request,
                  bool* help);

// Prints the 49-row manage table with the table help printer.
void print_manage_table();
