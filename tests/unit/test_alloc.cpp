// The tracked allocator and the library lock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "transport/zrtl.h"

namespace {

// Returns everything ZRTL_Dump printed to standard output as one string, so the tests can search
// the table's text.
std::string dump_text()
{
    testing::internal::CaptureStdout();
    ZRTL_Dump();
    return testing::internal::GetCapturedStdout();
}

TEST(TrackedAllocator, FreeingAnUntrackedPointerFreesNothing)
{
    void* heap = std::malloc(16);
    uint32_t before = ZRTL_AllocationCount();
    // A pointer the table never handed out gives 5 and leaves the count as it was. The same 5
    // comes back below when a tracked block is freed a second time.
    EXPECT_EQ(ZRTL_Free(heap), 5u);
    EXPECT_EQ(ZRTL_AllocationCount(), before);
    std::free(heap);

    void* block = ZRTL_AllocFunc(32, "test");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ZRTL_Free(block), 1u);
    EXPECT_EQ(ZRTL_Free(block), 5u);
}

TEST(TrackedAllocator, DumpListsLiveBlocksInTableOrderWithTheirTags)
{
    uint32_t before = ZRTL_AllocationCount();
    void* a = ZRTL_AllocFunc(10, "first");
    void* b = ZRTL_AllocFunc(20, "second");
    void* c = ZRTL_AllocFunc(30, "third");
    ASSERT_EQ(ZRTL_Free(a), 1u);
    ASSERT_EQ(ZRTL_AllocationCount(), before + 2);

    // Freeing moves the last entry into the freed slot: the block allocated
    // last now stands where the first one was.
    std::string text = dump_text();
    // rfind with start position 0 only matches at the very start, so this asserts that the text
    // opens with the header.
    ASSERT_EQ(text.rfind("\n\n***** ZRTL_Alloc() allocations\n", 0), 0u);
    size_t third = text.find(":30 from third\n");
    size_t second = text.find(":20 from second\n");
    ASSERT_NE(third, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // Blocks still live from earlier tests would take the first slots, so the order is checked
    // only on an empty table. For example, [a, b, c] with a freed becomes [c, b], so "third" is
    // printed before "second".
    if (before == 0) {
        EXPECT_LT(third, second);
    }
    EXPECT_EQ(text.find("from first"), std::string::npos);
    ZRTL_Free(b);
    ZRTL_Free(c);
}

TEST(TrackedAllocator, ContainmentAcceptsInteriorRangesOnly)
{
    auto* block = static_cast<char*>(ZRTL_AllocFunc(5120, "test"));
    ASSERT_NE(block, nullptr);
    char* page = static_cast<char*>(ZRTL_PageAlign(block));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % ZRTL_PAGE_SIZE, 0u);
    EXPECT_GE(page, block);
    EXPECT_LT(page, block + ZRTL_PAGE_SIZE);

    EXPECT_TRUE(ZRTL_IsTracked(block, 5120));
    EXPECT_TRUE(ZRTL_IsTracked(page, 1024));
    // Offset 5119 is the block's last byte, so one byte fits and two run past the end. A
    // zero-length range that starts just past the end is refused too.
    EXPECT_TRUE(ZRTL_IsTracked(block + 5119, 1));
    EXPECT_FALSE(ZRTL_IsTracked(block + 5119, 2));
    EXPECT_FALSE(ZRTL_IsTracked(block + 5120, 0));
    EXPECT_FALSE(ZRTL_IsTracked(block - 1, 4));
    ZRTL_Free(block);
    EXPECT_FALSE(ZRTL_IsTracked(block, 1));
}

TEST(TrackedAllocator, AFullTableRefusesFurtherBlocks)
{
    uint32_t before = ZRTL_AllocationCount();
    std::vector<void*> blocks;
    while (void* block = ZRTL_AllocFunc(1, "fill")) {
        blocks.push_back(block);
        // Stops the test if the table hands out more blocks than its limit, instead of looping
        // forever.
        ASSERT_LE(blocks.size(), size_t{ZRTL_MAX_ALLOCATIONS});
    }
    // Blocks still live from earlier tests count against the same limit.
    EXPECT_EQ(blocks.size() + before, size_t{ZRTL_MAX_ALLOCATIONS});
    for (void* block : blocks)
        ASSERT_EQ(ZRTL_Free(block), 1u);
    EXPECT_EQ(ZRTL_AllocationCount(), before);
}

TEST(LibraryLock, IsReentrant)
{
    ZRTL_Lock();
    // The lock is taken twice here and a third time inside ZRTL_AllocFunc. A lock that is not
    // reentrant would hang at this point, and each Lock needs its own Unlock.
    ZRTL_Lock();
    void* block = ZRTL_AllocFunc(8, "under the lock");  // takes the lock itself
    EXPECT_NE(block, nullptr);
    ZRTL_Free(block);
    ZRTL_Unlock();
    ZRTL_Unlock();
}

}  // namespace
