// The post-message command (Function 39) as the library fills it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t ZR_POST_NUMBER = 32;
constexpr size_t ZR_POST_PARAMETERS = 36;  // eight u32, in order
constexpr size_t ZR_POST_PARAMETER_COUNT = 8;

// Clears the ZR_COMMAND_SIZE-byte packet and fills the entry's fields.
void ZR_BuildPostMessage(uint8_t* packet, uint32_t number,
                         const uint32_t (&parameters)[ZR_POST_PARAMETER_COUNT], uint32_t parameter);
