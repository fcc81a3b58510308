// Device paths as the library takes them: fixed slots filled from the
// snapshot's path fields, cut to the slot and terminated, and lists of them
// in the order they are added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/zr_api.h"

// Copies a snapshot path field into a slot, cut to the slot and terminated.
template <size_t N>
void copy_device_path(ZR_DevicePath& path, const char (&name)[N])
{
    std::memset(path, 0, sizeof(ZR_DevicePath));
    std::memcpy(path, name, N < sizeof(ZR_DevicePath) ? N : sizeof(ZR_DevicePath) - 1);
}

// One path, for the operations that take a single array or disk.
struct DevicePath {
    ZR_DevicePath Text;
};

template <size_t N>
DevicePath device_path(const char (&name)[N])
{
    DevicePath path;
    copy_device_path(path.Text, name);
    return path;
}

template <size_t N>
struct PathList {
    ZR_DevicePath paths[N];
    uint32_t count = 0;

    // False, with nothing added, when the list is full.
    template <size_t M>
    bool add(const char (&name)[M])
    {
        if (count == N)
            return false;
        copy_device_path(paths[count], name);
        ++count;
        return true;
    }
    const ZR_DevicePath* data() const { return count ? paths : nullptr; }
};
