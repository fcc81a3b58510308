// The ID create-copy gives its new array: drawn from the C runtime's
// classic generator (15-bit draws), seeded from the snapshot, so that the
// same configuration gives the same ID on every platform the tool runs on.
#pragma once

#include <cstdint>

#include "api/zr_api.h"

// Four draws d1..d4 make d1·2^48 + d2·2^32 + d3·2^16 + d4, seeded with the
// low 32 bits of the first array's ID; drawn again while an array has it.
uint64_t draw_array_id(const ZR_ConfigInfo& config);
