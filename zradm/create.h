// zradm -C after its parse: the level rules, the size from the driver's
// answer and the create itself. Create-copy makes its new array with the
// same pieces.
#pragma once

#include <cstdint>

#include "api/zr_api.h"
#include "zradm/array_levels.h"
#include "zradm/create_request.h"
#include "zradm/device_paths.h"

// The smallest array the commands make, in MiB.
constexpr uint64_t ZRADM_MIN_ARRAY_MIB = 50;

using DiskPaths = PathList<ZRADM_MAX_CREATE_DISKS>;
using SparePaths = PathList<ZRADM_MAX_SPARES>;

// Checks the parsed request against its level, asks for the largest size,
// settles the size and creates the array. 1 on success (or after printing
// the maximum size), 0 after printing why not.
int run_create(const ZR_ConfigInfo& config, const CreateRequest& request);

// The disk of a RAIDAble array must not belong to any array yet; false
// after naming the array it belongs to.
bool disk_in_no_array(const ZR_ConfigInfo& config, int disk);

// The spares (redundant levels only) and the disks of a new array, each a
// usable disk, as device paths in list order; false after printing why one
// is refused.
bool new_array_members(const ZR_ConfigInfo& config, const CreateRequest& request,
                       const Level& level, DiskPaths& disks, SparePaths& spares);

// Asks the driver for the largest size (MiB) the new array can have; false
// after printing why there is none.
bool query_largest_size(const CreateRequest& request, const Level& level, uint32_t spans,
                        uint32_t members, const DiskPaths& disks, const SparePaths& spares,
                        uint64_t& largest);

// Whether each spare holds one member's share of an array of size_mib;
// false after naming the first that does not.
bool spares_large_enough(const ZR_ConfigInfo& config, const CreateRequest& request,
                         const Level& level, uint64_t size_mib, uint32_t spans, uint32_t members);
