// Starting the statistics again (read 4104): what the driver counted goes,
// what its cache holds stays.
#include "zrsim/stats.h"

namespace zrsim {

void reset_run_counters(DriverStats& stats)
{
    const uint32_t clean = stats.clean_buffers;
    stats = DriverStats{};
    stats.clean_buffers = clean;
}

}  // namespace zrsim
