// Reading configuration text into the flat snapshot. The grammar is strict
// about the tokens each line must carry; the snapshot is never written
// outside its tables, whatever the text holds.
#include <cstddef>
#include <cstring>

#include "config/zr_config_text.h"
#include "config/zr_tokenizer.h"

namespace {

// Numbers as the writer formats them. A token that is not a number leaves
// the field as it was.
bool parse_decimal(const ZR_Token& t, int64_t& value)
{
    // An optional sign is followed by one or more digits; reading stops at the first non-digit
    // without failing, so "12abc" gives 12 and "-42" gives -42.
    size_t i = 0;
    bool negative = false;
    if (i < t.length && (t.text[i] == '-' || t.text[i] == '+'))
        negative = t.text[i++] == '-';
    // An empty token, a lone sign or a leading non-digit fails, and value is not touched.
    if (i == t.length || t.text[i] < '0' || t.text[i] > '9')
        return false;
    uint64_t v = 0;
    for (; i < t.length && t.text[i] >= '0' && t.text[i] <= '9'; ++i)
        v = v * 10 + static_cast<uint64_t>(t.text[i] - '0');
    value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// Value of each character as a hex digit, -1 for any other.
struct HexTable {
    int8_t values[256];
    // The values{} initialiser sets every element before the loops overwrite them, which lets the
    // constructor run as constexpr.
    constexpr HexTable() : values{}
    {
        for (int c = 0; c < 256; ++c)
            values[c] = -1;
        for (int c = 0; c < 10; ++c)
            values['0' + c] = static_cast<int8_t>(c);
        for (int c = 0; c < 6; ++c) {
            values['a' + c] = static_cast<int8_t>(10 + c);
            values['A' + c] = static_cast<int8_t>(10 + c);
        }
    }
};

int hex_digit(char c)
{
    static constexpr HexTable table;
    // The cast to uint8_t keeps bytes above 127 in the range 128 to 255 when char is signed, so
    // the index is never negative.
    return table.values[static_cast<uint8_t>(c)];
}

bool parse_hex(const ZR_Token& t, uint64_t& value)
{
    size_t i = 0;
    // The 0x or 0X prefix is optional, but at least one hex digit must follow it. "0x" alone
    // fails, "1F" gives 31 and "0x1g" gives 1.
    if (t.length >= 2 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X'))
        i = 2;
    if (i == t.length || hex_digit(t.text[i]) < 0)
        return false;
    uint64_t v = 0;
    for (; i < t.length && hex_digit(t.text[i]) >= 0; ++i)
        v = (v << 4) | static_cast<uint64_t>(hex_digit(t.text[i]));
    value = v;
    return true;
}

// "%3.4f" read back without the process locale.
bool parse_percent(const ZR_Token& t, float& value)
{
    // No sign is accepted. "12.5" gives 12 from the integer loop plus 0.5 from the fraction loop.
    // ".5" succeeds because a fraction digit also sets any, while "." alone fails.
    size_t i = 0;
    double v = 0;
    bool any = false;
    for (; i < t.length && t.text[i] >= '0' && t.text[i] <= '9'; ++i, any = true)
        v = v * 10 + (t.text[i] - '0');
    if (i < t.length && t.text[i] == '.') {
        double scale = 0.1;
        for (++i; i < t.length && t.text[i] >= '0' && t.text[i] <= '9';
             ++i, any = true, scale /= 10)
            v += (t.text[i] - '0') * scale;
    }
    if (any)
        value = static_cast<float>(v);
    return any;
}

void copy_text(const ZR_Token& t, char* out, size_t size)
{
    // Text is cut to size - 1 bytes and always terminated, so "Hello" into a 4-byte field becomes
    // "Hel".
    size_t n = t.length < size - 1 ? t.length : size - 1;
    std::memcpy(out, t.text, n);
    out[n] = '\0';
}

// A field that a text of its full width fills without a terminator.
void copy_full_width(const ZR_Token& t, char* out, size_t size)
{
    // A 32-character build fills all of Build with no terminator; shorter text is terminated as
    // usual.
    size_t n = t.length < size ? t.length : size;
    std::memcpy(out, t.text, n);
    if (n < size)
        out[n] = '\0';
}

// The snapshot is packed, so its fields are written through their byte
// offsets, never through references that could be misaligned.
enum class Kind : uint8_t { Decimal, Hex, Text, Percent };

// Tag is matched against the token before the value. Kind picks the parser, and offset and size
// locate the bytes inside whichever record the caller passes to store.
struct Field {
    const char* tag;
    Kind kind;
    size_t offset;
    size_t size;
};

// sizeof(type::member) gives the byte width that selects store_number's case, or that bounds a
// text copy.
#define ZR_FIELD(tag, kind, type, member)                                                          \
    Field                                                                                          \
    {                                                                                              \
        tag, Kind::kind, offsetof(type, member), sizeof(type::member)                              \
    }

template <class Int>
void store_integer(uint8_t* at, uint64_t value)
{
    // Narrowing keeps the low bytes, so 0x12345 stored into a 2-byte field becomes 0x2345; memcpy
    // then writes it at any alignment.
    Int v = static_cast<Int>(value);
    std::memcpy(at, &v, sizeof v);
}

void store_number(uint8_t* at, size_t size, uint64_t value)
{
    // Every Decimal and Hex field in the tables below is 2, 4 or 8 bytes wide, so each of them
    // reaches one of these cases.
    switch (size) {
    case 2: store_integer<uint16_t>(at, value); break;
    case 4: store_integer<uint32_t>(at, value); break;
    case 8: store_integer<uint64_t>(at, value); break;
    }
}

// Stores a value token into its field; a token that is not a number of the
// field's kind leaves the field as it was.
void store(uint8_t* entry, const Field& f, const ZR_Token& value)
{
    uint8_t* at = entry + f.offset;
    switch (f.kind) {
    case Kind::Decimal: {
        int64_t n = 0;
        if (parse_decimal(value, n))
            store_number(at, f.size, static_cast<uint64_t>(n));
        break;
    }
    case Kind::Hex: {
        uint64_t n = 0;
        if (parse_hex(value, n))
            store_number(at, f.size, n);
        break;
    }
    case Kind::Text: copy_text(value, reinterpret_cast<char*>(at), f.size); break;
    case Kind::Percent: {
        float v = 0;
        if (parse_percent(value, v))
            std::memcpy(at, &v, sizeof v);
        break;
    }
    }
}

// The controller number comes untagged, straight after "CD:", so it is stored on its own before
// the tagged fields.
constexpr Field kControllerNumber = ZR_FIELD("CD:", Decimal, ZR_ControllerInfo, Number);
// required() consumes these tags strictly in this order, and a missing or reordered tag fails the
// whole parse.
constexpr Field kControllerRequired[] = {
    ZR_FIELD("CN:", Text, ZR_ControllerInfo, Name),
    ZR_FIELD("CSN:", Hex, ZR_ControllerInfo, SerialNumber),
    ZR_FIELD("BB:", Text, ZR_ControllerInfo, BiosBuild),
    ZR_FIELD("MX:", Hex, ZR_ControllerInfo, MaxArraySize),
    ZR_FIELD("NP:", Decimal, ZR_ControllerInfo, NumberOfPorts),
    ZR_FIELD("VI:", Hex, ZR_ControllerInfo, PciVendorID),
    ZR_FIELD("DI:", Hex, ZR_ControllerInfo, PciDeviceID),
    ZR_FIELD("SVI:", Hex, ZR_ControllerInfo, PciSubVendorID),
    ZR_FIELD("SDI:", Hex, ZR_ControllerInfo, PciSubDeviceID),
};
// optional() tries these tags in this order, and each one it looks for uses up a token whether or
// not it matches.
constexpr Field kControllerOptional[] = {
    ZR_FIELD("ID:", Hex, ZR_ControllerInfo, ID),
    ZR_FIELD("OVI:", Hex, ZR_ControllerInfo, OrigPciVendorID),
    ZR_FIELD("ODI:", Hex, ZR_ControllerInfo, OrigPciDeviceID),
    ZR_FIELD("LOC:", Hex, ZR_ControllerInfo, PCILocation),
};

// Every disk of a known type needs these fields. The address, capacity, free-space and
// identification groups are read only when the next token is "CD:".
constexpr Field kDiskIdentity[] = {
    ZR_FIELD("ST:", Text, ZR_DiskInfo, State),
    ZR_FIELD("ID:", Hex, ZR_DiskInfo, ID),
    ZR_FIELD("NM:", Text, ZR_DiskInfo, Name),
};
constexpr Field kDiskAddress[] = {
    ZR_FIELD("CD:", Decimal, ZR_DiskInfo, Controller),
    ZR_FIELD("CH:", Decimal, ZR_DiskInfo, Channel),
    ZR_FIELD("RT:", Decimal, ZR_DiskInfo, CoreRoute),
    ZR_FIELD("HD:", Decimal, ZR_DiskInfo, DeviceRoute),
    ZR_FIELD("FE:", Hex, ZR_DiskInfo, Features),
};
constexpr Field kDiskCapacity[] = {
    ZR_FIELD("SI:", Hex, ZR_DiskInfo, Capacity),
};
constexpr Field kDiskFreeSpace[] = {
    ZR_FIELD("LS:", Hex, ZR_DiskInfo, LargestFreeSpace),
    ZR_FIELD("TS:", Hex, ZR_DiskInfo, TotalFreeSpace),
};
constexpr Field kDiskIdentification[] = {
    ZR_FIELD("MO:", Text, ZR_DiskInfo, Model),
    ZR_FIELD("SN:", Text, ZR_DiskInfo, SerialNumber),
    ZR_FIELD("FW:", Text, ZR_DiskInfo, FirmwareRevision),
    ZR_FIELD("PT:", Hex, ZR_DiskInfo, PortType),
    ZR_FIELD("VI:", Text, ZR_DiskInfo, VendorID),
};

// array() reads these five tags by index before anything is stored, so their order here must match
// the order in which the line carries them.
constexpr Field kArrayAddress[] = {
    ZR_FIELD("ST:", Text, ZR_ArrayPart, State),        ZR_FIELD("ID:", Hex, ZR_ArrayPart, ID),
    ZR_FIELD("NM:", Text, ZR_ArrayPart, Name),         ZR_FIELD("OSN:", Text, ZR_ArrayPart, OSName),
    ZR_FIELD("RT:", Decimal, ZR_ArrayPart, CoreRoute),
};
constexpr Field kArraySize[] = {
    ZR_FIELD("SI:", Hex, ZR_ArrayPart, Capacity),
    ZR_FIELD("1ST:", Decimal, ZR_ArrayPart, FirstCount),
    ZR_FIELD("2ND:", Decimal, ZR_ArrayPart, SecondCount),
    ZR_FIELD("CA:", Text, ZR_ArrayPart, Cache),
};
// This tag is kept apart so that its absence can be logged.
constexpr Field kArrayCacheTag = ZR_FIELD("CTS:", Decimal, ZR_ArrayPart, CacheTagSize);
constexpr Field kArrayRest[] = {
    ZR_FIELD("TY:", Text, ZR_ArrayPart, Type),
    ZR_FIELD("GE:", Hex, ZR_ArrayPart, Generation),
    ZR_FIELD("TPST:", Hex, ZR_ArrayPart, TransformProtectStart),
    ZR_FIELD("TPSI:", Decimal, ZR_ArrayPart, TransformProtectSize),
    ZR_FIELD("TPC:", Percent, ZR_ArrayPart, TransformPercentComplete),
    ZR_FIELD("TP:", Decimal, ZR_ArrayPart, TaskPriority),
    ZR_FIELD("TTY:", Text, ZR_ArrayPart, TransformType),
    ZR_FIELD("TST:", Text, ZR_ArrayPart, TransformState),
    ZR_FIELD("DS:", Decimal, ZR_ArrayPart, DistributedSpareCount),
    ZR_FIELD("PRE:", Decimal, ZR_ArrayPart, PreferredLogicalElement),
    ZR_FIELD("AT:", Hex, ZR_ArrayPart, Attributes),
    ZR_FIELD("RC:", Decimal, ZR_ArrayPart, ReferenceCount),
    ZR_FIELD("CF:", Hex, ZR_ArrayPart, CopyFromID),
    ZR_FIELD("CT:", Hex, ZR_ArrayPart, CopyToID),
    ZR_FIELD("DP:", Text, ZR_ArrayPart, DeviceName),
};

constexpr Field kElementFields[] = {
    ZR_FIELD("RT:", Decimal, ZR_ElementInfo, CoreRoute),
    ZR_FIELD("HD:", Decimal, ZR_ElementInfo, DeviceRoute),
    ZR_FIELD("ID:", Hex, ZR_ElementInfo, ID),
    ZR_FIELD("SO:", Hex, ZR_ElementInfo, Offset),
    ZR_FIELD("SS:", Hex, ZR_ElementInfo, Size),
    ZR_FIELD("DO:", Hex, ZR_ElementInfo, DataOffset),
    ZR_FIELD("DS:", Hex, ZR_ElementInfo, DataSize),
};

constexpr Field kReferenceFields[] = {
    ZR_FIELD("RT:", Decimal, ZR_SpareInfo, CoreRoute),
    ZR_FIELD("HD:", Decimal, ZR_SpareInfo, DeviceRoute),
    ZR_FIELD("ID:", Hex, ZR_SpareInfo, ID),
};

constexpr Field kSepFields[] = {
    ZR_FIELD("ID:", Hex, ZR_SepInfo, ID),         ZR_FIELD("NM:", Text, ZR_SepInfo, Name),
    ZR_FIELD("VID:", Text, ZR_SepInfo, Vendor),   ZR_FIELD("PID:", Text, ZR_SepInfo, Product),
    ZR_FIELD("REV:", Text, ZR_SepInfo, Revision), ZR_FIELD("SN:", Text, ZR_SepInfo, SerialNumber),
};

#undef ZR_FIELD

template <class T>
uint8_t* bytes_of(T& entry)
{
    return reinterpret_cast<uint8_t*>(&entry);
}

// A single-token lookahead (pending_) lets a handler peek and hand back one token. previous_route_
// and current_part_ carry state from one line to the lines after it.
class Parser {
public:
    Parser(const char* text, ZR_ConfigInfo& info) : tokens_(text), info_(info) {}

    uint32_t run();

private:
    bool next(ZR_Token& t)
    {
        // A token that was pushed back is returned before the tokenizer is asked again. There is
        // only one slot, so a second push_back before next would replace the first.
        if (has_pending_) {
            has_pending_ = false;
            t = pending_;
            return true;
        }
        return tokens_.next(t);
    }
    void push_back(const ZR_Token& t)
    {
        pending_ = t;
        has_pending_ = true;
    }

    // "TAG: value" where the tag must come next.
    bool tagged(const char* tag, ZR_Token& value)
    {
        ZR_Token t;
        // Fails when input runs out or the tag differs; either way, the token that was tested is
        // consumed.
        return next(t) && t.is(tag) && next(value);
    }
    bool required(uint8_t* entry, const Field& f)
    {
        ZR_Token value;
        if (!tagged(f.tag, value))
            return false;
        store(entry, f, value);
        return true;
    }
    template <size_t N>
    bool required(uint8_t* entry, const Field (&fields)[N])
    {
        // Stops at the first missing tag, and the fields stored before it stay written.
        for (const Field& f : fields)
            if (!required(entry, f))
                return false;
        return true;
    }
    // An optional "TAG: value": the token tested is consumed even when it is
    // some other tag.
    template <size_t N>
    void optional(uint8_t* entry, const Field (&fields)[N])
    {
        for (const Field& f : fields) {
            ZR_Token t, value;
            if (next(t) && t.is(f.tag) && next(value))
                store(entry, f, value);
        }
    }
    bool index(int64_t limit, int64_t& value)
    {
        ZR_Token t;
        // Only 0 to limit - 1 is accepted, so "PD: 304" with a limit of 304 fails and ends the
        // parse.
        return next(t) && parse_decimal(t, value) && value >= 0 && value < limit;
    }

    bool core_line();
    bool controller();
    bool disk();
    bool array();
    bool element(ZR_ArrayPart& part);
    bool spare();
    bool parent();
    bool sep();

    ZR_Tokenizer tokens_;
    ZR_ConfigInfo& info_;
    ZR_Token pending_;
    bool has_pending_ = false;
    // This starts at -1 and counts only once ArrayCount is above 0, so the first array line always
    // starts a new entry.
    int32_t previous_route_ = -1;
    // This is the part that later spare lines append to; it stays null until an array line has
    // been read.
    ZR_ArrayPart* current_part_ = nullptr;
};

bool Parser::core_line()
{
    ZR_Token v;
    // The token after "CO:" is skipped, and the GE: and NM: values are read into v and discarded.
    if (!next(v) || !tagged("GE:", v) || !tagged("NM:", v))
        return false;
    ZR_Token build;
    if (!tagged("BN:", build))
        return false;
    // The build is written into the row the next controller line will fill, so a CO line must come
    // before its CD line. When the table is full, the build is read and dropped.
    if (info_.ControllerCount < ZR_MAX_CONTROLLERS) {
        ZR_ControllerInfo& c = info_.Controllers[info_.ControllerCount];
        copy_full_width(build, c.Build, sizeof c.Build);
    }
    return true;
}

bool Parser::controller()
{
    // Lines past the table's room are read and dropped.
    ZR_ControllerInfo spill;
    bool room = info_.ControllerCount < ZR_MAX_CONTROLLERS;
    uint8_t* c = room ? bytes_of(info_.Controllers[info_.ControllerCount]) : bytes_of(spill);
    ZR_Token number;
    if (!next(number))
        return false;
    store(c, kControllerNumber, number);
    if (!required(c, kControllerRequired))
        return false;
    optional(c, kControllerOptional);
    // The count rises only after every required field has been read.
    if (room)
        ++info_.ControllerCount;
    return true;
}

constexpr const char* kDiskTypes[] = {"Disk", "Unknown", "Legacy", "Core", "Promise"};

bool known_disk_type(const ZR_Token& t)
{
    for (const char* type : kDiskTypes)
        if (t.is(type))
            return true;
    return false;
}

bool Parser::disk()
{
    int64_t n = 0;
    // The row comes from the index on the line rather than from DiskCount. DiskCount grows once
    // per accepted line, whichever row that line filled.
    if (!index(ZR_MAX_DISKS, n))
        return false;
    ZR_DiskInfo& d = info_.Disks[n];
    uint8_t* entry = bytes_of(d);
    ZR_Token type;
    if (!tagged("TY:", type) || !known_disk_type(type))
        return true;  // abandoned, not counted
    copy_text(type, d.Type, sizeof d.Type);
    if (!required(entry, kDiskIdentity))
        return false;

    // A core-type disk ends its line after its name.
    ZR_Token t;
    // The peeked token is pushed back, so that required() reads "CD:" again as the first tag of
    // kDiskAddress.
    bool more = next(t);
    if (more)
        push_back(t);
    if (more && t.is("CD:")) {
        ZR_Token spare;
        if (!required(entry, kDiskAddress) || !tagged("GS:", spare))
            return false;
        // GS: must be exactly "N" or "Y"; any other value fails the parse.
        if (spare.is("N"))
            d.GlobalSpare = 0;
        else if (spare.is("Y"))
            d.GlobalSpare = 1;
        else
            return false;
        if (!required(entry, kDiskCapacity))
            return false;
        optional(entry, kDiskFreeSpace);
        if (!required(entry, kDiskIdentification))
            return false;
    }
    if (info_.DiskCount < ZR_MAX_DISKS)
        ++info_.DiskCount;
    return true;
}

bool Parser::array()
{
    int64_t n = 0;
    if (!index(ZR_MAX_ARRAYS, n))
        return false;

    // The address comes first; it decides which entry and part the line fills.
    ZR_Token state, id, name, os, core_route, device_route;
    // All six tokens are read into locals first, because the device route decides which entry and
    // part they belong in.
    if (!tagged(kArrayAddress[0].tag, state) || !tagged(kArrayAddress[1].tag, id) ||
        !tagged(kArrayAddress[2].tag, name) || !tagged(kArrayAddress[3].tag, os) ||
        !tagged(kArrayAddress[4].tag, core_route) || !tagged("HD:", device_route))
        return false;
    int64_t route = 0;
    parse_decimal(device_route, route);
    // A line whose device route matches the previous array line's becomes the second part of the
    // last entry. Routes 3, 3, 5 give one entry with two parts and then a new entry.
    bool second_part = info_.ArrayCount > 0 && route == previous_route_;
    // A new entry fails when the table is full, but a second part still fits in the last entry.
    if (!second_part && info_.ArrayCount >= ZR_MAX_ARRAYS)
        return false;
    previous_route_ = static_cast<int32_t>(route);
    ZR_ArrayInfo& entry = info_.Arrays[second_part ? info_.ArrayCount - 1 : info_.ArrayCount++];
    int part_number = second_part ? 2 : 1;
    ZR_ArrayPart& part = entry.Parts[part_number - 1];
    current_part_ = &part;

    uint8_t* p = bytes_of(part);
    store(p, kArrayAddress[0], state);
    store(p, kArrayAddress[1], id);
    store(p, kArrayAddress[2], name);
    store(p, kArrayAddress[3], os);
    store(p, kArrayAddress[4], core_route);
    part.DeviceRoute = static_cast<int32_t>(route);
    // This resets the spare count so that spare lines after this array line fill the part from
    // slot 0.
    part.SpareCount = 0;

    if (!required(p, kArraySize))
        return false;
    if (!required(p, kArrayCacheTag)) {
        ZRTL_Message("Failed to find CTS token\n");
        return false;
    }
    if (!required(p, kArrayRest))
        return false;
    // PartCount is set only once all required fields are read, for example 2 after a second part.
    entry.PartCount = part_number;

    ZR_Token t;
    // "LE:" lines are taken as elements of this part; the first other token is pushed back for
    // run() to dispatch.
    while (next(t)) {
        if (!t.is("LE:")) {
            push_back(t);
            break;
        }
        if (!element(part))
            return false;
    }
    return true;
}

bool Parser::element(ZR_ArrayPart& part)
{
    int64_t n = 0;
    if (!index(ZR_MAX_ARRAY_ELEMENTS, n))
        return false;
    // Each element goes to the slot its index names; the part keeps no count of elements.
    ZR_ElementInfo& e = part.Elements[n];
    if (!required(bytes_of(e), kElementFields))
        return false;
    ZR_Token t, error;
    // When the next token is not "ER:", it belongs to whatever follows and is pushed back. An
    // "ER:" with no value after it is dropped.
    if (next(t) && t.is("ER:") && next(error)) {
        copy_text(error, e.Error, sizeof e.Error);
    } else {
        e.Error[0] = '\0';
        if (t.text && !t.is("ER:"))
            push_back(t);
    }
    return true;
}

bool Parser::spare()
{
    ZR_Token v;
    ZR_SpareInfo s{};
    // The token after "SP:" is read and not stored; the spare is parsed into a local record first.
    if (!next(v) || !required(bytes_of(s), kReferenceFields))
        return false;
    // Spare lines with no array before them, or past a part's room, are
    // dropped.
    if (current_part_ && current_part_->SpareCount >= 0 &&
        current_part_->SpareCount < ZR_MAX_ARRAY_SPARES)
        current_part_->Spares[current_part_->SpareCount++] = s;
    return true;
}

bool Parser::parent()
{
    ZR_Token v;
    ZR_SpareInfo ignored{};
    // A PA: line is checked only for its shape, and nothing from it is kept.
    return next(v) && required(bytes_of(ignored), kReferenceFields);
}

bool Parser::sep()
{
    int64_t n = 0;
    // As with disks, the index picks the row, and SepCount counts accepted lines up to the table's
    // room.
    if (!index(ZR_MAX_SEPS, n))
        return false;
    if (!required(bytes_of(info_.Seps[n]), kSepFields))
        return false;
    if (info_.SepCount < ZR_MAX_SEPS)
        ++info_.SepCount;
    return true;
}

uint32_t Parser::run()
{
    ZR_Token t;
    // Tokens are dispatched on line tags. Tokens that match no tag are skipped, "BufferSize:"
    // skips its value, and "Done:" ends with 1 even if input remains. Any handler that fails ends
    // the parse with 0.
    while (next(t)) {
        bool ok = true;
        if (t.is("Done:"))
            return 1;
        if (t.is("BufferSize:"))
            next(t);
        else if (t.is("CO:"))
            ok = core_line();
        else if (t.is("CD:"))
            ok = controller();
        else if (t.is("PD:"))
            ok = disk();
        else if (t.is("LD:"))
            ok = array();
        else if (t.is("SP:"))
            ok = spare();
        else if (t.is("PA:"))
            ok = parent();
        else if (t.is("SEP:"))
            ok = sep();
        if (!ok)
            return 0;
    }
    return 1;
}

}  // namespace

void ZR_ResetConfigCounts(ZR_ConfigInfo& info)
{
    // Only the counts are zeroed, and table rows keep their old bytes, which is why readers walk
    // only counted rows.
    info.ControllerCount = 0;
    info.DiskCount = 0;
    info.ArrayCount = 0;
    info.SepCount = 0;
}

uint32_t ZR_ParseConfigText(const char* text, ZR_ConfigInfo* info)
{
    // A null snapshot returns 0 without reading the text.
    if (!info)
        return 0;
    ZR_ResetConfigCounts(*info);
    return Parser(text, *info).run();
}
