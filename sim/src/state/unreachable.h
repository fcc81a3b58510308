// Why the machine's state could not be reached: the state file's or a
// state directory file's path and the cause, in the words zrsim uses for
// them. Kept per thread, like a Windows program's last error, so the OS view
// can tell a program why every device vanished (os::unavailable_reason).
#pragma once

#include <string>

namespace zrsim::detail {

// Replaces the reason of this thread.
void remember_unreachable(std::string reason);

// The last reason of this thread; empty while the state was always reached.
const std::string& last_unreachable();

}  // namespace zrsim::detail
