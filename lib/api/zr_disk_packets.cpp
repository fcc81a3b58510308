/*
 * Builds the byte images of disk and controller requests: each builder zeroes its buffer and
 * writes fields at fixed offsets through ZR_ByteWriter, listing selected disks as device
 * references from a per-packet entry offset. Pass-through is two-way. ZR_PassThroughBufferSize
 * sizes the work buffer, ZR_BuildPassThrough copies the caller's descriptor into its head while
 * leaving the data area alone, and after the driver answers ZR_TakePassThroughReply reads the
 * status, NVMe completion, data or sense back out of that same buffer.
 */
#include "api/zr_disk_packets.h"

#include <cstring>

#include "api/zr_device_ref.h"
#include "config/zr_packet.h"
#include "transport/zr_bytes.h"

namespace {

namespace disk_command {
constexpr size_t kCode = 32;
constexpr size_t kCount = 36;
constexpr size_t kEntries = 40;
}  // namespace disk_command

namespace init_disks {
constexpr size_t kAll = 32;
constexpr size_t kCount = 36;
constexpr size_t kMode = 40;
constexpr size_t kEntries = 44;
}  // namespace init_disks

namespace inject {
constexpr size_t kDeviceRoute = 32;
constexpr size_t kCoreRoute = 34;
constexpr size_t kWords = 36;
}  // namespace inject

namespace set_error {
constexpr size_t kValue = 32;
constexpr size_t kSecondValue = 36;
constexpr size_t kCount = 40;
constexpr size_t kEntries = 44;
}  // namespace set_error

namespace wwid {
constexpr size_t kController = 32;
constexpr size_t kWwid = 40;
}  // namespace wwid

// The disk a metadata or pass-through request reads from.
namespace disk_read {
constexpr size_t kId = 36;
constexpr size_t kDeviceRoute = 44;
constexpr size_t kCoreRoute = 46;
}  // namespace disk_read

namespace metadata {
constexpr size_t kStart = 52;
constexpr size_t kSecondStart = 56;
constexpr size_t kSectors = 60;
}  // namespace metadata

namespace pass_through {
constexpr uint32_t kParameter = 1;
constexpr size_t kCommand = 52;
constexpr size_t kCommandLength = 148;
constexpr size_t kDataLength = 152;
constexpr size_t kControl = 156;
constexpr size_t kDataOffset = 160;
constexpr size_t kFirstWord = 164;
constexpr uint32_t kMinimumBuffer = 8192;
}  // namespace pass_through

namespace pass_through_reply {
constexpr size_t kCommandStatus = 0;
constexpr size_t kDeviceStatus = 4;
constexpr size_t kCompletion = 8;
constexpr size_t kSense = 24;
constexpr uint32_t kSenseSize = 96;
// Where an NVMe descriptor keeps the completion's four dwords.
constexpr size_t kCompletionWord = 9;
constexpr size_t kCompletionWords = 4;
}  // namespace pass_through_reply

// What each descriptor kind carries after its kind word: how many command
// bytes, and where the length word lies when the caller gives one (0 when
// the kind's length is fixed).
struct DescriptorKind {
    uint32_t kind;
    uint32_t command_bytes;
    size_t length_word;
    uint32_t fixed_length;
};

// The SCSI kind copies 96 command bytes (descriptor bytes 4..99) to packet bytes 52..147, so they
// end exactly at kCommandLength (52 + 96 = 148), and its length comes from the descriptor word at
// byte 100, right after them. ATA and NVMe copy 20 and 52 bytes and report that same count as the
// length.
constexpr DescriptorKind kKinds[] = {
    {ZR_PASS_THROUGH_SCSI, 96, 100, 0},
    {ZR_PASS_THROUGH_ATA, 20, 0, 20},
    {ZR_PASS_THROUGH_NVME, 52, 0, 52},
};

// Linear search over kKinds; a kind word matching none gives null, which ZR_BuildPassThrough turns
// into ZRTL_STS_INVALID_PARAMETER before touching the buffer.
const DescriptorKind* find_kind(uint32_t kind)
{
    for (const DescriptorKind& k : kKinds)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

// Selection entries first..first+count-1 go to slots 0..count-1 from first_entry, so a batch with
// first = 10 writes disk 10 into slot 0. at() does no bounds check, so first + count must not
// exceed disks.count().
void put_disks(ZR_ByteWriter& fields, size_t first_entry, const ZR_SelectedDisks& disks,
               uint32_t first, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        ZR_PutDiskRef(fields, ZR_DeviceRefAt(first_entry, i), disks.at(first + i));
}

// The disk's 8-byte ID fills bytes 36..43 and its two routes follow at 44 and 46; metadata and
// pass-through requests share this layout.
void put_disk_read(ZR_ByteWriter& fields, const ZR_C_PhysicalDevice& disk)
{
    fields.put_u64(disk_read::kId, disk.ID);
    fields.put_u16(disk_read::kDeviceRoute, disk.DeviceRoute);
    fields.put_u16(disk_read::kCoreRoute, disk.CoreRoute);
}

}  // namespace

// Adding 1535 and flooring equals rounding the list up to whole sectors and adding 1024 bytes of
// head. For example, with 16-byte references 3 disks give 48 + 1535 = 1583, floored to 1536; 0
// disks still give 1024.
uint32_t ZR_DiskListLength(uint32_t disks)
{
    return (disks * ZR_DEVICE_REF_SIZE + 1535) / 512 * 512;
}

void ZR_BuildDiskCommand(uint8_t* packet, uint32_t length, const ZR_DiskCommand& command,
                         const ZR_SelectedDisks& disks, uint32_t first, uint32_t count)
{
    // Zeroing the whole length leaves unused slots and unwritten words 0.
    std::memset(packet, 0, length);
    ZR_ByteWriter fields(packet, length);
    fields.put_u32(ZR_PKT_PARAMETER, command.parameter);
    fields.put_u32(disk_command::kCode, command.code);
    // The count is the batch's, not the selection's, so one selection can be sent as several
    // packets stepped by first.
    fields.put_u32(disk_command::kCount, count);
    put_disks(fields, disk_command::kEntries, disks, first, count);
}

void ZR_BuildInitDisks(uint8_t* packet, uint32_t length, const ZR_InitDisks& init,
                       const ZR_SelectedDisks& disks)
{
    std::memset(packet, 0, length);
    ZR_ByteWriter fields(packet, length);
    fields.put_u32(ZR_PKT_PARAMETER, init.parameter);
    // Unlike the disk command, the whole selection goes in one packet, counted from entry 0.
    fields.put_u32(init_disks::kAll, init.all);
    fields.put_u32(init_disks::kCount, disks.count());
    fields.put_u32(init_disks::kMode, init.mode);
    put_disks(fields, init_disks::kEntries, disks, 0, disks.count());
}

void ZR_BuildInjectError(uint8_t* packet, const ZR_InjectError& inject,
                         const ZR_C_PhysicalDevice& disk)
{
    std::memset(packet, 0, ZR_COMMAND_SIZE);
    ZR_ByteWriter fields(packet, ZR_COMMAND_SIZE);
    fields.put_u32(ZR_PKT_PARAMETER, inject.parameter);
    fields.put_u16(inject::kDeviceRoute, disk.DeviceRoute);
    fields.put_u16(inject::kCoreRoute, disk.CoreRoute);
    // The three words land at 36, 40 and 44, right after the two 16-bit routes.
    for (size_t i = 0; i < 3; ++i)
        fields.put_u32(inject::kWords + 4 * i, inject.words[i]);
}

uint32_t ZR_SetErrorFunction(uint32_t kind)
{
    switch (kind) {
    // Kinds 1 and 2 have their own functions; any other kind, 0 included, is sent as
    // ZR_FN_SET_ERROR.
    case 1: return ZR_FN_SET_ERROR_1;
    case 2: return ZR_FN_SET_ERROR_2;
    default: return ZR_FN_SET_ERROR;
    }
}

void ZR_BuildSetError(uint8_t* packet, uint32_t length, const ZR_ErrorSetting& setting,
                      const ZR_SelectedDisks& disks)
{
    std::memset(packet, 0, length);
    ZR_ByteWriter fields(packet, length);
    fields.put_u32(ZR_PKT_PARAMETER, setting.parameter);
    fields.put_u32(set_error::kValue, setting.value);
    fields.put_u32(set_error::kSecondValue, setting.second_value);
    fields.put_u32(set_error::kCount, disks.count());
    put_disks(fields, set_error::kEntries, disks, 0, disks.count());
}

void ZR_BuildControllerWwid(uint8_t* packet, uint64_t controller_id, uint64_t wwid)
{
    // No parameter word is written, so apart from the two 64-bit fields at 32 and 40 the packet is
    // zero.
    std::memset(packet, 0, ZR_WWID_PACKET_SIZE);
    ZR_ByteWriter fields(packet, ZR_WWID_PACKET_SIZE);
    fields.put_u64(wwid::kController, controller_id);
    fields.put_u64(wwid::kWwid, wwid);
}

void ZR_BuildMetadataRequest(uint8_t* buffer, uint32_t size, const ZR_MetadataRequest& request,
                             const ZR_C_PhysicalDevice& disk)
{
    std::memset(buffer, 0, size);
    ZR_ByteWriter fields(buffer, size);
    fields.put_u32(ZR_PKT_PARAMETER, request.parameter);
    put_disk_read(fields, disk);
    fields.put_u32(metadata::kStart, request.start);
    fields.put_u32(metadata::kSecondStart, request.second_start);
    // The byte length is rounded up to whole sectors: with 512-byte sectors, 1000 bytes ask for 2
    // and 0 bytes for 0.
    fields.put_u32(metadata::kSectors, (request.length + ZR_SECTOR_SIZE - 1) / ZR_SECTOR_SIZE);
}

uint32_t ZR_BuildPassThrough(uint8_t* buffer, uint32_t size, const ZR_PassThrough& request,
                             const ZR_C_PhysicalDevice& disk)
{
    // The descriptor is read as raw bytes: its kind word at byte 0, command bytes from byte 4.
    const ZR_ByteView descriptor(request.descriptor, sizeof *request.descriptor);
    const DescriptorKind* kind = find_kind(descriptor.u32(0));
    if (!kind)
        return ZRTL_STS_INVALID_PARAMETER;
    // Only the head is zeroed; the data area from ZR_PASS_THROUGH_DATA keeps what the caller
    // placed there, such as a write's outgoing data.
    std::memset(buffer, 0, ZR_PASS_THROUGH_DATA);
    ZR_ByteWriter fields(buffer, size);
    fields.put_u32(ZR_PKT_PARAMETER, pass_through::kParameter);
    put_disk_read(fields, disk);
    fields.put_bytes(pass_through::kCommand, descriptor.data() + 4, kind->command_bytes);
    fields.put_u32(pass_through::kCommandLength,
                   kind->length_word ? descriptor.u32(kind->length_word) : kind->fixed_length);
    fields.put_u32(pass_through::kDataLength, request.data_length);
    fields.put_u32(pass_through::kControl, request.control);
    // Tells the driver where in the buffer the data area starts.
    fields.put_u32(pass_through::kDataOffset, ZR_PASS_THROUGH_DATA);
    // NVMe also gets the descriptor word at byte 4, the first four command bytes, repeated at byte
    // 164.
    if (kind->kind == ZR_PASS_THROUGH_NVME)
        fields.put_u32(pass_through::kFirstWord, descriptor.u32(4));
    return ZR_STS_SUCCESS;
}

uint32_t ZR_PassThroughBufferSize(uint32_t data_length)
{
    // The data is rounded up to whole sectors and added to the 1024-byte head, with 8192 as a
    // floor: with 512-byte sectors, 100 bytes give 1536, raised to 8192, and 10000 bytes give
    // 10240 + 1024 = 11264.
    const uint32_t size =
        (data_length + ZR_SECTOR_SIZE - 1) / ZR_SECTOR_SIZE * ZR_SECTOR_SIZE + ZR_PASS_THROUGH_DATA;
    return size < pass_through::kMinimumBuffer ? pass_through::kMinimumBuffer : size;
}

uint32_t ZR_TakePassThroughReply(const uint8_t* reply, uint32_t size,
                                 const ZR_PassThroughCaller& caller)
{
    namespace r = pass_through_reply;
    const ZR_ByteView answer(reply, size);
    *caller.device_status = answer.u32(r::kDeviceStatus);
    const uint32_t command = answer.u32(r::kCommandStatus);
    ZR_PassThroughDescriptor& descriptor = *caller.descriptor;
    // An NVMe reply's four completion words at bytes 8..23 overwrite the descriptor's
    // Command[9..12].
    if (descriptor.Kind == ZR_PASS_THROUGH_NVME)
        for (size_t i = 0; i < r::kCompletionWords; ++i)
            descriptor.Nvme.Command[r::kCompletionWord + i] = answer.u32(r::kCompletion + 4 * i);
    if (!caller.write) {
        const ZR_ByteView data = answer.sub(ZR_PASS_THROUGH_DATA, caller.data_length);
        // The data is copied only when some was asked for and the view has bytes to give.
        if (caller.data_length && data.data())
            std::memcpy(caller.data, data.data(), caller.data_length);
        return command;
    }
    // ZR_STS_INVALID_GENERATION_NUMBER is not treated as a failure here, so it brings back no
    // sense data.
    const bool failed = command != ZR_STS_SUCCESS && command != ZR_STS_INVALID_GENERATION_NUMBER;
    if (failed && descriptor.Kind == ZR_PASS_THROUGH_SCSI && caller.data_length) {
        // Sense is capped at the reply's 96 bytes: a 40-byte caller buffer gets 40, a 200-byte one
        // gets 96.
        const uint32_t length =
            caller.data_length < r::kSenseSize ? caller.data_length : r::kSenseSize;
        const ZR_ByteView sense = answer.sub(r::kSense, length);
        if (sense.data())
            std::memcpy(caller.data, sense.data(), length);
    }
    return command;
}
