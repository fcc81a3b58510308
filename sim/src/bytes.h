// Little-endian access to wire buffers by explicit offset. Writes outside the
// buffer are programming errors in the encoder and throw; reads outside it
// see zeros, so a short packet decodes as if zero-padded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace zrsim::detail {

class ByteWriter {
public:
    ByteWriter(uint8_t* data, size_t size) : data_(data), size_(size) {}

    void u8(size_t off, uint8_t v) { at(off, 1)[0] = v; }
    void u16(size_t off, uint16_t v) { put(off, v, 2); }
    void u32(size_t off, uint32_t v) { put(off, v, 4); }
    void u64(size_t off, uint64_t v) { put(off, v, 8); }
    // Copies at most `width` bytes of text; the rest of the field stays zero.
    void text(size_t off, size_t width, std::string_view s)
    {
        uint8_t* p = at(off, width);
        for (size_t i = 0; i < width; ++i)
            p[i] = i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
    }

private:
    uint8_t* at(size_t off, size_t n)
    {
        if (off > size_ || n > size_ - off)
            throw std::out_of_range("wire write out of bounds");
        return data_ + off;
    }
    void put(size_t off, uint64_t v, size_t n)
    {
        uint8_t* p = at(off, n);
        for (size_t i = 0; i < n; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    }

    uint8_t* data_;
    size_t size_;
};

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8(size_t off) const { return static_cast<uint8_t>(get(off, 1)); }
    uint16_t u16(size_t off) const { return static_cast<uint16_t>(get(off, 2)); }
    uint32_t u32(size_t off) const { return static_cast<uint32_t>(get(off, 4)); }
    uint64_t u64(size_t off) const { return get(off, 8); }
    size_t size() const { return size_; }

private:
    uint64_t get(size_t off, size_t n) const
    {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            if (off + i < size_)
                v |= static_cast<uint64_t>(data_[off + i]) << (8 * i);
        }
        return v;
    }

    const uint8_t* data_;
    size_t size_;
};

}  // namespace zrsim::detail
