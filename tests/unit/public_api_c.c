/* Compiled as strict C11: the public header stays readable by C front ends,
   its records are laid out as in C++, and every entry it declares links with
   C linkage (a C++ name would leave this file's references unresolved). */
#include <stddef.h>

#include "api/zr_api.h"

/* Every entry is cast to one function-pointer type so entries of any signature fit in a single
   table. */
typedef void (*public_entry)(void);
#define ENTRY(function) ((public_entry)(function))

/* Naming each function here makes the linker resolve it under its plain C name. */
static const public_entry kEntries[] = {
    ENTRY(ZR_ApiGetCoreInstances),
    ENTRY(ZR_ApiGetCoreConfigString),
    ENTRY(ZR_ApiGetCorePreviousConfigString),
    ENTRY(ZR_ApiGetCoreConfigStringFromConfigPacket),
    ENTRY(ZR_ApiParseCoreConfig),
    ENTRY(ZR_ApiShutdown),
    ENTRY(ZR_ApiZRTLStatusToString),
    ENTRY(ZR_ApiGetStatusString),
    ENTRY(ZR_ApiCreateLogicalDevice),
    ENTRY(ZR_ApiGetCreateInfo),
    ENTRY(ZR_ApiWaitLogicalDevice),
    ENTRY(ZR_ApiWaitLogicalDevices),
    ENTRY(ZR_ApiDeleteLogicalDevice),
    ENTRY(ZR_ApiGetTransformInfo),
    ENTRY(ZR_ApiTransformLogicalDevice),
    ENTRY(ZR_ApiSplitLogicalDevice),
    ENTRY(ZR_ApiCopyLogicalDevice),
    ENTRY(ZR_ApiOfflineLogicalDevice),
    ENTRY(ZR_ApiDriveLetter),
    ENTRY(ZR_ApiDriveLetterById),
    ENTRY(ZR_ApiManageCacheLogicalDevice),
    ENTRY(ZR_ApiManageAttributeLogicalDevice),
    ENTRY(ZR_ApiManagePriorityLogicalDevice),
    ENTRY(ZR_ApiManagePreferElementLogicalDevice),
    ENTRY(ZR_ApiManageRecoverLogicalDevice),
    ENTRY(ZR_ApiRemoveAllSpareLogicalDevice),
    ENTRY(ZR_ApiManageDevicePrivateLogicalDevice),
    ENTRY(ZR_ApiManageSpare),
    ENTRY(ZR_ApiCheckLogicalDevice),
    ENTRY(ZR_ApiCheckLogicalDeviceById),
    ENTRY(ZR_ApiSecureEraseLogicalDevice),
    ENTRY(ZR_ApiTaskControlLogicalDevice),
    ENTRY(ZR_ApiRescan),
    ENTRY(ZR_ApiBuzz),
    ENTRY(ZR_ApiCommitPreviousConfig),
    ENTRY(ZR_ApiManagePhysicalDevice),
    ENTRY(ZR_ApiManagePhysicalDeviceBuf),
    ENTRY(ZR_ApiDirectManagePhysicalDevice),
    ENTRY(ZR_ApiInitializePhysicalDevice),
    ENTRY(ZR_ApiPhysicalDevicePassThroughRead),
    ENTRY(ZR_ApiPhysicalDevicePassThroughWrite),
    ENTRY(ZR_ApiReadDiskMetaData),
    ENTRY(ZR_ApiInjectError),
    ENTRY(ZR_ApiInjectErrorDisk),
    ENTRY(ZR_ApiDirectInjectError),
    ENTRY(ZR_ApiSetError),
    ENTRY(ZR_ApiGetError),
    ENTRY(ZR_ApiSetControllerWwid),
    ENTRY(ZR_FindControllerSerialNumber),
    ENTRY(ZR_ApiAddFileDevice),
    ENTRY(ZR_ApiCreateFileDevice),
    ENTRY(ZR_ApiArrayToOsDevice),
    ENTRY(ZR_ApiGetLinuxMountPoints),
    ENTRY(ZR_ApiServiceControl),
    ENTRY(ZR_ApiGetDriverFileVersion),
    ENTRY(ZRTL_Lock),
    ENTRY(ZRTL_Unlock),
    ENTRY(ZRTL_AllocFunc),
    ENTRY(ZRTL_Free),
    ENTRY(ZRTL_Dump),
    ENTRY(ZRTL_MapNtDriveLetter),
    ENTRY(ZRTL_MapSystemDriveLetter),
    ENTRY(ZRTL_NTGetDriveArray),
    ENTRY(ZRTL_IsElevated),
    ENTRY(ZRTL_SetMessageSink),
    ENTRY(ZRTL_ClearTransferError),
    ENTRY(ZRTL_LastTransferError),
    ENTRY(zr_w_to_s_copy),
    ENTRY(ZR_ApiGetUserMessage),
    ENTRY(ZR_ApiGetUserMessageWait),
    ENTRY(ZR_ApiStopWaiting),
    ENTRY(ZR_ApiSendMessage),
    ENTRY(ZR_ApiTossUnflushLogs),
    ENTRY(ZR_DebugTrace),
    ENTRY(ZR_DebugTraceGetState),
    ENTRY(ZR_DebugTraceGetTraceItem),
    ENTRY(ZR_BufferPrintApiGetStats),
    ENTRY(ZRTL_WriteErrorLog),
    ENTRY(ZR_ApiUtf16ToUtf8),
    ENTRY(ZR_SendMail),
    ENTRY(ZR_MailErrorText),
};

