// The versions block and the controller, disk and SEP tables.
#include <cinttypes>
#include <cstdio>

#include "zradm/cli_print.h"
#include "zradm/listing_printer.h"

namespace {

// A column of the controller list: its width and the words stacked over it,
// bottom-aligned on the three heading lines.
struct Column {
    // The width counts the column's trailing blank. A width of 0 marks the last column, which is
    // unbounded.
    int width;
    const char* words[3];
};

// The port count's heading starts one place left of its two digits, in the
// second blank after the type, so that "Count" keeps a blank before the
// next column.
constexpr Column kControllerColumns[] = {
    {8, {"Number"}},
    {11, {"Type"}},
    {6, {"Port", "Count"}},
    {7, {"PCI", "Vendor", "Id"}},
    {9, {"PCI", "Device", "Id"}},
    {10, {"PCI", "SubVendor", "Id"}},
    {10, {"PCI", "SubDevice", "Id"}},
    {3, {"B", "u", "s"}},
    {3, {"S", "l", "o"}},
    {4, {"F", "u", "n"}},
    {19, {"SAS", "Address", "(WWID)"}},
    {0, {"BIOS", "Version"}},
};

// Words left out of a column's initialiser are value-initialised to null, so counting stops at the
// first null or at 3.
int word_count(const Column& c)
{
    int n = 0;
    while (n < 3 && c.words[n])
        ++n;
    return n;
}

// One of the three heading lines, without trailing blanks.
void print_controller_heading_line(int line)
{
    // The fixed widths add up to 90 and the last column's words are short, so a line fits in 160
    // characters.
    char text[160] = "";
    size_t used = 0;
    for (const Column& c : kControllerColumns) {
        int first = 3 - word_count(c);
        const char* word = line >= first ? c.words[line - first] : "";
        // "%-*s" pads each word to its column's width, and a width of 0 prints the last column's
        // word unpadded.
        used += std::snprintf(text + used, sizeof text - used, "%-*s", c.width, word);
    }
    while (used > 0 && text[used - 1] == ' ')
        text[--used] = '\0';
    cli_print("%s\n", text);
}

// The dashes under each column; the last, unbounded one gets 15.
void print_controller_rule()
{
    char dashes[160] = "";
    size_t used = 0;
    for (const Column& c : kControllerColumns) {
        // A column of width 8 gets 7 dashes and a blank; the last column gets 15 dashes and no
        // blank.
        int length = c.width ? c.width - 1 : 15;
        // The bounds keep one byte free for the terminator written after the loop.
        for (int i = 0; i < length && used + 1 < sizeof dashes; ++i)
            dashes[used++] = '-';
        if (c.width && used + 1 < sizeof dashes)
            dashes[used++] = ' ';
    }
    dashes[used] = '\0';
    cli_print("%s\n", dashes);
}

void print_controller_heading()
{
    for (int line = 0; line < 3; ++line)
        print_controller_heading_line(line);
    print_controller_rule();
}

// A zero ID prints "N/A"; any other ID prints four hex digits, so 0x1a becomes "0x001a".
void id_or_none(uint16_t value, char* out, size_t size)
{
    if (value)
        std::snprintf(out, size, "0x%04x", value);
    else
        std::snprintf(out, size, "N/A");
}

void print_controller(const ControllerRow& c)
{
    // "0x" plus four digits plus the terminator needs 7 bytes, which fits in 8.
    char sub_vendor[8], sub_device[8];
    id_or_none(c.SubVendorId, sub_vendor, sizeof sub_vendor);
    id_or_none(c.SubDeviceId, sub_device, sizeof sub_device);
    // "%.2x" gives bus, slot and function at least two hex digits, and "%02d" zero-pads the
    // number.
    cli_print(" %02d     %-10s  %2d   0x%04x 0x%04x   %-4s    %-4s    %.2x %.2x %.2x  0x%016" PRIx64
              " %s\n",
              c.Number, c.Name, c.PortCount, c.VendorId, c.DeviceId, sub_vendor, sub_device, c.Bus,
              c.Slot, c.Function, c.Wwid, c.BiosVersion);
}

// The verbose heading adds a Features column between "G S" and "Ca".
void print_disk_heading(bool verbose)
{
    if (verbose) {
        cli_print("                Disk         Port        Port            Free   Free    G       "
                  "        SMART Ctrl           Model                    Firmware    Serial\n");
        cli_print(
            "Disk  State     Type         Type        Speed   Size    Space  Space   S  Features  "
            "Ca Poll  Chan           Number                   Version     Number\n");
        cli_print(
            "---- -------- -------- ---------------- ------- ------- ------- ------- - ---------- "
            "-- ----- ---- ---------------------------------- -------- ---------------\n");
    } else {
        cli_print("                Disk         Port        Port            Free   Free    G    "
                  "SMART Ctrl            Model                   Firmware    Serial\n");
        cli_print("Disk  State     Type         Type        Speed   Size    Space  Space   S Ca "
                  "Poll  Chan            Number                  Version     Number\n");
        cli_print("---- -------- -------- ---------------- ------- ------- ------- ------- - -- "
                  "----- ---- ---------------------------------- -------- ---------------\n");
    }
}

void print_disk(const DiskRow& d, bool verbose)
{
    // Outside verbose mode the text stays empty, so nothing follows the spare flag. In verbose
    // mode, features 0x1f prints " 0x0000001f".
    char features[16] = "";
    if (verbose)
        std::snprintf(features, sizeof features, " 0x%08x", d.Features);
    // Free Space is the disk's total free space; the largest free extent
    // stands under Largest Free Space.
    cli_print("%-4d %-8s %-8s %-16s %-7s %7s %7s %7s %s%s %s %s %1d:%02d %-34.34s %-8s %-s\n",
              d.Number, d.State, d.Type, d.PortType, d.PortSpeed, d.Capacity.Text, d.FreeSpace.Text,
              d.LargestFreeSpace.Text, d.GlobalSpare ? "Y" : "-", features, d.CacheCode,
              d.SmartPolling ? " on  " : " off ", d.Controller, d.Channel, d.Model, d.Firmware,
              d.Serial);
}

}  // namespace

