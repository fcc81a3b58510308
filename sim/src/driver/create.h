// Creating arrays: what the driver accepts, how large an array of a given
// layout over given members can be, and how a new array is laid out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/array_request.h"
#include "zrsim/model.h"

namespace zrsim::detail {

constexpr uint64_t kSectorsPerMiB = (uint64_t{1} << 20) / ZR_SECTOR_SIZE;

// A decision on a request: ZR_STS_SUCCESS or the refusal, with a short
// reason for the journal.
struct Verdict {
    uint32_t status = ZR_STS_SUCCESS;
    std::string reason;
    bool ok() const { return status == ZR_STS_SUCCESS; }
};

// Spans × members a layout can be built as.
bool shape_fits(uint32_t layout, uint32_t first, uint32_t second);
// Layouts that keep data with a lost member (and so can have spares).
bool redundant(uint32_t layout, uint32_t second);
// Members whose extent holds data rather than a copy or parity.
uint64_t data_members(uint32_t layout, uint32_t first, uint32_t second);
const Array* array_at(const Config& config, uint16_t route);
// A disk a new layout may use: present, a plain disk, online.
Verdict check_disk(const Config& config, const DeviceRef& ref);
// A disk that may become a dedicated spare: no member of any array (40),
// neither an array's dedicated spare nor a global spare (50).
Verdict check_spare_role(const Config& config, const DeviceRef& ref);
// The lowest DeviceRoute no array uses, arrays taken out included.
uint16_t free_route(const Machine& machine);
// The lowest OS drive number no array presents; kNoDrive when none is left.
int free_os_drive(const Config& config);

// An element entry for `sectors` of disk `d` from sector `start`.
Element member_extent(const Disk& d, uint64_t start, uint64_t sectors);
// A disk that becomes a member is no global or dedicated spare any more;
// the arrays that lose it as a spare are noted in `changed`.
void stop_sparing(Config& config, Disk& d, std::vector<uint16_t>& changed);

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
