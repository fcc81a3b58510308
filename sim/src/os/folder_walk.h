// Host folders reached by descriptor: every step is opened relative to the
// folder before it and never follows a symbolic link, so a link planted
// anywhere below a starting folder, or swapped in while a walk runs, leads
// nowhere outside it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zrsim::detail {

// An owned descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// Folder `name` of folder `at` (AT_FDCWD: a host path), opened without
// following a link. Invalid, with errno set, when it is missing, a link
// (ELOOP) or no folder (ENOTDIR).
Fd open_folder(int at, const std::string& name);
// The same, making the folder first when it is missing.
Fd make_folder(int at, const std::string& name, unsigned mode);
// A second descriptor of a folder, with its own position for listing it.
Fd reopen_folder(int folder);

// The names in a folder, without "." and "..".
std::vector<std::string> folder_entries(int folder);

// Whether entry `name` of folder `at` is a symbolic link.
bool is_link(int at, const std::string& name);

// The entry of a folder that `name` names: the exact spelling when it
// exists, else the first entry, in byte order, that matches it ignoring case.
std::optional<std::string> find_entry(int folder, const std::string& name);

// How far a walk of names below a folder got.
struct Walk {
    Fd folder;             // holds the last name; invalid when a folder on the way is missing
    std::string name;      // the last name as its folder spells it, or as given when absent
    std::string below;     // "/a/b": the names as found, those below a missing one as given
    bool refused = false;  // a symbolic link lies on the way, the last name included
};
// Walks `parts` below folder `root`: every name but the last is opened as a
// folder. With no parts the folder is the root itself and the name empty.
Walk walk_below(int root, const std::vector<std::string>& parts);

// Removes entry `name` of folder `at`, a whole tree when it is a folder,
// never following a link (a link is removed as it is). Killed halfway it
// leaves a smaller tree that the next call goes on removing. `shown` names
// the entry in messages. Throws Error.
void remove_tree(int at, const std::string& name, const std::string& shown);

}  // namespace zrsim::detail
