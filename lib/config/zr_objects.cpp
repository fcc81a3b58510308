/*
 * Decodes the byte records of a configuration reply into snapshot objects for controllers,
 * physical devices, logical devices and enclosure processors, each constructor reading fixed
 * offsets from a ZR_ByteView. Each object's Name is a device path built from the caller's route
 * base plus the record's CoreRoute and DeviceRoute. A logical-device record varies in size: a
 * 512-byte header, FirstCount times SecondCount 64-byte element entries, then 16-byte references
 * for parents followed by dedicated spares. ZR_LogicalRecordSize gives that length, and the
 * constructor builds the element table and reference arrays only when the view holds all of it.
 * The logical device owns those arrays and element objects and frees them in its destructor.
 */
#include "config/zr_objects.h"

#include <cstdio>
#include <cstring>

#include "config/zr_alloc.h"
#include "config/zr_packet.h"

namespace {

// Common header of controller, physical-device and enclosure records.
constexpr size_t kId = 4;
constexpr size_t kDeviceRoute = 12;
constexpr size_t kCoreRoute = 14;
constexpr size_t kDeviceWord = 16;

namespace controller {
// Reserved fills bytes 20..35, so Name's 16 characters start right after it at 36, and BiosBuild's
// 32 run from 56 up to 88, where MaxArraySize begins.
constexpr size_t kReserved = 20;
constexpr size_t kName = 36;
constexpr size_t kBiosBuild = 56;
constexpr size_t kMaxArraySize = 88;
constexpr size_t kSerialNumber = 96;
constexpr size_t kNumberOfPorts = 104;
constexpr size_t kPciVendorId = 108;
constexpr size_t kPciDeviceId = 110;
constexpr size_t kNumber = 112;
constexpr size_t kPciSubVendorId = 116;
constexpr size_t kPciSubDeviceId = 118;
constexpr size_t kOwnId = 120;
constexpr size_t kOrigPciVendorId = 128;
constexpr size_t kOrigPciDeviceId = 130;
constexpr size_t kPciLocation = 132;
}  // namespace controller

namespace physical {
// Every physical field read regardless of short_form ends by byte 92, inside the 128-byte short
// record; firmware, identification, free space and vendor lie at or past 128 and are read only
// from the 256-byte full form.
constexpr size_t kDeviceWord2 = 24;
constexpr size_t kCapacity = 28;
constexpr size_t kType = 36;
constexpr size_t kState = 44;
constexpr size_t kGlobalSpare = 48;
constexpr size_t kFeatures = 84;
constexpr size_t kPortType = 88;
constexpr size_t kFirmware = 128;
// The 64-character identification block at 136..199 also holds the model in its first 40 bytes,
// the serial number at 176..195, and the controller and channel digits at 196 and 197.
constexpr size_t kIdentification = 136;
constexpr size_t kModelLength = 40;
constexpr size_t kSerialStart = 40;
constexpr size_t kSerialLength = 20;
constexpr size_t kControllerDigit = 60;
constexpr size_t kChannelDigit = 61;
constexpr size_t kLargestFree = 200;
constexpr size_t kTotalFree = 208;
constexpr size_t kVendorId = 216;
constexpr int kUnknownAddress = 0xFFFF;
}  // namespace physical

namespace logical {
constexpr size_t kState = 8;
constexpr size_t kType = 12;
constexpr size_t kTransformType = 16;
constexpr size_t kTransformState = 24;
constexpr size_t kId = 44;
constexpr size_t kDeviceRoute = 52;
constexpr size_t kCoreRoute = 54;
// Each row gives one ZR_AddressGroup's offsets as two 32-bit words then two 16-bit routes; the
// groups interleave, group 0 taking 56, 60, 68, 70 and group 1 taking 64, 72, 76, 78.
constexpr size_t kAddressGroups[2][4] = {{56, 60, 68, 70}, {64, 72, 76, 78}};
constexpr size_t kCapacity = 80;
constexpr size_t kProtectStart = 88;
constexpr size_t kGeneration = 96;
constexpr size_t kWord100 = 100;
constexpr size_t kElementCount = 104;
constexpr size_t kFirstCount = 108;
constexpr size_t kSecondCount = 112;
constexpr size_t kParentCount = 116;
constexpr size_t kWord120 = 120;
constexpr size_t kProtectSize = 124;
constexpr size_t kCache = 128;
constexpr size_t kWord132 = 132;
constexpr size_t kWord136 = 136;
constexpr size_t kSpareCount = 140;
constexpr size_t kLength = 144;
constexpr size_t kProgress = 148;
constexpr size_t kAttributes = 152;
constexpr size_t kWord156 = 156;
constexpr size_t kDistributedSpares = 160;
constexpr size_t kPreferredElement = 164;
constexpr size_t kTaskPriority = 168;
// DeviceName's 32 characters run from 176 to 207, ending where ReferenceCount starts.
constexpr size_t kDeviceName = 176;
constexpr size_t kReferenceCount = 208;
constexpr size_t kCopyFromId = 212;
constexpr size_t kCopyToId = 220;
constexpr size_t kFirstElementId = 252;
constexpr size_t kSecondElementId = 260;
constexpr size_t kCacheTagSize = 272;
}  // namespace logical

namespace element {
// Element offsets are relative to the start of one 64-byte entry, whose ID is its first 8 bytes.
constexpr size_t kDeviceRoute = 8;
constexpr size_t kCoreRoute = 10;
constexpr size_t kDeviceWord = 12;
constexpr size_t kOffset = 16;
constexpr size_t kSize = 24;
constexpr size_t kDataOffset = 32;
constexpr size_t kDataSize = 40;
constexpr size_t kErrorFlags = 48;
}  // namespace element

namespace sep {
constexpr size_t kVendor = 20;
constexpr size_t kProduct = 28;
constexpr size_t kRevision = 44;
constexpr size_t kSerialNumber = 48;
}  // namespace sep

// Decodes one 16-byte reference at byte at: the ID in bytes 0..7, the routes at 8 and 10, the word
// at 12.
ZR_DeviceRef read_reference(const ZR_ByteView& record, size_t at)
{
    return {record.u64(at), record.u16(at + 8), record.u16(at + 10), record.u32(at + 12)};
}

// Returns a new array of count references read back to back from at, or null when allocation
// fails; the logical-device constructor then zeroes the matching count.
ZR_DeviceRef* copy_references(const ZR_ByteView& record, size_t at, uint32_t count)
{
    ZR_DeviceRef* refs = ZR_NewArray<ZR_DeviceRef>(count, "ZR_C_LogicalDevice::ZR_C_LogicalDevice");
    for (uint32_t i = 0; refs && i < count; ++i)
        refs[i] = read_reference(record, at + i * ZR_DEVICE_REF_SIZE);
    return refs;
}

int address_digit(uint8_t character)
{
    // An ASCII digit yields its value, '7' giving 7; the subtraction is taken modulo 256, so the
    // result always lies in 0..255.
    return static_cast<uint8_t>(character - '0');
}

}  // namespace

