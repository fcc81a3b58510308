// Creating arrays: what the driver accepts, how large an array of a given
// layout over given members can be, and how a new array is laid out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/array_request.h"
#include "zrsim/model.h"

namespace zrsim::detail {

// A decision on a request: ZR_STS_SUCCESS or the refusal, with a short
// reason for the journal.
struct Verdict {
    uint32_t status = ZR_STS_SUCCESS;
    std::string reason;
    bool ok() const { return status == ZR_STS_SUCCESS; }
};

// Checks what a create and a create-information query have in common: the
// layout, the array count, the shape, the chunk code and the members and
// spares.
Verdict check_array_request(const Machine& machine, const ArrayRequest& request);

// The largest size in MiB an array of a checked request can have.
uint64_t largest_size_mib(const Config& config, const ArrayRequest& request);

// Creates the array of a request on `machine` (its current configuration)
// at simulated time `now_ms`, after every check including the ID and the
// size. On success `changed` lists the routes of the arrays the change
// touched, the new one first.
Verdict create_array(Machine& machine, const ArrayRequest& request, int64_t now_ms,
                     std::vector<uint16_t>& changed);

}  // namespace zrsim::detail
