// The showcase preset's reply: every kind of record in one reply.
#include <set>

#include "sim/sim_client.h"
#include "support/sim_fixture.h"
#include "zrsim/wire.h"

using namespace simtest;

namespace {

// Logical-device record fields.
constexpr size_t kLdType = 12;
constexpr size_t kLdTaskType = 16;
constexpr size_t kLdTaskState = 24;
constexpr size_t kLdId = 44;
constexpr size_t kLdRoute = 52;
constexpr size_t kLdElementCount = 104;
constexpr size_t kLdFirst = 108;
constexpr size_t kLdSecond = 112;
constexpr size_t kLdParentCount = 116;
constexpr size_t kLdProgress = 148;
constexpr size_t kLdName = 176;
constexpr size_t kLdReferenceCount = 208;
constexpr size_t kElements = 512;

// Arrays of the preset by the numbers users give them.
constexpr uint16_t kColdRoute = 13;
constexpr uint16_t kHotRoute = 14;
constexpr uint16_t kTierRoute = 15;
constexpr uint16_t kGrowingRoute = 16;

class ShowcaseTest : public SimMachineTest {
protected:
    ShowcaseTest() { preset_ = "showcase"; }

    void SetUp() override
    {
        SimMachineTest::SetUp();
        ConfigClient client;
        client.take_channel();
        reply_ = client.config();
        records_ = walk(reply_, false);
        arrays_ = of_tag(records_, ZR_TAG_LOGICAL_DEVICE);
    }

    std::vector<Record> arrays_with_route(uint16_t route) const
    {
        std::vector<Record> out;
        for (const Record& r : arrays_) {
            if (u16(reply_, r.offset + kLdRoute) == route)
                out.push_back(r);
        }
        return out;
    }

    Bytes reply_;
    std::vector<Record> records_;
    std::vector<Record> arrays_;
};

TEST_F(ShowcaseTest, FitsOneReply)
{
    ASSERT_FALSE(records_.empty());
    const size_t end = records_.back().offset + records_.back().length;
    EXPECT_EQ(u32(reply_, end), ZR_TAG_END);
    EXPECT_LE(end + 4, ZR_CONFIG_REPLY_SIZE);
    EXPECT_EQ(end + 4, zrsim::config_reply_size(zrsim::load_machine().current, false));
}

TEST_F(ShowcaseTest, ControllerTextsHaveBlanks)
{
    const Record c = of_tag(records_, ZR_TAG_CONTROLLER).at(0);
    EXPECT_NE(text(reply_, c.offset + 36, 16).find(' '), std::string::npos);
    EXPECT_NE(text(reply_, c.offset + 56, 32).find(' '), std::string::npos);
}

TEST_F(ShowcaseTest, CoreRecordComesFirstAmongTheDisks)
{
    const auto disks = of_tag(records_, ZR_TAG_PHYSICAL_DEVICE);
    ASSERT_GE(disks.size(), 2u);
    EXPECT_EQ(u32(reply_, disks[0].offset + 36), ZR_PD_TYPE_CORE);
    EXPECT_EQ(u16(reply_, disks[0].offset + 12), 0xFFFF);
    std::set<uint32_t> states;
    bool caret = false;
    for (size_t i = 1; i < disks.size(); ++i) {
        EXPECT_EQ(u32(reply_, disks[i].offset + 36), ZR_PD_TYPE_DISK);
        states.insert(u32(reply_, disks[i].offset + 44));
        caret = caret || text(reply_, disks[i].offset + 136, 40).find('^') != std::string::npos;
    }
    EXPECT_EQ(states, (std::set<uint32_t>{ZR_PD_STATE_ONLINE, ZR_PD_STATE_OFFLINE,
                                          ZR_PD_STATE_SMART_ERROR}));
    EXPECT_TRUE(caret);
}

TEST_F(ShowcaseTest, EveryLayoutIsThere)
{
    std::set<std::string> layouts;
    for (const zrsim::Array& a : zrsim::load_machine().current.arrays)
        layouts.insert(zrsim::array_type_name(a));
    EXPECT_EQ(layouts, (std::set<std::string>{"RAID0", "RAID1", "RAID1N", "RAID10", "RAID10N",
                                              "RAID5", "RAID50", "RAID6", "RAID60", "VOLUME",
                                              "RAIDABLE", "LEGACY", "RAIDTIER"}));
    std::set<std::string> names;
    for (const Record& r : arrays_)
        names.insert(text(reply_, r.offset + kLdName, 32));
    EXPECT_EQ(names.count("A&B <x>"), 1u);
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const std::string& n) { return n.size() == 32; }));
}

