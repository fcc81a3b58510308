// The tracked allocator. Every driver buffer comes from here so that a
// transfer can refuse memory it does not know, and so that ZRTL_Dump names
// the function that leaked a block.
#include <cstdint>
#include <cstdlib>

#include "transport/zrtl.h"

namespace {

struct Allocation {
    void* address;
    uint32_t size;
    const char* tag;
};

Allocation g_table[ZRTL_MAX_ALLOCATIONS];
uint32_t g_count = 0;

}  // namespace

void* ZRTL_AllocFunc(uint32_t size, const char* tag)
{
    ZRTL_LockGuard guard;
    // A full table refuses the allocation: an untracked block could never be
    // used for a transfer nor found by a dump.
    if (g_count >= ZRTL_MAX_ALLOCATIONS)
        return nullptr;
    void* block = std::malloc(size ? size : 1);
    if (!block)
        return nullptr;
    g_table[g_count++] = {block, size, tag ? tag : ""};
    return block;
}

uint32_t ZRTL_Free(void* block)
{
    ZRTL_LockGuard guard;
    for (uint32_t i = 0; i < g_count; ++i) {
        if (g_table[i].address == block) {
            g_table[i] = g_table[--g_count];
            std::free(block);
            return ZR_STS_SUCCESS;
        }
    }
    return ZR_STS_SPACE_NOT_ALLOCATED;
}

void ZRTL_Dump()
{
    ZRTL_LockGuard guard;
    ZRTL_Message("\n\n***** ZRTL_Alloc() allocations\n");
    for (uint32_t i = 0; i < g_count; ++i)
        ZRTL_Message("%p:%d from %s\n", g_table[i].address, static_cast<int>(g_table[i].size),
                     g_table[i].tag);
}

uint32_t ZRTL_AllocationCount()
{
    ZRTL_LockGuard guard;
    return g_count;
}

bool ZRTL_IsTracked(const void* block, uint32_t length)
{
    ZRTL_LockGuard guard;
    auto start = reinterpret_cast<uintptr_t>(block);
    for (uint32_t i = 0; i < g_count; ++i) {
        auto base = reinterpret_cast<uintptr_t>(g_table[i].address);
        uintptr_t end = base + g_table[i].size;
        if (base <= start && start < end && end - start >= length)
            return true;
    }
    return false;
}

void* ZRTL_PageAlign(void* block)
{
    if (!block)
        return nullptr;
    auto address = reinterpret_cast<uintptr_t>(block);
    uintptr_t aligned =
        (address + ZRTL_PAGE_SIZE - 1) & ~static_cast<uintptr_t>(ZRTL_PAGE_SIZE - 1);
    return static_cast<char*>(block) + (aligned - address);
}
