// Writing a core's objects as text. One table of fields per object serves
// both forms: "TAG: value " tokens, or "<Name>value</Name>" elements.
#include <cstdio>
#include <cstring>

#include "config/zr_config_text.h"
#include "config/zr_names.h"
#include "util/zr_text_writer.h"

namespace {

// The room an object needs left before it is started; with less, room_for says Skip.
constexpr size_t kObjectReserve = 512;
// The smaller room checked before each logical element inside an array part.
constexpr size_t kElementReserve = 256;
constexpr char kCoreElement[] = "Core";
// sizeof counts the terminator, so 9 bytes are held back for "</Core>" and its newline while
// objects are written.
constexpr size_t kCoreClosingReserve = sizeof "</Core>\n";
// The token form's first line is "BufferSize:" (11 characters) plus nine blanks. patch_length_line
// writes the final length, left-aligned, into columns 12 to 17 and a blank into column 18, so the
// newline stays in place.
constexpr size_t kLengthColumn = 12;
constexpr size_t kLengthWidth = 6;

class Emitter {
public:
    Emitter(ZR_TextWriter& w, bool elements, bool compact)
        : w_(w),
          elements_(elements),
          compact_(compact)
    {
    }

    // The token form has no group opening. indent_ is set two deeper than the group, so the
    // group's fields sit inside it.
    void open_group(const char* name, int indent)
    {
        if (!elements_)
            return;
        line_start(indent);
        w_.character('<');
        w_.text(name);
        w_.character('>');
        line_end();
        indent_ = indent + 2;
    }

    // In the token form each object ends with one newline instead of a closing element.
    void close_group(const char* name, int indent)
    {
        if (elements_) {
            line_start(indent);
            w_.text("</");
            w_.text(name);
            w_.character('>');
            line_end();
        } else {
            w_.character('\n');
        }
    }

    template <size_t T>
    void decimal(const char (&token)[T], const char* name, int64_t value)
    {
        begin(token, name);
        w_.decimal(value);
        end(name);
    }

    template <size_t T>
    void hex(const char (&token)[T], const char* name, uint64_t value, int digits)
    {
        begin(token, name);
        w_.hex(value, digits);
        end(name);
    }

    template <size_t T>
    void percent(const char (&token)[T], const char* name, float value)
    {
        begin(token, name);
        w_.percent(value);
        end(name);
    }

    // Code names, paths and numbers as words: never blank inside.
    template <size_t T>
    void word(const char (&token)[T], const char* name, const char* value)
    {
        begin(token, name);
        escaped(value);
        end(name);
    }

    // Texts from records: quoted between carets in the token form (a caret
    // inside becomes "_"), escaped in the element form; empty is NONE.
    template <size_t T>
    void quoted(const char (&token)[T], const char* name, const char* value,
                bool two_blanks = false)
    {
        // Empty text is NONE in both forms. In the token form "a^b" becomes "^a_b^ ".
        begin(token, name);
        if (!value[0]) {
            w_.text("NONE");
        } else if (elements_) {
            escaped(value);
        } else {
            w_.character('^');
            for (const char* c = value; *c;) {
                // Each run up to the next caret is copied unchanged and the caret itself is
                // replaced by "_", so the closing caret is the only one a reader finds.
                const char* caret = std::strchr(c, '^');
                size_t run = caret ? static_cast<size_t>(caret - c) : std::strlen(c);
                w_.text(c, run);
                c += run;
                if (*c == '^') {
                    w_.character('_');
                    ++c;
                }
            }
            w_.character('^');
            // Together with end's blank this gives two blanks after the closing caret; only
            // DeviceName asks for it.
            if (two_blanks)
                w_.character(' ');
        }
        end(name);
    }

    // The break inside long lines, kept only when not compact.
    void break_line()
    {
        if (!compact_)
            w_.character('\n');
    }

    bool elements() const { return elements_; }

private:
    void line_start(int indent)
    {
        if (compact_)
            return;
        for (int i = 0; i < indent; ++i)
            w_.character(' ');
    }

    void line_end()
    {
        if (!compact_)
            w_.character('\n');
    }

    // The element form writes an indented "<Name>", the token form the token and one blank. With
    // end's trailing blank, each field reads "TAG: value ".
    template <size_t T>
    void begin(const char (&token)[T], const char* name)
    {
        if (elements_) {
            line_start(indent_);
            w_.character('<');
            w_.text(name);
            w_.character('>');
        } else {
            w_.literal(token);
            w_.character(' ');
        }
    }