// Entries whose version is not Known are left out. The "component:" label is left-aligned in 10
// columns: "zrraid:" is followed by 3 blanks.
void print_versions(const std::vector<VersionEntry>& versions)
{
    cli_print("<VERSIONS>\n\n");
    for (const VersionEntry& v : versions) {
        if (!v.Known)
            continue;
        char label[24];
        // A component name too long for 24 bytes is cut by snprintf rather than overflowing.
        std::snprintf(label, sizeof label, "%s:", v.Component);
        cli_print("%-10s%s\n", label, v.Version);
    }
}

// The title always prints, even when there are no controllers. Entries that were not found print
// their error line in place of a row.
void print_controller_listing(const Listing<ControllerRow>& listing)
{
    cli_print("\n<CONTROLLER LIST>\n");
    if (!listing.Present) {
        cli_print("<no controllers found>\n");
        return;
    }
    print_controller_heading();
    for (const Selected<ControllerRow>& item : listing.Items) {
        if (item.Found)
            print_controller(item.Value);
        else
            cli_print("controller %d not found\n", item.Number);
    }
}

void print_disk_listing(const Listing<DiskRow>& listing, bool verbose)
{
    // "Largest" lines up over the second pair of Free Space columns, forming a fourth heading line
    // above them. Unlike the other listings, this one is not checked for Present.
    cli_print("\n<DISK LIST>                                           Largest\n");
    print_disk_heading(verbose);
    for (const Selected<DiskRow>& item : listing.Items) {
        if (item.Found)
            print_disk(item.Value, verbose);
        else
            cli_print("disk %d invalid\n", item.Number);
    }
}

// The SEP table has no missing entries: every row given is printed, with its ID as 16 hex digits.
void print_sep_rows(const std::vector<SepRow>& rows)
{
    cli_print("\n<SEP LIST>                                            Serial\n");
    cli_print("SEP  ID (SAS Address)  VendorID    ProductID     Rev. Number\n");
    cli_print("--- ------------------ -------- ---------------- ---- --------\n");
    for (const SepRow& s : rows)
        cli_print("%-3d 0x%016" PRIx64 " %-8s %-16s %-4s %-8s\n", s.Number, s.Id, s.Vendor,
                  s.Product, s.Revision, s.Serial);
}
