// State texts as a person edits them: a saved file whose checksum would
// refuse any edit becomes the older, unchecked form of the same records
// (format version 1, no checksum line), which loads as it is.
#pragma once

#include <string>

namespace simtest {

inline std::string without_checksum(std::string text)
{
    const std::string saved = "zrsim-machine 2\n";
    if (text.starts_with(saved))
        text.replace(0, saved.size(), "zrsim-machine 1\n");
    const size_t checksum = text.find("\nchecksum ");
    if (checksum != std::string::npos)
        text.erase(checksum + 1, text.find('\n', checksum + 1) - checksum);
    return text;
}

}  // namespace simtest
