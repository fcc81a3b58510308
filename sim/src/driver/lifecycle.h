// Commands that end, reshape, duplicate or hand over whole arrays: delete
// (Function 3), transform (8) and its information query (read 4108), split
// (14), copy (35), prepare to remove (17), the drive-letter command (10),
// and the tasks an administrator starts and controls (7, 34).
// Each decodes its own packet and decides on the machine it is given; the
// configuration channel saves the machine only when the command is accepted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "driver/create.h"
#include "zrsim/model.h"

namespace zrsim::detail {

// What an accepted command did, for the generation, the stamps and the
// journal.
struct Applied {
    enum class Reach : uint8_t {
        Configuration,  // a structural change: the generation moves on
        OsView,         // only the operating system's side changed
        Setting,        // the driver's own state changed, not the configuration
        Nothing,        // accepted with nothing to do
    };
    std::vector<uint16_t> changed;  // arrays whose records changed
    Reach reach = Reach::Configuration;
    std::string detail;  // the decoded packet, for the journal
};

using LifecycleCommand = Verdict (*)(Machine& machine, const ByteReader& packet, int64_t now_ms,
                                     Applied& applied);

Verdict delete_arrays(Machine& machine, const ByteReader& packet, int64_t now_ms, Applied& applied);
Verdict transform_array(Machine& machine, const ByteReader& packet, int64_t now_ms,
                        Applied& applied);
Verdict split_array(Machine& machine, const ByteReader& packet, int64_t now_ms, Applied& applied);
Verdict copy_array(Machine& machine, const ByteReader& packet, int64_t now_ms, Applied& applied);
Verdict take_out_arrays(Machine& machine, const ByteReader& packet, int64_t now_ms,
                        Applied& applied);
Verdict set_drive_letter(Machine& machine, const ByteReader& packet, int64_t now_ms,
                         Applied& applied);

// Manage-array sub-functions that start a task, or stop it when the value
// word is the stop flag, and the task-control actions (Function 34).
Verdict check_array(Machine& machine, const ByteReader& packet, int64_t now_ms, Applied& applied);
Verdict check_bitmap(Machine& machine, const ByteReader& packet, int64_t now_ms, Applied& applied);
Verdict secure_erase(Machine& machine, const ByteReader& packet, int64_t now_ms, Applied& applied);
Verdict pause_tasks(Machine& machine, const ByteReader& packet, int64_t now_ms, Applied& applied);
Verdict resume_tasks(Machine& machine, const ByteReader& packet, int64_t now_ms, Applied& applied);
Verdict remove_tasks(Machine& machine, const ByteReader& packet, int64_t now_ms, Applied& applied);

// Read 4108: the largest size in MiB the described transform can give.
struct TransformInfo {
    Verdict verdict;
    uint64_t largest_mib = 0;
    std::string detail;
};
TransformInfo transform_info(const Machine& machine, const ByteReader& request);

// ---- checks the commands share ----

// The arrays a list of references names, by route and ID, in list order:
// 10 for the first that names none, 44 for one listed twice.
Verdict find_listed_arrays(const Config& config, const std::vector<DeviceRef>& refs,
                           std::vector<uint16_t>& routes);

// An array a new task may start on: none running or paused (40), not
// critical (41), not offline (42).
Verdict check_idle(const Array& array);

// "array 3", for the journal's reasons.
std::string array_name(uint16_t route);

// Brings the arrays taken out for removal, and their disks, back into the
// current configuration; returns their routes (empty when there were none).
std::vector<uint16_t> bring_back_taken_out(Machine& machine);

}  // namespace zrsim::detail
