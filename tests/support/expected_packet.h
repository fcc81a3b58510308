// A packet as a test expects it: a filled buffer with the fields the test
// names, compared whole, so that a field written anywhere else shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zrsim/machine.h"

class Expected {
public:
    explicit Expected(size_t size, uint8_t fill = 0) : bytes_(size, fill) {}
    Expected& put(size_t at, uint64_t value, size_t width)
    {
        std::memcpy(bytes_.data() + at, &value, width);
        return *this;
    }
    Expected& u16(size_t at, uint16_t v) { return put(at, v, 2); }
    Expected& u32(size_t at, uint32_t v) { return put(at, v, 4); }
    Expected& u64(size_t at, uint64_t v) { return put(at, v, 8); }
    Expected& text(size_t at, const std::string& t) { return bytes(at, t.data(), t.size()); }
    Expected& fill(size_t at, size_t length, uint8_t value)
    {
        std::memset(bytes_.data() + at, value, length);
        return *this;
    }
    Expected& bytes(size_t at, const void* data, size_t length)
    {
        std::memcpy(bytes_.data() + at, data, length);
        return *this;
    }
    // A 16-byte disk entry of the simulated machine's disk: ID, DeviceRoute,
    // CoreRoute (0 there), zero word.
    Expected& disk(size_t at, uint16_t route)
    {
        return u64(at, zrsim::find_disk(zrsim::load_machine().current, route)->id)
            .u16(at + 8, route);
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};
