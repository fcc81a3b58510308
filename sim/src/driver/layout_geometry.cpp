/*
 * Turns an array record into the Geometry the I/O counters use: zero counts read as 1, the chunk
 * comes from the cache tag size, and redundancy and parity come from the type. Lost members and
 * live sectors are counted only when the elements are disks.
 */
#include "driver/layout_geometry.h"

namespace zrsim::detail {

namespace {

// The chunk a create chose (CacheTagSize 1, 2, 3: 64, 128, 256 KiB); arrays
// made without one stripe in 64 KiB.
uint64_t chunk_sectors(uint32_t cache_tag_size)
{
    // Tag 1, 2 or 3 gives 128, 256 or 512 sectors; 0 or any other value gives 128.
    return cache_tag_size >= 1 && cache_tag_size <= 3 ? 128ull << (cache_tag_size - 1) : 128;
}

}  // namespace

bool element_lost(const Element& e)
{
    return (e.error_flags & (ZR_LE_FAILED | ZR_LE_OFFLINE | ZR_LE_FAILED_NP)) != 0;
}

Geometry geometry_of(const Array& a)
{
    Geometry g;
    g.spans = a.first_count != 0 ? a.first_count : 1;
    g.per_span = a.second_count != 0 ? a.second_count : 1;
    g.chunk = chunk_sectors(a.cache_tag_size);
    if (a.type == ZR_LD_TYPE_PARITY || a.type == ZR_LD_TYPE_DUAL_PARITY) {
        g.redundancy = Redundancy::Parity;
        g.parity = a.type == ZR_LD_TYPE_PARITY ? 1 : 2;
        // At least one data member stays in each span, so dual parity over two members per span
        // keeps only one parity member.
        if (g.parity >= g.per_span)
            g.parity = g.per_span - 1;
        g.striped = true;
    } else if (a.type == ZR_LD_TYPE_STRIPE_MIRROR) {
        g.redundancy = g.per_span >= 2 ? Redundancy::Mirror : Redundancy::None;
        g.striped = g.spans >= 2;
    }
    if (!elements_are_disks(a))
        return g;
    for (const Element& e : a.elements) {
        if (element_lost(e))
            ++g.lost;
        else
            g.live_sectors += e.size;
    }
    // Clamped so live() cannot wrap below zero when more elements are lost than members() counts.
    if (g.lost > g.members())
        g.lost = g.members();
    return g;
}

}  // namespace zrsim::detail
