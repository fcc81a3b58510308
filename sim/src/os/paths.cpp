// Windows paths on the machine's drives, mapped to host folders without ever
// leaving them.
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "os/folder_walk.h"
#include "zrsim/files.h"

namespace zrsim {

namespace {

// Characters a Windows name may not contain; separators are handled on their own because
// split_drive_path splits on them.
constexpr std::string_view kForbidden = "<>:\"|*?";

char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

}  // namespace

bool valid_name(std::string_view name)
{
    if (name.empty() || name.size() > kMaxNameLength || name.back() == '.' || name.back() == ' ')
        return false;
    return std::ranges::none_of(name, [](char c) {
        // Control bytes below 0x20 are refused, but bytes from 0x80 up pass, so multibyte UTF-8
        // names are allowed; the length limit counts bytes.
        return static_cast<unsigned char>(c) < 0x20 || kForbidden.find(c) != std::string_view::npos;
    });
}

bool valid_file_name(std::string_view name)
{
    // Also refuses separators and DEL, for a single name that must not split into a path.
    return valid_name(name) &&
           std::ranges::none_of(name, [](char c) { return is_separator(c) || c == '\x7f'; });
}

PathKind split_drive_path(std::string_view path, char& letter, std::vector<std::string>& parts)
{
    // Anything without a letter and a colon, such as "/tmp/x", is left to the host, and letter and
    // parts are left untouched.
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) {
        return PathKind::Host;
    }
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    parts.clear();
    std::string_view rest = path.substr(2);
    while (!rest.empty()) {
        const auto end = std::ranges::find_if(rest, is_separator);
        const std::string_view name = rest.substr(0, static_cast<size_t>(end - rest.begin()));
        // Drops the separator too; min stops the last name, which has no separator after it, from
        // overrunning the view.
        rest.remove_prefix(std::min(rest.size(), name.size() + 1));
        // Empty names from doubled or trailing separators are dropped, and so is ".". For example,
        // "c:\a\\.\b\" gives C and {"a", "b"}. ".." ends in a dot, so valid_name refuses it.
        if (name.empty() || name == ".")
            continue;
        if (!valid_name(name))
            return PathKind::Refused;
        parts.emplace_back(name);
    }
    return PathKind::Drive;
}

std::string drive_folder(const std::string& state_dir, char letter)
{
    return state_dir + "/drives/" + std::string(1, letter);
}

std::optional<std::string> resolve_below(const std::string& root,
                                         const std::vector<std::string>& parts)
{
    const detail::Fd folder = detail::open_folder(AT_FDCWD, root);
    // A root that exists but cannot be opened, for example because it is a link or a file, refuses
    // the whole path.
    if (!folder && errno != ENOENT)
        return std::nullopt;
    if (!folder) {
        // A missing root has nothing to walk, so the parts are joined as given.
        std::string path = root;
        for (const std::string& name : parts)
            path += "/" + name;
        return path;
    }
    const detail::Walk walk = detail::walk_below(folder.get(), parts);
    if (walk.refused)
        return std::nullopt;
    // Existing names take the host's spelling. For example, root "/d/C" with parts {"WINDOWS"} and
    // a host folder "Windows" gives "/d/C/Windows".
    return root + walk.below;
}

bool wildcard_match(std::string_view pattern, std::string_view name)
{
    // So that "*.*" matches every name, including names without a dot.
    if (pattern == "*.*")
        pattern = "*";
    size_t p = 0;
    size_t n = 0;
    size_t star = std::string_view::npos;
    size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // Remembers the star and where in the name its match began, so a later mismatch can
            // retry with the star taking one more character.
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            // Backtracks. For example, "*b" against "abb" first matches the middle b, fails at the
            // end of the pattern, then retries so the star takes "ab" and the b matches the last
            // character.
            n = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "a*" matches "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace zrsim
