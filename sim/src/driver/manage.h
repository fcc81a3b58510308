// Manage-array commands (Function 7) that decide on the whole machine
// rather than set one field of one array: dedicated and global spares, the
// removal of an array's spares and the recovery of an offline array; and
// the core-wide commands: rescan (16), the alarm buzzer (45, 46) and the
// commit of the previous configuration (36). Each decodes its own packet;
// the configuration channel saves the machine only when it is accepted.
#pragma once

#include "driver/lifecycle.h"

namespace zrsim::detail {

// Sub-functions 31906 and 31907: dedicated spares added to or removed from
// the array in Argument0/1; 31908 and 31909: global spares set or cleared.
Verdict add_dedicated_spares(Machine& machine, const ByteReader& packet, int64_t now_ms,
                             Applied& applied);
Verdict remove_dedicated_spares(Machine& machine, const ByteReader& packet, int64_t now_ms,
                                Applied& applied);
Verdict add_global_spares(Machine& machine, const ByteReader& packet, int64_t now_ms,
                          Applied& applied);
Verdict remove_global_spares(Machine& machine, const ByteReader& packet, int64_t now_ms,
                             Applied& applied);
// Sub-function 31917: every dedicated spare of the array is free again.
Verdict remove_all_spares(Machine& machine, const ByteReader& packet, int64_t now_ms,
                          Applied& applied);
// Sub-function 31910: an offline array takes back its failed members.
Verdict recover_array(Machine& machine, const ByteReader& packet, int64_t now_ms, Applied& applied);

Verdict rescan(Machine& machine, const ByteReader& packet, int64_t now_ms, Applied& applied);
Verdict buzzer_on(Machine& machine, const ByteReader& packet, int64_t now_ms, Applied& applied);
Verdict buzzer_off(Machine& machine, const ByteReader& packet, int64_t now_ms, Applied& applied);
Verdict commit_previous(Machine& machine, const ByteReader& packet, int64_t now_ms,
                        Applied& applied);

}  // namespace zrsim::detail
