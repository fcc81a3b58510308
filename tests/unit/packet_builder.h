// Builds configuration packets byte by byte for tests, with offsets written
// out here independently of the library's own.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Starts with 512 zero bytes and appends records after them; every multi-byte value is written
// little-endian byte by byte whatever the host order, and any write past the end grows the buffer
// with zeros.
class PacketBuilder {
public:
    explicit PacketBuilder(uint64_t generation = 0) : bytes_(512, 0)
    {
        // The 64-bit generation is split into its low word at 52 and its high word at 56.
        put32(52, static_cast<uint32_t>(generation));
        put32(56, static_cast<uint32_t>(generation >> 32));
    }

    // Appends a record of length bytes with the tag; returns its offset.
    size_t record(uint32_t tag, size_t length)
    {
        size_t at = bytes_.size();
        bytes_.resize(at + length, 0);
        put32(at, tag);
        return at;
    }

    size_t physical(uint16_t device_route, uint64_t id, bool short_form = false)
    {
        // 128 or 256 bytes, with the ID at +4 and the route at +12.
        size_t at = record(9660, short_form ? 128 : 256);
        put64(at + 4, id);
        put16(at + 12, device_route);
        return at;
    }

    // A logical-device record with its length word set from its counts.
    size_t logical(uint16_t device_route, uint64_t id, uint32_t first, uint32_t second,
                   uint32_t parents = 0, uint32_t spares = 0)
    {
        // Example: first 2, second 3, parents 1, spares 1 gives 512 + 384 + 32 = 928 bytes.
        size_t length = 512 + 64 * first * second + 16 * (parents + spares);
        size_t at = record(9661, length);
        put64(at + 44, id);
        put16(at + 52, device_route);
        put32(at + 108, first);
        put32(at + 112, second);
        put32(at + 116, parents);
        put32(at + 140, spares);
        put32(at + 144, static_cast<uint32_t>(length));
        return at;
    }

    // Writing at size() grows the buffer by four zero bytes, a zero tag after the last record.
    void end() { put32(bytes_.size(), 0); }

    void put16(size_t at, uint16_t v) { put(at, v, 2); }
    void put32(size_t at, uint32_t v) { put(at, v, 4); }
    void put64(size_t at, uint64_t v) { put(at, v, 8); }
    void text(size_t at, const std::string& s)
    {
        grow(at + s.size());
        std::memcpy(bytes_.data() + at, s.data(), s.size());
    }

    std::vector<uint8_t>& bytes() { return bytes_; }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

private:
    void grow(size_t end)
    {
        if (bytes_.size() < end)
            bytes_.resize(end, 0);
    }
    void put(size_t at, uint64_t v, size_t width)
    {
        grow(at + width);
        for (size_t i = 0; i < width; ++i)
            bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    std::vector<uint8_t> bytes_;
};
