// Which cores answer, the shutdown notice and the rescan: operations that
// are one generic core command each.
#include "api/zr_api.h"
#include "config/zr_core_commands.h"

uint32_t ZR_ApiGetCoreInstances(ZR_CoreInstance* records, uint32_t size, uint32_t* count)
{
    return ZR_FindCoreInstances(records, size, count);
}

uint32_t ZR_ApiShutdown(const ZR_CoreInstance* records, int all_cores, uint32_t parameter)
{
    return ZR_SimpleConfigWriteCommand(records, ZR_FN_SHUTDOWN, all_cores, parameter);
}

uint32_t ZR_ApiRescan(const ZR_CoreInstance* core, int all_cores, uint32_t parameter)
{
    return ZR_SimpleConfigWriteCommand(core, ZR_FN_RESCAN, all_cores, parameter);
}
