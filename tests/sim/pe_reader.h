// A small reader of PE version resources for the tests, written from the
// PE/COFF and VS_VERSIONINFO layouts independently of the writer in sim/.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_client.h"

namespace simtest {

// Holds what version() extracts from a file's version resource; each field keeps its zero or empty
// default when the resource lacks that part.
struct VersionResource {
    // The first 32-bit word of the root node's value, read without checking how long that value
    // is.
    uint32_t fixed_signature = 0;
    std::map<std::string, std::string> strings;  // "040904b0\ProductVersion" -> text
    // One pair per 4-byte entry of the Translation value, with the two 16-bit halves in file
    // order.
    std::vector<std::pair<uint16_t, uint16_t>> translations;
};

// Holds only a reference to the bytes, so the Bytes passed in must outlive the reader; every
// offset below is a byte offset into that buffer.
class PeReader {
public:
    explicit PeReader(const Bytes& file) : f_(file) {}

    std::optional<VersionResource> version() const
    {
        // Requires at least 64 bytes and the DOS signature before it trusts the PE header offset
        // stored at 0x3C.
        if (f_.size() < 0x40 || u16(f_, 0) != 0x5A4D)
            return std::nullopt;
        const size_t pe = u32(f_, 0x3C);
        if (pe + 24 > f_.size() || u32(f_, pe) != 0x00004550)
            return std::nullopt;
        const size_t coff = pe + 4;
        const size_t optional = coff + 20;
        const uint16_t magic = u16(f_, optional);
        if (magic != 0x10B && magic != 0x20B)
            return std::nullopt;
        // The data directories start 112 bytes into a PE32+ optional header and 96 bytes into a
        // PE32 one; entry 2, at 8 bytes per entry, is the resource table's RVA.
        const size_t directories = optional + (magic == 0x20B ? 112 : 96);
        const auto base = file_offset(u32(f_, directories + 8 * 2), coff);
        if (!base)
            return std::nullopt;
        // RT_VERSION, then the first name and the first language.
        size_t entry = 0;
        if (!find_entry(*base, 0, 16, entry))
            return std::nullopt;
        // Descends two more directory levels, name then language, and takes entry 0 at each; the
        // mask clears the high bit that marks an offset as a subdirectory.
        for (int level = 0; level < 2; ++level) {
            const size_t dir = u32(f_, *base + entry + 4) & 0x7FFFFFFF;
            if (!find_entry(*base, dir, kFirst, entry))
                return std::nullopt;
        }
        // The leaf's offset is relative to the resource section start and points to a data entry
        // whose first word is the data's RVA.
        const size_t data_entry = *base + u32(f_, *base + entry + 4);
        const auto data = file_offset(u32(f_, data_entry), coff);
        if (!data)
            return std::nullopt;
        VersionResource out;
        const Node root = node(*data);
        if (root.key != "VS_VERSION_INFO")
            return std::nullopt;
        out.fixed_signature = u32(f_, root.value);
        // Walks only two levels under the root, so any string table's strings are keyed by the
        // table's own key, such as "040904b0\ProductVersion".
        for (const Node& block : children(root)) {
            for (const Node& inner : children(block)) {
                if (block.key == "StringFileInfo") {
                    for (const Node& s : children(inner))
                        out.strings[inner.key + "\\" + s.key] = utf16(s.value);
                } else if (block.key == "VarFileInfo" && inner.key == "Translation") {
                    // Steps 4 bytes at a time while a whole pair fits; a value_length of 8 gives
                    // two pairs, and a trailing partial pair is dropped.
                    for (size_t at = inner.value; at + 4 <= inner.value + inner.value_length;
                         at += 4) {
                        out.translations.emplace_back(u16(f_, at), u16(f_, at + 2));
                    }
                }
            }
        }
        return out;
    }

private:
    static constexpr uint32_t kFirst = 0xFFFFFFFF;

    struct Node {
        size_t at = 0;
        size_t length = 0;
        size_t value_length = 0;  // bytes
        std::string key;
        size_t value = 0;
        size_t children = 0;
    };

    static size_t align4(size_t v) { return (v + 3) & ~size_t{3}; }

    // Maps an RVA to a file offset through the section table, which follows the optional header
    // whose size is stored at coff+16. Each section is 40 bytes long, and the larger of its
    // virtual and raw sizes bounds the match. For example, rva 0x3010 in a section at 0x3000 with
    // raw data at 0x800 gives 0x810.
    std::optional<size_t> file_offset(uint32_t rva, size_t coff) const
    {
        const size_t count = u16(f_, coff + 2);
        const size_t table = coff + 20 + u16(f_, coff + 16);
        for (size_t i = 0; i < count; ++i) {
            const size_t s = table + 40 * i;
            const uint32_t va = u32(f_, s + 12);
            const uint32_t size = std::max(u32(f_, s + 8), u32(f_, s + 16));
            if (rva >= va && rva < va + size)
                return rva - va + u32(f_, s + 20);
        }
        return std::nullopt;
    }

    // The 16-byte directory header holds the named and id entry counts; 8-byte entries follow it,
    // named ones first, so an id is only compared past them. The entry found is stored relative to
    // base.
    bool find_entry(size_t base, size_t dir, uint32_t id, size_t& entry) const
    {
        const size_t named = u16(f_, base + dir + 12);
        const size_t ids = u16(f_, base + dir + 14);
        for (size_t i = 0; i < named + ids; ++i) {
            const size_t e = dir + 16 + 8 * i;
            // kFirst accepts entry 0, and an empty directory returns false.
            if (id == kFirst || (i >= named && u32(f_, base + e) == id)) {
                entry = e;
                return true;
            }
        }
        return false;
    }

    // Narrows each UTF-16 unit to one char, so units above 0xFF are truncated; it stops at a zero
    // unit or at the end of the buffer.
    std::string utf16(size_t at) const
    {
        std::string s;
        for (; at + 1 < f_.size() && u16(f_, at) != 0; at += 2)
            s += static_cast<char>(u16(f_, at));
        return s;
    }

    // Reads a length, value-length and type header, then the key at +6. The value starts at the
    // next 4-byte boundary after the key's terminator. For "VS_VERSION_INFO" at 0, that is 6 +
    // 2·16 = 38, aligned to 40. Text values count their length in 16-bit units, so it is doubled
    // here.
    Node node(size_t at) const
    {
        Node n;
        n.at = at;
        n.length = u16(f_, at);
        const bool text = u16(f_, at + 4) == 1;
        n.key = utf16(at + 6);
        n.value = align4(at + 6 + 2 * (n.key.size() + 1));
        n.value_length = u16(f_, at + 2) * (text ? 2 : 1);
        n.children = align4(n.value + n.value_length);
        return n;
    }

    std::vector<Node> children(const Node& parent) const
    {
        std::vector<Node> out;
        // Needs room for a 6-byte header inside the parent's length. A zero-length child stops the
        // loop, which would otherwise never advance.
        for (size_t at = parent.children; at + 6 <= parent.at + parent.length;) {
            const Node child = node(at);
            if (child.length == 0)
                break;
            out.push_back(child);
            at = align4(at + child.length);
        }
        return out;
    }

    const Bytes& f_;
};

}  // namespace simtest
