// The RAID levels a new or transformed array can have: the layout each sends
// and how its disks make spans and members. Create, create-copy and
// transform share it; their rules on disk counts differ and stay with them.
#pragma once

#include <cstdint>

#include "zradm/option_tables.h"

// Spans × members from the disk count n and the sub-member count s.
enum class Shape { NByOne, OneByOne, OneByTwo, OneByN, HalfByTwo, NBySub };

struct Level {
    RaidLevel level;
    uint32_t layout;
    Shape shape;
    const char* name;  // as the "not available for" messages name it
    bool redundant;
    int parity;  // members per span that hold no data
};

// The row of a level, or null for none.
const Level* level_of(int32_t level);

// The spans and members per span n disks make with sub-member count s. With
// sub-members, disks beyond the last whole span are not counted.
void shape_of(const Level& level, int n, int s, uint32_t& spans, uint32_t& members);

// The pieces the levels' rules are made of: each prints its refusal and
// answers false, so a rule reads as a chain of conditions.
bool refuse_with(const char* message);
bool option_not_available(const char* option, const char* level);
bool no_sub_member(bool sub_member_given, const char* level);
bool divisible(int n, int64_t s);
