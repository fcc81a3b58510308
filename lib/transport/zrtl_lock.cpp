/*
 * Library lock entry and exit, both on the platform's process lock.
 */
#include "transport/zrtl.h"

void ZRTL_Lock()
{
    ZRPF_EnterLock(ZRPF_ProcessLock());
}

void ZRTL_Unlock()
{
    ZRPF_LeaveLock(ZRPF_ProcessLock());
}
