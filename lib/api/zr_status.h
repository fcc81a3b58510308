// Status values as text: the name table of the ZR_STS_ codes.
#pragma once

#include <cstdint>

// Rows of the name table: one per status value 0 to 82.
constexpr uint32_t ZR_STATUS_NAME_ROWS = 83;
// Each name fits a 64-byte field (at most 63 characters and a terminator).
constexpr uint32_t ZR_STATUS_NAME_SIZE = 64;

// Copies the name of status into buffer with fixed-length copy semantics:
// at most min(size, 64) bytes, the rest of that limit filled with zero bytes.
// A name as long as the limit is not terminated. Returns 1 when the status
// has a row (0 to 82), else copies "ZR_STS_UNKNOWN" the same way and returns 0.
// Takes no lock and touches no driver.
uint32_t ZR_ApiZRTLStatusToString(int32_t status, char* buffer, uint32_t size);

// Convenience for front ends: the row's name, or "ZR_STS_UNKNOWN" for a value
// without a row. The text is constant and terminated.
const char* ZR_ApiGetStatusString(uint32_t status);