uint64_t ZR_LogicalRecordSize(uint32_t first_count, uint32_t second_count, uint32_t parents,
                              uint32_t spares)
{
    // Multiplying in 64 bits keeps large counts from wrapping before the limit check; 65536 by
    // 65536 stays 2^32 and is rejected.
    uint64_t elements = uint64_t{first_count} * second_count;
    if (elements > ZR_MAX_ELEMENTS)
        return 0;
    // Example: counts 2 by 3 with 1 parent and 1 spare give 512 + 6*64 + 2*16 = 928 bytes. An
    // empty table still yields at least the 512-byte header, so 0 only signals too many elements.
    return ZR_LOGICAL_HEADER_SIZE + elements * ZR_ELEMENT_ENTRY_SIZE +
           (uint64_t{parents} + spares) * ZR_DEVICE_REF_SIZE;
}

void ZR_BuildDevicePath(char* path, size_t size, const char* route_base, uint16_t core_route,
                        uint16_t device_route)
{
    // With route base B, core route 2 and device route 5 this writes B2/Device5 plus one blank;
    // device route 12 gets no blank. snprintf cuts the path to size - 1 characters.
    std::snprintf(path, size, "%s%u/Device%u%s", route_base ? route_base : "", core_route,
                  device_route, device_route < 10 ? " " : "");
}

