#include "transport/zrtl.h"

namespace {

ZRPF_RecursiveLock* library_lock()
{
    // Created on first use and never destroyed: blocks may still be freed
    // under it while the process exits.
    static ZRPF_RecursiveLock* lock = ZRPF_CreateRecursiveLock();
    return lock;
}

}  // namespace

void ZRTL_Lock()
{
    ZRPF_EnterLock(library_lock());
}

void ZRTL_Unlock()
{
    ZRPF_LeaveLock(library_lock());
}
