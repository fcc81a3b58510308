// The operations that hand a core's configuration out as text, and the one
// that reads it into a caller's snapshot.
#include "api/zr_api.h"
#include "config/zr_config_text.h"
#include "config/zr_core_commands.h"

namespace {

// The snapshot read renders into one work area, of which the text may use
// the first part.
constexpr uint32_t kWorkAreaSize = 0x10000C;
// The text is rendered with this as its size limit, which is smaller than the work area that
// ZR_ApiParseCoreConfig allocates.
constexpr uint32_t kTextSize = 0x80000;

// Opens the core named by the record at generation `previous` (the current-configuration callers
// pass 0) and renders it into out. A core without a handle gives ZR_STS_INVALID_CORE_HANDLE and
// leaves out and written untouched. Otherwise the length ZR_DumpConfig returns goes to written
// when asked, and the status is success whatever that length is.
uint32_t dump_one_core(const ZR_CoreInstance& record, int previous, char* out, uint32_t size,
                       int os_names, int compact, int element_form, uint32_t* written)
{
    ZR_CoreRecordName name(record);
    ZR_Core core(name.machine, name.core, previous);
    if (!core.HasHandle())
        return ZR_STS_INVALID_CORE_HANDLE;
    uint32_t length = ZR_DumpConfig(core, out, size, os_names, compact, element_form);
    if (written)
        *written = length;
    return ZR_STS_SUCCESS;
}

}  // namespace

uint32_t ZR_ApiGetCoreConfigString(const ZR_CoreInstance* record, char* out, uint32_t size,
                                   int os_names, int all_cores, int compact, int element_form)
{
    if (!out || (!all_cores && !record))
        return ZRTL_STS_INVALID_PARAMETER;
    ZRTL_LockGuard lock;
    if (!all_cores)
        return dump_one_core(*record, 0, out, size, os_names, compact, element_form, nullptr);

    // Cleared first so that an empty core list still leaves an empty, terminated string; with size
    // 0 nothing is written at all.
    if (size)
        out[0] = '\0';
    auto* listed = static_cast<ZR_CoreInstance*>(
        ZRTL_AllocFunc(sizeof(ZR_CoreInstance), "ZR_ApiGetCoreConfigString"));
    if (!listed)
        return ZR_STS_NO_MEMORY_AVAILABLE;
    uint32_t count = 0;
    uint32_t status = ZR_FindCoreInstances(listed, sizeof(ZR_CoreInstance), &count);
    uint32_t used = 0;
    bool room_left = true;
    // Each core's text is appended after the one before it, and it counts as fitting only when
    // written is below the room left. With size 100 and texts of 40 and 60 bytes, used becomes 40;
    // then 60 is not below 60, so room_left turns false, and a third core would end the loop with
    // ZR_STS_BUFFER_TOO_SMALL.
    for (uint32_t i = 0; status == ZR_STS_SUCCESS && i < count; ++i) {
        if (!room_left) {
            status = ZR_STS_BUFFER_TOO_SMALL;
            break;
        }
        uint32_t written = 0;
        status = dump_one_core(listed[i], 0, out + used, size - used, os_names, compact,
                               element_form, &written);
        if (written < size - used)
            used += written;
        else
            room_left = false;
    }
    ZRTL_Free(listed);
    return status;
}

uint32_t ZR_ApiGetCorePreviousConfigString(const ZR_CoreInstance* record, char* out, uint32_t size,
                                           int previous, int compact, int element_form)
{
    if (!record || !out)
        return ZRTL_STS_INVALID_PARAMETER;
    ZRTL_LockGuard lock;
    return dump_one_core(*record, previous, out, size, 0, compact, element_form, nullptr);
}

uint32_t ZR_ApiGetCoreConfigStringFromConfigPacket(const void* packet, uint32_t packet_size,
                                                   char* out, uint32_t size, int compact)
{
    if (!out)
        return ZRTL_STS_INVALID_PARAMETER;
    ZRTL_LockGuard lock;
    // A null packet is opened with size 0 whatever packet_size says; the dump's length is dropped,
    // and the call reports success once out is given.
    ZR_Core core(packet, packet ? packet_size : 0);
    ZR_DumpConfig(core, out, size, 0, compact, ZR_DUMP_TOKENS);
    return ZR_STS_SUCCESS;
}

uint32_t ZR_ApiParseCoreConfig(const ZR_CoreInstance* record, ZR_ConfigInfo* info, uint32_t,
                               int os_names)
{
    if (!record || !info)
        return 0;
    // The counts are reset before anything can fail, so info is reset even when 0 is returned.
    ZR_ResetConfigCounts(*info);
    auto* work = static_cast<char*>(ZRTL_AllocFunc(kWorkAreaSize, "ZR_ApiParseCoreConfig"));
    if (!work)
        return 0;
    // The rendering writes a terminated text; the rest of the area is never read.
    work[0] = '\0';
    uint32_t result = 0;
    // Renders one core only, in compact token form; the text is parsed only when rendering
    // succeeded, and 0 is returned otherwise.
    if (ZR_ApiGetCoreConfigString(record, work, kTextSize, os_names, 0, 1, ZR_DUMP_TOKENS) ==
        ZR_STS_SUCCESS)
        result = ZR_ParseConfigText(work, info);
    ZRTL_Free(work);
    return result;
}
