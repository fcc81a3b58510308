// The OS view of files: Windows paths on the machine's drives and host paths,
// folder listings and file attributes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/drives.h"
#include "state/store.h"
#include "zrsim/files.h"
#include "zrsim/os.h"

namespace zrsim::os {

struct Find {
    std::vector<FileInfo> entries;
    size_t next = 0;
};

}  // namespace zrsim::os

namespace zrsim::detail {

namespace {

using os::FileInfo;

// 1970-01-01 as a FILETIME.
constexpr uint64_t kUnixEpochFiletime = 116444736000000000ull;

struct HostPath {
    uint32_t error = ZR_WIN_ERROR_SUCCESS;
    std::string path;
    bool on_drive = false;  // below a drive's folder, where links are not followed
};

HostPath translate(std::string_view name)
{
    char letter = 0;
    std::vector<std::string> parts;
    switch (split_drive_path(name, letter, parts)) {
    case PathKind::Host: {
        // Programs join folders and names with "\\" as on Windows; on the
        // host that is a folder separator too.
        std::string host(name);
        std::ranges::replace(host, '\\', '/');
        return {ZR_WIN_ERROR_SUCCESS, host, false};
    }
    case PathKind::Refused: return {ZR_WIN_ERROR_ACCESS_DENIED, {}, true};
    case PathKind::Drive: break;
    }
    const std::string dir = state_dir();
    const Volume* volume = present_volume(peek_machine(dir), letter);
    const std::string root = drive_folder(dir, letter);
    struct stat st {};
    if (!volume || volume->drive_type != ZR_DRIVE_FIXED || ::lstat(root.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        return {ZR_WIN_ERROR_FILE_NOT_FOUND, {}, true};
    }
    const auto resolved = resolve_below(root, parts);
    if (!resolved)
        return {ZR_WIN_ERROR_ACCESS_DENIED, {}, true};
    return {ZR_WIN_ERROR_SUCCESS, *resolved, true};
}

uint64_t filetime(const statx_timestamp& t)
{
    return kUnixEpochFiletime + static_cast<uint64_t>(t.tv_sec) * 10000000 + t.tv_nsec / 100;
}

// Windows' view of a host file. Read-only means no one may write it.
bool describe(const std::string& path, std::string_view name, bool on_drive, FileInfo& info)
{
    struct statx st {};
    const int flags = on_drive ? AT_SYMLINK_NOFOLLOW : 0;
    if (name.size() >= sizeof info.name ||
        ::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0 ||
        S_ISLNK(st.stx_mode)) {
        return false;
    }
    std::memset(&info, 0, sizeof info);
    std::copy(name.begin(), name.end(), info.name);
    if (S_ISDIR(st.stx_mode)) {
        info.attributes = ZR_FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISREG(st.stx_mode)) {
        info.attributes = ZR_FILE_ATTRIBUTE_ARCHIVE |
                          ((st.stx_mode & 0222) == 0 ? ZR_FILE_ATTRIBUTE_READONLY : 0);
        info.size = st.stx_size;
    } else {
        info.attributes = ZR_FILE_ATTRIBUTE_NORMAL;
    }
    info.creation_time = filetime((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime);
    info.last_access_time = filetime(st.stx_atime);
    info.last_write_time = filetime(st.stx_mtime);
    return true;
}

std::string_view base_name(std::string_view path)
{
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// "C:\dir\zr*.sys" -> "C:\dir" and "zr*.sys"; "C:zr*" -> "C:" and "zr*".
void split_pattern(std::string_view pattern, std::string& folder, std::string_view& name)
{
    const size_t sep = pattern.find_last_of("\\/");
    if (sep != std::string_view::npos) {
        folder = std::string(pattern.substr(0, sep == 0 ? 1 : sep));
        name = pattern.substr(sep + 1);
    } else if (pattern.size() >= 2 && pattern[1] == ':') {
        folder = std::string(pattern.substr(0, 2));
        name = pattern.substr(2);
    } else {
        folder = ".";
        name = pattern;
    }
}

bool valid_pattern(std::string_view pattern)
{
    return !pattern.empty() && pattern.size() <= kMaxNameLength &&
           std::ranges::none_of(pattern, [](char c) {
               return static_cast<unsigned char>(c) < 0x20 ||
                      std::string_view("<>:\"|").find(c) != std::string_view::npos;
           });
}

bool before(const FileInfo& a, const FileInfo& b)
{
    const std::string_view x = a.name;
    const std::string_view y = b.name;
    const auto folded = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    if (std::ranges::lexicographical_compare(x, y, {}, folded, folded))
        return true;
    if (std::ranges::lexicographical_compare(y, x, {}, folded, folded))
        return false;
    return x < y;
}

uint32_t list(std::string_view pattern, std::vector<FileInfo>& out)
{
    std::string folder;
    std::string_view name_pattern;
    split_pattern(pattern, folder, name_pattern);
    if (!valid_pattern(name_pattern))
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    const HostPath host = translate(folder);
    if (host.error != ZR_WIN_ERROR_SUCCESS)
        return host.error;
    DIR* d = ::opendir(host.path.c_str());
    if (!d)
        return ZR_WIN_ERROR_FILE_NOT_FOUND;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == ".." || !wildcard_match(name_pattern, name))
            continue;
        FileInfo info;
        if (describe(host.path + "/" + std::string(name), name, host.on_drive, info))
            out.push_back(info);
    }
    ::closedir(d);
    std::ranges::sort(out, before);
    return out.empty() ? ZR_WIN_ERROR_FILE_NOT_FOUND : ZR_WIN_ERROR_SUCCESS;
}

}  // namespace

}  // namespace zrsim::detail

namespace zrsim::os {

uint32_t host_path(const char* name, char* out, uint32_t out_size) noexcept
{
    if (!name || !out)
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    try {
        const detail::HostPath host = detail::translate(name);
        if (host.error != ZR_WIN_ERROR_SUCCESS)
            return host.error;
        if (host.path.size() >= out_size)
            return ZR_WIN_ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(out, host.path.c_str(), host.path.size() + 1);
        return ZR_WIN_ERROR_SUCCESS;
    } catch (...) {
        return ZR_WIN_ERROR_GEN_FAILURE;
    }
}

Find* find_first_file(const char* pattern, FileInfo* info, uint32_t* error) noexcept
{
    uint32_t ignored = 0;
    if (!error)
        error = &ignored;
    if (!pattern || !info) {
        *error = ZR_WIN_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    try {
        auto find = std::make_unique<Find>();
        *error = detail::list(pattern, find->entries);
        if (*error != ZR_WIN_ERROR_SUCCESS)
            return nullptr;
        *info = find->entries[find->next++];
        return find.release();
    } catch (...) {
        *error = ZR_WIN_ERROR_GEN_FAILURE;
        return nullptr;
    }
}

bool find_next_file(Find* find, FileInfo* info) noexcept
{
    if (!find || !info || find->next >= find->entries.size())
        return false;
    *info = find->entries[find->next++];
    return true;
}

void find_close(Find* find) noexcept
{
    delete find;
}

uint32_t file_attributes(const char* path, FileInfo* info) noexcept
{
    if (!path || !info)
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    try {
        const detail::HostPath host = detail::translate(path);
        if (host.error != ZR_WIN_ERROR_SUCCESS)
            return host.error;
        return detail::describe(host.path, detail::base_name(path), host.on_drive, *info)
                   ? ZR_WIN_ERROR_SUCCESS
                   : ZR_WIN_ERROR_FILE_NOT_FOUND;
    } catch (...) {
        return ZR_WIN_ERROR_GEN_FAILURE;
    }
}

}  // namespace zrsim::os
