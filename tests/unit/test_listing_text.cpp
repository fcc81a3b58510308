// The value texts of the listings.
#include <gtest/gtest.h>

#include <string>

#include "protocol/zr_wire.h"
#include "zradm/listing_text.h"

namespace {

// Each sector counts as 512 bytes and the units step by 1000, not 1024: 1000000 sectors are
// 512,000,000 bytes, which the cases below expect as "512.0MB".
std::string size_text(int64_t sectors)
{
    char out[16];
    zradm_size_text(sectors, out, sizeof out);
    return out;
}

// The count is in MiB of 1048576 bytes but is printed in the same decimal units: 95 MiB is
// 99,614,720 bytes, so "99.6MB".
std::string mib_text(uint64_t mib)
{
    char out[16];
    zradm_mib_size_text(mib, out, sizeof out);
    return out;
}

// The 32-byte buffer leaves room for the longest expected type text, "eSATA/SSD 4KN".
std::string port_type(uint32_t flags)
{
    char out[32];
    zradm_port_type_text(flags, out, sizeof out);
    return out;
}

std::string port_speed(uint32_t flags)
{
    char out[32];
    zradm_port_speed_text(flags, out, sizeof out);
    return out;
}

TEST(ListingText, Sizes)
{
    EXPECT_EQ(size_text(0), "0.0MB");
    // A negative sector count prints like zero.
    EXPECT_EQ(size_text(-5), "0.0MB");
    EXPECT_EQ(size_text(1000000), "512.0MB");
    EXPECT_EQ(size_text(4000000000), "2.0TB");
    EXPECT_EQ(size_text(1953525168), "1.0TB");
    EXPECT_EQ(size_text(1000), "1.0MB");  // 0.512 MB rounds to a whole 1
    EXPECT_EQ(size_text(976562), "500.0MB");
    EXPECT_EQ(size_text(2000000), "1.0GB");
    EXPECT_EQ(mib_text(95), "99.6MB");        // no rounding for MiB counts
    EXPECT_EQ(mib_text(953674), "1000.0GB");  // 999999.7 MB
    EXPECT_EQ(mib_text(953675), "1.0TB");
}

TEST(ListingText, PortTypes)
{
    // In these cases the "e" prefix comes from the external bit and "/SSD" wins over "/NCQ" when
    // both bits are set. " 4KN" is appended with its leading space even with nothing before it. An
    // NVMe port without a generation bit reads "Gen3" with no lane width. When two speed bits are
    // set, 6G is printed. The 1.5G text ends in "/s", not "/sec".
    const struct {
        uint32_t flags;
        const char* type;
        const char* speed;
    } cases[] = {
        {ZR_PORT_NVME | ZR_PORT_NVME_GEN4 | ZR_PORT_NVME_X4, "NVMe", "Gen4 x4"},
        {ZR_PORT_NVME, "NVMe", "Gen3"},
        {ZR_PORT_NVME | ZR_PORT_NVME_GEN5 | ZR_PORT_NVME_X8, "NVMe", "Gen5 x8"},
        {ZR_PORT_NVME | ZR_PORT_NVME_GEN2 | ZR_PORT_NVME_X2, "NVMe", "Gen2 x2"},
        {ZR_PORT_SSD | ZR_PORT_EXTERNAL | ZR_PORT_4KN | ZR_PORT_SPEED_6G, "eSATA/SSD 4KN",
         "6Gb/sec"},
        {ZR_PORT_SATA | ZR_PORT_NCQ | ZR_PORT_SPEED_3G, "SATA/NCQ", "3Gb/sec"},
        {ZR_PORT_NCQ | ZR_PORT_SSD | ZR_PORT_SPEED_1_5G, "SATA/SSD", "1.5Gb/s"},
        {ZR_PORT_SATA | ZR_PORT_EXTERNAL, "eSATA", "N/A"},
        {ZR_PORT_SAS | ZR_PORT_SPEED_6G | ZR_PORT_SPEED_1_5G, "SAS", "6Gb/sec"},
        {0, "", "N/A"},
        {ZR_PORT_4KN, " 4KN", "N/A"},
    };
    for (const auto& c : cases) {
        // The flags are printed in hex so that a failure names the case that broke.
        EXPECT_EQ(port_type(c.flags), c.type) << std::hex << c.flags;
        EXPECT_EQ(port_speed(c.flags), c.speed) << std::hex << c.flags;
    }
}

TEST(ListingText, CacheCodesAndPriorities)
{
    // The codes are always two characters, padded with a space.
    EXPECT_STREQ(zradm_disk_cache_code(0), "NC");
    EXPECT_STREQ(zradm_disk_cache_code(ZR_PD_FEATURE_WRITE_BACK), "W ");
    // The SMART poll bit has no effect on the cache code.
    EXPECT_STREQ(zradm_disk_cache_code(ZR_PD_FEATURE_READ_AHEAD | ZR_PD_FEATURE_SMART_POLL), "R ");
    EXPECT_STREQ(zradm_disk_cache_code(ZR_PD_FEATURE_WRITE_BACK | ZR_PD_FEATURE_READ_AHEAD), "RW");
    // Bits other than write-back and read-ahead leave the code at "NC".
    EXPECT_STREQ(zradm_disk_cache_code(0x40 | 0x100), "NC");

    // For RAID5, tag index 3 gives "256KB", and indexes 0 and 9 are out of range and give "err".
    // The RAIDTIER and LEGACY kinds give "NA" whatever the index.
    EXPECT_STREQ(zradm_cache_tag_name(3, "RAID5"), "256KB");
    EXPECT_STREQ(zradm_cache_tag_name(0, "RAID5"), "err");
    EXPECT_STREQ(zradm_cache_tag_name(9, "RAID5"), "err");
    EXPECT_STREQ(zradm_cache_tag_name(3, "RAIDTIER"), "NA");
    EXPECT_STREQ(zradm_cache_tag_name(3, "LEGACY"), "NA");

    // Each pair is {input, expected}: 1 and 10 map to 10, 50 to 6, 89 to 3, 90 to 2, and 91
    // through 100 all map to 1.
    const int cases[][2] = {{1, 10}, {10, 10}, {50, 6}, {89, 3},
                            {90, 2}, {91, 1},  {99, 1}, {100, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(zradm_user_priority(c[0]), c[1]) << c[0];
}

// The unit changes at exactly 1000 MB and at exactly 1000000 MB.
TEST(ListingText, SizeUnitsChangeAtExactlyAThousand)
{
    // In the last case, 1953123046 sectors are 999,998,999,552 bytes, or 999998.9996 MB. That is
    // below 1000000 MB, so the unit stays GB, and 999.999 GB rounds to "1000.0GB".
    const struct {
        int64_t sectors;
        const char* text;
    } cases[] = {
        {1953124, "1000.0MB"},  // 999.9995 MB, rounded only after the unit is chosen
        {1953125, "1.0GB"},     // 1000 MB
        {1953125000, "1.0TB"},  // 1000000 MB
        {1953125000 - 1954, "1000.0GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(size_text(c.sectors), c.text) << c.sectors;
}

}  // namespace
