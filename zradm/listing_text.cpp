/*
 * Builds the fixed value texts the listing tables show from raw driver values. Sector and MiB
 * counts are both converted to decimal megabytes, and decimal_size_text then picks MB, GB or TB.
 * Port type and speed come from tests on bits of the port-flags word in a fixed order, so the
 * first bit that matches names the value. Each function either writes into the caller's buffer
 * through snprintf or returns a static text.
 */
#include "zradm/listing_text.h"

#include <cstdio>
#include <cstring>

#include "protocol/zr_wire.h"
#include "zradm/rounding.h"

namespace {

// Decimal units from megabytes; rounding to whole megabytes applies only to
// sector counts.
void decimal_size_text(float megabytes, bool round_megabytes, char* out, size_t size)
{
    // For example, 1,000,000 sectors is 512 MB and prints "512.0MB". 4,000,000,000 sectors is
    // 2,048,000 MB and prints "2.0TB".
    if (megabytes < 1000.0f)
        std::snprintf(
            out, size, "%0.1fMB",
            static_cast<double>(round_megabytes ? round_half_away(megabytes) : megabytes));
    else if (megabytes < 1000000.0f)
        std::snprintf(out, size, "%0.1fGB", static_cast<double>(megabytes / 1000.0f));
    else
        std::snprintf(out, size, "%0.1fTB", static_cast<double>(megabytes / 1000000.0f));
}

struct SataForm {
    const char* internal;
    const char* external;
};

struct NamedBit {
    uint32_t bit;
    const char* name;
};

// Each table is checked in order and its first bit set names the value.
constexpr NamedBit kLinkSpeeds[] = {
    {ZR_PORT_SPEED_6G, "6Gb/sec"},
    {ZR_PORT_SPEED_1_5G, "1.5Gb/s"},
    {ZR_PORT_SPEED_3G, "3Gb/sec"},
};

// A disk with none of these bits is Gen3.
constexpr NamedBit kNvmeGenerations[] = {
    {ZR_PORT_NVME_GEN4, "Gen4"},
    {ZR_PORT_NVME_GEN5, "Gen5"},
    {ZR_PORT_NVME_GEN2, "Gen2"},
};

// A disk with none of these bits gets no width, so "Gen3" stands alone.
constexpr NamedBit kNvmeWidths[] = {
    {ZR_PORT_NVME_X2, " x2"},
    {ZR_PORT_NVME_X4, " x4"},
    {ZR_PORT_NVME_X8, " x8"},
};

// Returns the name of the first entry whose bit is set in flags, or none if no entry matches. The
// order of the table decides when several bits are set.
template <size_t N>
const char* first_named_bit(const NamedBit (&table)[N], uint32_t flags, const char* none)
{
    for (const NamedBit& b : table)
        if (flags & b.bit)
            return b.name;
    return none;
}

// Index 0, "err", is also what any code out of range gets.
const char* const kCacheTagNames[] = {"err", "64KB", "128KB", "256KB", "512KB", "1024KB", "2048KB"};

}  // namespace

void zradm_size_text(int64_t sectors, char* out, size_t size)
{
    // Zero or negative counts print "0.0MB" without conversion.
    if (sectors <= 0) {
        std::snprintf(out, size, "0.0MB");
        return;
    }
    decimal_size_text(static_cast<float>(sectors) * 512.0f / 1000000.0f, true, out, size);
}

void zradm_mib_size_text(uint64_t mib, char* out, size_t size)
{
    // Sizes in MiB are not rounded: 1024 MiB is 1073.74 MB and prints "1.1GB".
    decimal_size_text(static_cast<float>(mib) * 1048576.0f / 1000000.0f, false, out, size);
}

void zradm_port_type_text(uint32_t port_type, char* out, size_t size)
{
    const SataForm ncq = {"SATA/NCQ", "eSATA/NCQ"};
    const SataForm ssd = {"SATA/SSD", "eSATA/SSD"};
    const SataForm sata = {"SATA", "eSATA"};
    bool external = port_type & ZR_PORT_EXTERNAL;
    const char* text = "";
    // The tests run in the order NVMe, SAS, NCQ without SSD, SSD, SATA, so NCQ together with SSD
    // gives "SATA/SSD". A word with none of these bits gives an empty type.
    if (port_type & ZR_PORT_NVME)
        text = "NVMe";
    else if (port_type & ZR_PORT_SAS)
        text = "SAS";
    else if ((port_type & ZR_PORT_NCQ) && !(port_type & ZR_PORT_SSD))
        text = external ? ncq.external : ncq.internal;
    else if (port_type & ZR_PORT_SSD)
        text = external ? ssd.external : ssd.internal;
    else if (port_type & ZR_PORT_SATA)
        text = external ? sata.external : sata.internal;
    // " 4KN" is added after any type, even after an empty one.
    std::snprintf(out, size, "%s%s", text, (port_type & ZR_PORT_4KN) ? " 4KN" : "");
}

void zradm_port_speed_text(uint32_t port_type, char* out, size_t size)
{
    // Link speed bits are checked first, even on NVMe ports. A port that is not NVMe and has no
    // speed bit gets "N/A". For NVMe, GEN4 together with X4 gives "Gen4 x4".
    if (const char* link = first_named_bit(kLinkSpeeds, port_type, nullptr))
        std::snprintf(out, size, "%s", link);
    else if (!(port_type & ZR_PORT_NVME))
        std::snprintf(out, size, "N/A");
    else
        std::snprintf(out, size, "%s%s", first_named_bit(kNvmeGenerations, port_type, "Gen3"),
                      first_named_bit(kNvmeWidths, port_type, ""));
}

const char* zradm_disk_cache_code(uint32_t features)
{
    static const char* const codes[] = {"NC", "W ", "R ", "RW"};
    bool write_back = features & ZR_PD_FEATURE_WRITE_BACK;
    bool read_ahead = features & ZR_PD_FEATURE_READ_AHEAD;
    // The index is twice the read-ahead flag plus the write-back flag, so both set gives 3, which
    // is "RW".
    return codes[(read_ahead ? 2 : 0) + (write_back ? 1 : 0)];
}

const char* zradm_cache_tag_name(int code, const char* array_type)
{
    // These two layouts get "NA" whatever the code. array_type must be a valid C string because it
    // is passed to strcmp.
    if (std::strcmp(array_type, "LEGACY") == 0 || std::strcmp(array_type, "RAIDTIER") == 0)
        return "NA";
    constexpr int kCount = static_cast<int>(sizeof kCacheTagNames / sizeof kCacheTagNames[0]);
    return code >= 0 && code < kCount ? kCacheTagNames[code] : kCacheTagNames[0];
}

int zradm_user_priority(int driver_priority)
{
    // The driver priority is clamped, then divided by ten with integer division. 50 gives 11 - 5 =
    // 6; 5 becomes 10 and gives 10; 95 becomes 100 and gives 1; 90 gives 2.
    int d = driver_priority;
    if (d < 10)
        d = 10;
    if (d > 90)
        d = 100;
    return 11 - d / 10;
}
