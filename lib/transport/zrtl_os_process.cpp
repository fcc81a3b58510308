// What the process itself may do.
#include "transport/zrtl.h"

int ZRTL_IsElevated()
{
    return ZRPF_IsElevated() ? 1 : 0;
}