    void end(const char* name)
    {
        if (elements_) {
            w_.text("</");
            w_.text(name);
            w_.character('>');
            line_end();
        } else {
            w_.character(' ');
        }
    }

    // The token form writes the value as it is. The element form replaces the five characters
    // special to XML.
    void escaped(const char* value)
    {
        if (!elements_) {
            w_.text(value);
            return;
        }
        for (const char* c = value; *c; ++c) {
            switch (*c) {
            case '&': w_.text("&amp;"); break;
            case '<': w_.text("&lt;"); break;
            case '>': w_.text("&gt;"); break;
            case '"': w_.text("&quot;"); break;
            case '\'': w_.text("&apos;"); break;
            default: w_.character(*c);
            }
        }
    }

    ZR_TextWriter& w_;
    bool elements_;
    bool compact_;
    // 2 until the first open_group, which matches the fields of the element-form header opened at
    // indent 0.
    int indent_ = 2;
};

// The drive map is filled on demand by os_name. drives_mapped and drive_map_failed make it a
// single attempt per dump.
struct DumpContext {
    const ZR_Core& core;
    ZR_TextWriter& w;
    Emitter& e;
    bool os_names;
    int drive_arrays[ZRTL_DRIVE_COUNT];
    bool drives_mapped;
    bool drive_map_failed;
};

void write_controller(DumpContext& c, uint32_t index)
{
    const ZR_C_ControllerDevice& k = *c.core.Controllers[index];
    Emitter& e = c.e;
    e.open_group("Controller", 2);
    // The token form numbers controllers by list position; the element form
    // shows the controller's own number.
    e.decimal("CD:", "Number", e.elements() ? int64_t{k.Number} : int64_t{index});
    e.quoted("CN:", "Name", k.Name);
    e.hex("CSN:", "SerialNumber", k.SerialNumber, 16);
    e.quoted("BB:", "BiosBuild", k.BiosBuild);
    e.hex("MX:", "MaxArraySize", k.MaxArraySize, 16);
    e.break_line();
    e.decimal("NP:", "NumberOfPorts", k.NumberOfPorts);
    e.hex("VI:", "PciVendorID", k.PciVendorID, 4);
    e.hex("DI:", "PciDeviceID", k.PciDeviceID, 4);
    e.hex("SVI:", "PciSubVendorID", k.PciSubVendorID, 4);
    e.hex("SDI:", "PciSubDeviceID", k.PciSubDeviceID, 4);
    e.hex("ID:", "ID", k.ID, 16);
    e.hex("OVI:", "OrigPciVendorID", k.OrigPciVendorID, 4);
    e.hex("ODI:", "OrigPciDeviceID", k.OrigPciDeviceID, 4);
    e.hex("LOC:", "PCILocation", k.PCILocation, 8);
    e.close_group("Controller", 2);
}

void write_physical(DumpContext& c, uint32_t index)
{
    const ZR_C_PhysicalDevice& d = *c.core.PhysicalDevices[index];
    Emitter& e = c.e;
    e.open_group("PhysicalDevice", 2);
    e.decimal("PD:", "Number", index);
    e.word("TY:", "Type", ZR_PhysicalTypeName(d.Type));
    e.word("ST:", "State", ZR_PhysicalStateName(d.State));
    e.hex("ID:", "ID", d.ID, 16);
    e.word("NM:", "Name", d.Name);
    // Core-type physical devices list only type, state, ID and name; every route and media field
    // is left out.
    if (d.Type != ZR_PD_TYPE_CORE) {
        e.decimal("CD:", "Controller", d.Controller);
        e.decimal("CH:", "Channel", d.Channel);
        e.decimal("RT:", "CoreRoute", d.CoreRoute);
        e.decimal("HD:", "DeviceRoute", d.DeviceRoute);
        e.hex("FE:", "Features", d.Features, 8);
        e.word("GS:", "GlobalSpare", ZR_GlobalSpareName(d.GlobalSpare));
        e.hex("SI:", "Capacity", d.Capacity, 16);
        e.hex("LS:", "LargestFreeSpace", d.LargestFreeSpace, 16);
        e.hex("TS:", "TotalFreeSpace", d.TotalFreeSpace, 16);
        e.quoted("MO:", "Model", d.Model);
        e.quoted("SN:", "SerialNumber", d.SerialNumber);
        e.quoted("FW:", "FirmwareRevision", d.FirmwareRevision);
        e.hex("PT:", "PortType", d.PortType, 8);
        e.break_line();
        e.quoted("VI:", "VendorID", d.VendorID);
    }
    e.close_group("PhysicalDevice", 2);
}

// The operating-system disk of an array: the physical drive that presents
// it, when names are wanted and the array shows one at all.
void os_name(DumpContext& c, const ZR_C_LogicalDevice& a, char* out, size_t size)
{
    // "NONE" is written first, so every early return leaves it as the name.
    std::snprintf(out, size, "NONE");
    if (!c.os_names || (a.Attributes & ZR_LD_ATTR_NO_OS_NAME))
        return;
    // The map is built on the first array that wants a name. A failure is remembered, so later
    // arrays skip the attempt and keep "NONE".
    if (!c.drives_mapped) {
        c.drives_mapped = true;
        c.drive_map_failed = ZRTL_MapDriveArrays(c.drive_arrays) != ZR_STS_SUCCESS;
    }
    // A negative drive means the array has no OS disk, and the text stays "NONE".
    int drive = c.drive_map_failed ? -1 : ZRTL_DriveOfArray(c.drive_arrays, a.DeviceRoute);
    if (drive >= 0)
        std::snprintf(out, size, "%d", drive);
}

template <size_t T>
void write_reference(DumpContext& c, const char (&token)[T], const char* group, uint32_t index,
                     const ZR_DeviceRef& ref)
{
    Emitter& e = c.e;
    e.open_group(group, 4);
    e.decimal(token, "Number", index);
    e.decimal("RT:", "CoreRoute", ref.CoreRoute);
    e.decimal("HD:", "DeviceRoute", ref.DeviceRoute);
    e.hex("ID:", "ID", ref.ID, 16);
    e.close_group(group, 4);
}

void write_element(DumpContext& c, uint32_t index, const ZR_C_LogicalElement& le)
{
    Emitter& e = c.e;
    e.open_group("LogicalElement", 4);
    e.decimal("LE:", "Number", index);
    e.decimal("RT:", "CoreRoute", le.CoreRoute);
    e.decimal("HD:", "DeviceRoute", le.DeviceRoute);
    e.hex("ID:", "ID", le.ID, 16);
    e.hex("SO:", "Offset", le.Offset, 16);
    e.hex("SS:", "Size", le.Size, 16);
    e.hex("DO:", "DataOffset", le.DataOffset, 16);
    e.hex("DS:", "DataSize", le.DataSize, 16);
    e.word("ER:", "Error", ZR_ElementErrorName(le.ErrorFlags));
    e.close_group("LogicalElement", 4);
}

void write_logical_line(DumpContext& c, uint32_t index, const ZR_C_LogicalDevice& a)
{
    Emitter& e = c.e;
    // 16 bytes hold "NONE" or any int in decimal, which is at most 11 characters with its sign.
    char os[16];
    os_name(c, a, os, sizeof os);
    e.decimal("LD:", "Number", index);
    e.word("ST:", "State", ZR_LogicalStateName(a.State));
    e.hex("ID:", "ID", a.ID, 16);
    e.word("NM:", "Name", a.Name);
    e.word("OSN:", "OSName", os);
    e.decimal("RT:", "CoreRoute", a.CoreRoute);
    e.decimal("HD:", "DeviceRoute", a.DeviceRoute);
    e.hex("SI:", "Capacity", a.Capacity, 16);
    e.decimal("1ST:", "FirstCount", a.FirstCount);
    e.decimal("2ND:", "SecondCount", a.SecondCount);
    e.word("CA:", "Cache", ZR_CacheName(a.Cache));
    e.decimal("CTS:", "CacheTagSize", a.CacheTagSize);
    e.word("TY:", "Type", ZR_LogicalTypeName(a.Type, a.FirstCount, a.SecondCount));
    e.hex("GE:", "Generation", a.Generation, 8);
    e.hex("TPST:", "TransformProtectStart", a.TransformProtectStart, 16);
    e.decimal("TPSI:", "TransformProtectSize", a.TransformProtectSize);
    e.percent("TPC:", "TransformPercentComplete", ZR_TransformPercentComplete(a.Progress));
    e.decimal("TP:", "TaskPriority", a.TaskPriority);
    e.word("TTY:", "TransformType", ZR_TransformTypeName(a.TransformType));
    e.word("TST:", "TransformState", ZR_TransformStateName(a.TransformState));
    e.decimal("DS:", "DistributedSpareCount", a.DistributedSpareCount);
    e.decimal("PRE:", "PreferredLogicalElement", a.PreferredLogicalElement);
    e.hex("AT:", "Attributes", a.Attributes, 4);
    e.decimal("RC:", "ReferenceCount", a.ReferenceCount);
    e.hex("CF:", "CopyFromID", a.CopyFromID, 16);
    e.hex("CT:", "CopyToID", a.CopyToID, 16);
    e.quoted("DP:", "DeviceName", a.DeviceName, true);
}

// Whether an object may start: the list stops once the buffer is full, and
// an object is skipped when less than its reserve is left.
enum class Room { Stop, Skip, Write };

Room room_for(const ZR_TextWriter& w, size_t size, size_t reserve)
{
    if (w.length() >= size)
        return Room::Stop;
    return size - w.length() < reserve ? Room::Skip : Room::Write;
}

// Writes one object and leaves it out whole when it did not fit.
template <class Write>
void write_whole(ZR_TextWriter& w, Write&& write)
{
    size_t mark = w.mark();
    write();
    if (w.overflowed())
        w.rollback(mark);
}

// One part of an array with all its elements, spares and parents; false as
// soon as one of them finds no room, since a part without them would read
// back as a different array.
bool write_logical(DumpContext& c, size_t size, uint32_t index)
{
    const ZR_C_LogicalDevice& a = *c.core.LogicalDevices[index];
    ZR_TextWriter& w = c.w;
    c.e.open_group("LogicalDevice", 2);
    write_logical_line(c, index, a);
    if (!c.e.elements())
        w.character('\n');

    // Caps the count at the table's size, so Element(i) stays inside the table even when
    // ElementCount is larger.
    uint32_t elements = a.ElementCount < a.ElementTableSize ? a.ElementCount : a.ElementTableSize;
    for (uint32_t i = 0; i < elements; ++i) {
        // A failure here returns false, and write_array rolls back the whole array, including
        // parts already written.
        if (w.overflowed() || room_for(w, size, kElementReserve) != Room::Write)
            return false;
        write_element(c, i, *a.Element(i));
    }
    for (uint32_t i = 0; i < a.DedicatedSpareCount; ++i) {
        if (w.overflowed() || room_for(w, size, kObjectReserve) != Room::Write)
            return false;
        write_reference(c, "SP:", "DedicatedSpare", i, a.DedicatedSpares[i]);
    }
    for (uint32_t i = 0; i < a.ParentCount; ++i) {
        if (w.overflowed() || room_for(w, size, kObjectReserve) != Room::Write)
            return false;
        write_reference(c, "PA:", "Parent", i, a.Parents[i]);
    }
    // Only the element form closes the group; the token form's lines already ended with each
    // element, spare and parent.
    if (c.e.elements())
        c.e.close_group("LogicalDevice", 2);
    return !w.overflowed();
}

// The logical device after the last part of the array that starts at first:
// the parts of one array are consecutive devices of one DeviceRoute.
uint32_t array_end(const ZR_Core& core, uint32_t first)
{
    // For example, parts with DeviceRoute 5, 5, 7 and first = 0 give end = 2. This holds only
    // because the parts of an array are consecutive.
    uint32_t end = first + 1;
    while (end < core.LogicalCount &&
           core.LogicalDevices[end]->DeviceRoute == core.LogicalDevices[first]->DeviceRoute)
        ++end;
    return end;
}

// Writes the array of parts [first, end) whole, or nothing of it.
void write_array(DumpContext& c, size_t size, uint32_t first, uint32_t end)
{
    size_t mark = c.w.mark();
    for (uint32_t i = first; i < end; ++i) {
        // The caller has already checked room for the first part; later parts check again.
        // Short-circuiting means write_logical runs only when room passes.
        bool fits = (i == first || room_for(c.w, size, kObjectReserve) == Room::Write) &&
                    write_logical(c, size, i);
        if (!fits) {
            // Rolling back to the mark taken before the first part removes every part of this
            // array, so an array is never left half written.
            c.w.rollback(mark);
            return;
        }
    }
}

void write_sep(DumpContext& c, uint32_t index)
{
    const ZR_C_SEPDevice& s = *c.core.SEPDevices[index];
    Emitter& e = c.e;
    e.open_group("SCSIEnclosureProcessor", 2);
    e.decimal("SEP:", "Number", index);
    e.hex("ID:", "ID", s.ID, 16);
    e.word("NM:", "Name", s.Name);
    e.quoted("VID:", "Vendor", s.Vendor);
    e.quoted("PID:", "Product", s.Product);
    e.quoted("REV:", "Revision", s.Revision);
    e.quoted("SN:", "SerialNumber", s.SerialNumber);
    e.close_group("SCSIEnclosureProcessor", 2);
}

template <class WriteOne>
void write_list(DumpContext& c, size_t size, uint32_t count, WriteOne&& write_one)
{
    // Stop ends the whole list. Skip passes over only this object and writes nothing for it.
    for (uint32_t i = 0; i < count; ++i) {
        Room room = room_for(c.w, size, kObjectReserve);
        if (room == Room::Stop)
            break;
        if (room == Room::Write)
            write_whole(c.w, [&] { write_one(i); });
    }
}

const char* build_text(const ZR_Core& core)
{
    // The build text comes from the first physical device's Identification. It is empty when there
    // are no physical devices or the field is blank, and quoted then prints NONE.
    if (core.PhysicalCount > 0 && core.PhysicalDevices[0]->Identification[0])
        return core.PhysicalDevices[0]->Identification;
    return "";
}

void write_header(DumpContext& c)
{
    Emitter& e = c.e;
    if (e.elements()) {
        e.open_group(kCoreElement, 0);
    } else {
        // Only the token form has this line. Its blanks are filled in by patch_length_line once
        // the total length is known.
        c.w.text("BufferSize:         \n");
    }
    e.decimal("CO:", "Number", c.core.CoreNumber);
    e.decimal("GE:", "Generation", c.core.Generation[0]);
    e.word("NM:", "Name", c.core.CorePath);
    e.quoted("BN:", "Build", build_text(c.core));
    if (!e.elements())
        c.w.character('\n');
}

void patch_length_line(ZR_TextWriter& w)
{
    char digits[kLengthWidth + 1];
    size_t length = w.length();
    // Six columns are enough: a 64 KiB configuration reply renders to far
    // fewer than a million characters.
    std::snprintf(digits, sizeof digits, "%-6u", static_cast<unsigned>(length));
    // For example, a length of 1234 becomes "1234  " in columns 12 to 17.
    w.patch(kLengthColumn, digits, kLengthWidth);
    w.patch(kLengthColumn + kLengthWidth, " ", 1);
}

}  // namespace

