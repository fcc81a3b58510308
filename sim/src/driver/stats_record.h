// The driver's statistics record (reads 4103 and 4104): what the counters
// hold, the driver's build and hardware texts, its modes, and the settings
// and limits it runs with, at the record's fixed offsets.
#pragma once

#include <cstdint>
#include <vector>

#include "zrsim/model.h"

namespace zrsim::detail {

// The record's bytes; a statistics reply is this long, zero past them.
constexpr size_t kStatsRecordSize = 660;
constexpr size_t kStatsReplySize = 8192;

std::vector<uint8_t> stats_record(const Machine& machine, const DriverStats& stats);

}  // namespace zrsim::detail
