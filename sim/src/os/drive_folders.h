// The host folders behind the machine's drives and the driver files in them.
//
// The machine file is the truth and the folders follow it. `drives/contents`
// records what the folders were last brought in line with: the fixed
// volumes' letters and each driver file's name and version. A change to the
// driver files is saved in the machine first and written to the folders
// after: the record is first marked pending, naming the old files and the
// new ones, then the files are written and removed, then the record is
// completed. Whoever finds the record disagreeing with the machine (a
// process killed halfway, or a machine file written by hand) brings the
// folders in line, under the lock, before it looks at a file.
//
// Every folder is reached by descriptor without following a link
// (os/folder_walk.h), and the driver files' names are plain file names
// (valid_file_name), so nothing outside the state directory is ever read,
// written or removed.
#pragma once

#include <cstdint>
#include <string>

#include "os/folder_walk.h"
#include "zrsim/model.h"

namespace zrsim::detail {

// Starts the drives over: one empty folder per fixed volume, the system
// folders on the system drive and the machine's driver files in them. The
// new tree is built beside the old one and the two are exchanged in one
// rename, so a reader, or a reset killed at any point, finds one whole tree
// or the other; a leftover of the old one is removed by the next reset.
void install_drive_folders(const std::string& dir, const Machine& machine);

// The drive folders opened for a change of the driver files, with the
// folders the machine needs laid out where they are missing. Throws Error,
// before anything is written, when a symbolic link or a file stands where
// a folder belongs.
class DriveFolders {
public:
    DriveFolders(const std::string& dir, const Machine& machine);
    // The tree `drives` (shown as `shown` in messages), being built.
    DriveFolders(std::string shown, Fd drives, const Machine& machine);

    // Brings the driver files and the record in line with the machine. The
    // caller holds the lock and has saved the machine.
    void update(const Machine& machine);

private:
    std::string shown_;
    Fd drives_;
    Fd drivers_;  // invalid when the machine has no system drive
};

enum class FoldersState : uint8_t {
    Current,   // the record matches the machine
    Stale,     // it does not, or there is none: bring the folders in line first
    Unusable,  // "drives" is a symbolic link or no folder
};
// What the folders hold against the machine, read without the lock.
FoldersState drive_folders_state(const std::string& dir, const Machine& machine);

// The folder of a drive letter, every step opened without following a link.
// Invalid, with errno set, when it cannot be opened so.
Fd open_drive_folder(const std::string& dir, char letter);

}  // namespace zrsim::detail
