// Disk maintenance below the arrays: initialising disks or clearing their
// metadata (Function 4), error injection (9) and error settings (12, 13 and
// 32, read back through 4105, 4106 and 4114), the controller's WWID (47), a
// disk's metadata area (read 4121) and command pass-through (reads 4123 and
// 4124). Commands decide on the machine they are given, as the lifecycle
// commands do; reads answer from the configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "driver/lifecycle.h"
#include "zrsim/model.h"

namespace zrsim::detail {

// The present disk a request names by DeviceRoute and ID; null for none.
const Disk* addressed_disk(const Config& config, uint16_t route, uint64_t id);

Verdict initialise_disks(Machine& machine, const ByteReader& packet, int64_t now_ms,
                         Applied& applied);
Verdict inject_error(Machine& machine, const ByteReader& packet, int64_t now_ms, Applied& applied);
Verdict set_error_of_kind(uint32_t kind, Machine& machine, const ByteReader& packet,
                          Applied& applied);
template <uint32_t Kind>
Verdict set_error(Machine& machine, const ByteReader& packet, int64_t, Applied& applied)
{
    return set_error_of_kind(Kind, machine, packet, applied);
}
Verdict set_controller_wwid(Machine& machine, const ByteReader& packet, int64_t now_ms,
                            Applied& applied);

// Grows a status reply by the error settings of `kind`: the row count at
// 36, the kind at 40, and from 64 one 32-byte row per disk with a setting
// (ID, DeviceRoute, CoreRoute, value, second value), in configuration order.
void append_error_settings(const Config& config, uint32_t kind, std::vector<uint8_t>& reply);

// A raw reply (read from byte 0, no packet header), or the status the read
// is refused with.
struct RawReply {
    std::vector<uint8_t> bytes;
    uint32_t refused = 0;
    std::string detail;
};

// Read 4121: sectors of the disk's metadata area.
RawReply read_metadata(const Config& config, const ByteReader& request);

// Reads 4123 (`write` false) and 4124: one command handed to the disk.
RawReply pass_through(const Config& config, const ByteReader& request, bool write);

}  // namespace zrsim::detail