ZR_C_ControllerDevice::ZR_C_ControllerDevice(const ZR_ByteView& r)
    : HeaderID(r.u64(kId)),
      DeviceRoute(r.u16(kDeviceRoute)),
      CoreRoute(r.u16(kCoreRoute)),
      Zero(0),
      DeviceWord(r.u32(kDeviceWord)),
      Reserved{},
      Name{},
      BiosBuild{},
      MaxArraySize(r.u64(controller::kMaxArraySize)),
      SerialNumber(r.u64(controller::kSerialNumber)),
      NumberOfPorts(r.u32(controller::kNumberOfPorts)),
      PciVendorID(r.u16(controller::kPciVendorId)),
      PciDeviceID(r.u16(controller::kPciDeviceId)),
      Number(r.u32(controller::kNumber)),
      PciSubVendorID(r.u16(controller::kPciSubVendorId)),
      PciSubDeviceID(r.u16(controller::kPciSubDeviceId)),
      ID(r.u64(controller::kOwnId)),
      OrigPciVendorID(r.u16(controller::kOrigPciVendorId)),
      OrigPciDeviceID(r.u16(controller::kOrigPciDeviceId)),
      PCILocation(r.u32(controller::kPciLocation))
{
    for (size_t i = 0; i < sizeof Reserved; ++i)
        Reserved[i] = r.u8(controller::kReserved + i);
    // Each text length is one below the array size, leaving the zero-filled last byte for the
    // terminator.
    r.text(controller::kName, sizeof Name - 1, Name);
    r.text(controller::kBiosBuild, sizeof BiosBuild - 1, BiosBuild);
}

ZR_C_PhysicalDevice::ZR_C_PhysicalDevice(const ZR_ByteView& r, const char* route_base,
                                         bool short_form)
    : ID(r.u64(kId)),
      DeviceRoute(r.u16(kDeviceRoute)),
      CoreRoute(r.u16(kCoreRoute)),
      Zero(0),
      DeviceWord(r.u32(kDeviceWord)),
      Controller(physical::kUnknownAddress),
      Channel(physical::kUnknownAddress),
      DeviceWord2(r.u32(physical::kDeviceWord2)),
      Capacity(r.u64(physical::kCapacity)),
      LargestFreeSpace(0),
      TotalFreeSpace(0),
      Features(r.u32(physical::kFeatures)),
      Type(r.u32(physical::kType)),
      State(r.u32(physical::kState)),
      GlobalSpare(r.u32(physical::kGlobalSpare)),
      PortType(r.u32(physical::kPortType)),
      Identification{},
      Name{},
      FirmwareRevision{},
      Model{},
      SerialNumber{},
      VendorID{}
{
    // A short record keeps its initial values here: zero free space, empty strings, and 0xFFFF for
    // Controller and Channel.
    if (!short_form) {
        LargestFreeSpace = r.u64(physical::kLargestFree);
        TotalFreeSpace = r.u64(physical::kTotalFree);
        r.text(physical::kIdentification, sizeof Identification - 1, Identification);
        r.text(physical::kFirmware, sizeof FirmwareRevision - 1, FirmwareRevision);
        r.text(physical::kIdentification, physical::kModelLength, Model);
        r.text(physical::kIdentification + physical::kSerialStart, physical::kSerialLength,
               SerialNumber);
        r.text(physical::kVendorId, sizeof VendorID - 1, VendorID);
        // A core-type device has no address digits in its identification, so it reports controller
        // 0, channel 0.
        if (Type == ZR_PD_TYPE_CORE) {
            Controller = 0;
            Channel = 0;
        } else {
            Controller =
                address_digit(r.u8(physical::kIdentification + physical::kControllerDigit));
            Channel = address_digit(r.u8(physical::kIdentification + physical::kChannelDigit));
        }
    }
    ZR_BuildDevicePath(Name, sizeof Name, route_base, CoreRoute, DeviceRoute);
}

