// Opening a core: channel number, configuration read, and the read and write
// protocol with its status query.
#include "config/zr_core.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/zr_packet.h"
#include "config/zr_paths.h"
#include "transport/zr_bytes.h"

namespace {

// Width of the Machine and CoreName fields of a core instance. Name checks never measure past it,
// so a field with no terminator is read only within its 16 bytes.
constexpr size_t kNameField = 16;

// Every request header carries the library's revision. The read, write, route and status-query
// paths each call this after setting their own fields.
void fill_revision(ZR_ByteWriter& header)
{
    header.put_u32(ZR_PKT_REVISION_MAJOR, ZR_REVISION_MAJOR);
    header.put_u32(ZR_PKT_REVISION_MINOR, ZR_REVISION_MINOR);
}

// The status query's answer for a request that failed as a transfer. A
// driver that names no refusal did not carry the request out either: its
// success would let the status reply pass for the reply that never came.
uint32_t reason_of_refusal(const void* status_reply)
{
    uint32_t status = ZR_ByteView(status_reply, ZR_PACKET_HEADER_SIZE).u32(ZR_PKT_FUNCTION);
    return status == ZR_STS_SUCCESS ? ZR_STS_FAILURE : status;
}

// Counts up to the terminator, or returns limit when none lies in the first limit bytes. A 16-byte
// name with no terminator measures 16, which the core-name check then rejects.
size_t bounded_length(const char* text, size_t limit)
{
    size_t n = 0;
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}

}  // namespace

// Each copied field gets a terminator one byte past its 16. A name that fills its whole field is
// therefore still a terminated text of 16 characters.
ZR_CoreRecordName::ZR_CoreRecordName(const ZR_CoreInstance& record)
{
    std::memcpy(machine, record.Machine, sizeof record.Machine);
    machine[sizeof record.Machine] = '\0';
    std::memcpy(core, record.CoreName, sizeof record.CoreName);
    core[sizeof record.CoreName] = '\0';
}

bool ZR_IsValidCoreName(const char* machine, const char* core_name)
{
    if (!machine || !core_name)
        return false;
    // The machine must be exactly ".": one character, and that character the dot.
    if (bounded_length(machine, kNameField) != 1 || machine[0] != '.')
        return false;
    size_t length = bounded_length(core_name, kNameField);
    // Core names run from 5 to 15 characters: "core" in any case, then at least one digit. "Core1"
    // and "CORE12" pass; "Core" (4) fails here, and "Core1a" fails the digit loop.
    if (length < 5 || length >= kNameField)
        return false;
    static const char kCore[] = "core";
    for (size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(core_name[i])) != kCore[i])
            return false;
    for (size_t i = 4; i < length; ++i)
        if (core_name[i] < '0' || core_name[i] > '9')
            return false;
    return true;
}

ZR_Core::ZR_Core(const char* machine, const char* core_name, int previous)
{
    // Clear comes first, so every early return leaves a core with no handle and no objects. The
    // destructor then has nothing to free or close.
    Clear();
    // Only "." and "Core<digits>" become device paths, so a caller's record
    // can never name a file to be opened or created.
    if (!ZR_IsValidCoreName(machine, core_name))
        return;
    // For machine "." and core "Core1" this gives MachinePart "//." and CorePart "/Core1".
    // BuildPaths then makes "//./Core1/Route0/Device0" and "//./Core1/Route".
    std::snprintf(MachinePart, sizeof MachinePart, "//%.*s", static_cast<int>(kNameField), machine);
    std::snprintf(CorePart, sizeof CorePart, "/%.*s", static_cast<int>(kNameField), core_name);
    CoreNumber = ZR_CoreNumberOfPath(CorePart);
    BuildPaths();

    Handle = ZRTL_Open(CorePath, ZRTL_OPEN_ALWAYS_SHARED, ZRTL_FLAGS_NO_BUFFERING);
    if (!Handle)
        return;
    // The channel must be known before the read, because ZR_ConfigRead sends nothing while
    // ChannelId is 0.
    ZR_GetChannelID();
    ReadConfig(previous);
}

ZR_Core::ZR_Core(const void* packet, uint32_t size)
{
    // With both name parts empty, BuildPaths yields "/Route0/Device0" and "/Route". The objects
    // still get a RouteBase, but there is no handle, so ZR_ConfigWriteRoute refuses. Records are
    // walked with the short physical record size.
    Clear();
    BuildPaths();
    ZR_BuildConfig(packet, size, true);
}

ZR_Core::~ZR_Core()
{
    FreeObjects();
    if (Handle)
        ZRTL_Close(Handle);
}

