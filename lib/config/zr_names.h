// Names of the numeric codes in configuration records.
#pragma once

#include <cstdint>

const char* ZR_PhysicalTypeName(uint32_t type);
const char* ZR_PhysicalStateName(uint32_t state);
const char* ZR_GlobalSpareName(uint32_t global_spare);
const char* ZR_LogicalStateName(uint32_t state);
const char* ZR_TransformTypeName(uint32_t transform_type);
const char* ZR_TransformStateName(uint32_t transform_state);
const char* ZR_CacheName(uint32_t cache);
// The layout name, which depends on the type code and the element table's
// shape (FirstCount rows of SecondCount).
const char* ZR_LogicalTypeName(uint32_t type, uint32_t first_count, uint32_t second_count);
const char* ZR_ElementErrorName(uint32_t error_flags);
// Task progress in percent from thousandths of a percent.
float ZR_TransformPercentComplete(uint32_t progress);
