// What the message renderer keeps between calls for the driver's debug
// trace: the nesting level of its routine records and the cache of the
// strings its records name by key. Process-wide; touched only under the
// library lock.
#pragma once

#include <cstdint>

constexpr int32_t ZR_TRACE_MAX_LEVEL = 40;
constexpr uint32_t ZR_TRACE_STRING_SLOTS = 1000;

// Adds step to the level, clamps it to 0..ZR_TRACE_MAX_LEVEL, keeps it and
// returns it.
int32_t ZR_TraceStepLevel(int32_t step);
// Drops the level by one after a routine's exit record.
void ZR_TraceLeave();
int32_t ZR_TraceLevel();

// The text cached for a key. An unknown key takes the next slot in turn
// with the text "bogus": nothing else fills the cache.
const char* ZR_TraceString(uint32_t key);

// Back to the state at load: level -1, every slot empty.
void ZR_ResetTraceState();
