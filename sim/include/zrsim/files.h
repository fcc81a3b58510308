// The machine's file system. Every fixed volume's drive letter X is a host
// folder, $ZRSIM_DIR/drives/X; a Windows path "X:\a\b" (any case of the
// letter, backslashes or slashes) names a file below it. Names are matched
// without regard to case, as Windows matches them. A path never leaves its
// drive's folder: ".." is refused, and so is any symbolic link on the way.
// Paths that do not start with a drive letter are host paths, used as is.
//
// The system directory holds the RAID driver's files, written as real PE
// images with version resources.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zrsim/model.h"

namespace zrsim {

constexpr char kSystemDrive = 'C';
constexpr const char kSystemDirectory[] = "C:\\Windows\\System32";
// Below the system drive's folder, and the driver files' folder below that.
constexpr const char kSystemFolder[] = "Windows/System32";
constexpr const char kDriversFolder[] = "Windows/System32/drivers";
// Windows keeps each name of a path to 255 characters.
constexpr size_t kMaxNameLength = 255;

enum class PathKind : uint8_t {
    Host,     // no drive letter: a host path
    Drive,    // a path on a drive letter; `letter` and `parts` are set
    Refused,  // a drive path that would leave its folder or has a name Windows refuses
};
// Splits "X:\a\b" into the upper-case letter and its names. Empty and "."
// names are dropped; "..", names with characters Windows does not allow
// (control characters, < > : " | * ?) and names ending in a dot or a blank
// (which Windows would quietly shorten) are refused.
PathKind split_drive_path(std::string_view path, char& letter, std::vector<std::string>& parts);

// Whether one name is a name Windows accepts (the rules above).
bool valid_name(std::string_view name);
// Whether a name is a plain file name such as a driver file has: a name
// Windows accepts and no separator, so never "..", a path or control bytes.
bool valid_file_name(std::string_view name);

// The host folder of a drive letter in a state directory.
std::string drive_folder(const std::string& state_dir, char letter);

// The host path of `parts` below a drive folder: each name becomes the entry
// that has it (the exact spelling first, else the first entry, in byte
// order, that matches it ignoring case); names below a missing one are kept
// as given. Null when a symbolic link lies on the way, the root included:
// every folder is opened from the one before without following a link.
std::optional<std::string> resolve_below(const std::string& root,
                                         const std::vector<std::string>& parts);

// Windows file-name matching: '*' any run of characters, '?' one, letters
// without regard to case; "*.*" matches every name.
bool wildcard_match(std::string_view pattern, std::string_view name);

// A driver file's bytes: a PE32+ image whose version resource carries the
// product version and the vendor's texts.
std::vector<uint8_t> driver_image(const DriverFile& file);

}  // namespace zrsim
