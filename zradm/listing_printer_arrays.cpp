// The array table and the detailed array views.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "zradm/cli_print.h"
#include "zradm/listing_printer.h"

namespace {

// Every line of a group's section starts with these four blanks, so the group sits indented under
// its array's header.
constexpr char kGroupPrefix[] = "    ";
// Unnamed arrays instead get 14 blanks and "...".
constexpr size_t kNameColumn = 32;

// The name centred in its 32 columns, or a placeholder for an unnamed array.
void centred_name(const ArrayRow& a, char* out, size_t size)
{
    if (!a.Named) {
        std::snprintf(out, size, "%14s...", "");
        return;
    }
    size_t length = std::strlen(a.Name);
    // The name is shifted right by half of the width it leaves free: a 10-character name gets (32
    // - 10) / 2 = 11 blanks. A name of 32 characters or more gets no padding and is printed whole,
    // not cut.
    int pad = length < kNameColumn ? static_cast<int>((kNameColumn - length) / 2) : 0;
    std::snprintf(out, size, "%*s%s", pad, "", a.Name);
}

// The OS name shows at most 15 characters, here and in the detailed view.
void print_array_row(const ArrayRow& a)
{
    // When a task is active, "%05.2f" keeps the percentage at least five wide: 7.5 prints "07.50"
    // and 100 prints "100.00". Otherwise " ... " stands in its place.
    char progress[16], name[64];
    if (a.TaskActive)
        std::snprintf(progress, sizeof progress, "%05.2f", static_cast<double>(a.PercentComplete));
    else
        std::snprintf(progress, sizeof progress, " ... ");
    centred_name(a, name, sizeof name);
    // Each width matches the dashes of the heading. "%10.15s" pads the OS name to at least 10
    // characters and cuts it at 15, "%-7.7s" cuts the cache text at 7, and "NO " keeps its
    // trailing blank so Hide stays three wide.
    cli_print("%2d %8s %10.15s %-3s %-9s %7s %-4s 0x%016" PRIx64
              " %-12s %-13s %2s %2s %-7.7s %3s %-12s\n",
              a.Number, a.Type, a.OsName, a.SystemDevice ? "Yes" : "No", a.State, a.Capacity.Text,
              a.Hidden ? "YES" : "NO ", a.Id, a.Task, a.TaskActive ? a.TaskState : "     ...",
              progress, a.Cache, a.CacheTagSize, a.BackgroundScan ? "Yes " : "No  ", name);
}

// A copy task adds its source and destination numbers as "from->to" after the task name.
void print_task(const ArrayDetail& d)
{
    if (d.CopyTask)
        cli_print("        Task: ........... %-s %d->%d\n", d.Row.Task, d.CopyFrom, d.CopyTo);
    else
        cli_print("        Task: ........... %-s\n", d.Row.Task);
    cli_print("        Priority: ....... %-d\n", d.Priority);
    // "%%" prints a literal percent sign after the completion figure.
    cli_print("        Completed: ...... %-5.2f%%\n", static_cast<double>(d.Row.PercentComplete));
}

// The labels are right-aligned so that their dotted leaders end in the same column. The task block
// appears only while a task is active.
void print_array_header(const ArrayDetail& d)
{
    const ArrayRow& a = d.Row;
    cli_print("<ARRAY:%d>\n\n", a.Number);
    cli_print("      OS Name: .......... %.15s\n", a.OsName);
    cli_print("      System Device: .... %-3s\n", a.SystemDevice ? "Yes" : "No");
    // This view goes by NameGiven, while the table's centred_name goes by Named.
    if (d.NameGiven)
        cli_print("   Array name: .......... \"%-s\"\n", a.Name);
    else
        cli_print("   Array name: .......... <none>\n");
    cli_print("           Id: .......... 0x%016" PRIx64 "\n", a.Id);
    cli_print("        Cache: .......... %-s\n", a.Cache);
    cli_print("CacheTag Size: .......... %-s\n", a.CacheTagSize);
    cli_print("       Hidden: .......... %-s\n", a.Hidden ? "YES" : "NO ");
    cli_print("   Array Scan: .......... %s\n", a.BackgroundScan ? "Yes" : "No");
    if (a.TaskActive)
        print_task(d);
    cli_print("    LockCount: .......... %d\n", d.LockCount);
}

// A number as the member tables show it: "??" for a device not in the snapshot.
void number_text(const DeviceNumber& device, char* out, size_t size)
{
    if (device.Found)
        std::snprintf(out, size, "%-2d", device.Number);
    else
        std::snprintf(out, size, "??");
}

// All spares share one line, each followed by a blank.
void print_spares(const ArrayGroup& g)
{
    cli_print("%sDedicated Spare:  ", kGroupPrefix);
    if (g.Spares.empty()) {
        cli_print("<none>\n");
        return;
    }
    for (const SpareEntry& spare : g.Spares) {
        // An entry that names no disk prints "Missing" and is not looked up.
        if (!spare.NamesDisk) {
            cli_print("Missing ");
            continue;
        }
        char number[8];
        number_text(spare.Disk, number, sizeof number);
        cli_print("%s ", number);
    }
    cli_print("\n");
}

// A tiered group lists its cold and hot arrays in place of member disks.
void print_tier_members(const ArrayGroup& g)
{
    char cold[8], hot[8];
    number_text(g.ColdArray, cold, sizeof cold);
    number_text(g.HotArray, hot, sizeof hot);
    cli_print("%s COLD Storage Array ... ARRAY %-4s\n", kGroupPrefix, cold);
    cli_print("%s HOT  Storage Array ... ARRAY %-4s\n", kGroupPrefix, hot);
}

void print_member_table(const std::vector<MemberRow>& members)
{
    cli_print("%s        ----  -------  ------- ---------------\n", kGroupPrefix);
    for (const MemberRow& m : members) {
        char number[8];
        number_text(m.Disk, number, sizeof number);
        cli_print("%s        %-4s  %7s  %7s %-8s %7s\n", kGroupPrefix, number, m.Used.Text,
                  m.Offset.Text, m.State, m.Error);
    }
    cli_print("\n");
}

// An unspanned group prints one heading for its single table. A spanned group prints its span type
// once, then repeats the heading, prefixed with the span type, before each span's table.
void print_members(const ArrayGroup& g)
{
    if (!g.Spanned) {
        cli_print("\n");
        cli_print("%s        Disk  Used     Offset  State\n", kGroupPrefix);
    } else {
        cli_print("%s%-7s\n", kGroupPrefix, g.SpanType);
    }
    for (const std::vector<MemberRow>& span : g.Spans) {
        if (g.Spanned)
            cli_print("%s%-7s Disk  Used     Offset  State\n", kGroupPrefix, g.SpanType);
        print_member_table(span);
    }
}

// The rule under each title has exactly as many dashes as the title has characters.
struct GroupHeading {
    const char* lead;
    const char* title;
    const char* rule;
};

// By GroupRole.
constexpr GroupHeading kGroupHeadings[] = {
    {"\n", "Array Type", "----------"},
    {"\n", "Source Type", "-----------"},
    {"", "Destination Type", "----------------"},
};

void print_group(const ArrayGroup& g)
{
    // The role's integer value indexes kGroupHeadings, so the order of that table has to follow
    // GroupRole.
    const GroupHeading& heading = kGroupHeadings[static_cast<int>(g.Role)];
    cli_print("%s%s%s\n", heading.lead, kGroupPrefix, heading.title);
    cli_print("%s%s\n", kGroupPrefix, heading.rule);
    cli_print("%s%-8s\n\n", kGroupPrefix, g.Type);
    cli_print("%sState: .......... %-7s\n", kGroupPrefix, g.State);
    cli_print("%sCapacity: ....... %-7s\n", kGroupPrefix, g.Capacity.Text);
    if (g.ListsSpares)
        print_spares(g);
    if (g.Tiered)
        print_tier_members(g);
    else
        print_members(g);
}

// Whether the listing has arrays at all; prints its title or the line that
// says there are none.
bool print_array_title(bool present)
{
    // Both listings share this title, so an empty one prints only the "no arrays" line and no
    // column heading.
    if (!present) {
        cli_print("\n<no arrays present>\n");
        return false;
    }
    cli_print("\n<ARRAY LIST>\n");
    return true;
}

void print_not_an_array(int number)
{
    cli_print("array %d is not a valid array\n", number);
}

}  // namespace

// Entries are printed in listing order. An entry that was not found prints its error line where
// its row would be.
void print_array_listing(const Listing<ArrayRow>& listing)
{
    if (!print_array_title(listing.Present))
        return;
    cli_print("\n");
    cli_print("A    Type     OS Name   Sys  State     Size   Hide        Id             Task       "
              "Task State     %%   CA CTS   Scan                Name\n");
    cli_print("-- -------- ---------- --- --------- ------- ---- ------------------ ------------ "
              "------------- ----- -- ------ ---- -------------------------------\n");
    for (const Selected<ArrayRow>& item : listing.Items) {
        if (item.Found)
            print_array_row(item.Value);
        else
            print_not_an_array(item.Number);
    }
}

// Each found array prints its header and then every group in order. An entry that was not found
// prints its error and moves on to the next.
void print_array_details(const Listing<ArrayDetail>& listing)
{
    if (!print_array_title(listing.Present))
        return;
    cli_print("\n");
    for (const Selected<ArrayDetail>& item : listing.Items) {
        if (!item.Found) {
            print_not_an_array(item.Number);
            continue;
        }
        print_array_header(item.Value);
        for (const ArrayGroup& g : item.Value.Groups)
            print_group(g);
    }
}
