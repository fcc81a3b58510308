// zradm -CC after its parse: a new array made for a copy of an existing
// one, and the copy started onto it.
#pragma once

#include "api/zr_api.h"
#include "zradm/create_request.h"

// Checks the request against its level and the source array, creates the
// destination, waits until the driver lists it and starts the copy. 1 on
// success, 0 after printing why not (also after showing the largest size).
int run_create_copy(const ZR_ConfigInfo& config, const CreateRequest& request);
