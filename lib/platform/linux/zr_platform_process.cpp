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

bool ZRPF_GetLocalTime(ZRPF_LocalTime* out)
{
    if (!out)
        return false;
    time_t now = ::time(nullptr);
    tm local{};
    if (!localtime_r(&now, &local))
        return false;
    out->Year = static_cast<uint32_t>(local.tm_year + 1900);
    out->Month = static_cast<uint32_t>(local.tm_mon + 1);
    out->Day = static_cast<uint32_t>(local.tm_mday);
    out->Hour = static_cast<uint32_t>(local.tm_hour);
    out->Minute = static_cast<uint32_t>(local.tm_min);
    out->Second = static_cast<uint32_t>(local.tm_sec);
    out->UtcOffsetMinutes = static_cast<int32_t>(local.tm_gmtoff / 60);
    return true;
}
