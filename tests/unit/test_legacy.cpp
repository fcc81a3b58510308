// The legacy enumeration's record walk and names.
#include <gtest/gtest.h>

#include <string>

#include "packet_builder.h"
#include "support/sim_fixture.h"
#include "transport/zrtl.h"

namespace {

// record(type, length) appends a record and returns its offset. The fields are written relative to
// that offset.
TEST(LegacyWalk, NamesDisksArraysAndTheConfigurationDevice)
{
    PacketBuilder p;
    size_t disk = p.record(9660, 1024);
    p.put64(disk + 28, 0x1234);
    p.put16(disk + 12, 5);  // DeviceRoute
    p.put16(disk + 14, 9);  // CoreRoute: groups 1_, then 1 is below 8
    // A 512-byte record whose length field at +144 says 128 words, which is the same 512 bytes.
    size_t array = p.record(9661, 512);
    p.put32(array + 144, 128);  // length in 32-bit words
    p.put64(array + 80, 0x777);
    p.put16(array + 52, 12);
    // A disk-type record whose DeviceRoute is 0xFFFF is listed as the configuration device, named
    // config0_0 with identifier 0.
    size_t config = p.record(9660, 1024);
    p.put16(config + 12, 0xFFFF);
    p.record(9662, 136);  // a controller record ends the walk
    // This disk record comes after the controller record, so it is never listed.
    p.record(9660, 1024);

    ZRTL_LegacyEntry entries[8];
    // Three entries: the disk, the array and the configuration device, in record order.
    ASSERT_EQ(ZRTL_LegacyWalk(p.bytes().data(), p.size(), entries, 8), 3u);
    EXPECT_EQ(entries[0].Kind, uint32_t{ZRTL_LEGACY_DISK});
    EXPECT_EQ(entries[0].Identifier, 0x1234u);
    EXPECT_STREQ(entries[0].Name, "\\\\.\\disk1_5");
    EXPECT_EQ(entries[0].DigitGroups, 1u);
    EXPECT_EQ(entries[1].Kind, uint32_t{ZRTL_LEGACY_ARRAY});
    EXPECT_EQ(entries[1].Identifier, 0x777u);
    EXPECT_STREQ(entries[1].Name, "\\\\.\\array0_12");
    EXPECT_EQ(entries[2].Kind, uint32_t{ZRTL_LEGACY_CONFIG});
    EXPECT_EQ(entries[2].Identifier, 0u);
    EXPECT_STREQ(entries[2].Name, "\\\\.\\config0_0");

    // With room for only two entries the walk stops at two.
    EXPECT_EQ(ZRTL_LegacyWalk(p.bytes().data(), p.size(), entries, 2), 2u);
}

TEST(LegacyWalk, MalformedRecordsEndIt)
{
    PacketBuilder p;
    size_t array = p.record(9661, 512);
    // A length in words that runs past the reply ends the walk before any entry is written.
    p.put32(array + 144, 0x40000000);  // far past the reply
    ZRTL_LegacyEntry entries[2];
    EXPECT_EQ(ZRTL_LegacyWalk(p.bytes().data(), p.size(), entries, 2), 0u);

    PacketBuilder q;
    // 600 bytes is less than the 1024 of a full disk record, so nothing is listed.
    q.record(9660, 600);  // a disk record cut short
    EXPECT_EQ(ZRTL_LegacyWalk(q.bytes().data(), q.size(), entries, 2), 0u);
}

class LegacyEnumerate : public SimMachineTest {};

TEST_F(LegacyEnumerate, FindsNothingWhereNoOlderDriverAnswers)
{
    ZRTL_LegacyEntry entries[4];
    // On the default simulated machine this returns 0.
    EXPECT_EQ(ZRTL_LegacyEnumerate(entries, 4), 0u);
}

}  // namespace