ZR_C_LogicalElement::ZR_C_LogicalElement(const ZR_ByteView& e)
    : ID(e.u64(0)),
      DeviceRoute(e.u16(element::kDeviceRoute)),
      CoreRoute(e.u16(element::kCoreRoute)),
      Zero(0),
      DeviceWord(e.u32(element::kDeviceWord)),
      Offset(e.u64(element::kOffset)),
      Size(e.u64(element::kSize)),
      DataOffset(e.u64(element::kDataOffset)),
      DataSize(e.u64(element::kDataSize)),
      ErrorFlags(e.u32(element::kErrorFlags))
{
}

ZR_C_LogicalDevice::ZR_C_LogicalDevice(const ZR_ByteView& r, const char* route_base,
                                       uint32_t core_number)
    : State(r.u32(logical::kState)),
      Type(r.u32(logical::kType)),
      TransformType(r.u32(logical::kTransformType)),
      TransformState(r.u32(logical::kTransformState)),
      ID(r.u64(logical::kId)),
      DeviceRoute(r.u16(logical::kDeviceRoute)),
      CoreRoute(r.u16(logical::kCoreRoute)),
      Zero(0),
      AddressGroups{},
      Capacity(r.u64(logical::kCapacity)),
      TransformProtectStart(r.u64(logical::kProtectStart)),
      Generation(r.u32(logical::kGeneration)),
      Word100(r.u32(logical::kWord100)),
      CopyFromID(r.u64(logical::kCopyFromId)),
      CopyToID(r.u64(logical::kCopyToId)),
      ElementCount(r.u32(logical::kElementCount)),
      FirstCount(r.u32(logical::kFirstCount)),
      SecondCount(r.u32(logical::kSecondCount)),
      ParentCount(r.u32(logical::kParentCount)),
      Word120(r.u32(logical::kWord120)),
      TransformProtectSize(r.u32(logical::kProtectSize)),
      CacheTagSize(r.u32(logical::kCacheTagSize)),
      Cache(r.u32(logical::kCache)),
      Word132(r.u32(logical::kWord132)),
      Word136(r.u32(logical::kWord136)),
      DedicatedSpareCount(r.u32(logical::kSpareCount)),
      RecordLength(r.u32(logical::kLength)),
      Progress(r.u32(logical::kProgress)),
      Attributes(r.u32(logical::kAttributes)),
      Word156(r.u32(logical::kWord156)),
      DistributedSpareCount(r.u32(logical::kDistributedSpares)),
      PreferredLogicalElement(r.u32(logical::kPreferredElement)),
      TaskPriority(r.u32(logical::kTaskPriority)),
      ReferenceCount(r.u32(logical::kReferenceCount)),
      CoreNumber(core_number),
      ElementTableSize(0),
      Elements(nullptr),
      Parents(nullptr),
      DedicatedSpares(nullptr),
      Name{},
      DeviceName{}
{
    for (int g = 0; g < 2; ++g) {
        const size_t* at = logical::kAddressGroups[g];
        AddressGroups[g] = {r.u32(at[0]), r.u32(at[1]), r.u16(at[2]), r.u16(at[3]), 0};
    }

    // The table is built only when the whole record is there; the core's walk
    // guarantees that, and a record handed in any other way gets no table.
    uint64_t size = ZR_LogicalRecordSize(FirstCount, SecondCount, ParentCount, DedicatedSpareCount);
    // ZR_LogicalRecordSize returns 0 above 32 elements, so a nonzero size also keeps slots at most
    // 32 and the 32-bit product below from overflowing.
    bool complete = size != 0 && r.contains(0, size);
    uint32_t slots = complete ? FirstCount * SecondCount : 0;
    if (slots) {
        Elements =
            ZR_NewArray<ZR_C_LogicalElement*>(slots, "ZR_C_LogicalDevice::ZR_C_LogicalDevice");
        // ElementTableSize is set only once the pointer array exists, so Element() and the
        // destructor never index a null array; an individual entry can still be null if its own
        // allocation fails.
        if (Elements) {
            ElementTableSize = slots;
            // Entry i starts at 512 + i*64, so entry 3 begins at byte 704.
            for (uint32_t i = 0; i < slots; ++i)
                Elements[i] = ZR_New<ZR_C_LogicalElement>(
                    "ZR_C_LogicalDevice::ZR_C_LogicalDevice",
                    r.sub(ZR_LOGICAL_HEADER_SIZE + i * ZR_ELEMENT_ENTRY_SIZE,
                          ZR_ELEMENT_ENTRY_SIZE));
        }
    }

    // Some layouts carry the IDs of their first two elements in the header.
    uint64_t first_id = r.u64(logical::kFirstElementId);
    uint64_t second_id = r.u64(logical::kSecondElementId);
    // Only the low 32 bits are compared: when they are equal the entries keep the IDs read from
    // the table; when they differ, the header IDs replace those of entries 0 and 1.
    if (static_cast<uint32_t>(first_id) != static_cast<uint32_t>(second_id)) {
        if (ElementTableSize >= 1 && Elements[0])
            Elements[0]->ID = first_id;
        if (ElementTableSize >= 2 && Elements[1])
            Elements[1]->ID = second_id;
    }

    if (complete) {
        // References follow the element table: with 2 by 3 slots they start at 512 + 384 = 896,
        // and with one parent the spares start 16 bytes later, at 912.
        size_t refs = ZR_LOGICAL_HEADER_SIZE + size_t{slots} * ZR_ELEMENT_ENTRY_SIZE;
        Parents = copy_references(r, refs, ParentCount);
        DedicatedSpares = copy_references(r, refs + size_t{ParentCount} * ZR_DEVICE_REF_SIZE,
                                          DedicatedSpareCount);
    }
    // Zeroing a count whose array is missing, through an incomplete record or failed allocation,
    // keeps each count no larger than its array, so callers can loop on ParentCount and
    // DedicatedSpareCount.
    if (!Parents)
        ParentCount = 0;
    if (!DedicatedSpares)
        DedicatedSpareCount = 0;

    r.text(logical::kDeviceName, sizeof DeviceName - 1, DeviceName);
    ZR_BuildDevicePath(Name, sizeof Name, route_base, CoreRoute, DeviceRoute);
}

