// Channel hand-out and the configuration reply, decoded at the offsets the
// wire format fixes.
#include <set>

#include "sim/sim_client.h"
#include "support/sim_fixture.h"
#include "zrsim/wire.h"

using namespace simtest;

namespace {

class ConfigReplyTest : public SimMachineTest {};

TEST_F(ConfigReplyTest, ChannelsStartAtOneAreDistinctAndClearTheMailbox)
{
    ConfigClient client;
    ASSERT_TRUE(client.ok());
    // Filling with 0xEE exposes any byte the read leaves unwritten. A fresh client reading offset
    // 0 is handed channel 1, and the other bytes must be zeroed.
    Bytes mailbox(ZR_CHANNEL_READ_LENGTH, 0xEE);
    ASSERT_EQ(client.transfer(false, mailbox, 0), 0u);
    EXPECT_EQ(u32(mailbox, 0), 1u);
    for (size_t i = 4; i < mailbox.size(); ++i)
        ASSERT_EQ(mailbox[i], 0) << "byte " << i;

    // The set is seeded with 1 because the read above already handed out channel 1.
    std::set<uint32_t> seen = {1};
    for (int i = 0; i < 20; ++i) {
        const uint32_t ch = client.take_channel();
        EXPECT_GE(ch, 1u);
        // insert().second is false when the channel was already in the set, which marks a
        // duplicate hand-out.
        EXPECT_TRUE(seen.insert(ch).second) << "channel " << ch << " handed out twice";
    }
}

TEST_F(ConfigReplyTest, ChannelNumbersCycleThrough255AndNeverZero)
{
    ConfigClient client;
    uint32_t last = 0;
    // Counting from a fresh machine, the 255th hand-out is 255 and the 256th wraps back to 1. Zero
    // is skipped.
    for (int i = 0; i < 255; ++i)
        last = client.take_channel();
    EXPECT_EQ(last, 255u);
    EXPECT_EQ(client.take_channel(), 1u);
}

TEST_F(ConfigReplyTest, ReplyHeaderCarriesStatusAndGenerationAndLeavesTheRestOfTheBuffer)
{
    ConfigClient client;
    client.take_channel();
    Bytes request(ZR_READ_REQUEST_SIZE, 0);
    put32(request, kFunction, ZR_FN_READ);
    put32(request, kChannelId, client.channel());
    put32(request, kSubFunction, ZR_CFG_READ_CONFIG);
    ASSERT_EQ(client.transfer(true, request, client.channel() * 512ull), 0u);
    // Filling with 0xAB shows where the encoder stopped writing.
    Bytes reply(ZR_CONFIG_REPLY_SIZE, 0xAB);
    ASSERT_EQ(client.transfer(false, reply, client.channel() * 512ull), 0u);

    EXPECT_EQ(u32(reply, kFunction), ZR_STS_SUCCESS);
    const uint64_t generation = zrsim::load_machine().generation;
    // A nonzero high word makes the two checks below fail if the low and high halves were swapped.
    ASSERT_NE(generation >> 32, 0u)
        << "presets use a generation with a high word to catch swapped words";
    EXPECT_EQ(u32(reply, kReplyGenLow), static_cast<uint32_t>(generation));
    EXPECT_EQ(u32(reply, kReplyGenHigh), static_cast<uint32_t>(generation >> 32));

    const auto records = walk(reply, false);
    ASSERT_FALSE(records.empty());
    // The end tag sits right after the last record, and the byte after that tag must keep the 0xAB
    // fill.
    const size_t end = records.back().offset + records.back().length;
    EXPECT_EQ(u32(reply, end), ZR_TAG_END);
    EXPECT_EQ(reply.at(end + 4), 0xAB) << "bytes past the reply must stay untouched";
    EXPECT_EQ(reply.back(), 0xAB);
}

TEST_F(ConfigReplyTest, RecordsComeInKindOrder)
{
    ConfigClient client;
    client.take_channel();
    const auto records = walk(client.config(), false);
    const uint32_t order[] = {ZR_TAG_CONTROLLER, ZR_TAG_PHYSICAL_DEVICE, ZR_TAG_LOGICAL_DEVICE,
                              ZR_TAG_SEP};
    size_t rank = 0;
    for (const Record& r : records) {
        // rank only moves forward, so a record whose kind belongs earlier fails. For example, with
        // controller, disk, controller, the second controller pushes rank past 3 to 4.
        while (rank < 4 && order[rank] != r.tag)
            ++rank;
        ASSERT_LT(rank, 4u) << "record at " << r.offset << " out of order";
    }
    // These counts are the default preset's: 1 controller, 12 disks, 3 arrays and 1 SEP.
    EXPECT_EQ(of_tag(records, ZR_TAG_CONTROLLER).size(), 1u);
    EXPECT_EQ(of_tag(records, ZR_TAG_PHYSICAL_DEVICE).size(), 12u);
    EXPECT_EQ(of_tag(records, ZR_TAG_LOGICAL_DEVICE).size(), 3u);
    EXPECT_EQ(of_tag(records, ZR_TAG_SEP).size(), 1u);
}

TEST_F(ConfigReplyTest, ControllerRecordFields)
{
    const zrsim::Machine m = zrsim::load_machine();
    const zrsim::Controller& c = m.current.controllers.at(0);
    ConfigClient client;
    client.take_channel();
    const Bytes reply = client.config();
    const size_t at = of_tag(walk(reply, false), ZR_TAG_CONTROLLER).at(0).offset;

    // The header ID appears twice in the record, at offsets 4 and 96.
    EXPECT_EQ(u64(reply, at + 4), c.id);
    EXPECT_EQ(u64(reply, at + 96), c.id) << "SerialNumber equals the header ID";
    EXPECT_EQ(text(reply, at + 36, 16), c.name);
    EXPECT_EQ(text(reply, at + 56, 32), c.bios_build);
    EXPECT_EQ(u32(reply, at + 104), c.number_of_ports);
    EXPECT_EQ(u16(reply, at + 108), c.pci_vendor_id);
    EXPECT_NE(u16(reply, at + 108), 0x8590) << "that vendor is hidden from listings";
    EXPECT_EQ(u16(reply, at + 110), c.pci_device_id);
    EXPECT_EQ(u32(reply, at + 112), c.number);
    EXPECT_EQ(u16(reply, at + 116), c.pci_sub_vendor_id);
    EXPECT_EQ(u16(reply, at + 118), c.pci_sub_device_id);
    EXPECT_EQ(u64(reply, at + 120), c.wwid);
    EXPECT_EQ(u32(reply, at + 132), c.pci_location);
    // Because the WWID differs from the ID, swapping the fields at offsets 4 and 120 would fail
    // the checks above.
    EXPECT_NE(c.wwid, c.id);
}

TEST_F(ConfigReplyTest, DiskRecordFieldsAndDerivedFreeSpace)
{
    const zrsim::Machine m = zrsim::load_machine();
    ConfigClient client;
    client.take_channel();
    const Bytes reply = client.config();
    const auto disks = of_tag(walk(reply, false), ZR_TAG_PHYSICAL_DEVICE);
    ASSERT_EQ(disks.size(), m.current.disks.size());

    // Disk records are expected in the same order as m.current.disks.
    for (size_t i = 0; i < disks.size(); ++i) {
        const size_t at = disks[i].offset;
        const zrsim::Disk& d = m.current.disks[i];
        SCOPED_TRACE("disk " + std::to_string(d.device_route));
        EXPECT_EQ(u64(reply, at + 4), d.id);
        EXPECT_EQ(u16(reply, at + 12), d.device_route);
        EXPECT_EQ(u64(reply, at + 28), d.capacity);
        EXPECT_EQ(u32(reply, at + 36), ZR_PD_TYPE_DISK);
        EXPECT_EQ(u32(reply, at + 44), ZR_PD_STATE_ONLINE);
        EXPECT_EQ(u32(reply, at + 84), d.features);
        EXPECT_EQ(u32(reply, at + 88), d.port_type);
        EXPECT_EQ(text(reply, at + 128, 8), d.firmware);
        EXPECT_EQ(text(reply, at + 136, 40), d.model);
        EXPECT_EQ(text(reply, at + 176, 20), d.serial);
        // The controller and channel numbers are encoded as single characters offset from '0'.
        EXPECT_EQ(reply.at(at + 196), '0' + d.controller);
        EXPECT_EQ(reply.at(at + 197), '0' + d.channel);
        EXPECT_EQ(text(reply, at + 216, 8), d.vendor);
    }

    // All ones marks a disk the case table treats as used whole, so it has no free space.
    constexpr uint64_t kWholeDisk = ~uint64_t{0};
    struct Case {
        uint16_t route;
        uint64_t used;
        const char* why;
    };
    const Case cases[] = {
        {0, kWholeDisk, "whole-disk RAID5 member"},
        {10, kWholeDisk, "whole-disk RAID1 member"},
        {8, 600000000, "RAID0 member using part of the SSD"},
        {6, 0, "free disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Indexing disk records by route assumes that disk i has route i in the default preset.
        const size_t at = disks.at(c.route).offset;
        // Free space is capacity minus kReservedSectors minus the sectors in use. For route 8 that
        // is capacity - kReservedSectors - 600000000, and a whole-disk member has 0.
        const uint64_t usable = u64(reply, at + 28) - zrsim::kReservedSectors;
        const uint64_t free = c.used == kWholeDisk ? 0 : usable - c.used;
        EXPECT_EQ(u64(reply, at + 200), free) << "largest free";
        EXPECT_EQ(u64(reply, at + 208), free) << "total free";
    }
    // Disk 5 carries the global-spare flag at offset 48. Disk 4 is Storage's own spare (see below)
    // and does not.
    EXPECT_EQ(u32(reply, disks.at(5).offset + 48), ZR_PD_GLOBAL_SPARE);
    EXPECT_EQ(u32(reply, disks.at(4).offset + 48), 0u);
}

TEST_F(ConfigReplyTest, ArrayRecordsHaveTheirLengthElementsAndSpares)
{
    zrsim::Machine m = zrsim::load_machine();
    ConfigClient client;
    client.take_channel();
    const Bytes reply = client.config();
    const auto arrays = of_tag(walk(reply, false), ZR_TAG_LOGICAL_DEVICE);
    ASSERT_EQ(arrays.size(), 3u);

    struct Expect {
        const char* name;
        uint16_t route;
        uint32_t type, first, second, spares;
    };
    const Expect expect[] = {
        {"System", 1, ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, 0},
        {"Storage", 2, ZR_LD_TYPE_PARITY, 1, 4, 1},
        {"Scratch", 3, ZR_LD_TYPE_STRIPE_MIRROR, 2, 1, 0},
    };
    for (size_t i = 0; i < arrays.size(); ++i) {
        const size_t at = arrays[i].offset;
        const Expect& e = expect[i];
        SCOPED_TRACE(e.name);
        // The element count is the product of the two dimension words at offsets 108 and 112.
        const uint32_t cells = u32(reply, at + 108) * u32(reply, at + 112);
        // Record length is a 512-byte header, plus 64 bytes per element, plus 16 bytes per unit of
        // the words at 116 and 140. A mirror with one spare, for example, gives 512 + 128 + 16 =
        // 656.
        EXPECT_EQ(u32(reply, at + 144),
                  512 + 64 * cells + 16 * (u32(reply, at + 116) + u32(reply, at + 140)));
        EXPECT_EQ(u32(reply, at + 8), ZR_LD_STATE_NORMAL);
        EXPECT_EQ(u32(reply, at + 12), e.type);
        EXPECT_EQ(u32(reply, at + 16), ZR_TASK_NONE);
        const zrsim::Array* array = zrsim::find_array(m.current, e.route);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(u64(reply, at + 44), array->id);
        EXPECT_EQ(u16(reply, at + 52), e.route);
        EXPECT_EQ(u32(reply, at + 104), cells);
        EXPECT_EQ(u32(reply, at + 108), e.first);
        EXPECT_EQ(u32(reply, at + 112), e.second);
        EXPECT_EQ(u32(reply, at + 140), e.spares);
        EXPECT_EQ(text(reply, at + 176, 32), e.name);
        EXPECT_NE(u32(reply, at + 128), 0u) << "cache word";
        for (uint32_t k = 0; k < cells; ++k) {
            // Element k sits at 512 + 64 * k. Its disk ID is at 0, its route at 8, its start at 16
            // and its size at 24. An element must fit within the disk's usable sectors.
            const size_t el = at + 512 + 64 * k;
            const zrsim::Disk* disk = zrsim::find_disk(m.current, u16(reply, el + 8));
            ASSERT_NE(disk, nullptr);
            EXPECT_EQ(u64(reply, el), disk->id);
            EXPECT_GT(u64(reply, el + 24), 0u) << "element size";
            EXPECT_LE(u64(reply, el + 16) + u64(reply, el + 24),
                      disk->capacity - zrsim::kReservedSectors);
            EXPECT_EQ(u32(reply, el + 48), 0u);
        }
    }
    // Storage is 1 by 4, so its spare entry follows at element index 4, and it names disk route 4.
    const size_t spare = arrays[1].offset + 512 + 64 * 4;
    EXPECT_EQ(u16(reply, spare + 8), 4);
    EXPECT_EQ(u64(reply, spare), m.current.disks.at(4).id);
    // The array size at offset 80 is three times the element size, since Storage is a 4-element
    // parity array.
    EXPECT_EQ(u64(reply, arrays[1].offset + 80), 3 * u64(reply, arrays[1].offset + 512 + 24))
        << "RAID5 of 4 holds 3";
}

TEST_F(ConfigReplyTest, SepRecordFields)
{
    // This is a copy of the machine's first SEP, read before the client exists.
    const zrsim::Sep sep = zrsim::load_machine().current.seps.at(0);
    ConfigClient client;
    client.take_channel();
    const Bytes reply = client.config();
    const size_t at = of_tag(walk(reply, false), ZR_TAG_SEP).at(0).offset;
    EXPECT_EQ(u64(reply, at + 4), sep.id);
    EXPECT_EQ(text(reply, at + 20, 8), sep.vendor);
    EXPECT_EQ(text(reply, at + 28, 16), sep.product);
    EXPECT_EQ(text(reply, at + 44, 4), sep.revision);
    EXPECT_EQ(text(reply, at + 48, 8), sep.serial);
}

TEST_F(ConfigReplyTest, PreviousConfigurationUsesShortDiskRecords)
{
    ConfigClient client;
    client.take_channel();
    const Bytes current = client.config(false);
    // No change happens between the two reads, so both replies carry the same generation.
    const Bytes previous = client.config(true);
    const auto cur = walk(current, false);
    const auto prev = walk(previous, true);
    ASSERT_EQ(prev.size(), cur.size());
    // In the previous configuration each disk record is 128 bytes, so walk is called with
    // short_disks true.
    for (const Record& r : of_tag(prev, ZR_TAG_PHYSICAL_DEVICE))
        EXPECT_EQ(r.length, 128u);
    const Record first_disk = of_tag(prev, ZR_TAG_PHYSICAL_DEVICE).at(0);
    // The u32 at 128 bytes past the first disk record must be the next disk record's tag. This
    // shows records are packed at the short length.
    EXPECT_EQ(u32(previous, first_disk.offset + 128), ZR_TAG_PHYSICAL_DEVICE)
        << "the next record follows at 128";
    EXPECT_EQ(reply_generation(previous), reply_generation(current));
}

// Every preset fits one reply; max is as full as one more mirror allows.
TEST_F(ConfigReplyTest, EveryPresetFitsOneReply)
{
    // Each preset is encoded directly, without a client or channel, to check its size against one
    // reply.
    for (const std::string& name : zrsim::preset_names()) {
        SCOPED_TRACE(name);
        const zrsim::Machine m = zrsim::make_preset(name);
        const auto reply = zrsim::encode_config_reply(m.current, m.generation, false);
        EXPECT_LE(reply.size(), ZR_CONFIG_REPLY_SIZE);
        const auto records = walk(reply, false);
        ASSERT_FALSE(records.empty());
        // The encoded reply ends exactly 4 bytes after the last record, where the end tag goes.
        EXPECT_EQ(records.back().offset + records.back().length + 4, reply.size());

        // IDs are collected from every object kind into one set, so a clash between any two kinds,
        // such as a disk and an array, also shrinks the count.
        std::set<uint64_t> ids;
        for (const auto& d : m.current.disks)
            ids.insert(d.id);
        for (const auto& a : m.current.arrays)
            ids.insert(a.id);
        for (const auto& c : m.current.controllers)
            ids.insert(c.id);
        for (const auto& s : m.current.seps)
            ids.insert(s.id);
        const size_t objects = m.current.disks.size() + m.current.arrays.size() +
                               m.current.controllers.size() + m.current.seps.size();
        EXPECT_EQ(ids.size(), objects) << "IDs must be distinct";
    }
}

TEST_F(ConfigReplyTest, MaxPresetFillsTheReply)
{
    // The preset is chosen before the client is constructed.
    use_preset("max");
    ConfigClient client;
    client.take_channel();
    const Bytes reply = client.config();
    const auto records = walk(reply, false);
    const size_t used = records.back().offset + records.back().length + 4;
    EXPECT_LE(used, ZR_CONFIG_REPLY_SIZE);
    EXPECT_GE(of_tag(records, ZR_TAG_CONTROLLER).size(), 2u);
    EXPECT_GE(of_tag(records, ZR_TAG_PHYSICAL_DEVICE).size(), 150u);
    EXPECT_LE(of_tag(records, ZR_TAG_PHYSICAL_DEVICE).size(), 304u);
    EXPECT_GE(of_tag(records, ZR_TAG_SEP).size(), 2u);
    const auto arrays = of_tag(records, ZR_TAG_LOGICAL_DEVICE);
    ASSERT_FALSE(arrays.empty());
    EXPECT_LE(arrays.size(), 384u);
    // 656 bytes: the header, two 64-byte elements and one 16-byte spare entry.
    constexpr size_t kMirrorWithSpare = 512 + 2 * 64 + 16;
    // If used + 656 fits within ZR_CONFIG_REPLY_SIZE, the preset could hold one more such array
    // and is not full.
    EXPECT_GT(used + kMirrorWithSpare, ZR_CONFIG_REPLY_SIZE)
        << "another mirror with a spare would still fit";
    for (const Record& a : arrays) {
        // Every array in the max preset must be a two-wide mirror with one spare, the same shape
        // as kMirrorWithSpare.
        EXPECT_EQ(u32(reply, a.offset + 144), kMirrorWithSpare);
        EXPECT_EQ(u32(reply, a.offset + 112), 2u);
    }
}

}  // namespace
