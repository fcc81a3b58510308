/*
 * Locates the version data of a PE image and answers key lookups in it. Load goes from the DOS
 * header to the PE header and reads the resource entry of the data directory. It maps relative
 * addresses to file offsets through the section table and walks three resource directory levels to
 * a data entry, whose bytes become info_. Query, TranslationBlock and QueryBlock then walk the
 * block tree in info_ from its root, key by key. Offsets are checked with contains or clamped
 * through sub.
 */
#include "util/zr_pe_version.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// PE headers.
constexpr size_t kDosMagic = 0;
constexpr size_t kDosNewHeader = 0x3C;
constexpr size_t kCoffSectionCount = 6;
constexpr size_t kCoffOptionalSize = 20;
// The 4-byte signature plus the 20-byte file header. The section count (6) and optional header
// size (20) are offsets from the signature as well.
constexpr size_t kCoffSize = 24;  // signature and file header
constexpr uint16_t kPe32 = 0x10B;
constexpr uint16_t kPe32Plus = 0x20B;
// Offset of the data directory array in each optional header layout. The directory count sits four
// bytes before it (92 = 96 - 4, 108 = 112 - 4).
constexpr size_t kPe32Directories = 96;
constexpr size_t kPe32PlusDirectories = 112;
constexpr size_t kPe32DirectoryCount = 92;
constexpr size_t kPe32PlusDirectoryCount = 108;
// Index of the resource entry. Each directory entry is 8 bytes: an RVA, then a size.
constexpr uint32_t kResourceDirectory = 2;
constexpr size_t kSectionSize = 40;
constexpr size_t kSectionVirtualSize = 8;
constexpr size_t kSectionAddress = 12;
constexpr size_t kSectionRawSize = 16;
constexpr size_t kSectionRawPointer = 20;
constexpr uint16_t kMaxSections = 96;

// Resource directories.
constexpr size_t kDirectoryNamedCount = 12;
constexpr size_t kDirectoryIdCount = 14;
constexpr size_t kDirectoryEntries = 16;
constexpr size_t kEntrySize = 8;
// When set in an entry's target, the rest is a subdirectory offset; when clear, a data entry
// offset. Both offsets are into the resource section.
constexpr uint32_t kSubdirectory = 0x80000000;
constexpr uint32_t kVersionType = 16;
constexpr size_t kDataEntrySize = 16;

// Version blocks: length, value length, type, key, then value and children,
// each starting on a 4-byte boundary of the block.
constexpr size_t kBlockHeader = 6;
constexpr int kMaxDepth = 4;
constexpr size_t kMaxKey = 64;

size_t align4(size_t n)
{
    // Rounds up to a multiple of 4: 30 becomes 32, and 32 stays.
    return (n + 3) & ~size_t{3};
}

struct Block {
    ZR_ByteView bytes;  // the whole block
    char key[kMaxKey];
    size_t value_offset;
    size_t value_length;  // in bytes
    uint16_t type;        // 1 text, 0 binary
    size_t children;      // offset of the first child
};

// Reads a 16-bit text starting at `at` up to its terminator (within `end`),
// keeping the low byte of each code unit; returns the offset after it.
size_t read_text(const ZR_ByteView& v, size_t at, size_t end, char* out, size_t size)
{
    size_t n = 0;
    size_t next = end;
    // Stops at the first zero unit or at end; with no terminator, the offset returned is end
    // itself. Units beyond size - 1 are read but not kept.
    for (; at + 2 <= end; at += 2) {
        uint16_t unit = v.u16(at);
        if (unit == 0) {
            next = at + 2;
            break;
        }
        if (n + 1 < size)
            out[n++] = static_cast<char>(unit & 0xFF);
    }
    out[n] = '\0';
    return next;
}

