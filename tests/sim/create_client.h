// Create commands and create-information queries for the simulated driver's
// own tests, built with offsets written down here, independently of sim/src.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/sim_client.h"
#include "zrsim/machine.h"

namespace simtest {

inline void put64(Bytes& b, size_t off, uint64_t v)
{
    put32(b, off, static_cast<uint32_t>(v));
    put32(b, off + 4, static_cast<uint32_t>(v >> 32));
}

// An array to ask for: members by route (disks, or arrays for a tier).
struct NewArray {
    uint32_t layout = ZR_LD_TYPE_STRIPE_MIRROR;
    uint32_t first = 1;
    uint32_t second = 2;
    std::vector<uint16_t> elements = {0, 1};
    std::vector<uint16_t> spares;
    uint64_t size_mib = 1000;
    uint64_t id = 0x5A5A00001234ABCDull;
    uint32_t chunk = 1;
    uint32_t cache = ZR_CACHE_READ | ZR_CACHE_WRITE;
    uint32_t flags = 0;
    uint32_t priority = 0;
    std::string name = "New";
    // When set, sent as the element or spare count instead of the lists' sizes.
    std::optional<uint32_t> element_count;
    std::optional<uint32_t> spare_count;
    std::optional<size_t> packet_length;
};

// A device reference (ID, DeviceRoute, CoreRoute, zero word) as the machine
// knows the disk or array of that route; an unknown route gets ID 0.
inline void put_reference(Bytes& b, size_t off, const zrsim::Config& c, bool array, uint16_t route)
{
    uint64_t id = 0;
    if (array) {
        for (const zrsim::Array& a : c.arrays) {
            if (a.device_route == route)
                id = a.id;
        }
    } else if (const zrsim::Disk* d = zrsim::find_disk(c, route)) {
        id = d->id;
    }
    put64(b, off, id);
    put16(b, off + 8, route);
}

// Function 2: layout 32, counts 36/40, chunk 44, cache 48, flags 52, size 56,
// ID 64, spans 72, members 76, priority 88, name 92, spares 124, elements 188.
inline Bytes create_packet(const NewArray& s)
{
    const zrsim::Machine m = zrsim::load_machine();
    const bool tier = s.layout == ZR_LD_TYPE_RAIDTIER;
    const size_t length = s.packet_length.value_or((s.elements.size() * 16 + 1535) / 512 * 512);
    Bytes p(std::max<size_t>(length, 188 + 16 * s.elements.size()), 0);
    put32(p, kFunction, ZR_FN_CREATE);
    put32(p, 32, s.layout);
    put32(p, 36, s.element_count.value_or(static_cast<uint32_t>(s.elements.size())));
    put32(p, 40, s.spare_count.value_or(static_cast<uint32_t>(s.spares.size())));
    put32(p, 44, s.chunk);
    put32(p, 48, s.cache);
    put32(p, 52, s.flags);
    put64(p, 56, s.size_mib);
    put64(p, 64, s.id);
    put32(p, 72, s.first);
    put32(p, 76, s.second);
    put32(p, 88, s.priority);
    std::copy_n(s.name.begin(), std::min<size_t>(s.name.size(), 32), p.begin() + 92);
    for (size_t i = 0; i < s.spares.size() && i < 4; ++i)
        put_reference(p, 124 + 16 * i, m.current, false, s.spares[i]);
    for (size_t i = 0; i < s.elements.size(); ++i)
        put_reference(p, 188 + 16 * i, m.current, tier, s.elements[i]);
    p.resize(length);
    return p;
}

// Read 4109: the same description one word on (layout 36, counts 40/44,
// chunk 48, cache 52, flags 56, spans 76, members 80, spares 128, elements
// 192), in an 8192-byte request.
inline Bytes create_info_request(const NewArray& s, uint32_t channel)
{
    const zrsim::Machine m = zrsim::load_machine();
    const bool tier = s.layout == ZR_LD_TYPE_RAIDTIER;
    Bytes p(ZR_READ_REQUEST_SIZE, 0);
    put32(p, kFunction, ZR_FN_READ);
    put32(p, kChannelId, channel);
    put32(p, 16, 1);
    put32(p, kSubFunction, ZR_CFG_READ_CREATE_INFO);
    put32(p, 36, s.layout);
    put32(p, 40, s.element_count.value_or(static_cast<uint32_t>(s.elements.size())));
    put32(p, 44, s.spare_count.value_or(static_cast<uint32_t>(s.spares.size())));
    put32(p, 48, s.chunk);
    put32(p, 52, s.cache);
    put32(p, 56, s.flags | 0x2000);
    put32(p, 76, s.first);
    put32(p, 80, s.second);
    for (size_t i = 0; i < s.spares.size() && i < 4; ++i)
        put_reference(p, 128 + 16 * i, m.current, false, s.spares[i]);
    for (size_t i = 0; i < s.elements.size(); ++i)
        put_reference(p, 192 + 16 * i, m.current, tier, s.elements[i]);
    return p;
}

struct CreateInfo {
    uint32_t read_completion = 0;
    uint32_t function = 0;
    uint64_t largest_mib = 0;
};

inline CreateInfo create_info(ConfigClient& client, const NewArray& s)
{
    Bytes request = create_info_request(s, client.channel());
    CreateInfo info;
    if (client.transfer(true, request, uint64_t{client.channel()} * ZR_MAILBOX_UNIT) != 0)
        return info;
    Bytes reply(ZR_READ_REQUEST_SIZE, 0);
    info.read_completion =
        client.transfer(false, reply, uint64_t{client.channel()} * ZR_MAILBOX_UNIT);
    info.function = u32(reply, kFunction);
    info.largest_mib = u64(reply, 24);
    return info;
}

// An array's record in a configuration reply, by route; empty when absent.
inline Bytes array_record(const Bytes& reply, uint16_t route)
{
    for (const Record& r : of_tag(walk(reply, false), ZR_TAG_LOGICAL_DEVICE)) {
        if (u16(reply, r.offset + 52) == route)
            return Bytes(reply.begin() + r.offset, reply.begin() + r.offset + r.length);
    }
    return {};
}

inline Bytes disk_record(const Bytes& reply, uint16_t route)
{
    for (const Record& r : of_tag(walk(reply, false), ZR_TAG_PHYSICAL_DEVICE)) {
        if (u16(reply, r.offset + 12) == route)
            return Bytes(reply.begin() + r.offset, reply.begin() + r.offset + r.length);
    }
    return {};
}

// Logical-device record fields.
constexpr size_t kLdType = 12;
constexpr size_t kLdTaskType = 16;
constexpr size_t kLdTaskState = 24;
constexpr size_t kLdId = 44;
constexpr size_t kLdCapacity = 80;
constexpr size_t kLdGeneration = 96;
constexpr size_t kLdElementCount = 104;
constexpr size_t kLdFirst = 108;
constexpr size_t kLdSecond = 112;
constexpr size_t kLdParentCount = 116;
constexpr size_t kLdCache = 128;
constexpr size_t kLdSpareCount = 140;
constexpr size_t kLdProgress = 148;
constexpr size_t kLdAttributes = 152;
constexpr size_t kLdPriority = 168;
constexpr size_t kLdName = 176;
constexpr size_t kLdReferenceCount = 208;
constexpr size_t kLdCacheTag = 272;
constexpr size_t kLdElements = 512;
constexpr size_t kElementSize = 64;
constexpr size_t kElRoute = 8;
constexpr size_t kElOffset = 16;
constexpr size_t kElSize = 24;
// Disk record free space.
constexpr size_t kPdLargestFree = 200;
constexpr size_t kPdTotalFree = 208;

// Each references (parents, then spares) come after the element table.
inline size_t reference_offset(const Bytes& record, size_t index)
{
    return kLdElements + kElementSize * u32(record, kLdElementCount) + 16 * index;
}

}  // namespace simtest