TEST_F(ShowcaseTest, TransformSendsSourceAndDestinationUnderOneRoute)
{
    size_t pairs = 0;
    for (size_t i = 0; i + 1 < arrays_.size(); ++i) {
        const size_t a = arrays_[i].offset;
        const size_t b = arrays_[i + 1].offset;
        if (u16(reply_, a + kLdRoute) != u16(reply_, b + kLdRoute))
            continue;
        ++pairs;
        EXPECT_EQ(u64(reply_, a + kLdId), u64(reply_, b + kLdId));
        EXPECT_EQ(u32(reply_, a + kLdType), ZR_LD_TYPE_STRIPE_MIRROR);
        EXPECT_EQ(u32(reply_, b + kLdType), ZR_LD_TYPE_PARITY);
        EXPECT_EQ(u32(reply_, b + kLdSecond), 3u);
        for (const size_t at : {a, b}) {
            EXPECT_EQ(u32(reply_, at + kLdTaskType), ZR_TASK_TRANSFORM);
            EXPECT_EQ(u32(reply_, at + kLdTaskState), ZR_TASK_STATE_STARTED);
            EXPECT_EQ(u32(reply_, at + kLdProgress), 42345u);
        }
    }
    EXPECT_EQ(pairs, 1u);
}

TEST_F(ShowcaseTest, CreateTaskInProgress)
{
    size_t creating = 0;
    for (const Record& r : arrays_) {
        if (u32(reply_, r.offset + kLdTaskType) != ZR_TASK_CREATE)
            continue;
        ++creating;
        EXPECT_EQ(u32(reply_, r.offset + kLdTaskState), ZR_TASK_STATE_STARTED);
        EXPECT_GT(u32(reply_, r.offset + kLdProgress), 0u);
    }
    EXPECT_EQ(creating, 1u);
}

TEST_F(ShowcaseTest, TierReferencesItsMembersAndTheyNameIt)
{
    const Record* tier = nullptr;
    for (const Record& r : arrays_) {
        if (u32(reply_, r.offset + kLdType) == ZR_LD_TYPE_RAIDTIER)
            tier = &r;
    }
    ASSERT_NE(tier, nullptr);
    const uint64_t tier_id = u64(reply_, tier->offset + kLdId);
    const uint16_t tier_route = u16(reply_, tier->offset + kLdRoute);
    ASSERT_EQ(u32(reply_, tier->offset + kLdElementCount), 2u);
    EXPECT_EQ(u32(reply_, tier->offset + kLdFirst) * u32(reply_, tier->offset + kLdSecond), 2u);
    for (size_t e = 0; e < 2; ++e) {
        const size_t element = tier->offset + kElements + 64 * e;
        const auto members = arrays_with_route(u16(reply_, element + 8));
        ASSERT_EQ(members.size(), 1u);
        const size_t member = members[0].offset;
        EXPECT_EQ(u64(reply_, element), u64(reply_, member + kLdId))
            << "element ID is the member's";
        EXPECT_EQ(u32(reply_, member + kLdReferenceCount), 1u);
        ASSERT_EQ(u32(reply_, member + kLdParentCount), 1u);
        const size_t parent = member + kElements + 64 * u32(reply_, member + kLdElementCount);
        EXPECT_EQ(u64(reply_, parent), tier_id);
        EXPECT_EQ(u16(reply_, parent + 8), tier_route);
    }
}

