// A page-aligned buffer from the library's tracked allocator, as the
// driver's reads want them, filled with a marker so that bytes a reply did
// not reach show.
#pragma once

#include <cstdint>
#include <cstring>

#include "transport/zrtl.h"

class Tracked {
public:
    explicit Tracked(uint32_t size, uint8_t fill = 0xEE)
        : block_(ZRTL_AllocFunc(size + ZRTL_PAGE_SIZE, "Tracked")),
          data_(static_cast<uint8_t*>(ZRTL_PageAlign(block_))),
          size_(size)
    {
        std::memset(data_, fill, size);
    }
    ~Tracked() { ZRTL_Free(block_); }
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }

private:
    void* block_;
    uint8_t* data_;
    uint32_t size_;
};
