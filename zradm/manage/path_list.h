// Device paths as operations take them: the snapshot's path of a disk or an
// array (a fixed-size field) copied into an 80-character slot, terminated;
// lists of them in list order for the operations that take several.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/zr_api.h"

template <size_t N>
void copy_device_path(ZR_DevicePath slot, const char (&field)[N])
{
    constexpr size_t n = N < sizeof(ZR_DevicePath) ? N : sizeof(ZR_DevicePath) - 1;
    std::memset(slot, 0, sizeof(ZR_DevicePath));
    std::memcpy(slot, field, n);
    slot[sizeof(ZR_DevicePath) - 1] = '\0';
}

struct DevicePath {
    ZR_DevicePath Text;
};

template <size_t N>
DevicePath device_path(const char (&field)[N])
{
    DevicePath path;
    copy_device_path(path.Text, field);
    return path;
}

template <uint32_t Capacity>
class PathList {
public:
    // False when the list is full.
    template <size_t N>
    bool add(const char (&field)[N])
    {
        if (count_ == Capacity)
            return false;
        copy_device_path(paths_[count_++], field);
        return true;
    }

    uint32_t count() const { return count_; }
    const ZR_DevicePath* data() const { return count_ ? paths_ : nullptr; }

private:
    ZR_DevicePath paths_[Capacity];
    uint32_t count_ = 0;
};
