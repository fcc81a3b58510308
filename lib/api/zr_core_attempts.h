// A command built from a fresh read of the configuration and sent again when
// the driver says the configuration changed since that read.
#pragma once

#include <cstdint>

#include "config/zr_core.h"
#include "config/zr_core_commands.h"

// Runs attempt(core) over a newly opened core until its status is not 38,
// at most ZR_WRITE_ATTEMPTS times; 8 when the core cannot be opened. The
// caller holds the library lock.
template <class Attempt>
uint32_t ZR_AttemptOnFreshCore(const ZR_CoreInstance& record, Attempt attempt)
{
    ZR_CoreRecordName name(record);
    uint32_t status = ZR_STS_INVALID_GENERATION_NUMBER;
    for (int i = 0; i < ZR_WRITE_ATTEMPTS && status == ZR_STS_INVALID_GENERATION_NUMBER; ++i) {
        ZR_Core core(name.machine, name.core, 0);
        if (!core.HasHandle())
            return ZR_STS_INVALID_CORE_HANDLE;
        status = attempt(core);
    }
    return status;
}

// Runs attempt(core) once over a newly opened core: for commands that are
// never sent again, such as those addressed to a route. 8 when the core
// cannot be opened. The caller holds the library lock.
template <class Attempt>
uint32_t ZR_OnceOnFreshCore(const ZR_CoreInstance& record, Attempt attempt)
{
    ZR_CoreRecordName name(record);
    ZR_Core core(name.machine, name.core, 0);
    if (!core.HasHandle())
        return ZR_STS_INVALID_CORE_HANDLE;
    return attempt(core);
}
