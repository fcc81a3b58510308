/*
 * Builds the fixed-size byte images a disk answers identification commands with: ATA IDENTIFY
 * DEVICE, SMART values and thresholds, the NVMe Identify controller and namespace structures, and
 * SCSI INQUIRY. The identify and inquiry builders start from a zero-filled buffer and write each
 * field at a fixed offset through a ByteWriter, so any field not written reads as zero. SMART data
 * is not built from the record: it is read from the disk's attribute data page and split into a
 * values page and a thresholds page. The ATA images end in a checksum byte, so put_checksum has to
 * run after every other write to them.
 */
#include "driver/identify_data.h"

#include <algorithm>
#include <string_view>

#include "bytes.h"
#include "driver/disk_pages.h"

namespace zrsim::detail {

namespace {

constexpr size_t kSmartSize = 512;
constexpr size_t kNvmeIdentifySize = 4096;

// ---- ATA IDENTIFY DEVICE (word offsets) ----

constexpr size_t kIdGeneral = 0;
constexpr size_t kIdCylinders = 1;
constexpr size_t kIdHeads = 3;
constexpr size_t kIdSectorsPerTrack = 6;
constexpr size_t kIdSerial = 10;    // 20 characters
constexpr size_t kIdFirmware = 23;  // 8
constexpr size_t kIdModel = 27;     // 40
constexpr size_t kIdMultiple = 47;
constexpr size_t kIdCapabilities = 49;
constexpr size_t kIdValidFields = 53;
constexpr size_t kIdSectors28 = 60;  // two words
constexpr size_t kIdQueueDepth = 75;
constexpr size_t kIdSataCapabilities = 76;
constexpr size_t kIdMajorVersion = 80;
constexpr size_t kIdSupported = 82;   // 82-84
constexpr size_t kIdEnabled = 85;     // 85-87
constexpr size_t kIdSectors48 = 100;  // four words
constexpr size_t kIdSectorSize = 106;
constexpr size_t kIdTrim = 169;
constexpr size_t kIdRotation = 217;
constexpr size_t kIdIntegrity = 255;

constexpr uint16_t kSmartFeature = 0x0001;
constexpr uint16_t kWriteCacheFeature = 0x0020;
constexpr uint16_t kLookAheadFeature = 0x0040;
constexpr uint16_t kNopFeature = 0x4000;
constexpr uint16_t kLba48Feature = 0x0400;
constexpr uint16_t kValidWord = 0x4000;     // bit 14 set, 15 clear: the word is valid
constexpr uint16_t kSmartLogging = 0x0003;  // error logging and self-test
constexpr uint16_t kNonRotating = 1;
constexpr uint16_t kSpindleRpm = 7200;
constexpr uint8_t kIntegritySignature = 0xA5;
constexpr uint64_t kMost28BitSectors = 0x0FFFFFFF;

// ATA strings hold two characters per word, the first in the high byte,
// padded with blanks.
void ata_string(ByteWriter& w, size_t word, size_t width, std::string_view s)
{
    // Character i goes to byte 2*word + (i^1), swapping each pair: "AB" at word 10 puts 'B' in
    // byte 20 and 'A' in byte 21. Characters past width are dropped.
    for (size_t i = 0; i < width; ++i)
        w.u8(2 * word + (i ^ 1), static_cast<uint8_t>(i < s.size() ? s[i] : ' '));
}

// The byte that makes all `size` bytes sum to zero, placed last.
void put_checksum(std::vector<uint8_t>& bytes)
{
    // Sums every byte but the last modulo 256 and stores its negation: if the rest sums to 0x30,
    // the last byte becomes 0xD0 and the whole buffer sums to 0x100, which is 0 in a byte.
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    bytes.back() = static_cast<uint8_t>(-sum);
}

// ---- SMART data (byte offsets) ----

constexpr size_t kAttributes = 2;
// Thirty 12-byte entries starting at byte 2, so the attribute table covers bytes 2 to 361, with
// each entry's value at its offset 3.
constexpr size_t kAttributeCount = 30;
constexpr size_t kAttributeSize = 12;
constexpr size_t kAttrValue = 3;
constexpr size_t kAttrThreshold = 11;  // where the data page keeps the attribute's threshold

// ---- NVMe Identify (byte offsets) ----

constexpr size_t kCtrlVendor = 0;
constexpr size_t kCtrlSubVendor = 2;
constexpr size_t kCtrlSerial = 4;     // 20
constexpr size_t kCtrlModel = 24;     // 40
constexpr size_t kCtrlFirmware = 64;  // 8
constexpr size_t kCtrlMaxTransfer = 77;
constexpr size_t kCtrlVersion = 80;
constexpr size_t kCtrlLogAttributes = 261;
constexpr size_t kCtrlWarningTemp = 266;
constexpr size_t kCtrlCriticalTemp = 268;
constexpr size_t kCtrlTotalCapacity = 280;  // 16 bytes, in bytes
constexpr size_t kCtrlQueueEntrySizes = 512;
constexpr size_t kCtrlNamespaces = 516;
constexpr uint32_t kNvmeVersion = 0x00010400;  // 1.4
constexpr uint16_t kWarningKelvin = 355;
constexpr uint16_t kCriticalKelvin = 358;

constexpr size_t kNsSize = 0;
constexpr size_t kNsCapacity = 8;
constexpr size_t kNsUtilisation = 16;
constexpr size_t kNsFormat0 = 128;
constexpr uint32_t kNsLbaDataSize512 = 9u << 16;

// PCI vendors of NVMe disks by the start of their model name.
struct VendorRow {
    std::string_view prefix;
    uint16_t vendor;
};
// Rows are tried in order and the prefix match is case-sensitive, so a model in a spelling not
// listed falls through to kOtherNvmeVendor.
constexpr VendorRow kNvmeVendors[] = {
    {"Samsung", 0x144D}, {"SAMSUNG", 0x144D},  {"WD", 0x15B7},
    {"INTEL", 0x8086},   {"KINGSTON", 0x2646},
};
constexpr uint16_t kOtherNvmeVendor = 0x1E4B;

uint16_t nvme_vendor(const Disk& d)
{
    for (const VendorRow& row : kNvmeVendors) {
        if (d.model.starts_with(row.prefix))
            return row.vendor;
    }
    return kOtherNvmeVendor;
}

// ---- SCSI INQUIRY (byte offsets) ----

constexpr size_t kInquirySize = 36;
constexpr size_t kInqVersion = 2;
constexpr size_t kInqFormat = 3;
constexpr size_t kInqAdditional = 4;
constexpr size_t kInqVendor = 8;     // 8
constexpr size_t kInqProduct = 16;   // 16
constexpr size_t kInqRevision = 32;  // 4
constexpr uint8_t kSpc4 = 0x06;

// Fixed-width, blank-padded ASCII.
void ascii(ByteWriter& w, size_t at, size_t width, std::string_view s)
{
    // Writes exactly width bytes, truncating longer text, and keeps characters in order, unlike
    // ata_string.
    for (size_t i = 0; i < width; ++i)
        w.u8(at + i, static_cast<uint8_t>(i < s.size() ? s[i] : ' '));
}

}  // namespace

std::vector<uint8_t> ata_identify(const Disk& d)
{
    std::vector<uint8_t> data(kSmartSize, 0);
    ByteWriter w(data.data(), data.size());
    auto word = [&w](size_t n, uint16_t v) { w.u16(2 * n, v); };
    word(kIdGeneral, 0x0040);
    word(kIdCylinders, 16383);
    word(kIdHeads, 16);
    word(kIdSectorsPerTrack, 63);
    ata_string(w, kIdSerial, 20, d.serial);
    ata_string(w, kIdFirmware, 8, d.firmware);
    ata_string(w, kIdModel, 40, d.model);
    word(kIdMultiple, 0x8010);
    word(kIdCapabilities, 0x0300);
    word(kIdValidFields, 0x0006);
    // Words 60-61 hold the count clipped to 28 bits, low word first: 0x12345678 sectors gives
    // 0x5678 then 0x1234, and anything larger reads as 0x0FFFFFFF; words 100-103 carry the full
    // count.
    const uint64_t sectors28 = std::min(d.capacity, kMost28BitSectors);
    word(kIdSectors28, static_cast<uint16_t>(sectors28));
    word(kIdSectors28 + 1, static_cast<uint16_t>(sectors28 >> 16));
    const bool ncq = (d.port_type & ZR_PORT_NCQ) != 0;
    word(kIdQueueDepth, ncq ? 31 : 0);
    const uint32_t speeds =
        d.port_type & (ZR_PORT_SPEED_1_5G | ZR_PORT_SPEED_3G | ZR_PORT_SPEED_6G);
    // The port's speed bits move up one place, and NCQ adds 0x0100 here alongside the queue depth
    // of 31 in word 75.
    word(kIdSataCapabilities, static_cast<uint16_t>(speeds << 1 | (ncq ? 0x0100 : 0)));
    word(kIdMajorVersion, 0x01F0);
    // The supported words always list write cache and look-ahead; the enabled words set them only
    // from the disk's feature flags.
    word(kIdSupported, kSmartFeature | kWriteCacheFeature | kLookAheadFeature | kNopFeature);
    word(kIdSupported + 1, kValidWord | kLba48Feature);
    word(kIdSupported + 2, kValidWord | kSmartLogging);
    const bool write_back = (d.features & ZR_PD_FEATURE_WRITE_BACK) != 0;
    const bool read_ahead = (d.features & ZR_PD_FEATURE_READ_AHEAD) != 0;
    word(kIdEnabled,
         static_cast<uint16_t>(kSmartFeature | kNopFeature | (write_back ? kWriteCacheFeature : 0) |
                               (read_ahead ? kLookAheadFeature : 0)));
    word(kIdEnabled + 1, kLba48Feature);
    word(kIdEnabled + 2, kValidWord | kSmartLogging);
    w.u64(2 * kIdSectors48, d.capacity);
    word(kIdSectorSize, kValidWord);
    word(kIdTrim, (d.port_type & ZR_PORT_TRIM) ? 1 : 0);
    word(kIdRotation, (d.port_type & ZR_PORT_SSD) ? kNonRotating : kSpindleRpm);
    // The signature goes into byte 510 before the checksum is computed, since the checksum in byte
    // 511 has to cover it.
    w.u8(2 * kIdIntegrity, kIntegritySignature);
    put_checksum(data);
    return data;
}

// The attribute page carries each attribute's threshold in the entry's
// last byte, which a device's own SMART data keeps reserved.
SmartData ata_smart(const Disk& d)
{
    const DiskPage page = disk_data_page(d, ZR_PD_CMD_SMART_ATTRIBUTES);
    SmartData s;
    s.status = page.status;
    // A refused or short page leaves values and thresholds empty and crossed false, so the caller
    // gets only the status.
    if (page.status != ZR_STS_SUCCESS || page.bytes.size() < kSmartSize)
        return s;
    s.values.assign(page.bytes.begin(), page.bytes.begin() + kSmartSize);
    s.thresholds.assign(kSmartSize, 0);
    // Bytes 0 and 1 of the page are copied unchanged into the thresholds page.
    s.thresholds[0] = s.values[0];
    s.thresholds[1] = s.values[1];
    for (size_t i = 0; i < kAttributeCount; ++i) {
        const size_t at = kAttributes + i * kAttributeSize;
        const uint8_t id = s.values[at];
        const uint8_t threshold = s.values[at + kAttrThreshold];
        // The stashed threshold is cleared from the values page for every entry, empty ones
        // included, so that byte reads as zero there.
        s.values[at + kAttrThreshold] = 0;
        if (id == 0)
            continue;
        s.thresholds[at] = id;
        s.thresholds[at + 1] = threshold;
        // A threshold of 0 never counts; an entry with value 30 at byte at+3 and threshold 36 sets
        // crossed, while one with value 40 does not.
        s.crossed = s.crossed || (threshold != 0 && s.values[at + kAttrValue] <= threshold);
    }
    // Both pages changed above, so their checksums in byte 511 are computed afresh, overwriting
    // the last byte copied from the page.
    put_checksum(s.values);
    put_checksum(s.thresholds);
    return s;
}

std::vector<uint8_t> nvme_identify_controller(const Disk& d)
{
    std::vector<uint8_t> data(kNvmeIdentifySize, 0);
    ByteWriter w(data.data(), data.size());
    const uint16_t vendor = nvme_vendor(d);
    w.u16(kCtrlVendor, vendor);
    w.u16(kCtrlSubVendor, vendor);
    ascii(w, kCtrlSerial, 20, d.serial);
    ascii(w, kCtrlModel, 40, d.model);
    ascii(w, kCtrlFirmware, 8, d.firmware);
    w.u8(kCtrlMaxTransfer, 9);
    w.u32(kCtrlVersion, kNvmeVersion);
    w.u8(kCtrlLogAttributes, 0x03);  // health page per namespace, extended data
    w.u16(kCtrlWarningTemp, kWarningKelvin);
    w.u16(kCtrlCriticalTemp, kCriticalKelvin);
    // The capacity in bytes is written as a 64-bit value, so the upper half of the 16-byte field
    // stays zero.
    w.u64(kCtrlTotalCapacity, d.capacity * ZR_SECTOR_SIZE);
    w.u8(kCtrlQueueEntrySizes, 0x66);
    w.u8(kCtrlQueueEntrySizes + 1, 0x44);
    w.u32(kCtrlNamespaces, 1);
    return data;
}

// The whole disk is one fully allocated namespace of 512-byte blocks.
std::vector<uint8_t> nvme_identify_namespace(const Disk& d)
{
    std::vector<uint8_t> data(kNvmeIdentifySize, 0);
    ByteWriter w(data.data(), data.size());
    // Size, capacity and utilisation are all the sector count, so the namespace reads as fully
    // allocated.
    w.u64(kNsSize, d.capacity);
    w.u64(kNsCapacity, d.capacity);
    w.u64(kNsUtilisation, d.capacity);
    // The 9 sits in the third byte of format 0 and gives 2^9 = 512-byte blocks.
    w.u32(kNsFormat0, kNsLbaDataSize512);
    return data;
}

// The vendor is the disk record's: "ATA" for an ATA disk, the name a
// translating layer gives it, "NVMe" for an NVMe disk.
std::vector<uint8_t> scsi_inquiry(const Disk& d)
{
    std::vector<uint8_t> data(kInquirySize, 0);
    ByteWriter w(data.data(), data.size());
    w.u8(kInqVersion, kSpc4);
    w.u8(kInqFormat, 0x02);
    // The additional length counts the bytes after byte 4: 36 - 5 = 31.
    w.u8(kInqAdditional, kInquirySize - 5);
    ascii(w, kInqVendor, 8, d.vendor);
    // The product field takes the model truncated to 16 bytes, and the revision takes the first 4
    // bytes of the firmware.
    ascii(w, kInqProduct, 16, d.model);
    ascii(w, kInqRevision, 4, d.firmware);
    return data;
}

}  // namespace zrsim::detail
