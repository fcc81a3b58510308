/*
 * Builds the controller, disk and SEP rows from the configuration snapshot, renaming a few driver
 * words, unpacking the PCI location and trimming serial padding as it copies. The listing builders
 * return items in the order the numbers were asked, while build_sep_rows lists every SEP by table
 * position.
 */
#include "zradm/views/device_rows.h"

#include <cstring>

#include "protocol/zr_wire.h"
#include "zradm/config_lookup.h"
#include "zradm/listing_text.h"

namespace {

// Controllers of this vendor ID serve the stack itself and stay out of view.
constexpr uint16_t kHiddenControllerVendor = 0x8590;

const char* disk_state_text(const char* state)
{
    return std::strcmp(state, "SMART_error") == 0 ? "SmartErr" : state;
}

const char* disk_type_text(const char* type)
{
    return std::strcmp(type, "Unknown") == 0 ? "New" : type;
}

// The serial number without its trailing "_" padding and leading blanks.
void clean_serial(char* serial)
{
    // Example: "  AB12__" loses its trailing underscores, then shifts left over the two blanks to
    // "AB12"; the move carries the terminator too.
    size_t n = std::strlen(serial);
    while (n > 0 && serial[n - 1] == '_')
        serial[--n] = '\0';
    size_t blanks = 0;
    while (serial[blanks] == ' ')
        ++blanks;
    std::memmove(serial, serial + blanks, n - blanks + 1);
}

template <size_t N>
void copy_word(char (&out)[N], const char* word)
{
    // Takes the word's own length because it may be a literal rather than a snapshot field; it is
    // cut to fit the row field.
    copy_shown(out, N, word, std::strlen(word));
}

}  // namespace

ControllerRow controller_row(const ZR_ControllerInfo& c)
{
    ControllerRow row;
    row.Number = c.Number;
    copy_field(row.Name, c.Name);
    row.PortCount = c.NumberOfPorts;
    // A zero original ID counts as none, so the current PCI ID is used instead.
    row.VendorId = c.OrigPciVendorID ? c.OrigPciVendorID : c.PciVendorID;
    row.DeviceId = c.OrigPciDeviceID ? c.OrigPciDeviceID : c.PciDeviceID;
    row.SubVendorId = c.PciSubVendorID;
    row.SubDeviceId = c.PciSubDeviceID;
    // The casts keep one byte each: bits 16 to 23 give the bus, 8 to 15 the slot and 0 to 7 the
    // function, so 0x00030A01 gives bus 3, slot 10, function 1.
    row.Bus = static_cast<uint8_t>(c.PCILocation >> 16);
    row.Slot = static_cast<uint8_t>(c.PCILocation >> 8);
    row.Function = static_cast<uint8_t>(c.PCILocation);
    row.Wwid = c.ID;
    copy_field(row.BiosVersion, c.BiosBuild);
    return row;
}

DiskRow disk_row(const ZR_DiskInfo& d)
{
    DiskRow row;
    row.Number = d.DeviceRoute;
    copy_word(row.State, disk_state_text(d.State));
    copy_word(row.Type, disk_type_text(d.Type));
    zradm_port_type_text(d.PortType, row.PortType, sizeof row.PortType);
    zradm_port_speed_text(d.PortType, row.PortSpeed, sizeof row.PortSpeed);
    row.Capacity = size_value(d.Capacity);
    row.FreeSpace = size_value(d.TotalFreeSpace);
    row.LargestFreeSpace = size_value(d.LargestFreeSpace);
    row.GlobalSpare = d.GlobalSpare != 0;
    row.Features = d.Features;
    row.CacheCode = zradm_disk_cache_code(d.Features);
    row.SmartPolling = d.Features & ZR_PD_FEATURE_SMART_POLL;
    row.Controller = d.Controller;
    row.Channel = d.Channel;
    copy_field(row.Model, d.Model);
    copy_field(row.Firmware, d.FirmwareRevision);
    copy_field(row.Serial, d.SerialNumber);
    clean_serial(row.Serial);
    return row;
}

Listing<ControllerRow> build_controller_listing(const ZR_ConfigInfo& config,
                                                const std::vector<int>& numbers)
{
    Listing<ControllerRow> listing;
    listing.Present = config.ControllerCount > 0;
    if (!listing.Present)
        return listing;
    for (int number : numbers) {
        Selected<ControllerRow> item;
        item.Number = number;
        // Numbers are positions in the controller table, checked against the count and the table
        // size; out of range gives a not Found item.
        if (number >= 0 && number < config.ControllerCount && number < ZR_MAX_CONTROLLERS) {
            const ZR_ControllerInfo& c = config.Controllers[number];
            // Tested on the current vendor ID, not the original; a skipped controller gets no
            // item, so there can be fewer items than numbers.
            if (c.PciVendorID == kHiddenControllerVendor)
                continue;
            item.Found = true;
            item.Value = controller_row(c);
        }
        listing.Items.push_back(item);
    }
    return listing;
}

Listing<DiskRow> build_disk_listing(const ZR_ConfigInfo& config, const std::vector<int>& numbers)
{
    // Present stays true even when the snapshot has no disks, so each number is reported as not
    // Found.
    Listing<DiskRow> listing;
    for (int number : numbers) {
        Selected<DiskRow> item;
        item.Number = number;
        if (const ZR_DiskInfo* disk = find_disk(config, number)) {
            item.Found = true;
            item.Value = disk_row(*disk);
        }
        listing.Items.push_back(item);
    }
    return listing;
}

std::vector<SepRow> build_sep_rows(const ZR_ConfigInfo& config)
{
    std::vector<SepRow> rows;
    for (int i = 0; i < config.SepCount && i < ZR_MAX_SEPS; ++i) {
        const ZR_SepInfo& s = config.Seps[i];
        SepRow row;
        row.Number = i;
        row.Id = s.ID;
        copy_field(row.Vendor, s.Vendor);
        copy_field(row.Product, s.Product);
        copy_field(row.Revision, s.Revision);
        copy_field(row.Serial, s.SerialNumber);
        rows.push_back(row);
    }
    return rows;
}
