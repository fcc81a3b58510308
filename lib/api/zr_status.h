// Status values as text: the name table of the ZR_STS_ codes.
#pragma once

#include <cstdint>

#include "api/zr_api.h"

// Rows of the name table: one per status value 0 to 82.
constexpr uint32_t ZR_STATUS_NAME_ROWS = 83;
// Each name fits a 64-byte field (at most 63 characters and a terminator).
constexpr uint32_t ZR_STATUS_NAME_SIZE = 64;
