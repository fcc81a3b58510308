// File devices: an older interface had the driver present files as disks.
// Callers of it still link, and nothing reaches the driver.
#include "api/zr_api.h"

uint32_t ZR_ApiAddFileDevice(const ZR_CoreInstance*)
{
    return ZR_STS_SUCCESS;
}

uint32_t ZR_ApiCreateFileDevice(const ZR_CoreInstance*, uint32_t)
{
    return ZR_STS_SUCCESS;
}
