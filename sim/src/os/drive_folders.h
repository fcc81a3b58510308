// The host folders behind the machine's drives and the driver files in them.
#pragma once

#include <string>

#include "zrsim/model.h"

namespace zrsim::detail {

// Starts the drives over: one empty folder per fixed volume, the system
// folders on the system drive and the machine's driver files in them.
void install_drive_folders(const std::string& dir, const Machine& machine);

// Writes one driver file (by a temporary file and a rename, so a reader
// never sees half of it) or removes it.
void write_driver_file(const std::string& dir, const DriverFile& file);
void remove_driver_file(const std::string& dir, const std::string& name);

}  // namespace zrsim::detail
