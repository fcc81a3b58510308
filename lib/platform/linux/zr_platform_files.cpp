// Linux platform: file listings and attributes by Windows-style paths, on
// the simulated machine's drives or the host's file system.
#include "platform/zr_platform.h"

#include <cstdlib>
#include <cstring>

#include "zrsim/os.h"

// Wraps the simulated machine's find handle. ZRPF_FindFirstFile allocates it with malloc, and
// ZRPF_FindClose closes the handle and frees the wrapper; each non-null result needs exactly one
// ZRPF_FindClose.
struct ZRPF_Find {
    zrsim::os::Find* sim;
};

namespace {

// With both name arrays the same size, the memcpy in copy_info copies the whole name, terminator
// included, and cannot overrun either side.
static_assert(sizeof(ZRPF_FileInfo::Name) == sizeof(zrsim::os::FileInfo::name));

void copy_info(const zrsim::os::FileInfo& from, ZRPF_FileInfo* to)
{
    std::memcpy(to->Name, from.name, sizeof to->Name);
    to->Attributes = from.attributes;
    to->CreationTime = from.creation_time;
    to->LastAccessTime = from.last_access_time;
    to->LastWriteTime = from.last_write_time;
    to->Size = from.size;
}

}  // namespace

// The machine's error code is dropped, so the caller sees only null. If the wrapper cannot be
// allocated, the machine's find is closed first so it is not left open. info is written only on
// success.
ZRPF_Find* ZRPF_FindFirstFile(const char* pattern, ZRPF_FileInfo* info)
{
    if (!pattern || !info)
        return nullptr;
    zrsim::os::FileInfo first;
    uint32_t error = 0;
    zrsim::os::Find* sim = zrsim::os::find_first_file(pattern, &first, &error);
    if (!sim)
        return nullptr;
    auto* find = static_cast<ZRPF_Find*>(std::malloc(sizeof(ZRPF_Find)));
    if (!find) {
        zrsim::os::find_close(sim);
        return nullptr;
    }
    find->sim = sim;
    copy_info(first, info);
    return find;
}

// Returns false both at the end of the listing and for a null argument; info is left untouched in
// either case.
bool ZRPF_FindNextFile(ZRPF_Find* find, ZRPF_FileInfo* info)
{
    if (!find || !info)
        return false;
    zrsim::os::FileInfo next;
    if (!zrsim::os::find_next_file(find->sim, &next))
        return false;
    copy_info(next, info);
    return true;
}

void ZRPF_FindClose(ZRPF_Find* find)
{
    if (!find)
        return;
    zrsim::os::find_close(find->sim);
    std::free(find);
}

// Any result other than success gives false, and the code itself is not passed on.
bool ZRPF_GetFileAttributes(const char* path, ZRPF_FileInfo* info)
{
    if (!path || !info)
        return false;
    zrsim::os::FileInfo found;
    if (zrsim::os::file_attributes(path, &found) != ZR_WIN_ERROR_SUCCESS)
        return false;
    copy_info(found, info);
    return true;
}

// Linux has no 32-bit file-system redirection to switch.
void ZRPF_DisableRedirection() {}

void ZRPF_RevertRedirection() {}