void ZR_Core::Clear()
{
    // Only resets fields and frees nothing. In this file it runs only at the start of each
    // constructor, before anything is allocated or opened.
    Handle = nullptr;
    ChannelId = 0;
    CoreNumber = 0;
    MachinePart[0] = CorePart[0] = CorePath[0] = RouteBase[0] = '\0';
    Generation[0] = Generation[1] = 0;
    PhysicalCount = LogicalCount = ControllerCount = SEPCount = 0;
    PhysicalDevices = nullptr;
    LogicalDevices = nullptr;
    Controllers = nullptr;
    SEPDevices = nullptr;
}

void ZR_Core::BuildPaths()
{
    std::snprintf(CorePath, sizeof CorePath, "%s%s/Route0/Device0", MachinePart, CorePart);
    std::snprintf(RouteBase, sizeof RouteBase, "%s%s/Route", MachinePart, CorePart);
}

void ZR_Core::ZR_GetChannelID()
{
    // Reset first, so a failed allocation or transfer leaves the core without a channel. Reads
    // then return success on a cleared buffer, and writes refuse.
    ChannelId = 0;
    ZRTL_AlignedBlock block(ZR_CHANNEL_BLOCK_SIZE, "ZR_Core::ZR_GetChannelID");
    if (!block.data())
        return;
    std::memset(block.data(), 0, ZR_CHANNEL_READ_LENGTH);
    // The channel number is the first 32-bit word read from offset 0 of the core's path.
    if (ZRTL_Transfer(ZRTL_READ, Handle, block.data(), 0, ZR_CHANNEL_READ_LENGTH) == ZRTL_DONE)
        ChannelId = ZR_ByteView(block.data(), ZR_CHANNEL_READ_LENGTH).u32(0);
}

void ZR_Core::ReadConfig(int previous)
{
    ZRTL_AlignedBlock block(ZR_CONFIG_BLOCK_SIZE,
                            previous ? "ZR_Core::ZR_GetPrevConfig" : "ZR_Core::ZR_GetConfig");
    if (!block.data())
        return;
    // The reply area is cleared, and the read's status is not checked: objects are built from
    // whatever the buffer holds. A previous configuration (previous != 0) is walked with short
    // physical records.
    std::memset(block.data(), 0, ZR_CONFIG_REPLY_SIZE);
    ZR_ConfigRead(block.data(), ZR_CONFIG_REPLY_SIZE, ZR_CFG_READ_CONFIG, previous ? 1 : 0);
    ZR_BuildConfig(block.data(), ZR_CONFIG_REPLY_SIZE, previous != 0);
}

void ZR_Core::ZR_GetConfig()
{
    ReadConfig(0);
}

void ZR_Core::ZR_GetPrevConfig()
{
    ReadConfig(1);
}

uint32_t ZR_Core::ZR_ConfigRead(void* buffer, uint32_t size, uint32_t sub_function,
                                uint32_t argument)
{
    ZR_ByteWriter header(buffer, ZR_PACKET_HEADER_SIZE);
    header.put_u32(ZR_PKT_FUNCTION, ZR_FN_READ);
    header.put_u32(ZR_PKT_CHANNEL_ID, ChannelId);
    header.put_u32(ZR_PKT_GENERATION_LOW, Generation[0]);
    header.put_u32(ZR_PKT_GENERATION_HIGH, Generation[1]);
    fill_revision(header);
    header.put_u32(ZR_PKT_SUB_FUNCTION, sub_function);
    // Config and event-message reads take one argument; for config, 1 asks for the previous
    // configuration. The status query takes two arguments, the second zeroed here.
    if (sub_function == ZR_CFG_READ_CONFIG || sub_function == ZR_CFG_READ_EVENT_MESSAGE) {
        header.put_u32(ZR_PKT_ARGUMENT0, argument);
    } else if (sub_function == ZR_CFG_READ_STATUS) {
        header.put_u32(ZR_PKT_ARGUMENT0, argument);
        header.put_u32(ZR_PKT_ARGUMENT1, 0);
    }

    // Without a channel nothing is sent and the caller's cleared buffer reads
    // as an empty configuration: that is how a missing driver looks.
    if (!Handle || ChannelId == 0)
        return ZR_STS_SUCCESS;

    // Each channel has its own mailbox offset, so channel 3 talks at 3 * ZR_MAILBOX_UNIT. Widening
    // to 64 bits before the multiply keeps the product from wrapping at 32 bits.
    uint64_t mailbox = uint64_t{ChannelId} * ZR_MAILBOX_UNIT;
    // A read is two transfers to the same offset: first the request header goes out, then the
    // reply comes back into the same buffer, up to size bytes.
    uint32_t result = ZRTL_Transfer(ZRTL_WRITE, Handle, buffer, mailbox, ZR_READ_REQUEST_SIZE);
    if (result != ZRTL_DONE)
        return result;
    result = ZRTL_Transfer(ZRTL_READ, Handle, buffer, mailbox, size);
    // Any outcome except ZRTL_FAILED, including ZRTL_DONE, is returned exactly as the transfer
    // gave it.
    if (result != ZRTL_FAILED)
        return result;

    // The driver refused the read: ask it why.
    header.put_u32(ZR_PKT_FUNCTION, ZR_FN_READ);
    header.put_u32(ZR_PKT_CHANNEL_ID, ChannelId);
    header.put_u32(ZR_PKT_SUB_FUNCTION, ZR_CFG_READ_STATUS);
    header.put_u32(ZR_PKT_ARGUMENT0, Generation[0]);
    header.put_u32(ZR_PKT_ARGUMENT1, Generation[1]);
    header.put_u32(ZR_PKT_GENERATION_LOW, Generation[0]);
    header.put_u32(ZR_PKT_GENERATION_HIGH, Generation[1]);
    fill_revision(header);
    result = ZRTL_Transfer(ZRTL_WRITE, Handle, buffer, mailbox, ZR_READ_REQUEST_SIZE);
    if (result == ZRTL_DONE)
        result = ZRTL_Transfer(ZRTL_READ, Handle, buffer, mailbox, size);
    if (result != ZRTL_DONE)
        return result;
    return reason_of_refusal(buffer);
}

