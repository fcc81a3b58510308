// The OS view of files: Windows paths on the machine's drives and host paths,
// folder listings and file attributes.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/drive_folders.h"
#include "os/drives.h"
#include "os/folder_walk.h"
#include "state/store.h"
#include "zrsim/files.h"
#include "zrsim/os.h"

namespace zrsim::os {

// Handle of one find_first_file listing: every matching entry is gathered and sorted at once, and
// next indexes the entry find_next_file hands out next.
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

// What a path names: a host path as it is, or a walk below a drive's folder.
struct Target {
    // Not SUCCESS when translation already failed; callers check it before using the other fields.
    uint32_t error = ZR_WIN_ERROR_SUCCESS;
    bool on_drive = false;  // below a drive's folder, where links are not followed
    std::string host;       // the host path
    Fd root;                // on a drive: the drive's folder
    Walk walk;              // on a drive: the names below it
};

// A reader that finds the drive folders behind the machine brings them in
// line first, under the lock, as a writer killed halfway would have.
uint32_t drive_folders_ready(const std::string& dir, const Machine& machine)
{
    // The lockless check comes first, so the usual Current case takes no lock.
    switch (drive_folders_state(dir, machine)) {
    case FoldersState::Current: return ZR_WIN_ERROR_SUCCESS;
    case FoldersState::Unusable: return ZR_WIN_ERROR_ACCESS_DENIED;
    case FoldersState::Stale: break;
    }
    try {
        // Under the session the machine is read again and the update uses that copy, not the one
        // the caller peeked at; when none is returned nothing is updated and success is reported.
        Session session(dir);
        if (const auto locked = session.machine(nullptr))
            DriveFolders(dir, *locked).update(*locked);
        return ZR_WIN_ERROR_SUCCESS;
    } catch (const Error&) {
        return ZR_WIN_ERROR_ACCESS_DENIED;
    }
}

Target translate(std::string_view name)
{
    Target target;
    char letter = 0;
    std::vector<std::string> parts;
    switch (split_drive_path(name, letter, parts)) {
    case PathKind::Host:
        // Programs join folders and names with "\\" as on Windows; on the
        // host that is a folder separator too.
        target.host = name;
        // For example "tmp\out.txt" becomes "tmp/out.txt".
        std::ranges::replace(target.host, '\\', '/');
        return target;
    case PathKind::Refused:
        target.error = ZR_WIN_ERROR_ACCESS_DENIED;
        target.on_drive = true;
        return target;
    case PathKind::Drive: break;
    }
    target.on_drive = true;
    const std::string dir = state_dir();
    const auto machine = peek_machine(dir);
    const Volume* volume = present_volume(machine, letter);
    // Only a present fixed volume has a host folder; any other letter is file-not-found.
    if (!volume || volume->drive_type != ZR_DRIVE_FIXED) {
        target.error = ZR_WIN_ERROR_FILE_NOT_FOUND;
        return target;
    }
    // The folders are brought in line before any file under them is touched.
    target.error = drive_folders_ready(dir, *machine);
    if (target.error != ZR_WIN_ERROR_SUCCESS)
        return target;
    target.root = open_drive_folder(dir, letter);
    if (!target.root) {
        // ENOENT is file-not-found; a link or non-folder at any step is access denied.
        target.error = errno == ENOENT ? ZR_WIN_ERROR_FILE_NOT_FOUND : ZR_WIN_ERROR_ACCESS_DENIED;
        return target;
    }
    target.walk = walk_below(target.root.get(), parts);
    if (target.walk.refused)
        target.error = ZR_WIN_ERROR_ACCESS_DENIED;
    // The host path joins the drive's folder path with the part walked below it.
    target.host = drive_folder(dir, letter) + target.walk.below;
    return target;
}

uint64_t filetime(const statx_timestamp& t)
{
    // Counts 100-nanosecond ticks: one second past the Unix epoch plus 500 nanoseconds gives
    // kUnixEpochFiletime + 10000000 + 5, and parts below 100 ns are dropped.
    return kUnixEpochFiletime + static_cast<uint64_t>(t.tv_sec) * 10000000 + t.tv_nsec / 100;
}

// Windows' view of a host file: `path` relative to folder `at`. Read-only
// means no one may write it.
bool describe(int at, const std::string& path, int flags, std::string_view name, FileInfo& info)
{
    struct statx st {};
    // The name must leave room for its terminator in info.name; a link or any statx failure
    // describes nothing, so the entry is skipped or reported as not found.
    if (name.size() >= sizeof info.name ||
        ::statx(at, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0 ||
        S_ISLNK(st.stx_mode)) {
        return false;
    }
    std::memset(&info, 0, sizeof info);
    std::copy(name.begin(), name.end(), info.name);
    if (S_ISDIR(st.stx_mode)) {
        info.attributes = ZR_FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISREG(st.stx_mode)) {
        // Read-only only when no write bit is set for owner, group or others: mode 0444 is
        // read-only, 0644 is not.
        info.attributes = ZR_FILE_ATTRIBUTE_ARCHIVE |
                          ((st.stx_mode & 0222) == 0 ? ZR_FILE_ATTRIBUTE_READONLY : 0);
        info.size = st.stx_size;
    } else {
        // Anything neither folder nor regular file, such as a FIFO, reports NORMAL with size zero.
        info.attributes = ZR_FILE_ATTRIBUTE_NORMAL;
    }
    // Falls back to the modification time when the file system reports no birth time.
    info.creation_time = filetime((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime);
    info.last_access_time = filetime(st.stx_atime);
    info.last_write_time = filetime(st.stx_mtime);
    return true;
}

uint32_t windows_error(int err)
{
    struct Mapping {
        int err;
        uint32_t windows;
    };
    static constexpr Mapping kErrors[] = {
        {ENOENT, ZR_WIN_ERROR_FILE_NOT_FOUND},    {ENOTDIR, ZR_WIN_ERROR_FILE_NOT_FOUND},
        {EACCES, ZR_WIN_ERROR_ACCESS_DENIED},     {EPERM, ZR_WIN_ERROR_ACCESS_DENIED},
        {EROFS, ZR_WIN_ERROR_ACCESS_DENIED},      {ELOOP, ZR_WIN_ERROR_ACCESS_DENIED},
        {EISDIR, ZR_WIN_ERROR_ACCESS_DENIED},     {EEXIST, ZR_WIN_ERROR_FILE_EXISTS},
        {EINVAL, ZR_WIN_ERROR_INVALID_PARAMETER},
    };
    // An errno not in the table maps to GEN_FAILURE.
    const auto it = std::ranges::find(kErrors, err, &Mapping::err);
    return it == std::end(kErrors) ? ZR_WIN_ERROR_GEN_FAILURE : it->windows;
}

// The folder a target names, opened; on a drive without following a link.
Fd open_target_folder(const Target& target, uint32_t& error)
{
    Fd folder;
    // A host path is opened as given. On a drive, an empty walk name means the path ends at a
    // folder already open, which is reopened; otherwise the last name is opened in its folder
    // without following a link.
    if (!target.on_drive)
        folder = Fd(::open(target.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    else if (target.walk.folder && target.walk.name.empty())
        folder = reopen_folder(target.walk.folder.get());
    else if (target.walk.folder)
        folder = open_folder(target.walk.folder.get(), target.walk.name);
    // ELOOP on a drive means a link stood at the name, which is access denied; every other
    // failure, including a walk that reached no folder, is file-not-found.
    if (!folder)
        error = target.on_drive && errno == ELOOP ? ZR_WIN_ERROR_ACCESS_DENIED
                                                  : ZR_WIN_ERROR_FILE_NOT_FOUND;
    return folder;
}

// A regular file below a drive's folder; a link or a special file put in
// place meanwhile is refused, and opening never waits on a FIFO.
int open_on_drive(const Target& target, int flags, uint32_t mode, uint32_t& error)
{
    // An empty name means the path ends at a folder, which is not opened as a file.
    if (target.walk.name.empty()) {
        error = ZR_WIN_ERROR_ACCESS_DENIED;
        return -1;
    }
    if (!target.walk.folder) {
        error = ZR_WIN_ERROR_FILE_NOT_FOUND;
        return -1;
    }
    // O_NONBLOCK is always added so opening a FIFO put in place never waits; O_NOFOLLOW refuses a
    // link at the last name.
    Fd file(::openat(target.walk.folder.get(), target.walk.name.c_str(),
                     flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!file) {
        error = windows_error(errno);
        return -1;
    }
    struct stat st {};
    // Once the file proves regular, the caller's flags are set again with O_NONBLOCK cleared
    // unless the caller asked for it; any failure here closes the file through Fd.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (!(flags & O_NONBLOCK) && ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        error = ZR_WIN_ERROR_ACCESS_DENIED;
        return -1;
    }
    // Ownership of the descriptor passes to the caller.
    return file.release();
}

std::string_view base_name(std::string_view path)
{
    // Either separator counts: "C:\dir\a.sys" and "dir/a.sys" both give "a.sys".
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// "C:\dir\zr*.sys" -> "C:\dir" and "zr*.sys"; "C:zr*" -> "C:" and "zr*".
void split_pattern(std::string_view pattern, std::string& folder, std::string_view& name)
{
    const size_t sep = pattern.find_last_of("\\/");
    if (sep != std::string_view::npos) {
        // A separator at position 0 is kept as the folder, so "\zr*" lists "\" with "zr*"; with
        // neither a separator nor a drive letter the current folder is listed.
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
    // Wildcards '*' and '?' pass; control characters and <>:"| are refused, as is an empty name
    // pattern such as the one "C:\dir\" leaves.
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
    // Case-folded order first and bytes only on a tie: "A.sys" sorts before "a.sys", and both sort
    // before "b.sys".
    if (std::ranges::lexicographical_compare(x, y, {}, folded, folded))
        return true;
    if (std::ranges::lexicographical_compare(y, x, {}, folded, folded))
        return false;
    return x < y;
}

uint32_t list(std::string_view pattern, std::vector<FileInfo>& out)
{
    std::string folder_name;
    std::string_view name_pattern;
    split_pattern(pattern, folder_name, name_pattern);
    if (!valid_pattern(name_pattern))
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    const Target target = translate(folder_name);
    if (target.error != ZR_WIN_ERROR_SUCCESS)
        return target.error;
    uint32_t error = ZR_WIN_ERROR_SUCCESS;
    const Fd folder = open_target_folder(target, error);
    if (!folder)
        return error;
    // On a drive, statx does not follow links, so describe sees them and skips them; links in a
    // host folder are followed.
    const int flags = target.on_drive ? AT_SYMLINK_NOFOLLOW : 0;
    for (const std::string& name : folder_entries(folder.get())) {
        FileInfo info;
        if (wildcard_match(name_pattern, name) && describe(folder.get(), name, flags, name, info))
            out.push_back(info);
    }
    std::ranges::sort(out, before);
    // An empty result is FILE_NOT_FOUND, so success always carries at least one entry.
    return out.empty() ? ZR_WIN_ERROR_FILE_NOT_FOUND : ZR_WIN_ERROR_SUCCESS;
}

uint32_t attributes(const char* path, FileInfo& info)
{
    const Target target = translate(path);
    if (target.error != ZR_WIN_ERROR_SUCCESS)
        return target.error;
    // The name reported is the last part of the path as the caller wrote it.
    const std::string_view shown = base_name(path);
    bool found = false;
    // A drive path ending at a folder is described through its open descriptor with AT_EMPTY_PATH;
    // a last name is looked up without following a link.
    if (!target.on_drive)
        found = describe(AT_FDCWD, target.host, 0, shown, info);
    else if (target.walk.folder && target.walk.name.empty())
        found = describe(target.walk.folder.get(), "", AT_EMPTY_PATH, shown, info);
    else if (target.walk.folder)
        found =
            describe(target.walk.folder.get(), target.walk.name, AT_SYMLINK_NOFOLLOW, shown, info);
    return found ? ZR_WIN_ERROR_SUCCESS : ZR_WIN_ERROR_FILE_NOT_FOUND;
}

int open_file(const char* name, int flags, uint32_t mode, uint32_t& error)
{
    const Target target = translate(name);
    error = target.error;
    if (error != ZR_WIN_ERROR_SUCCESS)
        return -1;
    if (target.on_drive)
        return open_on_drive(target, flags, mode, error);
    // Host paths take the caller's flags as they are and follow links.
    const int fd = ::open(target.host.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0)
        error = windows_error(errno);
    return fd;
}

}  // namespace

}  // namespace zrsim::detail

namespace zrsim::os {

uint32_t host_path(const char* name, char* out, uint32_t out_size) noexcept
{
    if (!name || !out)
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    try {
        const detail::Target target = detail::translate(name);
        if (target.error != ZR_WIN_ERROR_SUCCESS)
            return target.error;
        // The terminator needs one more byte: a 10-character host path needs out_size of at least
        // 11, otherwise out is left untouched.
        if (target.host.size() >= out_size)
            return ZR_WIN_ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(out, target.host.c_str(), target.host.size() + 1);
        return ZR_WIN_ERROR_SUCCESS;
    } catch (...) {
        return ZR_WIN_ERROR_GEN_FAILURE;
    }
}

int open_file(const char* name, int flags, uint32_t mode, uint32_t* error) noexcept
{
    uint32_t ignored = 0;
    // A null error pointer is allowed; the code is then written to a local and lost.
    if (!error)
        error = &ignored;
    if (!name) {
        *error = ZR_WIN_ERROR_INVALID_PARAMETER;
        return -1;
    }
    try {
        return detail::open_file(name, flags, mode, *error);
    } catch (...) {
        *error = ZR_WIN_ERROR_GEN_FAILURE;
        return -1;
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
        // Held in a unique_ptr until success, so a failed or throwing listing frees the handle.
        auto find = std::make_unique<Find>();
        *error = detail::list(pattern, find->entries);
        // A successful list has at least one entry, so the first is handed out with the handle;
        // the caller frees the handle with find_close.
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
    // False once every entry has been handed out, or on a null argument.
    if (!find || !info || find->next >= find->entries.size())
        return false;
    *info = find->entries[find->next++];
    return true;
}

void find_close(Find* find) noexcept
{
    // Deleting a null handle does nothing.
    delete find;
}

uint32_t file_attributes(const char* path, FileInfo* info) noexcept
{
    if (!path || !info)
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    try {
        return detail::attributes(path, *info);
    } catch (...) {
        return ZR_WIN_ERROR_GEN_FAILURE;
    }
}

}  // namespace zrsim::os
