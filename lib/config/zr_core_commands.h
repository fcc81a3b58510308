// Which of the driver's cores answer, and the two generic command senders
// the operations are built on.
#pragma once

#include <cstdint>

#include "config/zr_core.h"

// Fills records (size bytes) with the cores that answer and sets count.
uint32_t ZR_FindCoreInstances(ZR_CoreInstance* records, uint32_t size, uint32_t* count);

// Sends a bare command packet (only Parameter set) to the first record's core,
// or to every core when all_cores is set, retrying a stale generation.
uint32_t ZR_SimpleConfigWriteCommand(const ZR_CoreInstance* records, uint32_t function,
                                     int all_cores, uint32_t parameter);

// Sends a manage-array command (Function 7) for the array at array_path.
uint32_t ZR_SimpleManageLogicalDevice(const ZR_CoreInstance* record, const char* array_path,
                                      uint32_t sub_function, uint32_t argument56,
                                      uint32_t parameter);

// Attempts made for a command refused because the configuration changed.
constexpr int ZR_WRITE_ATTEMPTS = 3;
