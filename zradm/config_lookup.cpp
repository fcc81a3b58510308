/*
 * Answers questions about the configuration snapshot with linear scans of its disk and array
 * tables. Counts are bounded by ZR_BoundedCount against the table limits before any index is used.
 * Disks are matched by DeviceRoute with the core's entry skipped, and arrays by the DeviceRoute of
 * their first part. Text fields go through field_equals, so a full field without a terminator is
 * never read past its size. Names must pass the character rules for control characters, UTF-8 and
 * a fixed set of ASCII characters, and may not repeat an existing array's name unless they are
 * NONE.
 */
#include "zradm/config_lookup.h"

#include <cstring>

#include "protocol/zr_wire.h"
#include "zradm/cli_print.h"

namespace {

// The snapshot's text fields are fixed-size; compare within the field.
bool field_equals(const char* field, size_t size, const char* text)
{
    const size_t n = std::strlen(text);
    // n < size leaves room for the terminator. strncmp over the whole field then fails when the
    // field runs on past the text, so a field holding "Disks" does not equal "Disk".
    return n < size && std::strncmp(field, text, size) == 0;
}

// Characters no name may hold. A comma would split the name wherever names
// are listed.
constexpr char kForbiddenInNames[] = "^().=|\\\"-[],";

struct Utf8Lead {
    unsigned char mask;
    unsigned char value;
    size_t length;
    uint32_t least;  // a smaller code point in this many bytes is overlong
};

constexpr Utf8Lead kUtf8Leads[] = {
    {0xe0, 0xc0, 2, 0x80},
    {0xf0, 0xe0, 3, 0x800},
    {0xf8, 0xf0, 4, 0x10000},
};

// The length of the UTF-8 sequence of a code point at text, or 0 for a byte
// that starts none: a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF or a sequence the text cuts short.
size_t utf8_sequence_length(const unsigned char* text)
{
    for (const Utf8Lead& lead : kUtf8Leads) {
        // Each entry tests the lead bits: 110xxxxx starts two bytes, 1110xxxx three and 11110xxx
        // four. ASCII, stray continuation bytes (10xxxxxx) and bytes F8 and above match no entry
        // and give 0.
        if ((text[0] & lead.mask) != lead.value)
            continue;
        // Keeps the payload bits of the lead byte, then shifts in six bits per continuation byte.
        // A terminator met early fails the 10xxxxxx test, so a cut sequence stops at it and is not
        // read past.
        uint32_t code = text[0] & static_cast<unsigned char>(~lead.mask);
        for (size_t i = 1; i < lead.length; ++i) {
            if ((text[i] & 0xc0) != 0x80)
                return 0;
            code = code << 6 | (text[i] & 0x3fu);
        }
        const bool surrogate = code >= 0xd800 && code <= 0xdfff;
        // For example, C0 AF decodes to 0x2F, which is below 0x80, so it is overlong and refused;
        // ED A0 80 decodes to 0xD800, a surrogate.
        return code >= lead.least && code <= 0x10ffff && !surrogate ? lead.length : 0;
    }
    return 0;
}

// Whether the character at text may stand in a name; its length in bytes
// goes to *length. A refused one is named in a message. Control characters
// would forge rows of the listings that show the name; a name is UTF-8.
bool name_character_allowed(const char* text, size_t* length)
{
    const auto byte = static_cast<unsigned char>(*text);
    *length = 1;
    if (byte < 0x20 || byte == 0x7f) {
        cli_print("control character 0x%02x not allowed in name string\n", byte);
        return false;
    }
    if (byte >= 0x80) {
        *length = utf8_sequence_length(reinterpret_cast<const unsigned char*>(text));
        if (*length == 0)
            cli_print("invalid UTF-8 byte 0x%02x not allowed in name string\n", byte);
        return *length != 0;
    }
    if (std::strchr(kForbiddenInNames, byte)) {
        cli_print("character %c not allowed in name string\n", byte);
        return false;
    }
    return true;
}

enum class DiskUse { Usable, Locked, SmartError, NotADisk };

DiskUse disk_use(const ZR_DiskInfo& disk)
{
    // Locked is tested before SMART_error, and both before the type, so a locked entry that is not
    // a plain disk is reported as locked.
    if (field_equals(disk.State, sizeof disk.State, "Locked"))
        return DiskUse::Locked;
    if (field_equals(disk.State, sizeof disk.State, "SMART_error"))
        return DiskUse::SmartError;
    if (!field_equals(disk.Type, sizeof disk.Type, "Disk"))
        return DiskUse::NotADisk;
    return DiskUse::Usable;
}

}  // namespace

int config_disk_count(const ZR_ConfigInfo& config)
{
    // Bounds the snapshot's own count by the table size, so loops over Disks stay inside the
    // table.
    return ZR_BoundedCount(config.DiskCount, ZR_MAX_DISKS);
}

int config_array_count(const ZR_ConfigInfo& config)
{
    return ZR_BoundedCount(config.ArrayCount, ZR_MAX_ARRAYS);
}

bool is_core_entry(const ZR_DiskInfo& disk)
{
    return field_equals(disk.Type, sizeof disk.Type, "Core");
}

const ZR_DiskInfo* find_disk(const ZR_ConfigInfo& config, int64_t route)
{
    const int n = config_disk_count(config);
    for (int i = 0; i < n; ++i) {
        const ZR_DiskInfo& disk = config.Disks[i];
        // The core's entry is skipped even when its DeviceRoute equals route.
        if (!is_core_entry(disk) && disk.DeviceRoute == route)
            return &disk;
    }
    return nullptr;
}

