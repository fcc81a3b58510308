// Feeds arbitrary Windows paths to the simulated machine's path translation.
// A drive path either is refused or names only plain names, and resolving it
// below a drive folder never leaves the folder, whatever links lie in it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zrsim/files.h"

namespace {

namespace fs = std::filesystem;

// A drive folder with a sub-folder, a file and links out of it, made once.
const std::string& drive_root()
{
    static const std::string root = [] {
        std::string pattern = (fs::temp_directory_path() / "zrsim-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        const fs::path drive = fs::path(pattern) / "drives" / "C";
        fs::create_directories(drive / "Windows" / "System32");
        fs::create_symlink("/", drive / "root");
        fs::create_symlink("..", drive / "Windows" / "up");
        return drive.string();
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    char letter = 0;
    std::vector<std::string> parts;
    if (zrsim::split_drive_path(path, letter, parts) != zrsim::PathKind::Drive)
        return 0;
    if (letter < 'A' || letter > 'Z')
        std::abort();
    for (const std::string& name : parts) {
        if (!zrsim::valid_name(name) || name == "." || name == ".." ||
            name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
            std::abort();
        }
    }
    const std::string& root = drive_root();
    const auto resolved = zrsim::resolve_below(root, parts);
    if (!resolved)
        return 0;
    if (resolved->compare(0, root.size(), root) != 0)
        std::abort();
    const std::string below = resolved->substr(root.size());
    if (!below.empty() && below[0] != '/')
        std::abort();
    for (const std::string_view link : {"/root", "/Windows/up"}) {
        if (below == link || below.starts_with(std::string(link) + "/"))
            std::abort();
    }
    return 0;
}