ZR_C_LogicalDevice::~ZR_C_LogicalDevice()
{
    if (DedicatedSpares)
        ZRTL_Free(DedicatedSpares);
    if (Parents)
        ZRTL_Free(Parents);
    // Elements are deleted last index first; since ElementTableSize is 0 whenever Elements is
    // null, this loop never touches a missing array.
    for (uint32_t i = ElementTableSize; i-- > 0;)
        ZR_Delete(Elements[i]);
    if (Elements)
        ZRTL_Free(Elements);
}

const ZR_C_LogicalElement* ZR_C_LogicalDevice::Element(uint32_t index) const
{
    // Any index on a device without a table gives null; an in-range slot can also be null.
    return index < ElementTableSize ? Elements[index] : nullptr;
}

ZR_C_SEPDevice::ZR_C_SEPDevice(const ZR_ByteView& r, const char* route_base)
    : ID(r.u64(kId)),
      DeviceRoute(r.u16(kDeviceRoute)),
      CoreRoute(r.u16(kCoreRoute)),
      Zero(0),
      DeviceWord(r.u32(kDeviceWord)),
      Name{},
      Vendor{},
      Product{},
      Revision{},
      SerialNumber{}
{
    r.text(sep::kVendor, sizeof Vendor - 1, Vendor);
    r.text(sep::kProduct, sizeof Product - 1, Product);
    r.text(sep::kRevision, sizeof Revision - 1, Revision);
    r.text(sep::kSerialNumber, sizeof SerialNumber - 1, SerialNumber);
    ZR_BuildDevicePath(Name, sizeof Name, route_base, CoreRoute, DeviceRoute);
}
