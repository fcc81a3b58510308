// How an array's layout places data on its members, as far as the driver's
// I/O counters need it: spans, members per span, the copies or parity a span
// keeps, the chunk, and how many members are lost.
#pragma once

#include <cstdint>

#include "zrsim/model.h"

namespace zrsim::detail {

enum class Redundancy : uint8_t { None, Mirror, Parity };

struct Geometry {
    Redundancy redundancy = Redundancy::None;
    uint64_t spans = 1;
    uint64_t per_span = 1;
    uint64_t parity = 0;  // parity members per span
    uint64_t chunk = 0;   // sectors
    // Data goes to the members chunk by chunk (a stripe), not one member
    // after the other (a volume) or to one member (RAIDABLE).
    bool striped = false;
    uint64_t lost = 0;          // members that failed or were pulled out
    uint64_t live_sectors = 0;  // the extents of the members that are there

    uint64_t members() const { return spans * per_span; }
    uint64_t live() const { return members() - lost; }
    // Members per span that hold a stripe's data.
    uint64_t data() const { return redundancy == Redundancy::Mirror ? 1 : per_span - parity; }
};

bool element_lost(const Element& element);
Geometry geometry_of(const Array& array);

}  // namespace zrsim::detail
