/*
 * Renders a raw SMART, log or health page as tagged text. ZR_EncodeSmartPage caps the page at
 * ZR_DISK_DATA_PAGE_SIZE, wraps it in Bytes, and picks the encoder from kPageKinds by command
 * code. With nvme set, the self-test log code selects the NVMe health encoder instead. Each
 * encoder reads fixed offsets through Bytes and writes into PageText, which keeps snprintf's
 * truncation rules. " Done: \n" closes every recognised page, and the length returned is the full
 * text length even when out was too small.
 */
#include "util/zr_smart_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "protocol/zr_wire.h"
#include "transport/zr_bytes.h"

namespace {

// A page or a part of it. A field that runs past the end keeps the bytes it
// has and reads every byte past the end as zero, so a short page reads
// exactly as one whose tail is zero.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(const ZR_ByteView& view) : view_(view) {}

    size_t size() const { return view_.size(); }
    bool contains(size_t offset, size_t length) const { return view_.contains(offset, length); }

    uint8_t u8(size_t at) const { return view_.u8(at); }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(le(at, 2)); }
    uint32_t u32(size_t at) const { return static_cast<uint32_t>(le(at, 4)); }
    uint64_t u64(size_t at) const { return le(at, 8); }

    // The bytes of one entry that lie inside these.
    Bytes part(size_t offset, size_t length) const
    {
        // An offset at or past the end gives an empty part; otherwise the length is cut to what
        // remains. With size 100, part(90, 20) has 10 bytes.
        if (offset >= size())
            return {};
        size_t inside = size() - offset;
        return Bytes(view_.sub(offset, length < inside ? length : inside));
    }

    // An empty part counts as all zero, so entries lying wholly past a short page print as empty.
    bool all_zero() const
    {
        for (size_t i = 0; i < size(); ++i) {
            if (view_.data()[i])
                return false;
        }
        return true;
    }

private:
    // Little-endian, built from the highest byte down: bytes 34 12 give 0x1234.
    uint64_t le(size_t at, size_t width) const
    {
        uint64_t v = 0;
        for (size_t i = width; i-- > 0;)
            v = v << 8 | u8(at + i);
        return v;
    }

    ZR_ByteView view_;
};

// The text so far, with snprintf's rules: what does not fit is counted but
// not written, and the buffer always ends with a terminator.
class PageText {
public:
    // A null buffer or a zero size turns writing off completely; lengths are still counted.
    PageText(char* out, size_t size) : out_(size ? out : nullptr), size_(out ? size : 0)
    {
        if (size_)
            out_[0] = '\0';
    }

    size_t length() const { return length_; }

    template <size_t N>
    void text(const char (&s)[N])
    {
        // A literal's length is known at compile time: N minus its terminator.
        append(s, N - 1);
    }
    void text(const char* s) { append(s, std::strlen(s)); }

