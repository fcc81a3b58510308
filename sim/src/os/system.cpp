// The OS view of the system itself: drive types, the computer name, the
// system directory and sleeping.
#include <cstring>
#include <string_view>

#include "os/drives.h"
#include "state/store.h"
#include "zrsim/files.h"
#include "zrsim/machine.h"
#include "zrsim/os.h"

namespace zrsim::os {

namespace {

// "C:\" (or "C:" or "C:/") names the root of drive C; anything else is no root.
bool root_letter(std::string_view root, char& letter)
{
    if (root.size() < 2 || root.size() > 3 || root[1] != ':')
        return false;
    if (root.size() == 3 && root[2] != '\\' && root[2] != '/')
        return false;
    letter = root[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

}  // namespace

uint32_t drive_type(const char* root) noexcept
{
    char letter = 0;
    if (!root || !root_letter(root, letter))
        return ZR_DRIVE_NO_ROOT_DIR;
    try {
        const Volume* volume = detail::present_volume(detail::peek_machine(state_dir()), letter);
        return volume ? volume->drive_type : ZR_DRIVE_NO_ROOT_DIR;
    } catch (...) {
        return ZR_DRIVE_NO_ROOT_DIR;
    }
}

uint32_t computer_name(char* out, uint32_t size) noexcept
{
    if (!out)
        return 0;
    try {
        const auto machine = detail::peek_machine(state_dir());
        if (!machine || machine->computer_name.size() >= size)
            return 0;
        std::memcpy(out, machine->computer_name.c_str(), machine->computer_name.size() + 1);
        return static_cast<uint32_t>(machine->computer_name.size());
    } catch (...) {
        return 0;
    }
}

uint32_t system_directory(char* out, uint32_t size) noexcept
{
    constexpr uint32_t kLength = sizeof kSystemDirectory - 1;
    if (!out || size <= kLength)
        return kLength + 1;
    std::memcpy(out, kSystemDirectory, kLength + 1);
    return kLength;
}

void sleep(uint32_t milliseconds) noexcept
{
    try {
        clock_sleep(milliseconds);
    } catch (...) {
        // A machine that cannot be read has no clock to sleep on.
    }
}

}  // namespace zrsim::os
