// Bounded little-endian access to wire buffers. Every read names its offset
// and is checked against the bytes actually there; a field outside the buffer
// reads as zero, so a short or malformed reply can never be read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class ZR_ByteView {
public:
    ZR_ByteView() = default;
    ZR_ByteView(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)),
          size_(data ? size : 0)
    {
    }

    size_t size() const { return size_; }
    const uint8_t* data() const { return data_; }

    // True when [offset, offset + length) lies wholly inside the view.
    bool contains(size_t offset, size_t length) const
    {
        return offset <= size_ && length <= size_ - offset;
    }

    ZR_ByteView sub(size_t offset, size_t length) const
    {
        if (!contains(offset, length))
            return {};
        return {data_ + offset, length};
    }

    uint8_t u8(size_t offset) const { return contains(offset, 1) ? data_[offset] : 0; }
    uint16_t u16(size_t offset) const { return static_cast<uint16_t>(le(offset, 2)); }
    uint32_t u32(size_t offset) const { return static_cast<uint32_t>(le(offset, 4)); }
    uint64_t u64(size_t offset) const { return le(offset, 8); }

    // Copies a fixed-width text field of width bytes into out (room for
    // width + 1), stopping at its first zero byte, and terminates it.
    void text(size_t offset, size_t width, char* out) const
    {
        size_t n = 0;
        if (contains(offset, width)) {
            while (n < width && data_[offset + n] != 0) {
                out[n] = static_cast<char>(data_[offset + n]);
                ++n;
            }
        }
        out[n] = '\0';
    }

private:
    uint64_t le(size_t offset, size_t width) const
    {
        if (!contains(offset, width))
            return 0;
        uint64_t v = 0;
        for (size_t i = width; i-- > 0;)
            v = (v << 8) | data_[offset + i];
        return v;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Writes to a buffer of known size; a field that does not fit is not written.
class ZR_ByteWriter {
public:
    ZR_ByteWriter(void* data, size_t size) : data_(static_cast<uint8_t*>(data)), size_(size) {}

    bool put_u8(size_t offset, uint8_t v) { return put(offset, v, 1); }
    bool put_u16(size_t offset, uint16_t v) { return put(offset, v, 2); }
    bool put_u32(size_t offset, uint32_t v) { return put(offset, v, 4); }
    bool put_u64(size_t offset, uint64_t v) { return put(offset, v, 8); }

    bool put_bytes(size_t offset, const void* src, size_t length)
    {
        if (!fits(offset, length))
            return false;
        if (length)
            std::memcpy(data_ + offset, src, length);
        return true;
    }

    bool fits(size_t offset, size_t length) const
    {
        return data_ && offset <= size_ && length <= size_ - offset;
    }

private:
    bool put(size_t offset, uint64_t v, size_t width)
    {
        if (!fits(offset, width))
            return false;
        for (size_t i = 0; i < width; ++i)
            data_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
        return true;
    }

    uint8_t* data_;
    size_t size_;
};
