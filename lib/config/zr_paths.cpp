/*
 * Reads and compares fixed-size device path slots: finding the core number a path names, checking
 * whether a list shares one core, filtering a list by core, matching a stored object path against
 * a requested one, and formatting a new array's path. Lengths are measured only within
 * ZR_PATH_SIZE characters, so an unterminated slot is never read past its end.
 * ZR_ValidateCoreDeviceLists combines the core checks while holding the transport lock.
 */
#include "config/zr_paths.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "transport/zrtl.h"

namespace {

size_t slot_length(const char* path)
{
    size_t n = 0;
    while (n < ZR_PATH_SIZE && path[n] != '\0')
        ++n;
    return n;
}

// A path "qualifies" for a core when one of its paths names that core.
bool list_names_core(const ZR_DevicePath* list, uint32_t count, uint32_t core_number)
{
    for (uint32_t i = 0; i < count; ++i)
        if (ZR_CoreNumberOfPath(list[i]) == core_number)
            return true;
    return false;
}

constexpr uint32_t kLibraryCore = 1;

}  // namespace

uint32_t ZR_CoreNumberOfPath(const char* path)
{
    if (!path)
        return 0;
    size_t length = slot_length(path);
    // The match ignores case, need not start the path, and only its first occurrence counts:
    // Core12/Device3 gives 12, while core/x gives 0 without searching further.
    for (size_t i = 0; i + 4 <= length; ++i) {
        if (std::tolower(static_cast<unsigned char>(path[i])) != 'c' ||
            std::tolower(static_cast<unsigned char>(path[i + 1])) != 'o' ||
            std::tolower(static_cast<unsigned char>(path[i + 2])) != 'r' ||
            std::tolower(static_cast<unsigned char>(path[i + 3])) != 'e')
            continue;
        uint64_t number = 0;
        for (size_t j = i + 4; j < length && path[j] >= '0' && path[j] <= '9'; ++j) {
            number = number * 10 + static_cast<uint64_t>(path[j] - '0');
            // A number beyond 32 bits, such as eleven nines, gives 0 rather than a wrapped value.
            if (number > 0xFFFFFFFFu)
                return 0;
        }
        return static_cast<uint32_t>(number);
    }
    return 0;
}

uint32_t ZR_CommonCoreOfList(const ZR_DevicePath* list, uint32_t count)
{
    if (!list || count == 0)
        return 0;
    uint32_t common = ZR_CoreNumberOfPath(list[0]);
    // The loop stops at the first mismatch, and a first path with no core number gives 0 at once.
    for (uint32_t i = 1; common != 0 && i < count; ++i)
        if (ZR_CoreNumberOfPath(list[i]) != common)
            return 0;
    return common;
}

uint32_t ZR_FilterListByCore(const ZR_DevicePath* list, uint32_t count, uint32_t core_number,
                             ZR_DevicePath* output)
{
    // Filtering a list onto itself is refused, returning count as though every path had passed.
    if (!list || !output || output == list)
        return count;
    uint32_t copied = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (ZR_CoreNumberOfPath(list[i]) == core_number) {
            std::memcpy(output[copied], list[i], ZR_PATH_SIZE);
            // The last byte of each copied slot is forced to zero, so every copy is terminated.
            output[copied][ZR_PATH_SIZE - 1] = '\0';
            ++copied;
        }
    }
    return copied;
}

bool ZR_PathMatches(const char* stored, const char* wanted)
{
    if (!stored || !wanted)
        return false;
    size_t stored_length = slot_length(stored);
    size_t wanted_length = slot_length(wanted);
    if (stored_length == wanted_length)
        return std::memcmp(stored, wanted, stored_length) == 0;
    // Stored B2/Device5 with its trailing blank matches wanted B2/Device5, but not the reverse;
    // any other difference in length fails.
    return stored_length == wanted_length + 1 && stored[wanted_length] == ' ' &&
           std::memcmp(stored, wanted, wanted_length) == 0;
}

bool ZR_FormatArrayPath(char* path, size_t size, const char* route_base, uint16_t core_route,
                        uint16_t device_route)
{
    if (!path || size == 0)
        return false;
    int length = std::snprintf(path, size, "%s%d%s%s%d", route_base ? route_base : "", core_route,
                               "/", "Device", device_route);
    // snprintf returns the full length it needed, so a result at or above size means the path was
    // cut; 12 characters with size 12 leave no room for the terminator.
    if (length >= 0 && static_cast<size_t>(length) < size)
        return true;
    path[0] = '\0';
    return false;
}

uint32_t ZR_ValidateCoreDeviceLists(const ZR_CoreInstance*, uint32_t element_count,
                                    uint32_t spare_count, const ZR_DevicePath* elements,
                                    const ZR_DevicePath* spares, uint32_t* core_number)
{
    // Empty or null lists are rejected before the lock is taken.
    if ((element_count == 0 && spare_count == 0) || (!elements && !spares))
        return ZR_STS_INVALID_DEVICE_LIST;

    ZRTL_Lock();
    uint32_t status = ZR_STS_INVALID_DEVICE_LIST;
    void* work = ZRTL_AllocFunc(sizeof(ZR_CoreInstance), "ZR_ValidateCoreDeviceLists");
    if (!work) {
        status = ZR_STS_NO_MEMORY_AVAILABLE;
    } else if (elements && list_names_core(elements, element_count, kLibraryCore) &&
               (spare_count == 0 ||
                (spares && list_names_core(spares, spare_count, kLibraryCore)))) {
        // Both lists must contain a path on core 1, so a nonzero common element core is 1; a
        // common spare core that differs from it gives the multi-core status.
        uint32_t element_core = ZR_CommonCoreOfList(elements, element_count);
        uint32_t spare_core = spare_count ? ZR_CommonCoreOfList(spares, spare_count) : 0;
        if (spare_core != 0 && spare_core != element_core)
            status = ZR_STS_DEVICE_LIST_SPAN_MULTI_CORE;
        else if (element_core != 0) {
            if (core_number)
                *core_number = element_core;
            status = ZR_STS_SUCCESS;
        }
    }
    if (work)
        ZRTL_Free(work);
    // Every outcome after locking passes through here, so the lock is released exactly once.
    ZRTL_Unlock();
    return status;
}
