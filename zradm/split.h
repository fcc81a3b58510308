// zradm -S after its parse: members split off a mirror into an array of
// their own, chosen by the driver (default split) or listed (advanced).
#pragma once

#include "api/zr_api.h"
#include "zradm/array_requests.h"

// Checks the array and the listed disks and splits. 1 on success, 0 after
// printing why not.
int run_split(const ZR_ConfigInfo& config, const SplitRequest& request);