bool read_block(const ZR_ByteView& parent, size_t at, Block& block)
{
    if (!parent.contains(at, kBlockHeader))
        return false;
    uint16_t length = parent.u16(at);
    if (length < kBlockHeader || !parent.contains(at, length))
        return false;
    block.bytes = parent.sub(at, length);
    uint16_t value_length = block.bytes.u16(2);
    block.type = block.bytes.u16(4);
    size_t key_end = read_text(block.bytes, kBlockHeader, length, block.key, sizeof block.key);
    block.key[sizeof block.key - 1] = '\0';
    // The key starts at 6. "VarFileInfo" with its terminator is 12 units, so key_end is 30 and the
    // value starts at 32.
    block.value_offset = align4(key_end);
    // Text values count 16-bit units, binary values bytes.
    size_t value_bytes = block.type == 1 ? size_t{value_length} * 2 : value_length;
    // Both clamps keep the value and the children inside the block, even when its length fields
    // disagree with its size.
    if (block.value_offset > length)
        block.value_offset = length;
    if (value_bytes > length - block.value_offset)
        value_bytes = length - block.value_offset;
    block.value_length = value_bytes;
    // The children follow the value, realigned: a 4-byte binary value at 32 puts them at 36.
    block.children = align4(block.value_offset + value_bytes);
    return true;
}

// Finds the child block with a key, compared without regard to case.
bool find_child(const Block& parent, const char* key, Block& child)
{
    size_t at = parent.children;
    // Siblings lie back to back at 4-byte aligned offsets within the parent. A child that does not
    // parse ends the search.
    while (at < parent.bytes.size()) {
        if (!read_block(parent.bytes, at, child))
            return false;
        bool same = true;
        // Compares through key's terminator, so a prefix does not match: "Trans" does not find
        // "Translation".
        for (size_t i = 0; same; ++i) {
            same = std::tolower(static_cast<unsigned char>(child.key[i])) ==
                   std::tolower(static_cast<unsigned char>(key[i]));
            if (!key[i])
                break;
        }
        if (same)
            return true;
        at = align4(at + child.bytes.size());
    }
    return false;
}

// Follows a path of keys below the root block.
bool find_path(const ZR_ByteView& info, const char* const* keys, int depth, Block& found)
{
    Block block;
    // Depth 0 returns the root block itself.
    if (depth > kMaxDepth || !read_block(info, 0, block))
        return false;
    for (int i = 0; i < depth; ++i) {
        Block child;
        if (!find_child(block, keys[i], child))
            return false;
        block = child;
    }
    found = block;
    return true;
}

// The file offset of a relative virtual address, through the section table.
bool rva_to_offset(const ZR_ByteView& image, size_t sections, uint16_t count, uint32_t rva,
                   size_t& offset)
{
    for (uint16_t i = 0; i < count; ++i) {
        size_t s = sections + size_t{i} * kSectionSize;
        if (!image.contains(s, kSectionSize))
            return false;
        uint32_t address = image.u32(s + kSectionAddress);
        uint32_t raw_size = image.u32(s + kSectionRawSize);
        uint32_t virtual_size = image.u32(s + kSectionVirtualSize);
        uint32_t span = raw_size > virtual_size ? raw_size : virtual_size;
        // Only bytes present in the file map, so an RVA past raw_size finds no offset. The result
        // is not checked against the image here; the callers check it.
        if (rva >= address && rva - address < span && rva - address < raw_size) {
            offset = size_t{image.u32(s + kSectionRawPointer)} + (rva - address);
            return true;
        }
    }
    return false;
}

// The entry of a resource directory with an ID, or the first one when id is 0.
bool directory_entry(const ZR_ByteView& resources, size_t directory, uint32_t id, uint32_t& target)
{
    if (!resources.contains(directory, kDirectoryEntries))
        return false;
    // Named entries come first, then ID entries, so id 0 takes the first entry of either kind.
    size_t count = size_t{resources.u16(directory + kDirectoryNamedCount)} +
                   resources.u16(directory + kDirectoryIdCount);
    for (size_t i = 0; i < count; ++i) {
        size_t e = directory + kDirectoryEntries + i * kEntrySize;
        if (!resources.contains(e, kEntrySize))
            return false;
        if (id == 0 || resources.u32(e) == id) {
            target = resources.u32(e + 4);
            return true;
        }
    }
    return false;
}

}  // namespace

