// The two warnings before disks go into an array: drives of different
// media mixed, and a spare among them. Each asks the user to go on.
#pragma once

#include <vector>

#include "api/zr_api.h"

// verb names the action in the questions ("create", "transform"); refusal
// is printed when the user does not go on. True when the user went on or
// there was nothing to warn about. Every disk must exist in config.
bool confirm_disk_choice(const ZR_ConfigInfo& config, const std::vector<int>& disks,
                         const char* verb, const char* refusal);
