// Device paths as the library takes them: fixed slots filled from the
// snapshot's path fields, in the order they are added.
#pragma once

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

template <size_t N>
struct PathList {
    ZR_DevicePath paths[N];
    uint32_t count = 0;

    template <size_t M>
    void add(const char (&name)[M])
    {
        copy_device_path(paths[count], name);
        ++count;
    }
    const ZR_DevicePath* data() const { return count ? paths : nullptr; }
};
