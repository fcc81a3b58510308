// Linux platform: the process's rights and the time of day.
#include "platform/zr_platform.h"

#include <time.h>
#include <unistd.h>

// Administrator rights on Linux are an effective user id of 0; nothing in
// the environment can stand in for them.
bool ZRPF_IsElevated()
{
    return geteuid() == 0;
}

uint64_t ZRPF_TimeSeconds()
{
    return static_cast<uint64_t>(::time(nullptr));
}