bool disk_usable(const ZR_DiskInfo& disk)
{
    return disk_use(disk) == DiskUse::Usable;
}

const ZR_DiskInfo* usable_disk(const ZR_ConfigInfo& config, int route)
{
    const ZR_DiskInfo* disk = find_disk(config, route);
    if (!disk) {
        cli_print("disk %d not present.\n", route);
        return nullptr;
    }
    switch (disk_use(*disk)) {
    case DiskUse::Usable: return disk;
    case DiskUse::Locked: cli_print("Unable to access a locked disk. Disk %d. \n", route); break;
    case DiskUse::SmartError:
        cli_print("Failed disk because of SMART errors. Disk %d. \n", route);
        break;
    case DiskUse::NotADisk:
        cli_print("Uninitialized disk or disk with unknown state found,\n\t %s %s, Disk %d.\n",
                  disk->Type, disk->State, route);
        break;
    }
    return nullptr;
}

const ZR_ArrayInfo* find_array(const ZR_ConfigInfo& config, int64_t route)
{
    const int n = config_array_count(config);
    for (int i = 0; i < n; ++i)
        if (config.Arrays[i].Parts[0].DeviceRoute == route)
            return &config.Arrays[i];
    return nullptr;
}

bool disk_is_member(const ZR_ArrayInfo& array, int disk_route)
{
    if (field_equals(array.Parts[0].Type, sizeof array.Parts[0].Type, "RAIDTIER"))
        return false;
    // Only a count of exactly 2 walks the second part; any other count walks the first part only.
    const int parts = array.PartCount == 2 ? 2 : 1;
    for (int p = 0; p < parts; ++p) {
        const ZR_ArrayPart& part = array.Parts[p];
        const int64_t count = int64_t{part.FirstCount} * part.SecondCount;
        // The element count is the product of the part's two counts, taken in 64 bits, and the
        // walk also stops at ZR_MAX_ARRAY_ELEMENTS whatever the product says.
        for (int64_t e = 0; e < count && e < ZR_MAX_ARRAY_ELEMENTS; ++e)
            if (part.Elements[e].DeviceRoute == disk_route)
                return true;
    }
    return false;
}

std::vector<int> all_array_numbers(const ZR_ConfigInfo& config)
{
    std::vector<int> numbers;
    const int n = config_array_count(config);
    for (int i = 0; i < n; ++i)
        numbers.push_back(config.Arrays[i].Parts[0].DeviceRoute);
    return numbers;
}

std::vector<int> all_disk_numbers(const ZR_ConfigInfo& config, bool reverse)
{
    std::vector<int> numbers;
    const int n = config_disk_count(config);
    for (int k = 0; k < n; ++k) {
        // With reverse set, the table is walked from its end, and the core's entry is still
        // skipped.
        const ZR_DiskInfo& disk = config.Disks[reverse ? n - 1 - k : k];
        if (!is_core_entry(disk))
            numbers.push_back(disk.DeviceRoute);
    }
    return numbers;
}

bool array_id_in_use(const ZR_ConfigInfo& config, uint64_t id)
{
    const int n = config_array_count(config);
    for (int i = 0; i < n; ++i)
        if (config.Arrays[i].Parts[0].ID == id)
            return true;
    return false;
}

MediaClass media_class(const ZR_DiskInfo& disk)
{
    // NVMe is tested first, so a disk with both port flags counts as NVMe.
    if (disk.PortType & ZR_PORT_NVME)
        return MEDIA_NVME;
    if (disk.PortType & ZR_PORT_SSD)
        return MEDIA_SSD;
    return MEDIA_HDD;
}

int dedicated_spare_of(const ZR_ConfigInfo& config, int route)
{
    const int n = config_array_count(config);
    for (int i = 0; i < n; ++i) {
        const ZR_ArrayInfo& array = config.Arrays[i];
        // Here the part count is clamped to 1..2, so a count of 0 still searches the first part
        // and a count above 2 searches both.
        const int parts = array.PartCount < 1 ? 1 : (array.PartCount > 2 ? 2 : array.PartCount);
        for (int p = 0; p < parts; ++p) {
            const ZR_ArrayPart& part = array.Parts[p];
            const int spares = ZR_BoundedCount(part.SpareCount, ZR_MAX_ARRAY_SPARES);
            for (int s = 0; s < spares; ++s)
                if (part.Spares[s].DeviceRoute == route)
                    return array.Parts[0].DeviceRoute;
        }
    }
    return -1;
}

bool check_array_name(const ZR_ConfigInfo& config, const char* name)
{
    // The limit counts bytes, not characters: a name of 16 two-byte UTF-8 characters is 32 bytes
    // and is refused.
    if (std::strlen(name) > 31) {
        cli_print("array name limited to 31 characters <%s>\n", name);
        return false;
    }
    size_t length = 1;
    // Steps by each character's byte length, so a multibyte sequence is checked once as a whole.
    // The first refused character ends the check, with its message already printed.
    for (const char* p = name; *p; p += length)
        if (!name_character_allowed(p, &length))
            return false;
    // NONE skips the duplicate test, so it is accepted however many arrays already carry it.
    if (std::strcmp(name, "NONE") == 0)
        return true;
    const int n = config_array_count(config);
    for (int i = 0; i < n; ++i) {
        const ZR_ArrayPart& part = config.Arrays[i].Parts[0];
        // Only the first part's name is compared, and an empty name never counts as a duplicate.
        if (field_equals(part.DeviceName, sizeof part.DeviceName, name) && *name) {
            cli_print("array names are not allowed to be the same as an existing array name\n");
            return false;
        }
    }
    return true;
}
