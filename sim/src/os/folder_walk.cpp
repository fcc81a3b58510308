/*
 * Opens, lists, searches and removes host folders using only directory descriptors, each opened
 * relative to its parent and never through a symbolic link. walk_below resolves one name at a
 * time: find_entry picks the spelling, is_link refuses links, and open_folder opens the next step,
 * which becomes the Walk's folder. remove_tree recurses through remove_below, which lists each
 * folder with folder_entries and removes its children before removing the folder itself.
 */
#include "os/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "zrsim/machine.h"

namespace zrsim::detail {

namespace {

// O_DIRECTORY makes a non-folder fail with ENOTDIR and O_NOFOLLOW makes a final link fail with
// ELOOP, so every open here refuses both; O_CLOEXEC keeps the descriptors out of child processes.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Deeper trees than this are not the machine's own; removing them is refused
// rather than holding a descriptor per level without bound.
constexpr int kMaxRemoveDepth = 128;

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    // Equal only when both have the same length and every byte pair matches after tolower; bytes
    // go through unsigned char because tolower is undefined for negative values other than EOF.
    return std::ranges::equal(a, b, {}, lower, lower);
}

}  // namespace

std::vector<std::string> folder_entries(int folder)
{
    std::vector<std::string> names;
    // Opens "." again instead of handing `folder` to fdopendir, because closedir closes the
    // descriptor it was given and would close the caller's; the copy also gets its own listing
    // position.
    const int fd = ::openat(folder, ".", kFolderFlags);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        // When fdopendir fails, fd is still owned here and is closed by hand; a folder that cannot
        // be opened yields an empty list, not an error.
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(d);
    return names;
}

namespace {

[[noreturn]] void fail_errno(const std::string& what, const std::string& shown)
{
    throw Error(what + " " + shown + ": " + std::strerror(errno));
}

void remove_below(int at, const std::string& name, const std::string& shown, int depth)
{
    // Tries the entry as a non-folder first, so a file or link goes in one call. ENOENT counts as
    // done, because an earlier interrupted call may already have removed it.
    if (::unlinkat(at, name.c_str(), 0) == 0 || errno == ENOENT)
        return;
    if (errno != EISDIR)
        fail_errno("cannot remove", shown);
    // Each level keeps one descriptor open while its children are removed, so this limit bounds
    // how many are open at once.
    if (depth >= kMaxRemoveDepth)
        throw Error("cannot remove " + shown + ": folders nested too deeply");
    // open_folder refuses links, so a folder swapped for a link after unlinkat failed makes this
    // fail instead of descending into the link's target.
    const Fd folder = open_folder(at, name);
    if (!folder) {
        if (errno == ENOENT)
            return;
        fail_errno("cannot remove", shown);
    }
    // The shown path grows with each name, for example "x" then "x/y", so an error names the exact
    // entry that failed.
    for (const std::string& entry : folder_entries(folder.get()))
        remove_below(folder.get(), entry, shown + "/" + entry, depth + 1);
    // Removes the folder, now empty; ENOENT again means it is already gone.
    if (::unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        fail_errno("cannot remove", shown);
}

}  // namespace

Fd::~Fd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        // Closes the held descriptor before taking the other's, and leaves the other at -1 so its
        // destructor closes nothing.
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Fd open_folder(int at, const std::string& name)
{
    return Fd(::openat(at, name.c_str(), kFolderFlags));
}

Fd make_folder(int at, const std::string& name, unsigned mode)
{
    // EEXIST is accepted so an existing folder is simply opened; an existing file or link under
    // that name then fails in open_folder with ENOTDIR or ELOOP.
    if (::mkdirat(at, name.c_str(), mode) != 0 && errno != EEXIST)
        return Fd();
    return open_folder(at, name);
}

Fd reopen_folder(int folder)
{
    return Fd(::openat(folder, ".", kFolderFlags));
}

bool is_link(int at, const std::string& name)
{
    struct stat st {};
    return ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::string> find_entry(int folder, const std::string& name)
{
    struct stat st {};
    // An exact match wins without listing the folder, even when case variants also exist; the stat
    // does not follow links, so a dangling link still counts as present.
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    std::optional<std::string> best;
    for (std::string& entry : folder_entries(folder)) {
        // Among several case variants, for example "Data" and "DATA" for "data", the smallest in
        // byte order wins ("DATA"), so the result does not depend on listing order.
        if (same_ignoring_case(entry, name) && (!best || entry < *best))
            best = std::move(entry);
    }
    return best;
}

Walk walk_below(int root, const std::vector<std::string>& parts)
{
    Walk walk;
    // Starts from a fresh descriptor, so the caller keeps sole ownership of root.
    walk.folder = reopen_folder(root);
    for (size_t i = 0; i < parts.size(); ++i) {
        std::optional<std::string> entry;
        // Once a folder is missing, nothing more is looked up and the remaining names are kept as
        // given.
        if (walk.folder)
            entry = find_entry(walk.folder.get(), parts[i]);
        walk.below += "/" + entry.value_or(parts[i]);
        // A link is refused wherever it lies, the last name included, before anything is opened
        // through it.
        if (entry && is_link(walk.folder.get(), *entry)) {
            walk.refused = true;
            return walk;
        }
        // The last name is recorded but not opened, so it may name a file, a folder or nothing
        // yet.
        if (i + 1 == parts.size()) {
            walk.name = entry.value_or(parts[i]);
            break;
        }
        if (!entry) {
            walk.folder = Fd();
            continue;
        }
        Fd next = open_folder(walk.folder.get(), *entry);
        // A link put in place since it was looked at.
        if (!next && (errno == ELOOP || is_link(walk.folder.get(), *entry))) {
            walk.refused = true;
            return walk;
        }
        // Any other failure, such as a file where a folder was expected, leaves the folder
        // invalid, and the remaining names are treated as lying below a missing folder.
        walk.folder = std::move(next);
    }
    return walk;
}

void remove_tree(int at, const std::string& name, const std::string& shown)
{
    // Depth 0 is the named entry itself.
    remove_below(at, name, shown, 0);
}

}  // namespace zrsim::detail
