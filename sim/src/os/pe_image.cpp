// A minimal PE32+ image that carries nothing but a version resource: what a
// version reader needs from a driver file, laid out as a linker would.
//
// File: DOS header (e_lfanew at 0x3C), "PE\0\0", COFF header, optional header
// with 16 data directories (entry 2: the resource table), one section
// header, then the .rsrc section at file offset 0x200 / RVA 0x1000. The
// resource tree is RT_VERSION -> ID 1 -> language 0x409 -> a data entry that
// points, by RVA, at the VS_VERSIONINFO block.
#include <charconv>
#include <string_view>
#include <utility>

#include "bytes.h"
#include "zrsim/files.h"

namespace zrsim {

namespace {

using detail::ByteWriter;

constexpr uint32_t kPeOffset = 0x80;
constexpr uint32_t kCoffSize = 20;
constexpr uint32_t kOptionalSize = 240;  // PE32+ with 16 data directories
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kRsrcRva = 0x1000;
constexpr uint32_t kRsrcFileOffset = 0x200;

// COFF header fields, from the "PE\0\0" signature's end.
constexpr uint32_t kCoffMachine = 0;
constexpr uint32_t kCoffSections = 2;
constexpr uint32_t kCoffOptionalSize = 16;
constexpr uint32_t kCoffCharacteristics = 18;
constexpr uint16_t kMachineAmd64 = 0x8664;
// An executable, large-address-aware image without relocations, line
// numbers, local symbols or debug information.
constexpr uint16_t kImageCharacteristics = 0x022F;

// Optional header fields (PE32+).
constexpr uint32_t kOptMagic = 0;
constexpr uint32_t kOptInitializedData = 8;
constexpr uint32_t kOptImageBase = 24;
constexpr uint32_t kOptSectionAlignment = 32;
constexpr uint32_t kOptFileAlignment = 36;
constexpr uint32_t kOptOsVersion = 40;
constexpr uint32_t kOptSubsystemVersion = 48;
constexpr uint32_t kOptImageSize = 56;
constexpr uint32_t kOptHeadersSize = 60;
constexpr uint32_t kOptChecksum = 64;
constexpr uint32_t kOptSubsystem = 68;
constexpr uint32_t kOptDllCharacteristics = 70;
constexpr uint32_t kOptStackReserve = 72;
constexpr uint32_t kOptStackCommit = 80;
constexpr uint32_t kOptHeapReserve = 88;
constexpr uint32_t kOptHeapCommit = 96;
constexpr uint32_t kOptDirectoryCount = 108;
constexpr uint32_t kOptDirectories = 112;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint16_t kSubsystemNative = 1;
constexpr uint16_t kNxCompatible = 0x0100;
constexpr uint64_t kDriverImageBase = 0x10000;

constexpr uint32_t kSecVirtualSize = 8;
constexpr uint32_t kSecVirtualAddress = 12;
constexpr uint32_t kSecRawSize = 16;
constexpr uint32_t kSecRawPointer = 20;
constexpr uint32_t kSecCharacteristics = 36;
constexpr uint32_t kInitializedReadable = 0x40000040;

// Resource tree: three one-entry directories, a data entry, then the data.
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kVersionId = 1;
constexpr uint16_t kLanguage = 0x0409;
constexpr uint16_t kCodePage = 0x04B0;
constexpr uint32_t kDirectorySize = 16;
constexpr uint32_t kDirectoryEntrySize = 8;
constexpr uint32_t kSubdirectoryFlag = 0x80000000;
constexpr uint32_t kDataEntryOffset = 3 * (kDirectorySize + kDirectoryEntrySize);
constexpr uint32_t kDataEntrySize = 16;
constexpr uint32_t kVersionOffset = kDataEntryOffset + kDataEntrySize;

// VS_FIXEDFILEINFO.
constexpr uint32_t kFixedInfoSize = 52;
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructVersion = 0x00010000;
constexpr uint32_t kFixedFlagsMask = 0x3F;
constexpr uint32_t kOsNtWindows32 = 0x00040004;
constexpr uint32_t kFileTypeDriver = 3;
constexpr uint32_t kDriverSubtypeSystem = 7;

constexpr uint32_t align_up(uint32_t v, uint32_t a)
{
    return (v + a - 1) / a * a;
}

void append_utf16(std::vector<uint8_t>& out, std::string_view text)
{
    for (const char c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
}

void pad4(std::vector<uint8_t>& out)
{
    out.resize(align_up(static_cast<uint32_t>(out.size()), 4), 0);
}

// One node of a version resource: wLength, wValueLength, wType, the key in
// UTF-16 with its NUL, padding to 4, the value, then the children, each
// starting on a 4-byte boundary. wLength covers the node up to the end of
// its last child, without trailing padding.
struct VersionNode {
    std::string_view key;
    std::vector<uint8_t> value;
    uint16_t value_length = 0;  // in bytes for binary values, characters for texts
    bool text = true;
    std::vector<VersionNode> children;
};

std::vector<uint8_t> encode(const VersionNode& node)
{
    std::vector<uint8_t> out(6, 0);
    append_utf16(out, node.key);
    pad4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) {
        pad4(out);
        const auto bytes = encode(child);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    ByteWriter w(out.data(), out.size());
    w.u16(0, static_cast<uint16_t>(out.size()));
    w.u16(2, node.value_length);
    w.u16(4, node.text ? 1 : 0);
    return out;
}

VersionNode string_node(std::string_view key, std::string_view value)
{
    VersionNode n{key, {}, static_cast<uint16_t>(value.size() + 1), true, {}};
    append_utf16(n.value, value);
    return n;
}

// "9.3.2-00162" as the four numbers 9, 3, 2, 162; parts that are missing or
// not numbers count as 0.
struct FourPart {
    uint16_t part[4] = {};
    uint32_t high() const { return uint32_t{part[0]} << 16 | part[1]; }
    uint32_t low() const { return uint32_t{part[2]} << 16 | part[3]; }
};

FourPart four_part(std::string_view version)
{
    FourPart v;
    for (uint16_t& p : v.part) {
        const auto [end, ec] = std::from_chars(version.data(), version.data() + version.size(), p);
        if (ec != std::errc())
            break;
        version.remove_prefix(static_cast<size_t>(end - version.data()));
        if (version.empty())
            break;
        version.remove_prefix(1);
    }
    return v;
}

std::vector<uint8_t> fixed_info(const FourPart& v)
{
    std::vector<uint8_t> out(kFixedInfoSize, 0);
    ByteWriter w(out.data(), out.size());
    const uint32_t words[] = {kFixedSignature,
                              kFixedStructVersion,
                              v.high(),
                              v.low(),
                              v.high(),
                              v.low(),
                              kFixedFlagsMask,
                              0,
                              kOsNtWindows32,
                              kFileTypeDriver,
                              kDriverSubtypeSystem,
                              0,
                              0};
    for (size_t i = 0; i < std::size(words); ++i)
        w.u32(4 * i, words[i]);
    return out;
}

struct Description {
    std::string_view file;
    std::string_view text;
};

constexpr Description kDescriptions[] = {
    {"zrraid.sys", "Qor RAID driver"},
    {"zrbottom.sys", "Qor RAID lower filter driver"},
    {"zrcfg.sys", "Qor RAID configuration driver"},
};

std::string_view description_of(std::string_view file)
{
    for (const Description& d : kDescriptions) {
        if (d.file == file)
            return d.text;
    }
    return "Qor RAID driver component";
}

std::vector<uint8_t> version_resource(const DriverFile& file)
{
    const FourPart v = four_part(file.product_version);
    const std::string file_version = std::to_string(v.part[0]) + "." + std::to_string(v.part[1]) +
                                     "." + std::to_string(v.part[2]) + "." +
                                     std::to_string(v.part[3]);
    VersionNode table{"040904b0", {}, 0, true, {}};
    const std::pair<std::string_view, std::string_view> strings[] = {
        {"CompanyName", "Qor Storage"},
        {"FileDescription", description_of(file.name)},
        {"FileVersion", file_version},
        {"InternalName", file.name},
        {"LegalCopyright", "Copyright (C) Qor Storage"},
        {"OriginalFilename", file.name},
        {"ProductName", "Qor RAID"},
        {"ProductVersion", file.product_version},
    };
    for (const auto& [key, value] : strings)
        table.children.push_back(string_node(key, value));

    VersionNode translation{"Translation", std::vector<uint8_t>(4, 0), 4, false, {}};
    ByteWriter(translation.value.data(), 4).u16(0, kLanguage);
    ByteWriter(translation.value.data(), 4).u16(2, kCodePage);

    VersionNode root{"VS_VERSION_INFO", fixed_info(v), kFixedInfoSize, false, {}};
    root.children.push_back({"StringFileInfo", {}, 0, true, {std::move(table)}});
    root.children.push_back({"VarFileInfo", {}, 0, true, {std::move(translation)}});
    return encode(root);
}

// The resource section: directories, data entry, VS_VERSIONINFO.
std::vector<uint8_t> resource_section(const DriverFile& file)
{
    const std::vector<uint8_t> version = version_resource(file);
    std::vector<uint8_t> out(kVersionOffset + version.size(), 0);
    ByteWriter w(out.data(), out.size());
    const uint32_t ids[] = {kRtVersion, kVersionId, kLanguage};
    for (uint32_t level = 0; level < 3; ++level) {
        const uint32_t at = level * (kDirectorySize + kDirectoryEntrySize);
        const uint32_t next = at + kDirectorySize + kDirectoryEntrySize;
        w.u16(at + 14, 1);  // one entry by ID
        w.u32(at + kDirectorySize, ids[level]);
        w.u32(at + kDirectorySize + 4, level < 2 ? next | kSubdirectoryFlag : next);
    }
    w.u32(kDataEntryOffset, kRsrcRva + kVersionOffset);
    w.u32(kDataEntryOffset + 4, static_cast<uint32_t>(version.size()));
    std::copy(version.begin(), version.end(), out.begin() + kVersionOffset);
    return out;
}

// The image checksum Windows checks on drivers: 16-bit one's-complement sum
// of the file with the checksum field taken as zero, plus the file length.
uint32_t image_checksum(const std::vector<uint8_t>& image)
{
    uint64_t sum = 0;
    for (size_t i = 0; i + 1 < image.size(); i += 2) {
        sum += uint32_t{image[i]} | uint32_t{image[i + 1]} << 8;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint32_t>(sum + image.size());
}

}  // namespace

std::vector<uint8_t> driver_image(const DriverFile& file)
{
    const std::vector<uint8_t> rsrc = resource_section(file);
    const uint32_t raw_size = align_up(static_cast<uint32_t>(rsrc.size()), kFileAlignment);
    std::vector<uint8_t> image(kRsrcFileOffset + raw_size, 0);
    ByteWriter w(image.data(), image.size());

    w.u16(0, 0x5A4D);  // "MZ"
    w.u32(0x3C, kPeOffset);
    w.u32(kPeOffset, 0x00004550);  // "PE\0\0"
    const uint32_t coff = kPeOffset + 4;
    w.u16(coff + kCoffMachine, kMachineAmd64);
    w.u16(coff + kCoffSections, 1);
    w.u16(coff + kCoffOptionalSize, kOptionalSize);
    w.u16(coff + kCoffCharacteristics, kImageCharacteristics);

    const uint32_t opt = coff + kCoffSize;
    w.u16(opt + kOptMagic, kPe32PlusMagic);
    w.u32(opt + kOptInitializedData, raw_size);
    w.u64(opt + kOptImageBase, kDriverImageBase);
    w.u32(opt + kOptSectionAlignment, kSectionAlignment);
    w.u32(opt + kOptFileAlignment, kFileAlignment);
    w.u16(opt + kOptOsVersion, 6);
    w.u16(opt + kOptOsVersion + 2, 1);
    w.u16(opt + kOptSubsystemVersion, 6);
    w.u16(opt + kOptSubsystemVersion + 2, 1);
    w.u32(opt + kOptImageSize,
          kRsrcRva + align_up(static_cast<uint32_t>(rsrc.size()), kSectionAlignment));
    w.u32(opt + kOptHeadersSize, kRsrcFileOffset);
    w.u16(opt + kOptSubsystem, kSubsystemNative);
    w.u16(opt + kOptDllCharacteristics, kNxCompatible);
    w.u64(opt + kOptStackReserve, 0x40000);
    w.u64(opt + kOptStackCommit, 0x1000);
    w.u64(opt + kOptHeapReserve, 0x100000);
    w.u64(opt + kOptHeapCommit, 0x1000);
    w.u32(opt + kOptDirectoryCount, 16);
    w.u32(opt + kOptDirectories + 8 * kResourceDirectory, kRsrcRva);
    w.u32(opt + kOptDirectories + 8 * kResourceDirectory + 4, static_cast<uint32_t>(rsrc.size()));

    const uint32_t section = opt + kOptionalSize;
    w.text(section, 8, ".rsrc");
    w.u32(section + kSecVirtualSize, static_cast<uint32_t>(rsrc.size()));
    w.u32(section + kSecVirtualAddress, kRsrcRva);
    w.u32(section + kSecRawSize, raw_size);
    w.u32(section + kSecRawPointer, kRsrcFileOffset);
    w.u32(section + kSecCharacteristics, kInitializedReadable);
    static_assert(kPeOffset + 4 + kCoffSize + kOptionalSize + kSectionHeaderSize <=
                  kRsrcFileOffset);

    std::copy(rsrc.begin(), rsrc.end(), image.begin() + kRsrcFileOffset);
    w.u32(opt + kOptChecksum, image_checksum(image));
    return image;
}

}  // namespace zrsim
