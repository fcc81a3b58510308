// zradm -D after its parse: each listed array is checked, confirmed and
// deleted on its own.
#pragma once

#include "api/zr_api.h"
#include "zradm/array_requests.h"

// Deletes the listed arrays one at a time; an array refused or not
// confirmed is left and the next one taken. Always 1.
int run_delete(const ZR_ConfigInfo& config, const DeleteRequest& request);