uint32_t ZR_DumpConfig(const ZR_Core& core, char* out, uint32_t size, int os_names, int compact,
                       int element_form)
{
    // A null or zero-size buffer gets nothing. A buffer below the minimum gets only an empty
    // string.
    if (!out || size == 0)
        return 0;
    if (size < ZR_DUMP_MINIMUM_SIZE) {
        out[0] = '\0';
        return 0;
    }
    ZR_TextWriter w(out, size);
    Emitter e(w, element_form != 0, compact != 0);
    DumpContext c{core, w, e, os_names != 0, {}, false, false};
    // The tail is reserved before any object so the closing element always fits, and it is
    // released just before that element is written.
    if (e.elements())
        w.reserve_tail(kCoreClosingReserve);

    write_header(c);
    write_list(c, size, core.ControllerCount, [&](uint32_t i) { write_controller(c, i); });
    write_list(c, size, core.PhysicalCount, [&](uint32_t i) { write_physical(c, i); });
    // Advances one whole array at a time. i jumps to end even on Skip, so a skipped array's parts
    // are passed over together.
    for (uint32_t i = 0; i < core.LogicalCount;) {
        Room room = room_for(w, size, kObjectReserve);
        if (room == Room::Stop)
            break;
        uint32_t end = array_end(core, i);
        if (room == Room::Write)
            write_array(c, size, i, end);
        i = end;
    }
    write_list(c, size, core.SEPCount, [&](uint32_t i) { write_sep(c, i); });

    if (e.elements()) {
        w.release_tail();
        w.text("</Core>");
        if (!compact)
            w.character('\n');
    } else {
        // Patched last, so the number counts every character written before finish.
        patch_length_line(w);
    }
    w.finish();
    return static_cast<uint32_t>(w.length());
}