bool ZR_VersionResource::Load(const ZR_ByteView& image)
{
    // Cleared first, so a failed Load leaves nothing from an earlier one.
    info_ = {};
    if (image.u16(kDosMagic) != 0x5A4D)
        return false;
    size_t pe = image.u32(kDosNewHeader);
    if (!image.contains(pe, kCoffSize) || image.u32(pe) != 0x00004550)
        return false;
    uint16_t section_count = image.u16(pe + kCoffSectionCount);
    size_t optional = pe + kCoffSize;
    size_t sections = optional + image.u16(pe + kCoffOptionalSize);
    uint16_t magic = image.u16(optional);
    if ((magic != kPe32 && magic != kPe32Plus) || section_count > kMaxSections)
        return false;
    size_t directories = optional + (magic == kPe32 ? kPe32Directories : kPe32PlusDirectories);
    uint32_t directory_count =
        image.u32(optional + (magic == kPe32 ? kPe32DirectoryCount : kPe32PlusDirectoryCount));
    // The resource entry exists only when the count reaches past index 2.
    if (directory_count <= kResourceDirectory)
        return false;
    uint32_t resource_rva = image.u32(directories + kResourceDirectory * 8);
    uint32_t resource_size = image.u32(directories + kResourceDirectory * 8 + 4);
    size_t resource_offset = 0;
    if (resource_rva == 0 ||
        !rva_to_offset(image, sections, section_count, resource_rva, resource_offset))
        return false;
    // The resource view is cut to the bytes the file has; an offset past the end gives an empty
    // view.
    size_t available = resource_offset <= image.size() ? image.size() - resource_offset : 0;
    ZR_ByteView resources =
        image.sub(resource_offset, resource_size < available ? resource_size : available);

    // Type 16 (version) -> first name -> first language -> data entry.
    uint32_t target = 0;
    // The type level must lead to a subdirectory, the name level to another one, and the language
    // level to a data entry.
    if (!directory_entry(resources, 0, kVersionType, target) || !(target & kSubdirectory))
        return false;
    if (!directory_entry(resources, target & ~kSubdirectory, 0, target) ||
        !(target & kSubdirectory))
        return false;
    if (!directory_entry(resources, target & ~kSubdirectory, 0, target) || (target & kSubdirectory))
        return false;
    if (!resources.contains(target, kDataEntrySize))
        return false;
    // The data entry holds an image RVA and a size, so the RVA is mapped through the sections
    // again.
    uint32_t data_rva = resources.u32(target);
    uint32_t data_size = resources.u32(target + 4);
    size_t data_offset = 0;
    if (!rva_to_offset(image, sections, section_count, data_rva, data_offset) ||
        !image.contains(data_offset, data_size))
        return false;
    info_ = image.sub(data_offset, data_size);
    Block root;
    if (!read_block(info_, 0, root)) {
        info_ = {};
        return false;
    }
    return true;
}

bool ZR_VersionResource::TranslationBlock(char* block, size_t size) const
{
    const char* const path[] = {"VarFileInfo", "Translation"};
    Block translation;
    if (!find_path(info_, path, 2, translation) || translation.value_length < 4)
        return false;
    // Language and code page are 16 bits each: 0x0409 and 0x04B0 give "040904b0".
    uint16_t language = translation.bytes.u16(translation.value_offset);
    uint16_t code_page = translation.bytes.u16(translation.value_offset + 2);
    std::snprintf(block, size, "%04x%04x", language, code_page);
    return true;
}

bool ZR_VersionResource::QueryBlock(const char* block, const char* key, char* out,
                                    size_t size) const
{
    const char* const path[] = {"StringFileInfo", block, key};
    Block text;
    if (!out || size == 0 || !find_path(info_, path, 3, text))
        return false;
    // value_length is in bytes, so the text stops at its terminator or at the end of the value.
    read_text(text.bytes, text.value_offset, text.value_offset + text.value_length, out, size);
    return true;
}

bool ZR_VersionResource::Query(const char* key, char* out, size_t size) const
{
    char block[16];
    // When a translation table exists, only its block is tried; the two fixed names are used only
    // when there is none.
    if (TranslationBlock(block, sizeof block))
        return QueryBlock(block, key, out, size);
    return QueryBlock("040904E4", key, out, size) || QueryBlock("040904B0", key, out, size);
}
