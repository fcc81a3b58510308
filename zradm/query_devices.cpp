// The controller, disk and SEP listings.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/listing_text.h"
#include "zradm/query_internal.h"

namespace {

constexpr uint16_t kHiddenControllerVendor = 0x8590;
constexpr uint32_t kSmartPolling = 0x4;

// A column of the controller list: its width and the words stacked over it,
// bottom-aligned on the three heading lines.
struct Column {
    int width;
    const char* words[3];
};

constexpr Column kControllerColumns[] = {
    {8, {"Number"}},
    {12, {"Type"}},
    {5, {"Port", "Cnt"}},
    {7, {"PCI", "Vendor", "Id"}},
    {9, {"PCI", "Device", "Id"}},
    {10, {"PCI", "SubVen", "Id"}},
    {10, {"PCI", "SubDev", "Id"}},
    {3, {"B", "u", "s"}},
    {3, {"S", "l", "o"}},
    {4, {"F", "u", "n"}},
    {19, {"SAS", "Address", "(WWID)"}},
    {0, {"BIOS", "Version"}},
};

int word_count(const Column& c)
{
    int n = 0;
    while (n < 3 && c.words[n])
        ++n;
    return n;
}

void print_controller_heading()
{
    for (int line = 0; line < 3; ++line) {
        char text[160] = "";
        size_t used = 0;
        for (const Column& c : kControllerColumns) {
            int first = 3 - word_count(c);
            const char* word = line >= first ? c.words[line - first] : "";
            used += std::snprintf(text + used, sizeof text - used, "%-*s", c.width, word);
        }
        while (used > 0 && text[used - 1] == ' ')
            text[--used] = '\0';
        cli_print("%s\n", text);
    }
    char dashes[160] = "";
    size_t used = 0;
    for (const Column& c : kControllerColumns) {
        int length = c.width ? c.width - 1 : 15;
        for (int i = 0; i < length && used + 1 < sizeof dashes; ++i)
            dashes[used++] = '-';
        if (c.width && used + 1 < sizeof dashes)
            dashes[used++] = ' ';
    }
    dashes[used] = '\0';
    cli_print("%s\n", dashes);
}

void id_or_none(uint16_t value, char* out, size_t size)
{
    if (value)
        std::snprintf(out, size, "0x%04x", value);
    else
        std::snprintf(out, size, "N/A");
}

void print_controller(const ZR_ControllerInfo& c)
{
    char sub_vendor[8], sub_device[8];
    id_or_none(c.PciSubVendorID, sub_vendor, sizeof sub_vendor);
    id_or_none(c.PciSubDeviceID, sub_device, sizeof sub_device);
    uint16_t vendor = c.OrigPciVendorID ? c.OrigPciVendorID : c.PciVendorID;
    uint16_t device = c.OrigPciDeviceID ? c.OrigPciDeviceID : c.PciDeviceID;
    uint32_t location = c.PCILocation;
    uint64_t wwid = c.ID;
    cli_print(" %02d     %-10s  %2d   0x%04x 0x%04x   %-4s    %-4s    %.2x %.2x %.2x  0x%016" PRIx64 " %s\n",
              c.Number, c.Name, c.NumberOfPorts, vendor, device, sub_vendor, sub_device,
              (location >> 16) & 0xFF, (location >> 8) & 0xFF, location & 0xFF, wwid, c.BiosBuild);
}

const char* disk_state_text(const char* state)
{
    return std::strcmp(state, "SMART_error") == 0 ? "SmartErr" : state;
}

const char* disk_type_text(const char* type)
{
    return std::strcmp(type, "Unknown") == 0 ? "New" : type;
}

// The serial number without its trailing "_" padding and leading blanks.
void clean_serial(const char* serial, char* out, size_t size)
{
    while (*serial == ' ')
        ++serial;
    std::snprintf(out, size, "%s", serial);
    size_t n = std::strlen(out);
    while (n > 0 && out[n - 1] == '_')
        out[--n] = '\0';
}

void print_disk(const ZR_DiskInfo& d, bool verbose)
{
    char port[32], speed[16], capacity[16], free_total[16], free_largest[16], serial[64];
    char features[16] = "";
    zradm_port_type_text(d.PortType, port, sizeof port);
    zradm_port_speed_text(d.PortType, speed, sizeof speed);
    zradm_size_text(static_cast<int64_t>(d.Capacity), capacity, sizeof capacity);
    zradm_size_text(static_cast<int64_t>(d.TotalFreeSpace), free_total, sizeof free_total);
    zradm_size_text(static_cast<int64_t>(d.LargestFreeSpace), free_largest, sizeof free_largest);
    clean_serial(d.SerialNumber, serial, sizeof serial);
    if (verbose)
        std::snprintf(features, sizeof features, " 0x%08x", d.Features);
    // Free Space is the disk's total free space; the largest free extent
    // stands under Largest Free Space.
    cli_print("%-4d %-8s %-8s %-16s %-7s %7s %7s %7s %s%s %s %s %1d:%02d %-34.34s %-8s %-s\n",
              d.DeviceRoute, disk_state_text(d.State), disk_type_text(d.Type), port, speed, capacity,
              free_total, free_largest, d.GlobalSpare ? "Y" : "-", features,
              zradm_disk_cache_code(d.Features), (d.Features & kSmartPolling) ? " on  " : " off ",
              d.Controller, d.Channel, d.Model, d.FirmwareRevision, serial);
}

}  // namespace

