#include "zradm/config_lookup.h"

#include <cstring>

#include "protocol/zr_wire.h"
#include "zradm/cli_print.h"

namespace {

// The snapshot's text fields are fixed-size; compare within the field.
bool field_equals(const char* field, size_t size, const char* text)
{
    const size_t n = std::strlen(text);
    return n < size && std::strncmp(field, text, size) == 0;
}

}  // namespace

int config_disk_count(const ZR_ConfigInfo& config)
{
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
        if (!is_core_entry(disk) && disk.DeviceRoute == route)
            return &disk;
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
    if (std::strlen(name) > 31) {
        cli_print("array name limited to 31 characters <%s>\n", name);
        return false;
    }
    for (const char* p = name; *p; ++p) {
        switch (*p) {
        case '^': cli_print("character ^ not allowed in name string\n"); return false;
        case '(': cli_print("character ( not allowed in name string\n"); return false;
        case ')': cli_print("character ) not allowed in name string\n"); return false;
        case '.': cli_print("character . not allowed in name string\n"); return false;
        case '=': cli_print("character = not allowed in name string\n"); return false;
        case '|': cli_print("character | not allowed in name string\n"); return false;
        case '\\': cli_print("character \\ not allowed in name string\n"); return false;
        case '"': cli_print("character \" not allowed in name string\n"); return false;
        case '-': cli_print("character - not allowed in name string\n"); return false;
        case '[': cli_print("character [ not allowed in name string\n"); return false;
        case ']': cli_print("character ] not allowed in name string\n"); return false;
        case ',':
            // A comma would split the name wherever names are listed; the
            // message names the character.
            cli_print("character , not allowed in name string\n");
            return false;
        default: break;
        }
    }
    if (std::strcmp(name, "NONE") == 0)
        return true;
    const int n = config_array_count(config);
    for (int i = 0; i < n; ++i) {
        const ZR_ArrayPart& part = config.Arrays[i].Parts[0];
        if (field_equals(part.DeviceName, sizeof part.DeviceName, name) && *name) {
            cli_print("array names are not allowed to be the same as an existing array name\n");
            return false;
        }
    }
    return true;
}
