/*
 * Keeps the host folders behind the machine's drives in line with the machine, using a record file
 * in the drives folder. The record lists the fixed volumes' letters and each driver file's version
 * and name. DriveFolders lays out missing folders when it is built, and update compares the wanted
 * record with the stored one. It then marks the record pending with the old and new file lines,
 * removes and writes driver files, and finally stores the complete record. install_drive_folders
 * builds a whole tree under a staging name and swaps it in, while drive_folders_state and
 * open_drive_folder only read the tree.
 */
#include "os/drive_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "zrsim/files.h"
#include "zrsim/machine.h"

namespace zrsim::detail {

namespace {

constexpr const char* kDrives = "drives";
// The tree install_drive_folders builds beside the live one before the two names are swapped.
constexpr const char* kStaging = "drives.new";
constexpr const char* kRecord = "contents";
// First line of a complete record; a pending record starts with kPendingMagic instead, which is
// how update tells whether the old record's file lines were all carried out.
constexpr std::string_view kRecordMagic = "zrsim-drives 1\n";
constexpr std::string_view kPendingMagic = "pending\n";
constexpr std::string_view kFileLine = "file ";
// A file being written carries a name Windows refuses, so no driver file
// can ever be named so.
constexpr std::string_view kTempSuffix = ":tmp";
constexpr unsigned kFolderMode = 0755;
constexpr unsigned kFileMode = 0644;
// The record of the largest machine is a few KiB; anything past this is not one.
constexpr off_t kMaxRecordSize = 1 << 20;

// Appends strerror(errno), so it must run before anything else can change errno; for example
// "cannot open" and "/s" give "cannot open /s: " followed by the system's text.
[[noreturn]] void fail_errno(const std::string& what, const std::string& shown)
{
    throw Error(what + " " + shown + ": " + std::strerror(errno));
}

// The state directory itself is opened following links in its path, unlike every folder below it;
// failure throws.
Fd open_state_dir(const std::string& dir)
{
    Fd state(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!state)
        fail_errno("cannot open", dir);
    return state;
}

// Folder `name` of `at`, made when it is missing.
Fd folder_or_throw(int at, const std::string& name, const std::string& shown)
{
    Fd folder = make_folder(at, name, kFolderMode);
    if (folder)
        return folder;
    // ELOOP or ENOTDIR means a link or a non-folder stands at the name; any other errno is
    // reported as a plain creation failure.
    if (errno == ELOOP || errno == ENOTDIR) {
        throw Error(shown +
                    " is a symbolic link or not a folder; the drive folders never follow links"
                    " ('zrsim reset' lays them out afresh)");
    }
    fail_errno("cannot create", shown);
}

bool has_drivers_folder(const Machine& machine)
{
    // False when the system volume is missing or not fixed, and then no drivers folder is laid out
    // or recorded.
    const Volume* system = find_volume(machine, kSystemDrive);
    return system && system->drive_type == ZR_DRIVE_FIXED;
}

std::string hex(std::string_view text)
{
    std::string out;
    // Two lowercase hex digits per byte, so "1.0" becomes "312e30"; the version then holds no
    // space or newline that would break the line format name_of splits.
    for (const char c : text) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
        out += pair;
    }
    return out;
}

std::string file_line(const DriverFile& file)
{
    // An unchanged version and name reproduce exactly the same line, which update relies on to
    // skip files already in place.
    return std::string(kFileLine) + hex(file.product_version) + " " + file.name + "\n";
}

// What the folders hold once they are in line with the machine.
std::string record_of(const Machine& machine)
{
    std::string record(kRecordMagic);
    record += "volumes ";
    // Letters of fixed volumes in machine order, for example "volumes CD\n"; any change to them
    // makes the record differ, so the folders count as stale.
    for (const Volume& v : machine.volumes) {
        if (v.drive_type == ZR_DRIVE_FIXED)
            record += v.letter;
    }
    record += "\n";
    // Without a drivers folder no file lines are recorded, so no driver files are written or kept.
    if (has_drivers_folder(machine)) {
        for (const DriverFile& f : machine.driver_files)
            record += file_line(f);
    }
    return record;
}

// The "file" lines of a record, each with its newline.
std::vector<std::string> file_lines(std::string_view record)
{
    std::vector<std::string> lines;
    // Text after the last newline is dropped, so a truncated final line never counts as a file
    // line.
    while (!record.empty()) {
        const size_t nl = record.find('\n');
        if (nl == std::string_view::npos)
            break;
        if (record.starts_with(kFileLine))
            lines.emplace_back(record.substr(0, nl + 1));
        record.remove_prefix(nl + 1);
    }
    return lines;
}

// The file a record line names; empty when the line names no plain file.
std::string name_of(std::string_view line)
{
    // For "file 31 zr.sys\n", dropping the prefix and the newline leaves "31 zr.sys", and the name
    // is everything after the first space, "zr.sys". A line with no space, or a name
    // valid_file_name rejects, gives an empty name that the caller skips.
    line.remove_prefix(kFileLine.size());
    line.remove_suffix(1);
    const size_t sp = line.find(' ');
    const std::string_view name =
        sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    return valid_file_name(name) ? std::string(name) : std::string();
}

std::optional<std::string> read_record(int drives)
{
    // O_NOFOLLOW refuses a link at the record's name and O_NONBLOCK keeps a FIFO from blocking the
    // open; anything other than a regular file of at most kMaxRecordSize reads as no record.
    const Fd in(::openat(drives, kRecord, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxRecordSize)
        return std::nullopt;
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    // Reads exactly st_size bytes, retrying on EINTR; a read error or early end of file gives no
    // record, which never equals a wanted record.
    while (done < text.size()) {
        const ssize_t n = ::read(in.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += static_cast<size_t>(n);
    }
    return text;
}

bool write_all(int fd, std::string_view bytes)
{
    // Loops over short writes and retries EINTR; returns false on an error or a zero-byte write,
    // leaving errno for the caller's message.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Replaces file `name` of a folder by a temporary file and a rename, so a
// reader never sees half of it. A leftover or a link at the temporary name
// is removed, never written through.
void write_file_at(int folder, const std::string& name, std::string_view bytes,
                   const std::string& shown)
{
    const std::string temp = name + std::string(kTempSuffix);
    const std::string shown_temp = shown + std::string(kTempSuffix);
    // A missing temporary is fine; any other failure to remove it stops before anything is
    // written.
    if (::unlinkat(folder, temp.c_str(), 0) != 0 && errno != ENOENT)
        fail_errno("cannot remove", shown_temp);
    // O_EXCL with O_NOFOLLOW makes the open fail, rather than write through anything that
    // reappeared at the temporary name after the unlink.
    const Fd out(::openat(folder, temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!out)
        fail_errno("cannot write", shown_temp);
    // fsync before the rename, so the final name never points at contents not yet on disk.
    if (!write_all(out.get(), bytes) || ::fsync(out.get()) != 0)
        fail_errno("cannot write", shown_temp);
    // The rename replaces the old file in one step. A temporary left by a throw above is removed
    // by the next write of the same name or, in the drivers folder, by remove_temporaries.
    if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0)
        fail_errno("cannot replace", shown);
}

void remove_file_at(int folder, const std::string& name, const std::string& shown)
{
    // A name already gone counts as removed, so repeating a removal after an interrupted update
    // does not fail.
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
        fail_errno("cannot remove", shown);
}

// Files a killed write left behind.
void remove_temporaries(int folder, const std::string& shown)
{
    // Every entry ending in kTempSuffix is removed, whatever wrote it.
    for (const std::string& name : folder_entries(folder)) {
        if (name.ends_with(kTempSuffix))
            remove_file_at(folder, name, shown + "/" + name);
    }
}

}  // namespace

// Opens the state directory, makes or opens its drives folder and delegates; messages show paths
// under dir/drives.
DriveFolders::DriveFolders(const std::string& dir, const Machine& machine)
    : DriveFolders(dir + "/" + kDrives,
                   folder_or_throw(open_state_dir(dir).get(), kDrives, dir + "/" + kDrives),
                   machine)
{
}

DriveFolders::DriveFolders(std::string shown, Fd drives, const Machine& machine)
    : shown_(std::move(shown)),
      drives_(std::move(drives))
{
    // One folder per fixed volume letter, made when missing; a link or file at any of them throws
    // before update writes anything.
    for (const Volume& v : machine.volumes) {
        if (v.drive_type == ZR_DRIVE_FIXED)
            folder_or_throw(drives_.get(), std::string(1, v.letter), shown_ + "/" + v.letter);
    }
    if (!has_drivers_folder(machine))
        return;
    std::string shown_folder = shown_ + "/" + kSystemDrive;
    // The drivers folder path is walked one name at a time, each opened relative to the last, so
    // "a/b" makes "a" and then "b" inside it; drivers_ ends as the deepest folder.
    drivers_ = folder_or_throw(drives_.get(), std::string(1, kSystemDrive), shown_folder);
    std::string_view rest = kDriversFolder;
    while (!rest.empty()) {
        const size_t slash = std::min(rest.find('/'), rest.size());
        const std::string name(rest.substr(0, slash));
        // Skips the slash too; at the last name slash equals rest.size(), and the min keeps the
        // removal in range.
        rest.remove_prefix(std::min(rest.size(), slash + 1));
        shown_folder += "/" + name;
        drivers_ = folder_or_throw(drivers_.get(), name, shown_folder);
    }
}

void DriveFolders::update(const Machine& machine)
{
    const std::string wanted = record_of(machine);
    const std::optional<std::string> old = read_record(drives_.get());
    // A missing or unreadable record is nullopt and never equals the wanted text, so the steps
    // below run.
    if (old == wanted)
        return;
    const std::vector<std::string> old_lines = file_lines(old.value_or(""));
    const std::vector<std::string> new_lines = file_lines(wanted);
    const std::string record_shown = shown_ + "/" + kRecord;

    // The pending record lists the old and the new file lines. If the process dies after this, the
    // next update reads both sets as old lines, removes whichever the machine no longer names and,
    // since the record is not complete, rewrites every wanted file.
    std::string pending(kPendingMagic);
    for (const std::string& line : old_lines)
        pending += line;
    for (const std::string& line : new_lines)
        pending += line;
    write_file_at(drives_.get(), kRecord, pending, record_shown);

    if (drivers_) {
        const std::string folder_shown = shown_ + "/" + kSystemDrive + "/" + kDriversFolder;
        // Files named in the old record but not in the machine are removed; names no record lists
        // are left alone.
        for (const std::string& line : old_lines) {
            const std::string name = name_of(line);
            if (!name.empty() && std::ranges::find(machine.driver_files, name, &DriverFile::name) ==
                                     machine.driver_files.end()) {
                remove_file_at(drivers_.get(), name, folder_shown + "/" + name);
            }
        }
        // A file the old record had complete with the same version is in place.
        const bool old_complete = old && old->starts_with(kRecordMagic);
        for (const DriverFile& f : machine.driver_files) {
            // Only a complete old record lets an identical line skip the write; a file whose
            // version changed has a different line and is rewritten.
            if (old_complete && std::ranges::find(old_lines, file_line(f)) != old_lines.end())
                continue;
            const std::vector<uint8_t> image = driver_image(f);
            write_file_at(drivers_.get(), f.name,
                          {reinterpret_cast<const char*>(image.data()), image.size()},
                          folder_shown + "/" + f.name);
        }
        // Clears temporaries left by a killed write, once all files are in place.
        remove_temporaries(drivers_.get(), folder_shown);
    }
    // The complete record goes last, so the folders count as current only after every file step
    // succeeded; a throw above leaves the pending record behind.
    write_file_at(drives_.get(), kRecord, wanted, record_shown);
}

void install_drive_folders(const std::string& dir, const Machine& machine)
{
    const Fd state = open_state_dir(dir);
    const std::string staging = dir + "/" + kStaging;
    const std::string shown = dir + "/" + kDrives;
    // A staging tree left by a killed reset is removed first, so the new tree starts empty.
    remove_tree(state.get(), kStaging, staging);
    // The new tree has no record, so update writes every driver file into it.
    DriveFolders(staging, folder_or_throw(state.get(), kStaging, staging), machine).update(machine);
    // RENAME_EXCHANGE swaps the two names at once; afterward the staging name holds the old tree,
    // which is removed.
    if (::renameat2(state.get(), kStaging, state.get(), kDrives, RENAME_EXCHANGE) == 0) {
        remove_tree(state.get(), kStaging, staging);
        return;
    }
    // No tree yet, or a file system that cannot exchange two names: then the
    // old tree goes first and a reader meanwhile finds no drive folders.
    if (errno == EINVAL)
        remove_tree(state.get(), kDrives, shown);
    else if (errno != ENOENT)
        fail_errno("cannot replace", shown);
    if (::renameat(state.get(), kStaging, state.get(), kDrives) != 0)
        fail_errno("cannot replace", shown);
}

FoldersState drive_folders_state(const std::string& dir, const Machine& machine)
{
    // Opened without throwing; a state directory that cannot be opened reads as Unusable.
    const Fd state(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Fd drives = state ? open_folder(state.get(), kDrives) : Fd();
    if (!drives)
        return state && errno == ENOENT ? FoldersState::Stale : FoldersState::Unusable;
    // A missing or oversized record is nullopt and compares unequal, giving Stale.
    return read_record(drives.get()) == record_of(machine) ? FoldersState::Current
                                                           : FoldersState::Stale;
}

Fd open_drive_folder(const std::string& dir, char letter)
{
    const Fd state(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Fd drives = state ? open_folder(state.get(), kDrives) : Fd();
    // On failure the Fd is invalid and errno stays from the step that failed, which translate maps
    // to a Windows error.
    return drives ? open_folder(drives.get(), std::string(1, letter)) : Fd();
}

}  // namespace zrsim::detail
