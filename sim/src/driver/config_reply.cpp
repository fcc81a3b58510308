/*
 * Builds the byte image of a configuration read reply for a simulated controller. The image starts
 * as a zeroed buffer sized by config_reply_size, then gets a packet header with status, revision,
 * sub-function and a 64-bit generation. After the header come records for every controller, each
 * disk not marked removed, each array layout, every SEP, and a closing end tag. Each put_ helper
 * writes one record at a given offset and returns its byte length, so a single cursor advances
 * through the buffer. config_reply_size must add up the same records under the same conditions, or
 * the buffer size will not match what is written.
 */
#include "bytes.h"
#include "zrsim/wire.h"

namespace zrsim {

namespace {

using detail::ByteWriter;

// Packet header words the driver fills in a reply.
constexpr size_t kHdrFunction = 0;
// The generation is split into two 32-bit words at 52 (low) and 56 (high); header bytes with no
// named offset stay zero.
constexpr size_t kHdrRevisionMajor = 24;
constexpr size_t kHdrRevisionMinor = 28;
constexpr size_t kHdrSubFunction = 32;
constexpr size_t kHdrReplyGenerationLow = 52;
constexpr size_t kHdrReplyGenerationHigh = 56;

// Common header of controller, disk and SEP records.
constexpr size_t kRecTag = 0;
// The id is 64 bits wide, so it fills bytes 4 to 11, before the two 16-bit routes at 12 and 14.
constexpr size_t kRecId = 4;
constexpr size_t kRecDeviceRoute = 12;
constexpr size_t kRecCoreRoute = 14;
constexpr size_t kRecDeviceWord = 16;

// These controller offsets are measured from the record start, so they come after the 20-byte
// common header.
constexpr size_t kCtlName = 36;
constexpr size_t kCtlBiosBuild = 56;
constexpr size_t kCtlMaxArraySize = 88;
constexpr size_t kCtlSerialNumber = 96;
constexpr size_t kCtlNumberOfPorts = 104;
constexpr size_t kCtlPciVendor = 108;
constexpr size_t kCtlPciDevice = 110;
constexpr size_t kCtlNumber = 112;
constexpr size_t kCtlPciSubVendor = 116;
constexpr size_t kCtlPciSubDevice = 118;
constexpr size_t kCtlWwid = 120;
constexpr size_t kCtlOrigPciVendor = 128;
constexpr size_t kCtlOrigPciDevice = 130;
constexpr size_t kCtlPciLocation = 132;

// Disk fields up to kPdPortType are the only ones a short disk record carries.
constexpr size_t kPdDeviceWord2 = 24;
constexpr size_t kPdCapacity = 28;
constexpr size_t kPdType = 36;
constexpr size_t kPdState = 44;
constexpr size_t kPdGlobalSpare = 48;
constexpr size_t kPdFeatures = 84;
constexpr size_t kPdPortType = 88;
constexpr size_t kPdFirmware = 128;
constexpr size_t kPdIdent = 136;
// These three offsets are relative to kPdIdent. The model takes 40 bytes, the serial 20 (60 - 40),
// and the controller and channel digits take bytes 60 and 61, which is 196 and 197 from the record
// start.
constexpr size_t kPdIdentSerial = 40;
constexpr size_t kPdIdentController = 60;
constexpr size_t kPdIdentChannel = 61;
constexpr size_t kPdLargestFree = 200;
constexpr size_t kPdTotalFree = 208;
constexpr size_t kPdVendor = 216;

constexpr size_t kSepVendor = 20;
constexpr size_t kSepProduct = 28;
constexpr size_t kSepRevision = 44;
constexpr size_t kSepSerial = 48;

// The logical-device record does not use common_header; only the tag at offset 0 has the same
// layout as the other records.
constexpr size_t kLdState = 8;
constexpr size_t kLdType = 12;
constexpr size_t kLdTaskType = 16;
constexpr size_t kLdTaskState = 24;
constexpr size_t kLdId = 44;
constexpr size_t kLdDeviceRoute = 52;
constexpr size_t kLdCoreRoute = 54;
constexpr size_t kLdCapacity = 80;
constexpr size_t kLdProtectStart = 88;
constexpr size_t kLdGeneration = 96;
constexpr size_t kLdElementCount = 104;
constexpr size_t kLdFirstCount = 108;
constexpr size_t kLdSecondCount = 112;
constexpr size_t kLdParentCount = 116;
constexpr size_t kLdProtectSize = 124;
constexpr size_t kLdCache = 128;
constexpr size_t kLdSpareCount = 140;
constexpr size_t kLdLength = 144;
constexpr size_t kLdProgress = 148;
constexpr size_t kLdAttributes = 152;
constexpr size_t kLdDistributedSpares = 160;
constexpr size_t kLdPreferredElement = 164;
constexpr size_t kLdTaskPriority = 168;
constexpr size_t kLdDeviceName = 176;
constexpr size_t kLdReferenceCount = 208;
constexpr size_t kLdCopyFrom = 212;
constexpr size_t kLdCopyTo = 220;
constexpr size_t kLdOverride1 = 252;
constexpr size_t kLdOverride2 = 260;
constexpr size_t kLdCacheTagSize = 272;

// Element offsets are relative to each element entry, and the entries follow the fixed array
// header.
constexpr size_t kElId = 0;
constexpr size_t kElDeviceRoute = 8;
constexpr size_t kElCoreRoute = 10;
constexpr size_t kElDeviceWord = 12;
constexpr size_t kElOffset = 16;
constexpr size_t kElSize = 24;
constexpr size_t kElDataOffset = 32;
constexpr size_t kElDataSize = 40;
constexpr size_t kElErrorFlags = 48;

// This reference layout is used for both parent and spare entries.
constexpr size_t kRefId = 0;
constexpr size_t kRefDeviceRoute = 8;
constexpr size_t kRefCoreRoute = 10;
constexpr size_t kRefWord = 12;

void common_header(ByteWriter& w, size_t at, uint32_t tag, uint64_t id, uint16_t device_route,
                   uint16_t core_route, uint32_t device_word)
{
    w.u32(at + kRecTag, tag);
    w.u64(at + kRecId, id);
    w.u16(at + kRecDeviceRoute, device_route);
    w.u16(at + kRecCoreRoute, core_route);
    w.u32(at + kRecDeviceWord, device_word);
}

// The record size is fixed whatever the strings hold, and the controller id is written a second
// time as the serial number.
size_t put_controller(ByteWriter& w, size_t at, const Controller& c)
{
    common_header(w, at, ZR_TAG_CONTROLLER, c.id, c.device_route, c.core_route, c.device_word);
    w.text(at + kCtlName, 16, c.name);
    w.text(at + kCtlBiosBuild, 32, c.bios_build);
    w.u64(at + kCtlMaxArraySize, c.max_array_size);
    w.u64(at + kCtlSerialNumber, c.id);
    w.u32(at + kCtlNumberOfPorts, c.number_of_ports);
    w.u16(at + kCtlPciVendor, c.pci_vendor_id);
    w.u16(at + kCtlPciDevice, c.pci_device_id);
    w.u32(at + kCtlNumber, c.number);
    w.u16(at + kCtlPciSubVendor, c.pci_sub_vendor_id);
    w.u16(at + kCtlPciSubDevice, c.pci_sub_device_id);
    w.u64(at + kCtlWwid, c.wwid);
    w.u16(at + kCtlOrigPciVendor, c.orig_pci_vendor_id);
    w.u16(at + kCtlOrigPciDevice, c.orig_pci_device_id);
    w.u32(at + kCtlPciLocation, c.pci_location);
    return kControllerRecordSize;
}

// In short form the record stops after the port type. The rest is left as the zeros from the
// reply's initial fill, and the smaller size is returned to match config_reply_size.
size_t put_disk(ByteWriter& w, size_t at, const Config& config, const Disk& d, bool short_form)
{
    common_header(w, at, ZR_TAG_PHYSICAL_DEVICE, d.id, d.device_route, d.core_route, d.device_word);
    w.u32(at + kPdDeviceWord2, d.device_word2);
    w.u64(at + kPdCapacity, d.capacity);
    w.u32(at + kPdType, d.type);
    w.u32(at + kPdState, d.state);
    w.u32(at + kPdGlobalSpare, d.global_spare);
    w.u32(at + kPdFeatures, d.features);
    w.u32(at + kPdPortType, d.port_type);
    if (short_form)
        return kDiskRecordShortSize;
    w.text(at + kPdFirmware, 8, d.firmware);
    w.text(at + kPdIdent, kPdIdentSerial, d.model);
    w.text(at + kPdIdent + kPdIdentSerial, kPdIdentController - kPdIdentSerial, d.serial);
    // Each number becomes one ASCII character, so controller 2 is written as '2'.
    w.u8(at + kPdIdent + kPdIdentController, static_cast<uint8_t>('0' + d.controller));
    w.u8(at + kPdIdent + kPdIdentChannel, static_cast<uint8_t>('0' + d.channel));
    // Free space is computed from the whole config, not from the disk alone.
    const FreeSpace free = disk_free_space(config, d);
    w.u64(at + kPdLargestFree, free.largest);
    w.u64(at + kPdTotalFree, free.total);
    w.text(at + kPdVendor, 8, d.vendor);
    return kDiskRecordSize;
}

void put_reference(ByteWriter& w, size_t at, const DeviceRef& r)
{
    w.u64(at + kRefId, r.id);
    w.u16(at + kRefDeviceRoute, r.device_route);
    w.u16(at + kRefCoreRoute, r.core_route);
    w.u32(at + kRefWord, r.word);
}

// The record length varies: a fixed header, then element entries, then parent and spare
// references. That length is stored at kLdLength and also returned to move the caller's cursor.
size_t put_array(ByteWriter& w, size_t at, const Array& a)
{
    const uint32_t length = array_record_size(a);
    w.u32(at + kRecTag, ZR_TAG_LOGICAL_DEVICE);
    w.u32(at + kLdState, a.state);
    w.u32(at + kLdType, a.type);
    w.u32(at + kLdTaskType, a.task_type);
    w.u32(at + kLdTaskState, a.task_state);
    w.u64(at + kLdId, a.id);
    w.u16(at + kLdDeviceRoute, a.device_route);
    w.u16(at + kLdCoreRoute, a.core_route);
    w.u64(at + kLdCapacity, a.capacity);
    w.u64(at + kLdProtectStart, a.protect_start);
    w.u32(at + kLdGeneration, a.generation);
    // Element, parent and spare counts come from vector sizes, so they match the entries written
    // below. first_count and second_count are copied through unchanged.
    w.u32(at + kLdElementCount, static_cast<uint32_t>(a.elements.size()));
    w.u32(at + kLdFirstCount, a.first_count);
    w.u32(at + kLdSecondCount, a.second_count);
    w.u32(at + kLdParentCount, static_cast<uint32_t>(a.parents.size()));
    w.u32(at + kLdProtectSize, a.protect_size);
    w.u32(at + kLdCache, a.cache);
    w.u32(at + kLdSpareCount, static_cast<uint32_t>(a.spares.size()));
    w.u32(at + kLdLength, length);
    w.u32(at + kLdProgress, a.progress);
    w.u32(at + kLdAttributes, a.attributes);
    w.u32(at + kLdDistributedSpares, a.distributed_spare_count);
    w.u32(at + kLdPreferredElement, a.preferred_element);
    w.u32(at + kLdTaskPriority, a.task_priority);
    w.text(at + kLdDeviceName, 32, a.device_name);
    w.u32(at + kLdReferenceCount, a.reference_count);
    w.u64(at + kLdCopyFrom, a.copy_from_id);
    w.u64(at + kLdCopyTo, a.copy_to_id);
    w.u64(at + kLdOverride1, a.element_id_override1);
    w.u64(at + kLdOverride2, a.element_id_override2);
    w.u32(at + kLdCacheTagSize, a.cache_tag_size);
    // The variable part starts immediately after the fixed array header.
    size_t pos = at + kArrayHeaderSize;
    for (const Element& e : a.elements) {
        w.u64(pos + kElId, e.id);
        w.u16(pos + kElDeviceRoute, e.device_route);
        w.u16(pos + kElCoreRoute, e.core_route);
        w.u32(pos + kElDeviceWord, e.device_word);
        w.u64(pos + kElOffset, e.offset);
        w.u64(pos + kElSize, e.size);
        w.u64(pos + kElDataOffset, e.data_offset);
        w.u64(pos + kElDataSize, e.data_size);
        w.u32(pos + kElErrorFlags, e.error_flags);
        pos += kElementEntrySize;
    }
    // Parents and spares are packed back to back with nothing between them. A reader can tell them
    // apart only by the counts at kLdParentCount and kLdSpareCount.
    for (const DeviceRef& r : a.parents) {
        put_reference(w, pos, r);
        pos += kReferenceEntrySize;
    }
    for (const DeviceRef& r : a.spares) {
        put_reference(w, pos, r);
        pos += kReferenceEntrySize;
    }
    return length;
}

size_t put_sep(ByteWriter& w, size_t at, const Sep& s)
{
    common_header(w, at, ZR_TAG_SEP, s.id, s.device_route, s.core_route, s.device_word);
    w.text(at + kSepVendor, 8, s.vendor);
    w.text(at + kSepProduct, 16, s.product);
    w.text(at + kSepRevision, 4, s.revision);
    w.text(at + kSepSerial, 8, s.serial);
    return kSepRecordSize;
}

}  // namespace

// For example, 2 elements, 1 parent and 1 spare give kArrayHeaderSize + 2*kElementEntrySize +
// 2*kReferenceEntrySize.
uint32_t array_record_size(const Array& a)
{
    return static_cast<uint32_t>(kArrayHeaderSize + kElementEntrySize * a.elements.size() +
                                 kReferenceEntrySize * (a.parents.size() + a.spares.size()));
}

// This must follow encode_config_reply step for step: skip removed disks, use the same short or
// full disk size, and walk the same for_each_layout order.
size_t config_reply_size(const Config& config, bool short_disks)
{
    size_t size = ZR_PACKET_HEADER_SIZE + kControllerRecordSize * config.controllers.size();
    for (const Disk& d : config.disks) {
        if (!d.removed)
            size += short_disks ? kDiskRecordShortSize : kDiskRecordSize;
    }
    for (const Array& array : config.arrays)
        for_each_layout(array, [&size](const Array& a) { size += array_record_size(a); });
    size += kSepRecordSize * config.seps.size();
    // The extra uint32_t is the ZR_TAG_END word written last.
    return size + sizeof(uint32_t);
}

std::vector<uint8_t> encode_config_reply(const Config& config, uint64_t generation,
                                         bool short_disks)
{
    // Zero-filling means every byte no writer touches reads as zero, including the tail of short
    // disk records.
    std::vector<uint8_t> reply(config_reply_size(config, short_disks), 0);
    ByteWriter w(reply.data(), reply.size());
    w.u32(kHdrFunction, ZR_STS_SUCCESS);
    w.u32(kHdrRevisionMajor, ZR_REVISION_MAJOR);
    w.u32(kHdrRevisionMinor, ZR_REVISION_MINOR);
    w.u32(kHdrSubFunction, ZR_CFG_READ_CONFIG);
    // For example, generation 0x0000000500000007 writes 7 at offset 52 and 5 at offset 56.
    w.u32(kHdrReplyGenerationLow, static_cast<uint32_t>(generation));
    w.u32(kHdrReplyGenerationHigh, static_cast<uint32_t>(generation >> 32));
    // Records follow in a fixed order: controllers, disks, arrays, then SEPs.
    size_t pos = ZR_PACKET_HEADER_SIZE;
    for (const Controller& c : config.controllers)
        pos += put_controller(w, pos, c);
    for (const Disk& d : config.disks) {
        if (!d.removed)
            pos += put_disk(w, pos, config, d, short_disks);
    }
    // A transform's destination follows its array's record, with the same route.
    for (const Array& array : config.arrays)
        for_each_layout(array, [&](const Array& a) { pos += put_array(w, pos, a); });
    for (const Sep& s : config.seps)
        pos += put_sep(w, pos, s);
    // The end tag fills the last four bytes that config_reply_size set aside.
    w.u32(pos, ZR_TAG_END);
    return reply;
}

}  // namespace zrsim
