// The description of an array to create, as a create command (Function 2)
// and a create-information query (read 4109) carry it. The query has the
// same fields one word further on, because its header uses offset 32 for
// the sub-function, and carries no size, ID, priority or name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "zrsim/model.h"

namespace zrsim::detail {

// Where each field sits; kAbsent marks a field the packet does not carry.
struct RequestOffsets {
    static constexpr size_t kAbsent = static_cast<size_t>(-1);
    size_t layout;
    size_t element_count;
    size_t spare_count;
    size_t chunk;
    size_t cache;
    size_t flags;
    size_t size_mib;
    size_t id;
    size_t first;
    size_t second;
    size_t priority;
    size_t name;
    size_t spares;
    size_t elements;
};

constexpr RequestOffsets kCreateCommand = {32, 36, 40, 44, 48, 52,  56,
                                           64, 72, 76, 88, 92, 124, 188};
constexpr RequestOffsets kCreateInfoQuery = {36,
                                             40,
                                             44,
                                             48,
                                             52,
                                             56,
                                             RequestOffsets::kAbsent,
                                             RequestOffsets::kAbsent,
                                             76,
                                             80,
                                             RequestOffsets::kAbsent,
                                             RequestOffsets::kAbsent,
                                             128,
                                             192};

constexpr size_t kReferenceSize = 16;
constexpr size_t kNameWidth = 32;

struct ArrayRequest {
    uint32_t layout = 0;
    uint32_t element_count = 0;
    uint32_t spare_count = 0;
    uint32_t chunk = 0;
    uint32_t cache = 0;
    uint32_t flags = 0;
    uint64_t size_mib = 0;
    uint64_t id = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t priority = 0;
    std::string name;  // as sent, without trailing NULs
    std::vector<DeviceRef> elements;
    std::vector<DeviceRef> spares;
};

// Reads the description. False when its spare area or its element table
// (element count × 16 bytes) reaches past the end of the packet; then only
// the fixed words are filled in. A spare count past the spare area's
// ZR_CREATE_MAX_SPARES entries is kept for the checks to refuse; only that
// many entries are read.
bool decode_array_request(const ByteReader& packet, const RequestOffsets& at, ArrayRequest& out);

// Reads `count` 16-byte device references (ID, DeviceRoute, CoreRoute,
// word) from `at`; false, with none read, when they reach past the packet.
bool read_references(const ByteReader& packet, size_t at, uint64_t count,
                     std::vector<DeviceRef>& out);

// The references' DeviceRoutes as "0,1,2", or "-" for none.
std::string routes(const std::vector<DeviceRef>& refs);

// "layout=7158 shape=1x2 size_mib=1000 id=0x… elements=10,11 spares=4
// name="Fast"" (size, ID and name only when the packet carries them), for
// the journal.
std::string describe_array_request(const ArrayRequest& request, const RequestOffsets& at);

}  // namespace zrsim::detail
