// The configuration device's protocol engine, below the OS view.
#pragma once

#include <cstdint>
#include <string>

namespace zrsim::detail {

// One transfer on \\.\ZRConfig0 of the machine in `dir`, under the
// directory's lock. Returns the Windows code the transfer completes with.
uint32_t config_transfer(const std::string& dir, bool write, uint8_t* buffer, uint64_t offset,
                         uint32_t length);

}  // namespace zrsim::detail