TEST_F(ShowcaseTest, StatesAndFreeSpaceFollowEveryLayout)
{
    zrsim::Machine m = zrsim::load_machine();
    EXPECT_TRUE(zrsim::update_array_states(m.current).empty()) << "the preset is settled";
    for (const zrsim::Array& a : m.current.arrays)
        EXPECT_EQ(a.state, ZR_LD_STATE_NORMAL) << a.device_name;

    // The transform's third disk belongs to the destination only.
    zrsim::Array* growing = zrsim::find_array(m.current, kGrowingRoute);
    ASSERT_NE(growing, nullptr);
    EXPECT_EQ(growing->type, ZR_LD_TYPE_STRIPE_MIRROR) << "a route finds the source record";
    const zrsim::Disk* third = zrsim::find_disk(m.current, 55);
    EXPECT_EQ(zrsim::disk_free_space(m.current, *third).total, 0u);
    const zrsim::Disk* ssd = zrsim::find_disk(m.current, 0);
    EXPECT_EQ(zrsim::disk_free_space(m.current, *ssd).total, ssd->capacity - 2048 - 500000000u)
        << "Scratch and Spanned share the SSDs";

    // A failed disk of the cold array degrades it and its tier; the
    // transform's destination loses its member too.
    zrsim::disk_change(zrsim::DiskChange::Fail, 48);
    zrsim::disk_change(zrsim::DiskChange::Fail, 55);
    m = zrsim::load_machine();
    EXPECT_EQ(zrsim::find_array(m.current, kColdRoute)->state, ZR_LD_STATE_CRITICAL);
    EXPECT_EQ(zrsim::find_array(m.current, kTierRoute)->state, ZR_LD_STATE_CRITICAL);
    const zrsim::Array& destination =
        zrsim::find_array(m.current, kGrowingRoute)->destination.at(0);
    EXPECT_EQ(destination.elements.at(2).error_flags, ZR_LE_FAILED);
    EXPECT_EQ(destination.state, ZR_LD_STATE_CRITICAL);
    EXPECT_EQ(zrsim::find_array(m.current, kGrowingRoute)->state, ZR_LD_STATE_NORMAL);
    zrsim::disk_change(zrsim::DiskChange::Fail, 49);
    m = zrsim::load_machine();
    EXPECT_EQ(zrsim::find_array(m.current, kTierRoute)->state, ZR_LD_STATE_OFFLINE);
}

TEST_F(ShowcaseTest, OnlyTheTierPresentsADriveForItsMembers)
{
    zrsim::Machine m = zrsim::load_machine();
    std::set<int> drives;
    for (const zrsim::Array& a : m.current.arrays) {
        if (a.os_drive != zrsim::kNoDrive) {
            EXPECT_TRUE(drives.insert(a.os_drive).second) << a.device_name;
        }
    }
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(*drives.begin(), 0) << "drives are numbered from 0";
    EXPECT_EQ(static_cast<size_t>(*drives.rbegin()), drives.size() - 1) << "without gaps";
    EXPECT_EQ(zrsim::find_array(m.current, kColdRoute)->os_drive, zrsim::kNoDrive);
    EXPECT_EQ(zrsim::find_array(m.current, kHotRoute)->os_drive, zrsim::kNoDrive);
    EXPECT_NE(zrsim::find_array(m.current, kTierRoute)->os_drive, zrsim::kNoDrive);
    EXPECT_EQ(zrsim::os::drive_type("C:\\"), ZR_DRIVE_FIXED);
}

TEST_F(ShowcaseTest, StateFileKeepsTheDestination)
{
    const zrsim::Machine m = zrsim::load_machine();
    const std::string text = zrsim::format_machine(m);
    EXPECT_NE(text.find("\ndestination "), std::string::npos);
    zrsim::Machine back;
    std::string error;
    ASSERT_TRUE(zrsim::parse_machine(text, back, error)) << error;
    // The records read back as they were sent (the header carries the channel).
    const Bytes encoded = zrsim::encode_config_reply(back.current, back.generation, false);
    EXPECT_EQ(Bytes(encoded.begin() + kRecords, encoded.end()),
              Bytes(reply_.begin() + kRecords, reply_.begin() + static_cast<long>(encoded.size())));
    const std::string orphan = "zrsim-machine 1\nconfig name=current\ndestination first=0\nend\n";
    EXPECT_FALSE(zrsim::parse_machine(orphan, back, error));
    EXPECT_NE(error.find("destination outside an array"), std::string::npos) << error;
}

}  // namespace
