// zradm -T after its parse: the level rules, the largest size the driver
// can give the new layout, and the transform.
#pragma once

#include "api/zr_api.h"
#include "zradm/array_requests.h"

// Checks the request against its level and the source array, asks for the
// largest destination size and starts the transform, or with --max-size
// only shows that size. 1 on success, 0 after printing why not.
int run_transform(const ZR_ConfigInfo& config, const TransformRequest& request);
