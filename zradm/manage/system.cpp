// Commands for the whole core or one controller: rescan, the alarm buzzer
// and the controller's WWID.
#include "zradm/cli_print.h"
#include "zradm/manage/handlers.h"
#include "zradm/state.h"

namespace {

// The driver's answer to a command sent once: its refusal is named with the
// command's own failure text.
int report(uint32_t status, const char* failure)
{
    if (status == ZR_STS_SUCCESS)
        return 1;
    cli_print("%s", failure);
    return 0;
}

int buzz(uint32_t on)
{
    return report(ZR_ApiBuzz(zradm_current_core(), 0, 0, on), "Buzz failure\n");
}

}  // namespace

int handle_rescan(const ManageRequest&)
{
    return report(ZR_ApiRescan(zradm_current_core(), 0, 1), "rescan failure\n");
}

int handle_buzz_on(const ManageRequest&)
{
    return buzz(1);
}

int handle_buzz_off(const ManageRequest&)
{
    return buzz(0);
}

// A success prints nothing; a controller the core does not have is never
// sent a WWID.
int handle_set_wwid(const ManageRequest& request)
{
    if (request.Controllers.size() != 1) {
        cli_print("bad number of controllers supplied\n");
        return 0;
    }
    const int position = request.Controllers.front();
    const ZR_CoreInstance* core = zradm_current_core();
    const uint64_t serial = ZR_FindControllerSerialNumber(core, static_cast<uint32_t>(position));
    if (serial == 0) {
        cli_print("controller %d not found\n", position);
        return 0;
    }
    return report(ZR_ApiSetControllerWwid(core, serial, request.Wwid), "set WWID failure\n");
}
