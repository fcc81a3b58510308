// Process-wide state of one zradm run: the argument copy, the core
// instance list, the current core index and the configuration snapshot.
// Nothing here survives the run.
#pragma once

#include <cstdint>

#include "api/zr_api.h"
#include "protocol/zr_wire.h"

// Room for argc entries and the two spare slots of the firmware-shell build.
constexpr int ZRADM_ARGUMENT_SLOTS = 82;
// At most this many arguments, the program name included.
constexpr int ZRADM_MAX_ARGUMENTS = 80;
// Core instance records asked for at start-up.
constexpr uint32_t ZRADM_CORE_SLOTS = 8;
// The current core index that means "no core selected".
constexpr uint32_t ZRADM_NO_CORE = 0xFFFFFFFFu;
// The highest number of arrays a configuration may hold for create.
constexpr int ZRADM_MAX_ARRAYS = ZR_MAX_CORE_ARRAYS;

struct ZradmState {
    char* Arguments[ZRADM_ARGUMENT_SLOTS];
    int ArgumentCount;
    ZR_CoreInstance Cores[ZRADM_CORE_SLOTS];
    uint32_t CoreCount;
    uint32_t CurrentCore;
};

ZradmState& zradm_state();

// Copies argc argument pointers (at most ZRADM_ARGUMENT_SLOTS) into the copy.
void zradm_copy_arguments(int argc, char** argv);

// The snapshot, allocated on the heap on first use (it is about 5.7 MiB) and
// zero-filled; never null after a successful call.
ZR_ConfigInfo* zradm_config();

// Reads and parses the current core's configuration into the snapshot, with
// the operating-system disk of every array unless os_names is false.
// 1 on success; 0 when no core is selected or the read failed (the snapshot is
// then left empty). Prints nothing.
int zradm_read_config(bool os_names = true);

// Like zradm_read_config, for a command: the library reads a failed transfer
// as an empty configuration, so the command lists nothing, and the error
// output gets one line saying why.
void zradm_read_config_for_command();

// Tells the error output, in one line, why the driver could not be reached
// or read: the reason the platform knows (a file and its cause), else the
// fallback text; nothing when there is neither. The console output scripts
// read stays as it is.
void zradm_report_unreachable(const char* fallback);

// The current core's instance record, or null when none is selected.
const ZR_CoreInstance* zradm_current_core();
