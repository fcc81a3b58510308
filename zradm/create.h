// zradm -C after its parse: the level rules, the size from the driver's
// answer and the create itself.
#pragma once

#include "api/zr_api.h"
#include "zradm/create_request.h"

// Checks the parsed request against its level, asks for the largest size,
// settles the size and creates the array. 1 on success (or after printing
// the maximum size), 0 after printing why not.
int run_create(const ZR_ConfigInfo& config, const CreateRequest& request);