size_t public_api_c_entry_count(void)
{
    /* Computed from the array size, so the count follows any entry added or removed. */
    return sizeof kEntries / sizeof kEntries[0];
}

int public_api_c_entries_resolved(void)
{
    size_t i;
    /* Returns 0 at the first null entry, 1 when none is null. */
    for (i = 0; i < public_api_c_entry_count(); ++i)
        if (!kEntries[i])
            return 0;
    return 1;
}

/* The pass-through descriptor as a C caller lays it out. */
size_t public_api_c_pass_through_length_offset(void)
{
    /* offsetof accepts a nested member designator, giving the byte offset as this C compiler lays
       the descriptor out, for comparison by the caller. */
    return offsetof(ZR_PassThroughDescriptor, Scsi.Length);
}

size_t public_api_c_pass_through_completion_offset(void)
{
    /* An array element inside a member is also a valid offsetof designator. */
    return offsetof(ZR_PassThroughDescriptor, Nvme.Command[9]);
}

size_t public_api_c_snapshot_size(void)
{
    return sizeof(ZR_ConfigInfo);
}

size_t public_api_c_sep_table_offset(void)
{
    return offsetof(ZR_ConfigInfo, Seps);
}

const char* public_api_c_status_name(uint32_t status)
{
    /* Calls the library's status-name lookup from C. */
    return ZR_ApiGetStatusString(status);
}

/* A sink written in C: appends every message to the caller's buffer. */
typedef struct MessageLog {
    /* The collected text, kept NUL-terminated, with used counting the characters stored. */
    char text[256];
    size_t used;
} MessageLog;

static void log_message(void* context, const char* text)
{
    MessageLog* log = (MessageLog*)context;
    /* Each message is appended after the last; copying stops one byte short of the end for the
       terminator. Example: used 250 and a 10-character message copies 5, leaving used 255 and
       text[255] NUL. */
    while (*text && log->used + 1 < sizeof log->text)
        log->text[log->used++] = *text++;
    log->text[log->used] = '\0';
}

/* One static log, shared by every call in this file. */
static MessageLog g_log;

void public_api_c_collect_messages(void)
{
    /* Cleared before the sink is registered, so no earlier text remains. */
    g_log.used = 0;
    g_log.text[0] = '\0';
    /* &g_log is the context that log_message casts back. */
    ZRTL_SetMessageSink(log_message, &g_log);
}

const char* public_api_c_messages(void)
{
    /* Points into the static buffer, so it stays valid but changes as further messages arrive. */
    return g_log.text;
}