void print_controller_list(const ZR_ConfigInfo& config, const ManageRequest& request)
{
    cli_print("\n<CONTROLLER LIST>\n");
    if (config.ControllerCount <= 0) {
        cli_print("<no controllers found>\n");
        return;
    }
    print_controller_heading();
    for (int number : request.Controllers) {
        if (number < 0 || number >= config.ControllerCount || number >= ZR_MAX_CONTROLLERS) {
            cli_print("controller %d not found\n", number);
            continue;
        }
        const ZR_ControllerInfo& c = config.Controllers[number];
        if (c.PciVendorID != kHiddenControllerVendor)
            print_controller(c);
    }
}

void print_disk_list(const ZR_ConfigInfo& config, const ManageRequest& request)
{
    cli_print("\n<DISK LIST>                                           Largest\n");
    if (request.Verbose) {
        cli_print("                Disk         Port        Port            Free   Free    G               SMART Ctrl           Model                    Firmware    Serial\n");
        cli_print("Disk  State     Type         Type        Speed   Size    Space  Space   S  Features  Ca Poll  Chan           Number                   Version     Number\n");
        cli_print("---- -------- -------- ---------------- ------- ------- ------- ------- - ---------- -- ----- ---- ---------------------------------- -------- ---------------\n");
    } else {
        cli_print("                Disk         Port        Port            Free   Free    G    SMART Ctrl            Model                   Firmware    Serial\n");
        cli_print("Disk  State     Type         Type        Speed   Size    Space  Space   S Ca Poll  Chan            Number                  Version     Number\n");
        cli_print("---- -------- -------- ---------------- ------- ------- ------- ------- - -- ----- ---- ---------------------------------- -------- ---------------\n");
    }
    for (int number : request.Disks) {
        const ZR_DiskInfo* disk = find_disk(config, number);
        if (!disk)
            cli_print("disk %d invalid\n", number);
        else
            print_disk(*disk, request.Verbose);
    }
}

void print_sep_list(const ZR_ConfigInfo& config)
{
    cli_print("\n<SEP LIST>                                            Serial\n");
    cli_print("SEP  ID (SAS Address)  VendorID    ProductID     Rev. Number\n");
    cli_print("--- ------------------ -------- ---------------- ---- --------\n");
    for (int i = 0; i < config.SepCount && i < ZR_MAX_SEPS; ++i) {
        const ZR_SepInfo& s = config.Seps[i];
        uint64_t id = s.ID;
        cli_print("%-3d 0x%016" PRIx64 " %-8s %-16s %-4s %-8s\n", i, id, s.Vendor, s.Product, s.Revision,
                  s.SerialNumber);
    }
}
