// Operations about the operating system around the driver: the disk that
// presents an array, services, and the versions of the driver's files.
#include <cstdio>

#include "api/zr_api.h"
#include "transport/zrtl.h"
#include "transport/zrtl_os.h"
#include "util/zr_file_version.h"

uint32_t ZR_ApiArrayToOsDevice(const ZR_CoreInstance*, uint32_t array_route, char* text,
                               size_t text_size)
{
    ZRTL_LockGuard lock;
    return ZRTL_FindArrayDrive(static_cast<int>(array_route), text, text_size);
}

uint32_t ZR_ApiGetLinuxMountPoints()
{
    return ZR_STS_NOT_SUPPORT;
}

uint32_t ZR_ApiServiceControl(const char* service, const char* executable, uint32_t action)
{
    return ZRTL_ControlService(service, executable, action);
}

uint32_t ZR_ApiGetDriverFileVersion(const char* file, char* version, uint32_t size)
{
    static_assert(ZR_PRODUCT_VERSION_SIZE == ZR_VERSION_TEXT_SIZE,
                  "the public room for a version text is the lookup's");
    char found[ZR_VERSION_TEXT_SIZE];
    uint32_t result = ZR_GetDriverFileVersion(file, found);
    if (version && size)
        std::snprintf(version, size, "%s", found);
    return result;
}
