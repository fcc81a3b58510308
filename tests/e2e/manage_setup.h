// Machine states for the rows of the manage-command tables, set before the
// command runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zrsim/machine.h"

namespace e2e {

// Runs zradm or zrsim once before the row; it must exit 0.
void run_before(const std::vector<std::string>& args);
void run_zrsim_before(const std::vector<std::string>& args);

// The next count packets of function:sub_function are refused with status,
// without the driver acting on them.
void refuse_next(uint32_t function, uint32_t sub_function, uint32_t status = 3, uint32_t count = 1);
// The next packet of function:sub_function is taken as done without the
// driver acting on it.
void take_next(uint32_t function, uint32_t sub_function);

// Changes saved at once: the previous configuration is the changed one.
// A task standing still at progress (thousandths of a percent).
void set_task(uint16_t array, uint32_t type, uint32_t state, uint32_t progress = 0);
void set_array_state(uint16_t array, uint32_t state);
void set_array_type(uint16_t array, uint32_t type);
void set_disk_type(uint16_t disk, uint32_t type);
// source copies onto target: the source runs the task at progress, the
// target names the source it copies from.
void set_copy(uint16_t source, uint16_t target, uint32_t progress);
// The array is shown in a second layout of first x second elements (its own
// members, repeated as needed), as a rebuild or failover shows it.
void set_second_layout(uint16_t array, uint32_t first, uint32_t second);

// Changes to the current configuration alone: the previous one stays as it
// was before them.
void change_machine(void (*change)(zrsim::Machine&));
void make_foreign(uint16_t array);
void take_offline(uint16_t array);
void clear_global_spare(uint16_t disk);
void set_disk_state(uint16_t disk, uint32_t state);
void add_dedicated_spares(uint16_t array, const std::vector<uint16_t>& disks);
void clear_dedicated_spares(uint16_t array);

}  // namespace e2e
