// Array lifecycle packets for the simulated driver's own tests, built with
// offsets written down here, independently of sim/src: delete (3), disk
// initialisation (4), transform (8) and its query (read 4108), split (14),
// copy (35), prepare to remove (17) and drive letter (10).
#pragma once

#include <vector>

#include "sim/create_client.h"

namespace simtest {

// Record fields the lifecycle commands change.
constexpr size_t kLdRoute = 52;
constexpr size_t kPdType = 36;
constexpr size_t kLdCopyFrom = 212;
constexpr size_t kLdCopyTo = 220;

inline Bytes packet_of(uint32_t function, size_t length)
{
    Bytes p(length, 0);
    put32(p, kFunction, function);
    return p;
}

// Arrays by route, 16-byte references from `at`.
inline void put_arrays(Bytes& p, size_t at, const std::vector<uint16_t>& routes)
{
    const zrsim::Machine m = zrsim::load_machine();
    for (size_t i = 0; i < routes.size(); ++i)
        put_reference(p, at + 16 * i, m.current, true, routes[i]);
}

// Function 3: all at 32, count at 36, entries from 40; force in the word at 20.
inline Bytes delete_packet(const std::vector<uint16_t>& routes, bool all = false,
                           bool force = false)
{
    Bytes p = packet_of(ZR_FN_DELETE, ((routes.size() + 64) * 16 + 511) / 512 * 512);
    put32(p, 16, 1);
    put32(p, 20, force ? 1 : 0);
    put32(p, 32, all ? 1 : 0);
    put32(p, 36, static_cast<uint32_t>(routes.size()));
    put_arrays(p, 40, routes);
    return p;
}

// Function 4 as a deleted legacy array's disk gets it: 32 zero, 36 one,
// 40 zero (initialise), the disk's reference from 44.
inline Bytes initialise_packet(uint16_t disk, uint32_t mode = 0)
{
    Bytes p = packet_of(ZR_FN_INIT_DISKS, 1024);
    put32(p, 36, 1);
    put32(p, 40, mode);
    put_reference(p, 44, zrsim::load_machine().current, false, disk);
    return p;
}

// A transform to ask for: the source by route, members and spares by route.
struct Transform {
    uint16_t source = 1;
    uint32_t layout = ZR_LD_TYPE_PARITY;
    uint32_t first = 1;
    uint32_t second = 3;
    std::vector<uint16_t> elements = {0, 1, 2};
    std::vector<uint16_t> spares;
    uint64_t size_mib = 2000;
    uint32_t priority = 0;
};

// Function 8: layout 32, source 36/44/46, counts 52/56, size 64, spans 72,
// members 76, priority 88, spares from 92, elements from 156.
inline Bytes transform_packet(const Transform& t)
{
    const zrsim::Machine m = zrsim::load_machine();
    Bytes p = packet_of(ZR_FN_TRANSFORM, (t.elements.size() * 16 + 1535) / 512 * 512);
    put32(p, 32, t.layout);
    put_reference(p, 36, m.current, true, t.source);
    put32(p, 52, static_cast<uint32_t>(t.elements.size()));
    put32(p, 56, static_cast<uint32_t>(t.spares.size()));
    put64(p, 64, t.size_mib);
    put32(p, 72, t.first);
    put32(p, 76, t.second);
    put32(p, 88, t.priority);
    for (size_t i = 0; i < t.spares.size(); ++i)
        put_reference(p, 92 + 16 * i, m.current, false, t.spares[i]);
    for (size_t i = 0; i < t.elements.size(); ++i)
        put_reference(p, 156 + 16 * i, m.current, false, t.elements[i]);
    return p;
}

struct TransformInfo {
    uint32_t read_completion = 0;
    uint64_t largest_mib = 0;
};

// Read 4108: layout 36, source 40/48/50, count 56, size 68, spans 76,
// members 80, elements from 160; the answer is a u64 at 32 of the reply.
inline TransformInfo transform_info(ConfigClient& client, const Transform& t)
{
    const zrsim::Machine m = zrsim::load_machine();
    Bytes p = packet_of(ZR_FN_READ, ZR_READ_REQUEST_SIZE);
    put32(p, kChannelId, client.channel());
    put32(p, 16, 1);
    put32(p, kSubFunction, ZR_CFG_READ_TRANSFORM_INFO);
    put32(p, 36, t.layout);
    Bytes source(16, 0);
    put_reference(source, 0, m.current, true, t.source);
    std::copy(source.begin(), source.begin() + 12, p.begin() + 40);
    put32(p, 56, static_cast<uint32_t>(t.elements.size()));
    put64(p, 68, t.size_mib);
    put32(p, 76, t.first);
    put32(p, 80, t.second);
    for (size_t i = 0; i < t.elements.size(); ++i)
        put_reference(p, 160 + 16 * i, m.current, false, t.elements[i]);
    TransformInfo info;
    if (client.transfer(true, p, uint64_t{client.channel()} * ZR_MAILBOX_UNIT) != 0)
        return info;
    Bytes reply(ZR_READ_REQUEST_SIZE, 0);
    info.read_completion =
        client.transfer(false, reply, uint64_t{client.channel()} * ZR_MAILBOX_UNIT);
    info.largest_mib = u64(reply, 32);
    return info;
}

// Function 14: layout 32, array 36/44/46, count 52, spans 56, members 60,
// hide 64, disks from 68.
inline Bytes split_packet(uint16_t array, uint32_t layout, uint32_t first, uint32_t second,
                          const std::vector<uint16_t>& disks, uint32_t hide)
{
    const zrsim::Machine m = zrsim::load_machine();
    Bytes p = packet_of(ZR_FN_SPLIT, (first * second * 16 + 1535) / 512 * 512);
    put32(p, 16, 1);
    put32(p, 32, layout);
    put_reference(p, 36, m.current, true, array);
    put32(p, 52, static_cast<uint32_t>(disks.size()));
    put32(p, 56, first);
    put32(p, 60, second);
    put32(p, 64, hide);
    for (size_t i = 0; i < disks.size(); ++i)
        put_reference(p, 68 + 16 * i, m.current, false, disks[i]);
    return p;
}

// Function 35: source 32/40/42, target 48/56/58, extents 64 and 72 in
// sectors, priority 84.
inline Bytes copy_packet(uint16_t source, uint16_t target, uint64_t first = 0, uint64_t second = 0,
                         uint32_t priority = 0)
{
    const zrsim::Machine m = zrsim::load_machine();
    Bytes p = packet_of(ZR_FN_COPY, 1024);
    Bytes refs(32, 0);
    put_reference(refs, 0, m.current, true, source);
    put_reference(refs, 16, m.current, true, target);
    std::copy(refs.begin(), refs.begin() + 12, p.begin() + 32);
    std::copy(refs.begin() + 16, refs.begin() + 28, p.begin() + 48);
    put64(p, 64, first);
    put64(p, 72, second);
    put32(p, 84, priority);
    return p;
}

// Function 17: count 32, entries from 36.
inline Bytes take_out_packet(const std::vector<uint16_t>& routes)
{
    Bytes p = packet_of(ZR_FN_PREPARE_REMOVE, (routes.size() * 16 + 1535) / 512 * 512);
    put32(p, 16, 1);
    put32(p, 32, static_cast<uint32_t>(routes.size()));
    put_arrays(p, 36, routes);
    return p;
}

// Function 10: array ID 32, letter 44.
inline Bytes letter_packet(uint64_t array_id, uint32_t letter)
{
    Bytes p = packet_of(ZR_FN_DRIVE_LETTER, 1024);
    put32(p, 16, 1);
    put64(p, 32, array_id);
    put32(p, 44, letter);
    return p;
}

// The logical-device records of a route (two while a transform runs).
inline std::vector<Bytes> array_records(const Bytes& reply, uint16_t route)
{
    std::vector<Bytes> records;
    for (const Record& r : of_tag(walk(reply, false), ZR_TAG_LOGICAL_DEVICE)) {
        if (u16(reply, r.offset + kLdRoute) == route)
            records.emplace_back(reply.begin() + r.offset, reply.begin() + r.offset + r.length);
    }
    return records;
}

inline std::vector<uint16_t> element_routes(const Bytes& record)
{
    std::vector<uint16_t> routes;
    for (uint32_t i = 0; i < u32(record, kLdElementCount); ++i)
        routes.push_back(u16(record, kLdElements + kElementSize * i + kElRoute));
    return routes;
}

inline std::vector<uint16_t> array_routes(const Bytes& reply)
{
    std::vector<uint16_t> routes;
    for (const Record& r : of_tag(walk(reply, false), ZR_TAG_LOGICAL_DEVICE))
        routes.push_back(u16(reply, r.offset + kLdRoute));
    return routes;
}

}  // namespace simtest
