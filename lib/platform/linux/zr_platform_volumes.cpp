// Linux platform: drive letters are the simulated machine's volumes. The
// volumes themselves open as devices ("\\.\C:") through ZRPF_Open.
#include "platform/zr_platform.h"

#include "zrsim/os.h"

uint32_t ZRPF_GetDriveType(const char* root)
{
    return zrsim::os::drive_type(root);
}
