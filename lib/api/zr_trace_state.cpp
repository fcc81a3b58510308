/*
 * Keeps the debug trace's nesting level and a ring of key-to-text slots in file-level globals,
 * which ZR_ResetTraceState returns to their load state. ZR_TraceStepLevel and ZR_TraceLeave move
 * the level. ZR_TraceString searches only the filled slots and, on a miss, overwrites the slot
 * g_next_slot points to. Once all 1000 slots are filled, that is the oldest one.
 */
#include "api/zr_trace_state.h"

namespace {

constexpr char kUnknownString[] = "bogus";

struct StringSlot {
    uint32_t Key;
    const char* Text;  // null: never filled, matches no key
};

// Starts at -1 until the first step. ZR_TraceLeave can push it below zero, and the next step
// clamps it again: level 40 with step +3 stays 40, and -2 with step +1 becomes 0.
int32_t g_level = -1;
StringSlot g_slots[ZR_TRACE_STRING_SLOTS];
uint32_t g_next_slot = 0;
// Slots fill in turn from the first, so only the first g_filled can match.
uint32_t g_filled = 0;

}  // namespace

int32_t ZR_TraceStepLevel(int32_t step)
{
    int32_t level = g_level + step;
    if (level < 0)
        level = 0;
    if (level > ZR_TRACE_MAX_LEVEL)
        level = ZR_TRACE_MAX_LEVEL;
    g_level = level;
    return level;
}

void ZR_TraceLeave()
{
    --g_level;
}

int32_t ZR_TraceLevel()
{
    return g_level;
}

const char* ZR_TraceString(uint32_t key)
{
    // A linear scan over at most 1000 slots. After the ring wraps, an evicted key misses here and
    // takes a fresh slot.
    for (uint32_t i = 0; i < g_filled; ++i)
        if (g_slots[i].Key == key)
            return g_slots[i].Text;
    StringSlot& slot = g_slots[g_next_slot];
    g_next_slot = (g_next_slot + 1) % ZR_TRACE_STRING_SLOTS;
    if (g_filled < ZR_TRACE_STRING_SLOTS)
        ++g_filled;
    slot = {key, kUnknownString};
    return slot.Text;
}

void ZR_ResetTraceState()
{
    g_level = -1;
    for (StringSlot& slot : g_slots)
        slot = {0, nullptr};
    g_next_slot = 0;
    g_filled = 0;
}