    // Every piece of the page texts fits the line buffer: the longest, five
    // 64-bit counters with their tags, takes 145 characters.
    __attribute__((format(printf, 2, 3))) void put(const char* format, ...)
    {
        char line[256];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        // An encoding error or an empty result adds nothing; a longer result is cut to the line
        // buffer.
        if (n > 0)
            append(line,
                   static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
    }

    // count bytes from `from` as hex pairs, with a blank after every
    // `group` of them when group is not 0.
    void hex_bytes(const Bytes& bytes, size_t from, size_t count, bool upper, size_t group = 0)
    {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        for (size_t i = 0; i < count; ++i) {
            uint8_t b = bytes.u8(from + i);
            char pair[3] = {digits[b >> 4], digits[b & 0xF], ' '};
            // A pair takes its trailing blank only at the end of a group: with group 8, after the
            // 8th and 16th bytes.
            append(pair, group && (i + 1) % group == 0 ? 3 : 2);
        }
    }

private:
    void append(const char* s, size_t n)
    {
        // Copies what fits and keeps the terminator, but always adds n. With size 8, appending 10
        // characters writes 7 and the length becomes 10.
        if (length_ + 1 < size_) {
            size_t room = size_ - length_ - 1;
            size_t k = n < room ? n : room;
            std::memcpy(out_ + length_, s, k);
            out_[length_ + k] = '\0';
        }
        length_ += n;
    }

    char* out_;
    size_t size_;
    size_t length_ = 0;
};

// Page layouts. Logs of several sectors repeat their entries per 512 bytes.
constexpr size_t kSectorSize = 512;
// Sectors in each multi-sector log.
constexpr int kLogSectors = 16;
constexpr uint8_t kScsiPage = 0x2F;
// A first byte of this value marks a page with no data.
constexpr uint8_t kNoData = 0xFF;

// SMART status words.
constexpr size_t kStatusSld = 0;
constexpr size_t kStatusSm1 = 2;
constexpr size_t kStatusSm3 = 4;
constexpr size_t kStatusSm4 = 6;
// Word offsets; SM2 and SM5 follow a gap at bytes 8 to 11.
constexpr size_t kStatusSm2 = 12;
constexpr size_t kStatusSm5 = 14;

// Informational Exceptions page and its parameters (big-endian).
constexpr size_t kIePageLength = 2;
constexpr size_t kIeParameters = 4;
constexpr size_t kIeParameterHeader = 4;
constexpr size_t kIeControl = 2;
constexpr size_t kIeLength = 3;
constexpr size_t kIeAsc = 4;
constexpr size_t kIeAscq = 5;
constexpr size_t kIeTemperature = 6;
constexpr size_t kIeVendor = 7;
constexpr size_t kIeFixedBytes = 3;  // ASC, ASCQ and temperature
constexpr size_t kIeVendorGroup = 8;

// Summary and comprehensive error logs.
constexpr size_t kErrorLogVersion = 0;
constexpr size_t kErrorLogIndex = 1;
constexpr size_t kErrorLogEntries = 2;
// Five 90-byte entries starting at offset 2 end at 452, where the error count word lies.
constexpr size_t kErrorLogCount = 452;
constexpr int kErrorEntriesPerSector = 5;
constexpr size_t kErrorEntrySize = 90;
constexpr int kCommandBlocks = 5;
constexpr size_t kCommandBlockSize = 12;
constexpr size_t kErrorBlock = 60;
constexpr size_t kErrorBlockSize = 30;
constexpr size_t kErrorInfo = 8;
constexpr size_t kErrorInfoSize = 19;
constexpr size_t kErrorState = 27;

// Extended comprehensive error log.
constexpr size_t kExtLogVersion = 0;
constexpr size_t kExtLogIndex = 2;
constexpr size_t kExtLogEntries = 4;
// Four 124-byte entries starting at offset 4 end at 500, where the count word lies.
constexpr size_t kExtLogCount = 500;
constexpr int kExtEntriesPerPage = 4;
constexpr size_t kExtEntrySize = 124;
constexpr size_t kExtCommandBlockSize = 18;
constexpr size_t kExtErrorBlock = 90;
constexpr size_t kExtErrorBlockSize = 34;
constexpr size_t kExtErrorInfo = 12;
constexpr size_t kExtErrorState = 31;

// Self-test logs.
constexpr size_t kSelfTestRevision = 0;
constexpr size_t kSelfTestDescriptors = 2;
// 21 descriptors of 24 bytes starting at offset 2 end at 506; the index byte comes after them.
constexpr size_t kSelfTestIndex = 508;
constexpr int kSelfTestDescriptorCount = 21;
constexpr size_t kSelfTestDescriptorSize = 24;
constexpr size_t kExtSelfTestVersion = 0;
constexpr size_t kExtSelfTestIndex = 2;
constexpr size_t kExtSelfTestDescriptors = 4;
constexpr int kExtSelfTestDescriptorCount = 19;
// 19 descriptors of 26 bytes starting at offset 4 end at 498.
constexpr size_t kExtSelfTestDescriptorSize = 26;

// SMART attributes.
constexpr size_t kAttributeRevision = 0;
constexpr size_t kAttributes = 2;
constexpr int kAttributeCount = 30;
constexpr size_t kAttributeSize = 12;
constexpr size_t kAttributeFlags = 1;
constexpr size_t kAttributeValue = 3;
constexpr size_t kAttributeThreshold = 11;
constexpr uint8_t kTemperatureId = 194;

// NVMe SMART / Health Information page.
constexpr size_t kNvmeWarning = 0;
constexpr size_t kNvmeTemperature = 1;
constexpr size_t kNvmeSpare = 3;
constexpr size_t kNvmeSpareThreshold = 4;
constexpr size_t kNvmeUsed = 5;
// Counter i starts at 32 + 16 * i; the ten counters end at 192, where the warning time lies.
constexpr size_t kNvmeCounters = 32;  // ten 128-bit counters
constexpr size_t kNvmeCounterSize = 16;
constexpr size_t kNvmeWarningTime = 192;
constexpr size_t kNvmeCriticalTime = 196;
constexpr int kKelvinOffset = 273;

// By the upper four bits of a self-test status byte.
constexpr const char* kSelfTestStatus[16] = {
    "NO ERROR OR NOT RUN",
    "ABORTED BY HOST",
    "INTERRUPTED BY HOST RESET",
    "TEST NOT COMPLETED, FATAL ERROR",
    "TEST COMPLETED, FAILURE, ELEMENT UNKNOWN",
    "TEST COMPLETED, FAILURE, ELECTRICAL ELEMENT",
    "TEST COMPLETED, FAILURE, SERVO ELEMENT",
    "TEST COMPLETED, FAILURE, READ ELEMENT",
    "TEST COMPLETED, FAILURE, HANDLING DAMAGE",
    "UNKNOWN",
    "UNKNOWN",
    "UNKNOWN",
    "UNKNOWN",
    "UNKNOWN",
    "UNKNOWN",
    "TEST IN PROGRESS",
};

// By the whole state byte of an error block; any value past the table is
// unknown, as 0 is.
constexpr const char* kErrorStateText[] = {
    " STA: UNKNOWN",
    " STA: SLEEP",
    " STA: STANDBY",
    " STA: ^ACTIVE/IDLE, BSY 0^",
    " STA: ^EXECUTING SMART TEST^",
};
constexpr const char* kExtErrorStateText[] = {
    "UNKNOWN", "SLEEP", "STANDBY", "ACTIVE/IDEL, BUSY 0", "EXECUTING SMART TEST",
};

template <size_t N>
const char* state_text(const char* const (&table)[N], uint8_t state)
{
    // A state beyond the table shows entry 0.
    return table[state < N ? state : 0];
}

const char* self_test_status(uint8_t status)
{
    // The upper four bits range from 0 to 15, which is always within the 16 entries.
    return kSelfTestStatus[status >> 4];
}

bool no_log(uint8_t version)
{
    return version == 0 || version == kScsiPage || version == kNoData;
}

void encode_status(const Bytes& page, PageText& out)
{
    uint16_t sld = page.u16(kStatusSld);
    // An empty or no-data page gives only the SLD tag.
    if (sld == 0 || page.u8(0) == kNoData) {
        out.text(" SLD: 0");
        return;
    }
    out.put("SLD: %d SM1: %d SM2: %d SM3: %d SM4: %d SM5: %d \n", sld, page.u16(kStatusSm1),
            page.u16(kStatusSm2), page.u16(kStatusSm3), page.u16(kStatusSm4), page.u16(kStatusSm5));
}

void encode_ie_parameter(const Bytes& parameter, size_t length, PageText& out)
{
    uint8_t control = parameter.u8(kIeControl);
    out.put("PARC: 0x%02x%02x\n ", parameter.u8(0), parameter.u8(1));
    // Control byte bits from low to high: LP, LBIN, two TMC bits, ETC, TSD, DS, DU.
    out.put("LP: %d LBIN: %d, TMC: %d, ETC: %d, TSD: %d, DS: %d, DU: %d \n", control & 1,
            (control >> 1) & 1, (control >> 2) & 3, (control >> 4) & 1, (control >> 5) & 1,
            (control >> 6) & 1, control >> 7);
    out.put("PLEN: %d \n", static_cast<int>(length));
    out.put("ASC: 0x%02x ", parameter.u8(kIeAsc));
    // ASCQ and temperature print only when the length covers them. Bytes beyond the three fixed
    // ones are vendor data starting at offset 7.
    if (length >= 2)
        out.put("ASCQ: 0x%02x ", parameter.u8(kIeAscq));
    if (length >= 3)
        out.put("TEMP: %d(C) \n", parameter.u8(kIeTemperature));
    if (length > kIeFixedBytes) {
        out.text("VSPEC: 0x");
        out.hex_bytes(parameter, kIeVendor, length - kIeFixedBytes, false, kIeVendorGroup);
    }
    out.text("\n");
}

void encode_informational_exceptions(const Bytes& page, PageText& out)
{
    uint8_t high = page.u8(kIePageLength);
    uint8_t low = page.u8(kIePageLength + 1);
    out.put("PC: 0x%x LE: 0x%02x%02x \n", page.u8(0), high, low);
    // The page length is big-endian in bytes 2 and 3 and counts the parameters from offset 4.
    long remaining = high << 8 | low;
    size_t at = kIeParameters;
    while (remaining > static_cast<long>(kIeParameterHeader)) {
        size_t length = page.u8(at + kIeLength);
        // Each parameter is its 4-byte header plus the count in its length byte. Length 8 makes 12
        // bytes, so a page length of 12 ends after one parameter.
        size_t size = kIeParameterHeader + length;
        if (!page.contains(at, size))
            return;
        Bytes parameter = page.part(at, size);
        out.text("DLPD: 0x");
        out.hex_bytes(parameter, 0, size, false);
        out.text(" \n");
        // The raw bytes are always dumped; a parameter with no data or ASC 0 then ends the
        // listing.
        if (length == 0 || parameter.u8(kIeAsc) == 0)
            return;
        encode_ie_parameter(parameter, length, out);
        at += size;
        remaining -= static_cast<long>(size);
    }
}

void encode_status_page(const Bytes& page, PageText& out)
{
    // A first byte marking a SCSI page means Informational Exceptions; anything else is read as
    // ATA status words.
    if (page.u8(0) == kScsiPage)
        encode_informational_exceptions(page, out);
    else
        encode_status(page, out);
}

void encode_command_block(const Bytes& block, int number, PageText& out)
{
    out.put("CDS: %d DCR: 0x%02X FR: 0x%02X SCR: 0x%02X", number, block.u8(0), block.u8(1),
            block.u8(2));
    // Fields are little-endian and printed highest byte first: LBA from bytes 5, 4, 3, and the
    // timestamp from bytes 11 down to 8.
    out.put(" LBA: 0x%02X%02X%02X DR: 0x%02X CMD: 0x%02X TIM: 0x%02X%02X%02X%02X\n", block.u8(5),
            block.u8(4), block.u8(3), block.u8(6), block.u8(7), block.u8(11), block.u8(10),
            block.u8(9), block.u8(8));
}

void encode_error_block(const Bytes& block, int number, PageText& out)
{
    if (block.all_zero()) {
        out.text("EDS: EMPTY\n");
        return;
    }
    out.put("EDS: %d ERR: 0x%02X SCR: 0x%02X LBA: 0x%02X%02X%02X", number, block.u8(1), block.u8(2),
            block.u8(5), block.u8(4), block.u8(3));
    out.put(" DR: 0x%02X ST: 0x%02X ", block.u8(6), block.u8(7));
    // Byte 27 picks the state text; bytes 28 and 29 give LIF, and bytes 8 to 26 are dumped as EI.
    out.text(state_text(kErrorStateText, block.u8(kErrorState)));
    out.put(" LIF: 0x%02X%02X EI: ", block.u8(29), block.u8(28));
    out.hex_bytes(block, kErrorInfo, kErrorInfoSize, true);
    out.text(" \n");
}

// One entry of the summary or comprehensive log; the summary log lists its
// empty command blocks, the comprehensive log leaves them out.
void encode_error_entry(const Bytes& entry, int number, bool list_empty, PageText& out)
{
    for (int j = 0; j < kCommandBlocks; ++j) {
        // Bytes 0 to 59 hold five 12-byte command blocks. The 30-byte error block at 60 completes
        // the 90-byte entry.
        Bytes block = entry.part(kCommandBlockSize * j, kCommandBlockSize);
        if (!block.all_zero())
            encode_command_block(block, j + 1, out);
        else if (list_empty)
            out.text("CDS: EMPTY\n");
    }
    encode_error_block(entry.part(kErrorBlock, kErrorBlockSize), number, out);
}

void encode_summary_error_log(const Bytes& page, PageText& out)
{
    uint8_t version = page.u8(kErrorLogVersion);
    uint8_t index = page.u8(kErrorLogIndex);
    if (version == 0 || version == kScsiPage || index == 0) {
        out.put("ELV: 0x%X ELI: 0x%0X", version, index);
        return;
    }
    out.put("ELV: 0x%X ELI: 0x%0X EC: 0x%X\n", version, index, page.u16(kErrorLogCount));
    // All five entries print, whatever the index says.
    for (int k = 0; k < kErrorEntriesPerSector; ++k) {
        out.put("SSL: %d\n", k + 1);
        encode_error_entry(page.part(kErrorLogEntries + kErrorEntrySize * k, kErrorEntrySize),
                           k + 1, true, out);
    }
}

void encode_comprehensive_error_log(const Bytes& page, PageText& out)
{
    uint8_t version = page.u8(kErrorLogVersion);
    uint8_t index = page.u8(kErrorLogIndex);
    if (no_log(version) || index == 0) {
        out.text("ELV: 0 ELI: 0");
        return;
    }
    out.put("ELV: %d ELI: %d EC: %d \n", version, index, page.u16(kErrorLogCount));
    for (int sector = 0; sector < kLogSectors; ++sector) {
        for (int k = 0; k < kErrorEntriesPerSector; ++k) {
            size_t at = kSectorSize * sector + kErrorLogEntries + kErrorEntrySize * k;
            out.put("SEC: %d ELES: %d \n", sector + 1, k + 1);
            encode_error_entry(page.part(at, kErrorEntrySize), k + 1, false, out);
            // Entries are numbered across sectors from 1, and the listing stops after the one the
            // index names. Index 7 prints sector 1's five entries and sector 2's first two; an
            // index past 80 prints all 80.
            if (kErrorEntriesPerSector * sector + k + 1 >= index)
                return;
        }
    }
}

void encode_ext_command_block(const Bytes& block, int number, PageText& out)
{
    if (block.all_zero()) {
        out.text("ECD: 0 \n");
        return;
    }
    out.put("ECD: %d CDS: %d FR: 0x%02X%02X SCR: 0x%02x%02x "
            "LBA: 0x%02x%02x%02x%02x%02x%02x DR: 0x%02X CR: 0x%02X LIF: 0x%02x%02x%02x%02x \n",
            number, block.u8(0), block.u8(2), block.u8(1), block.u8(4), block.u8(3), block.u8(10),
            block.u8(9), block.u8(8), block.u8(7), block.u8(6), block.u8(5), block.u8(11),
            block.u8(12), block.u8(17), block.u8(16), block.u8(15), block.u8(14));
}

void encode_ext_error_block(const Bytes& block, int number, PageText& out)
{
    if (block.all_zero()) {
        out.text("EEDS: 0 \n");
        return;
    }
    out.put("EEDS: %d \n", number);
    out.put("ER: 0x%02X SCR: 0x%02x%02x LBA: 0x%02x%02x%02x%02x%02x%02x DR: 0x%02x SR: 0x%02x",
            block.u8(1), block.u8(3), block.u8(2), block.u8(9), block.u8(8), block.u8(7),
            block.u8(6), block.u8(5), block.u8(4), block.u8(10), block.u8(11));
    out.text("EEI: 0x");
    out.hex_bytes(block, kExtErrorInfo, kErrorInfoSize, false);
    out.put("\nDS: ^%s^ LIF: 0x%02x%02x \n",
            state_text(kExtErrorStateText, block.u8(kExtErrorState)), block.u8(33), block.u8(32));
}

void encode_ext_error_log(const Bytes& page, PageText& out)
{
    uint8_t version = page.u8(kExtLogVersion);
    // The index is a 16-bit word here, at offset 2.
    uint16_t index = page.u16(kExtLogIndex);
    if (no_log(version) || index == 0) {
        out.text("ELV: 0 ELI: 0");
        return;
    }
    out.put("ELV: %d ELI: %d DEC: %d\n", version, index, page.u16(kExtLogCount));
    for (int sector = 0; sector < kLogSectors; ++sector) {
        for (int k = 0; k < kExtEntriesPerPage; ++k) {
            Bytes entry =
                page.part(kSectorSize * sector + kExtLogEntries + kExtEntrySize * k, kExtEntrySize);
            out.put("SCT: %d EEL: %d \n", sector + 1, k + 1);
            // Five 18-byte command blocks fill bytes 0 to 89, then the 34-byte error block runs to
            // 124.
            for (int j = 0; j < kCommandBlocks; ++j)
                encode_ext_command_block(entry.part(kExtCommandBlockSize * j, kExtCommandBlockSize),
                                         j + 1, out);
            int number = kExtEntriesPerPage * sector + k + 1;
            encode_ext_error_block(entry.part(kExtErrorBlock, kExtErrorBlockSize), number, out);
            // Stops after the entry numbered index, counting four entries per sector.
            if (number >= index)
                return;
        }
    }
}

void encode_self_test_log(const Bytes& page, PageText& out)
{
    uint16_t revision = page.u16(kSelfTestRevision);
    // The index byte lies past the descriptors and does not limit the listing.
    uint8_t index = page.u8(kSelfTestIndex);
    if (page.u8(0) == kScsiPage || revision == 0 || index == 0) {
        out.put("STV: %d STI: %d", revision, index);
        return;
    }
    out.put("STV: %d STI: %d\n", revision, index);
    for (int i = 0; i < kSelfTestDescriptorCount; ++i) {
        Bytes d =
            page.part(kSelfTestDescriptors + kSelfTestDescriptorSize * i, kSelfTestDescriptorSize);
        // An all-zero descriptor prints only its number.
        if (d.all_zero()) {
            out.put("STD: %d\n", i + 1);
            continue;
        }
        // The failing LBA is bytes 5 to 8, printed highest byte first; LIF is bytes 2 and 3.
        out.put("STD: %d LLR: 0x%02X ST: ^%s^ LIF: 0x%02X%02X CPB: 0x%02X "
                "FLB: 0x%02x%02x%02x%02x\n",
                i + 1, d.u8(0), self_test_status(d.u8(1)), d.u8(3), d.u8(2), d.u8(4), d.u8(8),
                d.u8(7), d.u8(6), d.u8(5));
    }
}

void encode_ext_self_test_log(const Bytes& page, PageText& out)
{
    uint8_t version = page.u8(kExtSelfTestVersion);
    uint16_t index = page.u16(kExtSelfTestIndex);
    if (no_log(version) || index == 0) {
        out.text("ELV: 0 ELI: 0");
        return;
    }
    out.put("ELV: %d ELI: %d \n", version, index);
    for (int i = 0; i < kExtSelfTestDescriptorCount; ++i) {
        Bytes d = page.part(kExtSelfTestDescriptors + kExtSelfTestDescriptorSize * i,
                            kExtSelfTestDescriptorSize);
        if (d.all_zero()) {
            out.text("ESTL: 0 \n");
            continue;
        }
        // Here the failing LBA is six bytes, 5 to 10.
        out.put("ESTL: %d LBAL: 0x%02x STS: ^%s^ LIF: 0x%02x%02x CPB: 0x%02x "
                "FLBA: 0x%02x%02x%02x%02x%02x%02x \n",
                i + 1, d.u8(0), self_test_status(d.u8(1)), d.u8(3), d.u8(2), d.u8(4), d.u8(10),
                d.u8(9), d.u8(8), d.u8(7), d.u8(6), d.u8(5));
    }
}

void encode_attributes(const Bytes& page, PageText& out)
{
    uint16_t revision = page.u16(kAttributeRevision);
    if (page.u8(0) == kScsiPage || page.u8(0) == kNoData || revision == 0) {
        out.text("ELV: 0");
        return;
    }
    out.put("ELV: %d \n", revision);
    for (int i = 0; i < kAttributeCount; ++i) {
        // Attributes are 12 bytes each, starting at offset 2; ID 0 marks an unused slot.
        Bytes a = page.part(kAttributes + kAttributeSize * i, kAttributeSize);
        uint8_t id = a.u8(0);
        if (id == 0)
            continue;
        int value = a.u8(kAttributeValue);
        // A temperature past 127 is a negative reading in two's complement.
        if (id == kTemperatureId && value & 0x80)
            value = 256 - value;
        // The flags are the 16-bit word in bytes 1 and 2.
        out.put("AID: 0x%02X AFL: 0x%04X ATV: %d ATT: %d\n", id, a.u16(kAttributeFlags), value,
                a.u8(kAttributeThreshold));
    }
}

void encode_nvme_health(const Bytes& page, PageText& out)
{
    unsigned long long counter[10];
    // u64 reads the low 8 bytes of each 16-byte counter.
    for (size_t i = 0; i < 10; ++i)
        counter[i] = page.u64(kNvmeCounters + kNvmeCounterSize * i);
    // The temperature word is in kelvin, so 310 prints as 37.
    out.put("NCW: %d TMP: %d ASP: %d AST: %d PU: %d ", page.u8(kNvmeWarning),
            page.u16(kNvmeTemperature) - kKelvinOffset, page.u8(kNvmeSpare),
            page.u8(kNvmeSpareThreshold), page.u8(kNvmeUsed));
    // Five counters a piece, so that twenty digits each still fit a line.
    out.put("DUR: %llu DUW: %llu HRC: %llu HWC: %llu CBT: %llu ", counter[0], counter[1],
            counter[2], counter[3], counter[4]);
    out.put("PC: %llu POH: %llu US: %llu ME: %llu NEL: %llu ", counter[5], counter[6], counter[7],
            counter[8], counter[9]);
    out.put("WCT: %u CCT: %u \n", page.u32(kNvmeWarningTime), page.u32(kNvmeCriticalTime));
}

struct PageKind {
    uint32_t code;
    void (*encode)(const Bytes& page, PageText& out);
};

constexpr PageKind kPageKinds[] = {
    {ZR_PD_CMD_SMART_STATUS, encode_status_page},
    {ZR_PD_CMD_SUMMARY_ERROR_LOG, encode_summary_error_log},
    {ZR_PD_CMD_SELF_TEST_LOG, encode_self_test_log},
    {ZR_PD_CMD_COMPREHENSIVE_ERROR_LOG, encode_comprehensive_error_log},
    {ZR_PD_CMD_EXT_COMPREHENSIVE_ERROR_LOG, encode_ext_error_log},
    {ZR_PD_CMD_EXT_SELF_TEST_LOG, encode_ext_self_test_log},
    {ZR_PD_CMD_SMART_ATTRIBUTES, encode_attributes},
};

}  // namespace

size_t ZR_EncodeSmartPage(uint32_t code, bool nvme, const uint8_t* page, size_t page_size,
                          char* out, size_t out_size)
{
    PageText text(out, out_size);
    // The bound on the text holds because no page is read past the driver's size.
    Bytes bytes(
        ZR_ByteView(page, page_size < ZR_DISK_DATA_PAGE_SIZE ? page_size : ZR_DISK_DATA_PAGE_SIZE));
    // With nvme set, this code carries the NVMe health page rather than a self-test log.
    if (nvme && code == ZR_PD_CMD_SELF_TEST_LOG) {
        encode_nvme_health(bytes, text);
        text.text(" Done: \n");
        return text.length();
    }
    // The first entry with the code is used. An unknown code returns 0, and out holds only a
    // terminator when it has room.
    for (const PageKind& kind : kPageKinds) {
        if (kind.code == code) {
            kind.encode(bytes, text);
            text.text(" Done: \n");
            // Every recognised page ends with " Done: \n", so a handled page never returns 0.
            return text.length();
        }
    }
    return 0;
}