uint32_t ZR_Core::ZR_ConfigWrite(void* buffer, uint32_t size, uint32_t function)
{
    ZR_ByteWriter header(buffer, ZR_PACKET_HEADER_SIZE);
    // Only header fields are written, so the command body the caller set is kept.
    header.put_u32(ZR_PKT_FUNCTION, function);
    header.put_u32(ZR_PKT_CHANNEL_ID, ChannelId);
    header.put_u32(ZR_PKT_GENERATION_LOW, Generation[0]);
    header.put_u32(ZR_PKT_GENERATION_HIGH, Generation[1]);
    fill_revision(header);

    // A command that was never sent did not succeed.
    if (!Handle || ChannelId == 0)
        return ZR_STS_INVALID_CORE_HANDLE;

    // The whole packet of size bytes goes to the channel's mailbox; a write has no reply transfer.
    uint32_t result =
        ZRTL_Transfer(ZRTL_WRITE, Handle, buffer, uint64_t{ChannelId} * ZR_MAILBOX_UNIT, size);
    if (result != ZRTL_FAILED)
        return result;

    // Refused: the status query tells why (38 when the configuration changed
    // since this core read it).
    ZRTL_AlignedBlock block(ZR_STATUS_BLOCK_SIZE, "ZR_Core::ZR_ConfigWrite");
    if (!block.data())
        return ZR_STS_NO_MEMORY_AVAILABLE;
    std::memset(block.data(), 0, ZR_READ_REQUEST_SIZE);
    // The query gets its own block, so the caller's packet survives. Its reply is read into
    // ZR_READ_REQUEST_SIZE bytes, and its argument is Generation[0].
    uint32_t query =
        ZR_ConfigRead(block.data(), ZR_READ_REQUEST_SIZE, ZR_CFG_READ_STATUS, Generation[0]);
    if (query != ZR_STS_SUCCESS)
        return query;
    return reason_of_refusal(block.data());
}

uint32_t ZR_Core::ZR_ConfigWriteRoute(void* buffer, uint32_t size, uint32_t function,
                                      uint32_t route)
{
    ZR_ByteWriter header(buffer, ZR_PACKET_HEADER_SIZE);
    header.put_u32(ZR_PKT_FUNCTION, function);
    header.put_u32(ZR_PKT_CHANNEL_ID, ChannelId);
    // Unlike ZR_ConfigWrite, this header gets no generation fields.
    fill_revision(header);

    // Only an opened core routes: a core built from a caller's packet has no
    // machine and no core name, and its paths name no device.
    char path[ZR_PATH_SIZE];
    // Route 2 of Core1 gives "//./Core1/Route2/Device0". A path that snprintf had to cut short is
    // not opened.
    int length = std::snprintf(path, sizeof path, "%s%u/Device0", RouteBase, route);
    bool named = length > 0 && static_cast<size_t>(length) < sizeof path;
    ZRTL_HANDLE channel = HasHandle() && named
                              ? ZRTL_Open(path, ZRTL_OPEN_ALWAYS, ZRTL_FLAGS_WRITE_THROUGH)
                              : nullptr;
    if (!channel)
        return ZR_STS_INVALID_CORE_HANDLE;
    // With no channel, the route is still opened and closed, and the result stays
    // invalid-core-handle.
    uint32_t result = ZR_STS_INVALID_CORE_HANDLE;
    if (ChannelId != 0)
        result =
            ZRTL_Transfer(ZRTL_WRITE, channel, buffer, uint64_t{ChannelId} * ZR_MAILBOX_UNIT, size);
    // The route's handle is closed on every path once it is opened; the core's own handle is left
    // alone.
    ZRTL_Close(channel);
    return result;
}
