// Forwarding a driver event to the system event log, with the rows that
// give its kind.
#pragma once

#include <cstdint>

#include "api/zr_message_render.h"

// ZRTL_WriteErrorLog over the rows given: 1, or 3 with a message.
uint32_t ZR_WriteErrorLogWith(const ZR_MessageRows& table, uint32_t number,
                              const uint32_t (&parameters)[ZR_MESSAGE_PARAMETERS]);
