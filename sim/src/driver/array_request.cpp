/*
 * Decodes an array-creation description from a packet through a table of field offsets, reads its
 * 16-byte device references, and formats the result for the journal. decode_array_request reads
 * the fixed words first, then only the optional fields whose offset is not kAbsent. It
 * bounds-checks the spare area and the element table before reading any references, using the same
 * reference_at layout. describe_array_request then prints what was decoded, using routes for both
 * lists.
 */
#include "driver/array_request.h"

#include <algorithm>
#include <cstdio>

#include "quoted_text.h"

namespace zrsim::detail {

namespace {

// A reference is an 8-byte ID, two 16-bit routes at 8 and 10, and a 32-bit word at 12, filling
// kReferenceSize.
constexpr size_t kRefId = 0;
constexpr size_t kRefDeviceRoute = 8;
constexpr size_t kRefCoreRoute = 10;
constexpr size_t kRefWord = 12;

DeviceRef reference_at(const ByteReader& packet, size_t at)
{
    return {packet.u64(at + kRefId), packet.u16(at + kRefDeviceRoute),
            packet.u16(at + kRefCoreRoute), packet.u32(at + kRefWord)};
}

bool fits(const ByteReader& packet, size_t at, uint64_t length)
{
    // Testing at against the size first keeps size minus at from wrapping. With size 100, at 96
    // and length 16, 16 <= 4 fails.
    return at <= packet.size() && length <= packet.size() - at;
}

}  // namespace

bool read_references(const ByteReader& packet, size_t at, uint64_t count,
                     std::vector<DeviceRef>& out)
{
    // Cleared first, so a refusal leaves out empty.
    out.clear();
    if (!fits(packet, at, count * kReferenceSize))
        return false;
    for (uint64_t i = 0; i < count; ++i)
        out.push_back(reference_at(packet, at + i * kReferenceSize));
    return true;
}

std::string routes(const std::vector<DeviceRef>& refs)
{
    std::string text;
    for (const DeviceRef& r : refs)
        text += (text.empty() ? "" : ",") + std::to_string(r.device_route);
    return text.empty() ? "-" : text;
}

bool decode_array_request(const ByteReader& packet, const RequestOffsets& at, ArrayRequest& out)
{
    constexpr size_t kAbsent = RequestOffsets::kAbsent;
    out = ArrayRequest{};
    out.layout = packet.u32(at.layout);
    out.element_count = packet.u32(at.element_count);
    out.spare_count = packet.u32(at.spare_count);
    out.chunk = packet.u32(at.chunk);
    out.cache = packet.u32(at.cache);
    out.flags = packet.u32(at.flags);
    out.first = packet.u32(at.first);
    out.second = packet.u32(at.second);
    if (at.size_mib != kAbsent)
        out.size_mib = packet.u64(at.size_mib);
    if (at.id != kAbsent)
        out.id = packet.u64(at.id);
    if (at.priority != kAbsent)
        out.priority = packet.u32(at.priority);
    if (at.name != kAbsent) {
        for (size_t i = 0; i < kNameWidth; ++i)
            out.name += static_cast<char>(packet.u8(at.name + i));
        // An all-NUL name makes find_last_not_of return npos, which wraps to 0 here and empties
        // the name. "Fast" followed by 28 NULs becomes "Fast".
        out.name.erase(out.name.find_last_not_of('\0') + 1);
    }
    // The whole spare area is checked, whatever the count. The element count is widened so times
    // 16 cannot overflow 32 bits.
    if (!fits(packet, at.spares, ZR_CREATE_MAX_SPARES * kReferenceSize) ||
        !fits(packet, at.elements, uint64_t{out.element_count} * kReferenceSize)) {
        return false;
    }
    // Only the entries inside the spare area are read; spare_count stays as sent.
    for (uint32_t i = 0; i < std::min(out.spare_count, ZR_CREATE_MAX_SPARES); ++i) {
        out.spares.push_back(reference_at(packet, at.spares + i * kReferenceSize));
    }
    for (uint32_t i = 0; i < out.element_count; ++i) {
        out.elements.push_back(reference_at(packet, at.elements + i * kReferenceSize));
    }
    return true;
}

std::string describe_array_request(const ArrayRequest& r, const RequestOffsets& at)
{
    constexpr size_t kAbsent = RequestOffsets::kAbsent;
    std::string text = "layout=" + std::to_string(r.layout) + " shape=" + std::to_string(r.first) +
                       "x" + std::to_string(r.second);
    if (at.size_mib != kAbsent)
        text += " size_mib=" + std::to_string(r.size_mib);
    if (at.id != kAbsent) {
        // Holds "0x", 16 hex digits and the NUL.
        char id[24];
        std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(r.id));
        text += std::string(" id=") + id;
    }
    text += " elements=" + routes(r.elements) + " spares=" + routes(r.spares);
    if (at.name != kAbsent) {
        text += " name=";
        append_quoted(text, r.name);
    }
    return text;
}

}  // namespace zrsim::detail
