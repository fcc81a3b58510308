// Function 2 (create) and read 4109 (create information).
#include <functional>

#include "sim/create_client.h"
#include "support/sim_fixture.h"
#include "zrsim/wire.h"

using namespace simtest;

namespace {

// Extents and capacities are kept in sectors; 2048 sectors of 512 bytes make one MiB, so dividing
// by this turns sector counts into the MiB that the create commands use.
constexpr uint64_t kSectorsPerMiB = 2048;
// These are sectors that each disk keeps out of its free space. The tests expect an untouched
// disk's total free space to be its capacity less these 2048 sectors, so one whole MiB is never
// offered to a new array.
constexpr uint64_t kReserved = 2048;

// Each test starts on the empty preset with a client that owns a channel. Every preset change is
// followed by a freshly opened client, so a test may switch machines between cases without
// carrying the old client across.
class CreateTest : public SimMachineTest {
protected:
    // Sets the empty preset as the default for every test here; tests that need the desktop or
    // another preset call use_preset themselves.
    CreateTest() { preset_ = "empty"; }
    void SetUp() override
    {
        SimMachineTest::SetUp();
        // The client is opened only after the base fixture has set up the machine, so the channel
        // it takes belongs to that machine.
        open_client();
    }
    void use_preset(const std::string& name)
    {
        SimMachineTest::use_preset(name);
        open_client();
    }
    // The clock stands still, so a new task's progress is exactly 0.
    void open_client()
    {
        zrsim::clock_virtual();
        // std::optional::emplace destroys any client already held before constructing the new one,
        // so at most one client exists at a time.
        client_.emplace();
        // ASSERT_TRUE returns from this void helper on failure, so take_channel is skipped and the
        // test stops at its next fatal check.
        ASSERT_TRUE(client_->ok());
        // The channel taken here is later read back by create_info to place its mailbox transfers
        // at channel × ZR_MAILBOX_UNIT.
        client_->take_channel();
    }
    ConfigClient& client() { return *client_; }
    // Zero from write means the command was accepted. Any other value is a refusal whose reason is
    // then read with status_query.
    uint32_t create(const NewArray& spec) { return client().write(create_packet(spec)); }
    // The usable MiB of a disk's largest free extent, from its record.
    uint64_t free_mib(uint16_t disk)
    {
        // Integer division drops a partial MiB, so 2049 free sectors count as 1 MiB. This matches
        // how the query's largest sizes are expected in whole MiB.
        return u64(disk_record(client().config(), disk), kPdLargestFree) / kSectorsPerMiB;
    }
    uint64_t capacity(uint16_t disk)
    {
        // Capacity in sectors, read from the stored machine state rather than from a configuration
        // reply.
        return zrsim::find_disk(zrsim::load_machine().current, disk)->capacity;
    }

    // Held in an optional so open_client can replace the client after every preset change.
    std::optional<ConfigClient> client_;
};

// One array of each layout family on the empty machine: route 1, the members
// in the order sent at the start of their disks, each member's share of the
// size rounded up to a whole MiB, a CREATE task on redundant layouts only.
TEST_F(CreateTest, EachLayoutFamilyIsCreatedWithItsRecord)
{
    // member_mib is the share each member is expected to hold. disks is listed in the order sent,
    // and the record must keep that order.
    struct Case {
        const char* what;
        uint32_t layout;
        uint32_t first;
        uint32_t second;
        std::vector<uint16_t> disks;
        uint64_t size_mib;
        uint64_t member_mib;
        bool task;
    };
    // Each member's share is the size divided by the members holding data, rounded up to a whole
    // MiB. RAID0 puts 1001 on 2 members, which gives 500.5 and then 501. RAID50 puts 4001 on 2
    // spans × 2 data members, which gives 1000.25 and then 1001. RAID6 puts 3000 on 2 data
    // members, which gives 1500.
    const Case cases[] = {
        {"RAID1", ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, {1, 0}, 1000, 1000, true},
        {"RAID1N", ZR_LD_TYPE_STRIPE_MIRROR, 1, 3, {0, 1, 2}, 1000, 1000, true},
        {"RAID0", ZR_LD_TYPE_STRIPE_MIRROR, 2, 1, {0, 1}, 1001, 501, false},
        {"RAID10", ZR_LD_TYPE_STRIPE_MIRROR, 2, 2, {0, 1, 2, 3}, 2000, 1000, true},
        {"RAID5", ZR_LD_TYPE_PARITY, 1, 3, {0, 1, 2}, 2000, 1000, true},
        {"RAID50", ZR_LD_TYPE_PARITY, 2, 3, {0, 1, 2, 3, 4, 5}, 4001, 1001, true},
        {"RAID6", ZR_LD_TYPE_DUAL_PARITY, 1, 4, {0, 1, 2, 3}, 3000, 1500, true},
        {"VOLUME", ZR_LD_TYPE_VOLUME, 2, 1, {6, 7}, 1000, 500, false},
        {"RAIDABLE", ZR_LD_TYPE_RAIDABLE, 1, 1, {6}, 700, 700, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reloading the empty preset for each case keeps the new array at route 1 and every disk's
        // extent at offset 0.
        use_preset("empty");
        // Captured before the create, because the accepted command must raise the generation by
        // exactly one.
        const uint64_t generation = reply_generation(client().config());
        NewArray spec;
        spec.layout = c.layout;
        spec.first = c.first;
        spec.second = c.second;
        spec.elements = c.disks;
        spec.size_mib = c.size_mib;
        // A fatal check inside the loop ends the whole test, not just this case.
        ASSERT_EQ(create(spec), 0u);

        const Bytes reply = client().config();
        EXPECT_EQ(reply_generation(reply), generation + 1);
        const Bytes a = array_record(reply, 1);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(u32(a, kLdType), c.layout);
        EXPECT_EQ(u64(a, kLdId), spec.id);
        EXPECT_EQ(u32(a, kLdFirst), c.first);
        EXPECT_EQ(u32(a, kLdSecond), c.second);
        // The record holds the generation in a 32-bit word, so the expected value is truncated to
        // match.
        EXPECT_EQ(u32(a, kLdGeneration), static_cast<uint32_t>(generation + 1));
        EXPECT_EQ(text(a, kLdName, 32), "New");
        // The member share is converted to sectors, the unit of element sizes and free space.
        const uint64_t member = c.member_mib * kSectorsPerMiB;
        ASSERT_EQ(u32(a, kLdElementCount), c.disks.size());
        for (size_t i = 0; i < c.disks.size(); ++i) {
            const size_t e = kLdElements + kElementSize * i;
            EXPECT_EQ(u16(a, e + kElRoute), c.disks[i]);
            // Every disk on the empty machine is unused, so each member's extent starts at sector
            // 0.
            EXPECT_EQ(u64(a, e + kElOffset), 0u);
            EXPECT_EQ(u64(a, e + kElSize), member);
            const Bytes disk = disk_record(reply, c.disks[i]);
            // A disk's free space after the create is its capacity less the reserved sectors and
            // the member's extent.
            EXPECT_EQ(u64(disk, kPdTotalFree), capacity(c.disks[i]) - kReserved - member)
                << "free space shrinks";
        }
        // This is the ceiling of size ÷ share, the number of members that hold data. RAID1 gives
        // 1000/1000 = 1, so two disks still yield 1000 MiB. RAID0 gives 1001/501, which rounds up
        // to 2, for 1002 MiB.
        const uint64_t data_members = c.size_mib / c.member_mib + (c.size_mib % c.member_mib != 0);
        EXPECT_EQ(u64(a, kLdCapacity), data_members * member);
        EXPECT_EQ(u32(a, kLdTaskType), c.task ? ZR_TASK_CREATE : ZR_TASK_NONE);
        EXPECT_EQ(u32(a, kLdTaskState), c.task ? ZR_TASK_STATE_STARTED : ZR_TASK_STATE_NONE);
        EXPECT_EQ(u32(a, kLdProgress), 0u);
        // config(true) returns the previous configuration, which must not yet contain the new
        // array.
        EXPECT_TRUE(array_record(client().config(true), 1).empty())
            << "the previous configuration is the one before";
        zrsim::Machine m = zrsim::load_machine();
        // On the empty machine the first new array takes OS drive 0.
        EXPECT_EQ(zrsim::find_array(m.current, 1)->os_drive, 0);
    }
}

// Every option sent in the command is checked in the record. Chunk code 2 is expected back in the
// record's cache-tag word, and the spares keep their order among the references.
TEST_F(CreateTest, OptionsOfTheCommandLandInTheRecord)
{
    NewArray spec;
    spec.layout = ZR_LD_TYPE_PARITY;
    spec.second = 3;
    spec.elements = {0, 1, 2};
    spec.spares = {3, 4};
    spec.chunk = 2;
    spec.cache = ZR_CACHE_READ;
    spec.flags = 0x400 | 0x1000;
    spec.priority = 70;
    // create_packet copies at most 32 name bytes with no terminator, so a name of exactly 32
    // characters fills the field.
    spec.name = "Thirty-two characters, no more!!";
    ASSERT_EQ(create(spec), 0u);
    const Bytes a = array_record(client().config(), 1);
    EXPECT_EQ(u32(a, kLdCacheTag), 2u);
    EXPECT_EQ(u32(a, kLdCache), ZR_CACHE_READ);
    EXPECT_EQ(u32(a, kLdAttributes), ZR_LD_ATTR_BACKGROUND_SCAN)
        << "flag 0x400 asks for background scans";
    EXPECT_EQ(u32(a, kLdTaskType), ZR_TASK_NONE) << "flag 0x1000 skips the initialisation";
    EXPECT_EQ(u32(a, kLdPriority), 70u);
    EXPECT_EQ(text(a, kLdName, 32), spec.name);
    ASSERT_EQ(u32(a, kLdSpareCount), 2u);
    // A new array has no parents, so reference 0 is the first spare; its route sits 8 bytes into
    // the reference.
    EXPECT_EQ(u16(a, reference_offset(a, 0) + 8), 3u);
    EXPECT_EQ(u16(a, reference_offset(a, 1) + 8), 4u);
}

// On the desktop the new array takes route 4 and OS drive 3, and its
// members start where the RAID0 Scratch ends on the SSDs. A global spare
// that becomes a member stops being a spare.
TEST_F(CreateTest, NewArraysTakeTheNextRouteDriveAndTheLargestFreeExtent)
{
    // On the default preset, disks 8 and 9 already hold the RAID0 Scratch, which decides where the
    // new members start.
    use_preset("default");
    const uint64_t free_before = free_mib(8);
    NewArray spec;
    spec.elements = {8, 9};
    spec.size_mib = 100;
    ASSERT_EQ(create(spec), 0u);
    const Bytes a = array_record(client().config(), 4);
    ASSERT_FALSE(a.empty());
    // This is the first member's start sector on disk 8, where the existing array's extent ends.
    EXPECT_EQ(u64(a, kLdElements + kElOffset), 600000000u);
    // For a two-way mirror each member holds the whole size, so disk 8's largest extent shrinks by
    // exactly 100 MiB.
    EXPECT_EQ(free_mib(8), free_before - 100);
    zrsim::Machine after_first = zrsim::load_machine();
    EXPECT_EQ(zrsim::find_array(after_first.current, 4)->os_drive, 3);

    // The ID is bumped because an ID already carried by an array is refused with
    // ZR_STS_DEVICE_ID_MISMATCH.
    spec.id += 1;
    spec.layout = ZR_LD_TYPE_RAIDABLE;
    spec.second = 1;
    // Disk 5 is the default preset's global spare; after it becomes a RAIDABLE member its
    // global_spare flag must read 0.
    spec.elements = {5};
    ASSERT_EQ(create(spec), 0u);
    zrsim::Machine m = zrsim::load_machine();
    EXPECT_EQ(zrsim::find_disk(m.current, 5)->global_spare, 0u);
    EXPECT_EQ(zrsim::find_array(m.current, 5)->os_drive, 4);
}

// A tier joins two arrays: each names the tier as its parent, with
// ReferenceCount 1, and gives its OS drive to the tier.
TEST_F(CreateTest, RaidtierJoinsTwoArrays)
{
    use_preset("default");
    zrsim::Machine before = zrsim::load_machine();
    // The capacities are in sectors. The tier is asked for their sum, floored to whole MiB, and
    // the query must offer exactly that.
    const uint64_t total = zrsim::find_array(before.current, 2)->capacity +
                           zrsim::find_array(before.current, 3)->capacity;
    NewArray spec;
    spec.layout = ZR_LD_TYPE_RAIDTIER;
    spec.elements = {2, 3};
    spec.size_mib = total / kSectorsPerMiB;
    EXPECT_EQ(create_info(client(), spec).largest_mib, total / kSectorsPerMiB);
    ASSERT_EQ(create(spec), 0u);

    const Bytes reply = client().config();
    const Bytes tier = array_record(reply, 4);
    EXPECT_EQ(u32(tier, kLdType), ZR_LD_TYPE_RAIDTIER);
    EXPECT_EQ(u64(tier, kLdCapacity), total);
    // A tier gets no initialisation task, unlike the redundant layouts.
    EXPECT_EQ(u32(tier, kLdTaskType), ZR_TASK_NONE);
    EXPECT_EQ(u16(tier, kLdElements + kElRoute), 2u);
    EXPECT_EQ(u16(tier, kLdElements + kElementSize + kElRoute), 3u);
    // Each member array now has one parent, so reference_offset index 0 is that parent: the tier's
    // ID, with route 4 at byte 8.
    for (uint16_t route : {2, 3}) {
        SCOPED_TRACE(route);
        const Bytes member = array_record(reply, route);
        EXPECT_EQ(u32(member, kLdParentCount), 1u);
        EXPECT_EQ(u32(member, kLdReferenceCount), 1u);
        EXPECT_EQ(u64(member, reference_offset(member, 0)), spec.id);
        EXPECT_EQ(u16(member, reference_offset(member, 0) + 8), 4u);
    }
    zrsim::Machine m = zrsim::load_machine();
    // The member array loses its OS drive to kNoDrive, and the tier holds drive 1.
    EXPECT_EQ(zrsim::find_array(m.current, 2)->os_drive, zrsim::kNoDrive);
    EXPECT_EQ(zrsim::find_array(m.current, 4)->os_drive, 1);

    spec.id += 1;
    // Array 2 already belongs to the first tier, so a second tier over it must be refused even
    // with a fresh ID.
    spec.elements = {1, 2};
    EXPECT_NE(create(spec), 0u);
    EXPECT_EQ(client().status_query(), ZR_STS_LOGICAL_DEVICE_IN_USE)
        << "an array joins one tier at most";
}

// Every refusal leaves the machine as it was and explains itself to the
// status query.
TEST_F(CreateTest, RefusalsCarryTheirStatusAndChangeNothing)
{
    // By default a case has no setup and runs on the empty preset. Each case alters the default
    // spec, a RAID1 of 1000 MiB over disks 0 and 1, in one way.
    struct Case {
        const char* what;
        uint32_t status;
        std::function<void(NewArray&)> change;
        std::function<void()> setup = [] {};
        const char* preset = "empty";
    };
    // Marks disk 2 with a SMART error in the stored machine, so only cases that name disk 2 are
    // affected.
    const auto smart_error = [] {
        zrsim::with_machine([](zrsim::Machine& m) {
            zrsim::find_disk(m.current, 2)->state = ZR_PD_STATE_SMART_ERROR;
            return true;
        });
    };
    const Case cases[] = {
        {"legacy layout", ZR_STS_UNSUPPORT_FEATURE_SET,
         [](NewArray& s) { s.layout = ZR_LD_TYPE_LEGACY; }},
        {"promise layout", ZR_STS_UNSUPPORT_FEATURE_SET,
         [](NewArray& s) { s.layout = ZR_LD_TYPE_PROMISE; }},
        {"unknown layout", ZR_STS_UNSUPPORT_FEATURE_SET, [](NewArray& s) { s.layout = 7160; }},
        {"disabled layout", ZR_STS_UNSUPPORT_FEATURE_SET, [](NewArray&) {},
         [] { zrsim::layout_set_enabled(ZR_LD_TYPE_STRIPE_MIRROR, false); }},
        {"counts and elements differ", ZR_STS_INVALID_DEVICE_LIST,
         [](NewArray& s) {
             // The element count word becomes 3 while spans × members is 1 × 2.
             s.elements = {0, 1, 2};
         }},
        {"no members", ZR_STS_INVALID_DEVICE_LIST,
         [](NewArray& s) {
             // The spans, members and count all give zero, yet an empty member list is still
             // refused.
             s.first = 0;
             s.elements = {};
         }},
        {"single-disk stripe", ZR_STS_INVALID_DEVICE_LIST,
         [](NewArray& s) {
             // A 1 × 1 stripe-mirror is refused, while the RAIDABLE layout accepts 1 × 1.
             s.second = 1;
             s.elements = {0};
         }},
        {"two-member parity", ZR_STS_INVALID_DEVICE_LIST,
         [](NewArray& s) { s.layout = ZR_LD_TYPE_PARITY; }},
        {"three-member dual parity", ZR_STS_INVALID_DEVICE_LIST,
         [](NewArray& s) {
             s.layout = ZR_LD_TYPE_DUAL_PARITY;
             s.second = 3;
             s.elements = {0, 1, 2};
         }},
        {"two-disk RAIDABLE", ZR_STS_INVALID_DEVICE_LIST,
         [](NewArray& s) { s.layout = ZR_LD_TYPE_RAIDABLE; }},
        {"volume in one span", ZR_STS_INVALID_DEVICE_LIST,
         [](NewArray& s) { s.layout = ZR_LD_TYPE_VOLUME; }},
        {"spares on RAID0", ZR_STS_INVALID_DEVICE_LIST,
         [](NewArray& s) {
             s.first = 2;
             s.second = 1;
             s.spares = {2};
         }},
        {"five spares", ZR_STS_INVALID_DEVICE_LIST,
         [](NewArray& s) {
             // The count word says 5, but create_packet writes at most four spare references.
             s.spares = {2, 3, 4, 5};
             s.spare_count = 5;
         }},
        {"elements past the packet", ZR_STS_INVALID_BUFFER,
         [](NewArray& s) { s.packet_length = 200; }},
        {"chunk code 0", ZR_STS_NOT_SUPPORT, [](NewArray& s) { s.chunk = 0; }},
        {"unknown disk", ZR_STS_DEVICE_NOT_FOUND,
         [](NewArray& s) {
             // Route 40 is unknown to the machine, so put_reference sends ID 0 for it.
             s.elements = {0, 40};
         }},
        {"removed disk", ZR_STS_DEVICE_NOT_FOUND, [](NewArray&) {},
         [] { zrsim::disk_change(zrsim::DiskChange::Remove, 1); }},
        {"failed disk", ZR_STS_DEVICE_NOT_FOUND, [](NewArray&) {},
         [] { zrsim::disk_change(zrsim::DiskChange::Fail, 0); }},
        {"unknown spare", ZR_STS_DEVICE_NOT_FOUND, [](NewArray& s) { s.spares = {41}; }},
        {"disk listed twice", ZR_STS_DUPLICATE_DEVICES,
         [](NewArray& s) {
             s.elements = {1, 1};
         }},
        {"spare among the members", ZR_STS_DUPLICATE_DEVICES, [](NewArray& s) { s.spares = {1}; }},
        {"SMART error member", ZR_STS_DEVICE_SMART_ERROR,
         [](NewArray& s) {
             s.elements = {0, 2};
         },
         smart_error},
        {"SMART error spare", ZR_STS_DEVICE_SMART_ERROR, [](NewArray& s) { s.spares = {2}; },
         smart_error},
        {"spare that is a member of an array", ZR_STS_DEVICE_IS_BUSY,
         [](NewArray& s) {
             // On the default preset disk 0 is a member of the RAID5, so it cannot stand by for a
             // new array.
             s.elements = {6, 7};
             s.spares = {0};
         },
         [] {}, "default"},
        {"spare that is another array's spare", ZR_STS_DEVICE_RESERVED,
         [](NewArray& s) {
             s.elements = {6, 7};
             s.spares = {4};
         },
         [] {}, "default"},
        {"spare in a running transform's destination only", ZR_STS_DEVICE_IS_BUSY,
         [](NewArray& s) { s.spares = {55}; },
         [] {
             // Erases every array of route 5 or below from the showcase preset, so disk 55 remains
             // used only by the arrays left.
             zrsim::with_machine([](zrsim::Machine& m) {
                 std::erase_if(m.current.arrays,
                               [](const zrsim::Array& a) { return a.device_route <= 5; });
                 return true;
             });
         },
         "showcase"},
        {"global spare as a dedicated spare", ZR_STS_DEVICE_RESERVED,
         [](NewArray& s) {
             s.elements = {6, 7};
             s.spares = {5};
         },
         [] {}, "default"},
        {"spare one MiB short of a member", ZR_STS_NO_SPACE_AVAILABLE,
         [](NewArray& s) {
             s.spares = {8};
             // The case name says this size makes each mirror member one MiB larger than spare
             // disk 8 can hold. The same size is refused when disk 8 is a member.
             s.size_mib = 476940;
         }},
        {"ID 0", ZR_STS_DEVICE_ID_MISMATCH, [](NewArray& s) { s.id = 0; }},
        {"ID of an array", ZR_STS_DEVICE_ID_MISMATCH,
         [](NewArray& s) {
             s.elements = {6, 7};
             // The change runs after use_preset, so this load reads the default preset and takes
             // its first array's ID.
             s.id = zrsim::load_machine().current.arrays.front().id;
         },
         [] {}, "default"},
        {"size 0", ZR_STS_NO_SPACE_AVAILABLE, [](NewArray& s) { s.size_mib = 0; }},
        {"size past the free space", ZR_STS_NO_SPACE_AVAILABLE,
         [](NewArray& s) {
             s.elements = {8, 0};
             s.size_mib = 476940;
         }},
        {"no free space left", ZR_STS_NO_SPACE_AVAILABLE,
         [](NewArray& s) {
             // Disks 10 and 11 on the default preset have no free extent, so even 1 MiB is
             // refused.
             s.elements = {10, 11};
             s.size_mib = 1;
         },
         [] {}, "default"},
        {"twelve arrays already", ZR_STS_NO_RESOURCE_AVAILABLE, [](NewArray&) {}, [] {}, "max"},
        {"tier over a missing array", ZR_STS_LOGICAL_DEVICE_NOT_FOUND,
         [](NewArray& s) {
             s.layout = ZR_LD_TYPE_RAIDTIER;
             s.elements = {1, 9};
         },
         [] {}, "default"},
    };
    // The snapshot is taken after the setup, so setup changes form the baseline and only the
    // create's effect is measured.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_preset(c.preset);
        c.setup();
        const zrsim::Machine before = zrsim::load_machine();
        NewArray spec;
        c.change(spec);
        // The create is expected to fail at the write itself, not later.
        EXPECT_NE(create(spec), 0u) << "a refused command fails as a transfer";
        EXPECT_EQ(client().status_query(), c.status);
        const zrsim::Machine after = zrsim::load_machine();
        EXPECT_EQ(after.generation, before.generation);
        // Comparing the whole formatted machine catches any partial change that the generation
        // check alone would miss.
        EXPECT_EQ(zrsim::format_machine(after), zrsim::format_machine(before));
    }
}

// The largest size is the smallest member's largest free extent, in whole
// MiB, times the members that hold data; a volume's is the sum of its
// members' largest free extents.
TEST_F(CreateTest, CreateInformationAnswersTheLargestSize)
{
    // These are usable whole MiB of an empty 4 TB disk, 2 TB disk and SSD, each floored after the
    // reserved sectors are taken out.
    const uint64_t mib_4tb = (capacity(0) - kReserved) / kSectorsPerMiB;
    const uint64_t mib_2tb = (capacity(6) - kReserved) / kSectorsPerMiB;
    const uint64_t mib_ssd = (capacity(8) - kReserved) / kSectorsPerMiB;
    struct Case {
        const char* what;
        uint32_t layout;
        uint32_t first;
        uint32_t second;
        std::vector<uint16_t> disks;
        uint64_t largest;
    };
    // RAID0 over mixed disks is limited by the SSD's free space, times 3 data members. RAID5 over
    // 0, 1 and 6 is limited by disk 6, times 2 data members. RAID6 at 1 × 5 keeps 3 data members.
    const Case cases[] = {
        {"RAID1", ZR_LD_TYPE_STRIPE_MIRROR, 1, 2, {0, 1}, mib_4tb},
        {"RAID0 over mixed disks", ZR_LD_TYPE_STRIPE_MIRROR, 3, 1, {0, 6, 8}, 3 * mib_ssd},
        {"RAID10", ZR_LD_TYPE_STRIPE_MIRROR, 2, 2, {0, 1, 2, 3}, 2 * mib_4tb},
        {"RAID5 limited by a 2 TB disk", ZR_LD_TYPE_PARITY, 1, 3, {0, 1, 6}, 2 * mib_2tb},
        {"RAID6", ZR_LD_TYPE_DUAL_PARITY, 1, 5, {0, 1, 2, 3, 4}, 3 * mib_4tb},
        {"VOLUME of a 2 TB disk and an SSD", ZR_LD_TYPE_VOLUME, 2, 1, {6, 8}, mib_2tb + mib_ssd},
        {"VOLUME of nine disks",
         ZR_LD_TYPE_VOLUME,
         9,
         1,
         {0, 1, 2, 3, 4, 5, 6, 7, 8},
         [this] {
             // This lambda is called on the spot, and captures this so it can read each disk's
             // capacity.
             uint64_t sum = 0;
             for (uint16_t disk = 0; disk <= 8; ++disk)
                 sum += (capacity(disk) - kReserved) / kSectorsPerMiB;
             return sum;
         }()},
        {"RAIDABLE", ZR_LD_TYPE_RAIDABLE, 1, 1, {7}, (capacity(7) - kReserved) / kSectorsPerMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewArray spec;
        spec.layout = c.layout;
        spec.first = c.first;
        spec.second = c.second;
        spec.elements = c.disks;
        const CreateInfo info = create_info(client(), spec);
        // A read completion of 0 means the reply read succeeded, and the reply's function word
        // carries ZR_STS_SUCCESS.
        EXPECT_EQ(info.read_completion, 0u);
        EXPECT_EQ(info.function, ZR_STS_SUCCESS);
        EXPECT_EQ(info.largest_mib, c.largest);
    }
    // The stored generation must equal the one a configuration reply reports after all the
    // queries.
    EXPECT_EQ(zrsim::load_machine().generation, reply_generation(client().config()))
        << "a query changes nothing";
}

// What the query promises, the create keeps: the largest size fits, one
// MiB more does not, and the space it took is gone from the next answer.
TEST_F(CreateTest, TheLargestSizeIsExactlyWhatACreateAccepts)
{
    use_preset("default");
    NewArray spec;
    spec.first = 2;
    spec.second = 1;
    spec.elements = {8, 9};
    const uint64_t largest = create_info(client(), spec).largest_mib;
    // Both SSDs are free only past sector 600000000. The stripe's largest size is 2 members × the
    // floored MiB left on disk 8.
    EXPECT_EQ(largest, 2 * ((capacity(8) - kReserved - 600000000) / kSectorsPerMiB));
    // One MiB above the promised largest must be refused with the status that names missing space.
    spec.size_mib = largest + 1;
    EXPECT_NE(create(spec), 0u);
    EXPECT_EQ(client().status_query(), ZR_STS_NO_SPACE_AVAILABLE);
    spec.size_mib = largest;
    ASSERT_EQ(create(spec), 0u);
    // The first stripe used all the free space on both SSDs, so the same query now answers 0.
    spec.id += 1;
    EXPECT_EQ(create_info(client(), spec).largest_mib, 0u);
}

// A refused query fails its reply read and leaves its status for 4118.
TEST_F(CreateTest, RefusedCreateInformationFailsTheReadWithItsStatus)
{
    struct Case {
        const char* what;
        uint32_t status;
        std::function<void(NewArray&)> change;
    };
    const Case cases[] = {
        {"unsupported layout", ZR_STS_UNSUPPORT_FEATURE_SET,
         [](NewArray& s) { s.layout = ZR_LD_TYPE_LEGACY; }},
        {"bad shape", ZR_STS_INVALID_DEVICE_LIST,
         [](NewArray& s) { s.layout = ZR_LD_TYPE_PARITY; }},
        {"disk listed twice", ZR_STS_DUPLICATE_DEVICES,
         [](NewArray& s) {
             s.elements = {3, 3};
         }},
        {"unknown disk", ZR_STS_DEVICE_NOT_FOUND,
         [](NewArray& s) {
             s.elements = {3, 30};
         }},
        {"SMART error", ZR_STS_DEVICE_SMART_ERROR,
         [](NewArray& s) {
             s.elements = {3, 2};
         }},
    };
    // The SMART error is set once before the loop, since no case reloads the preset.
    zrsim::with_machine([](zrsim::Machine& m) {
        zrsim::find_disk(m.current, 2)->state = ZR_PD_STATE_SMART_ERROR;
        return true;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewArray spec;
        c.change(spec);
        // create_info leaves read_completion at 0 when the request write fails. A nonzero value
        // here therefore also shows that the request write was accepted and only the reply read
        // failed.
        EXPECT_NE(create_info(client(), spec).read_completion, 0u);
        EXPECT_EQ(client().status_query(), c.status);
    }
}

// A volume concatenates its members: a 2 TB and a 3 TB disk hold about
// 5 TB. Members take the same share where they can; a smaller disk gives
// all it has and the larger one holds the rest.
TEST_F(CreateTest, AVolumeTakesWhatEachMemberHas)
{
    // These are the free whole MiB of disks 6 and 7 on the empty machine, the smaller and the
    // larger member.
    const uint64_t small = free_mib(6);
    const uint64_t large = free_mib(7);
    struct Case {
        const char* what;
        uint64_t size_mib;
        uint64_t small_mib;
        uint64_t large_mib;
    };
    // An even share of 1001 becomes 501 on each member, rounded up, for 1002 MiB in all. The third
    // case takes all of disk 6, and disk 7 holds the rest: small + 10.
    const Case cases[] = {
        {"the largest size", small + large, small, large},
        {"an even share", 1001, 501, 501},
        {"more than the small disk's share", 2 * small + 10, small, small + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The preset is reset in each case, so every create starts from empty disks 6 and 7.
        use_preset("empty");
        NewArray spec;
        spec.layout = ZR_LD_TYPE_VOLUME;
        spec.first = 2;
        spec.second = 1;
        spec.elements = {6, 7};
        EXPECT_EQ(create_info(client(), spec).largest_mib, small + large);
        spec.size_mib = c.size_mib;
        ASSERT_EQ(create(spec), 0u);
        const Bytes a = array_record(client().config(), 1);
        EXPECT_EQ(u64(a, kLdElements + kElSize), c.small_mib * kSectorsPerMiB);
        EXPECT_EQ(u64(a, kLdElements + kElementSize + kElSize), c.large_mib * kSectorsPerMiB);
        // Every member of a volume holds data, so the capacity is the sum of both extents.
        EXPECT_EQ(u64(a, kLdCapacity), (c.small_mib + c.large_mib) * kSectorsPerMiB);
        EXPECT_EQ(free_mib(6), small - c.small_mib);
        EXPECT_EQ(free_mib(7), large - c.large_mib);
    }
    // The last case left disk 6 with no free space, so a volume that includes it can offer
    // nothing.
    NewArray over_full_disk;
    over_full_disk.layout = ZR_LD_TYPE_VOLUME;
    over_full_disk.first = 2;
    over_full_disk.second = 1;
    over_full_disk.elements = {6, 8};
    EXPECT_EQ(create_info(client(), over_full_disk).largest_mib, 0u)
        << "disk 6 gave all it had, and every member of a volume holds some of it";
}

// A spare must hold a member's extent within its usable capacity; the
// query has no size and answers the members' largest whatever the spares.
TEST_F(CreateTest, ASpareHoldsTheLargestMemberExtent)
{
    enable_journal();
    // This is the usable whole MiB of disk 8, the most that any member guarded by it may hold.
    const uint64_t spare_mib = (capacity(8) - kReserved) / kSectorsPerMiB;
    NewArray spec;
    spec.spares = {8};
    // The query carries no size, so the spare does not limit its answer: disk 0's free MiB for the
    // default RAID1.
    EXPECT_EQ(create_info(client(), spec).largest_mib, free_mib(0));
    spec.size_mib = spare_mib + 1;
    EXPECT_NE(create(spec), 0u);
    // The journal's detail names the spare, the MiB it holds and the MiB a member would need.
    EXPECT_NE(journal().back().detail.find("spare disk 8 holds " + std::to_string(spare_mib) +
                                           " MiB, a member " + std::to_string(spare_mib + 1) +
                                           " MiB"),
              std::string::npos)
        << journal().back().detail;
    EXPECT_EQ(client().status_query(), ZR_STS_NO_SPACE_AVAILABLE);
    spec.size_mib = spare_mib;
    EXPECT_EQ(create(spec), 0u);

    spec.layout = ZR_LD_TYPE_PARITY;
    spec.second = 3;
    spec.elements = {2, 3, 4};
    spec.spares = {9};
    // A three-disk RAID5 has 2 data members, so 2 × spare_mib + 1 gives each member spare_mib + 1
    // after rounding up. The test takes disk 9 to hold the same usable MiB as disk 8.
    spec.size_mib = 2 * spare_mib + 1;
    // The previous create succeeded with this ID, so a new one is needed.
    spec.id += 1;
    EXPECT_NE(create(spec), 0u) << "a parity member holds half of a three-disk RAID5";
    EXPECT_EQ(client().status_query(), ZR_STS_NO_SPACE_AVAILABLE);
    spec.size_mib = 2 * spare_mib;
    EXPECT_EQ(create(spec), 0u);
}

// The query refuses a spare that cannot stand by for the new array, with
// the status the create would give.
TEST_F(CreateTest, TheQueryRefusesSparesThatHaveOtherDuties)
{
    use_preset("default");
    struct Case {
        const char* what;
        uint16_t spare;
        uint32_t status;
    };
    // Disk 8 is busy although the RAID0 covers only part of it: being a member at all rules it out
    // as a spare.
    const Case cases[] = {
        {"a member of the RAID5", 0, ZR_STS_DEVICE_IS_BUSY},
        {"a member of the RAID0 on part of the disk", 8, ZR_STS_DEVICE_IS_BUSY},
        {"the RAID5's spare", 4, ZR_STS_DEVICE_RESERVED},
        {"the global spare", 5, ZR_STS_DEVICE_RESERVED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewArray spec;
        spec.elements = {6, 7};
        spec.spares = {c.spare};
        EXPECT_NE(create_info(client(), spec).read_completion, 0u);
        EXPECT_EQ(client().status_query(), c.status);
    }
}

// Arrays and disks are numbered apart: an array may carry a disk's ID, and
// neither the disk nor a tier over that array takes one for the other.
TEST_F(CreateTest, AnArrayMayCarryTheIdOfADisk)
{
    // This takes the fifth disk of the stored list, which the later checks address as route 4.
    const zrsim::Disk disk = zrsim::load_machine().current.disks.at(4);
    NewArray mirror;
    mirror.id = disk.id;
    ASSERT_EQ(create(mirror), 0u);
    NewArray other;
    other.elements = {2, 3};
    other.id = mirror.id + 1;
    ASSERT_EQ(create(other), 0u);
    NewArray tier;
    tier.layout = ZR_LD_TYPE_RAIDTIER;
    tier.elements = {1, 2};
    tier.id = mirror.id + 2;
    tier.size_mib = 1;
    // The tier joins arrays 1 and 2, so array 1's ID, equal to disk 4's, is referenced by an
    // element of the tier.
    ASSERT_EQ(create(tier), 0u);
    EXPECT_EQ(u64(array_record(client().config(), 1), kLdId), disk.id);
    EXPECT_EQ(u64(disk_record(client().config(), 4), kPdTotalFree), disk.capacity - kReserved)
        << "the tier's element carrying the ID is no extent on the disk";

    // Failing disk 4 must touch no array, not even array 1, which carries the same ID.
    ASSERT_EQ(run_zrsim("disk fail 4").exit_status, 0);
    const zrsim::Machine m = zrsim::load_machine();
    for (const zrsim::Array& a : m.current.arrays) {
        SCOPED_TRACE(a.device_route);
        EXPECT_EQ(a.state, ZR_LD_STATE_NORMAL);
        for (const zrsim::Element& e : a.elements)
            EXPECT_EQ(e.error_flags, 0u);
    }
    // The new array reuses array 1's ID, so it collides with an array rather than with the disk.
    other.id = disk.id;
    other.elements = {5, 6};
    EXPECT_NE(create(other), 0u);
    EXPECT_EQ(client().status_query(), ZR_STS_DEVICE_ID_MISMATCH) << "an array's ID collides";
}

// A RAIDAble takes its disk over in place: the system volume on the empty
// machine's disk 10 moves to the new array's drive at the same place.
TEST_F(CreateTest, ARaidableKeepsTheVolumesOfItsDisk)
{
    NewArray spec;
    spec.layout = ZR_LD_TYPE_RAIDABLE;
    spec.second = 1;
    spec.elements = {10};
    // The array is sized to the whole free extent of disk 10.
    spec.size_mib = free_mib(10);
    ASSERT_EQ(create(spec), 0u);
    const zrsim::Machine m = zrsim::load_machine();
    const zrsim::Volume* c = zrsim::find_volume(m, 'C');
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->extents.size(), 1u);
    EXPECT_FALSE(c->extents[0].on_disk);
    EXPECT_EQ(c->extents[0].route, 1u);
    // The volume keeps its starting sector, now counted on array route 1 instead of on the disk.
    EXPECT_EQ(c->extents[0].start, 2048u);
    Device volume("\\\\.\\C:");
    EXPECT_TRUE(volume.ok()) << "C: is still there";

    use_preset("empty");
    spec.layout = ZR_LD_TYPE_STRIPE_MIRROR;
    spec.second = 2;
    spec.elements = {10, 11};
    spec.size_mib = 1000;
    ASSERT_EQ(create(spec), 0u);
    // The mirror over disks 10 and 11 leaves the volume recorded on disk 10, and the checks that
    // follow expect C: no longer to open.
    EXPECT_TRUE(zrsim::find_volume(zrsim::load_machine(), 'C')->extents[0].on_disk)
        << "a mirror starts empty; the volume stays with the disk";
    Device gone("\\\\.\\C:");
    EXPECT_FALSE(gone.ok());
}

TEST_F(CreateTest, DisabledLayoutsAreRefusedUntilEnabledAgain)
{
    NewArray mirror;
    NewArray parity;
    parity.layout = ZR_LD_TYPE_PARITY;
    parity.second = 3;
    parity.elements = {2, 3, 4};
    parity.id = mirror.id + 1;

    // The command line disables one layout code by number; afterwards the mirror spec is refused
    // while the parity spec is accepted.
    const auto disabled = run_zrsim("layout disable 7158");
    ASSERT_EQ(disabled.exit_status, 0);
    EXPECT_NE(disabled.output.find("7158 disabled"), std::string::npos) << disabled.output;
    // The query and the create both refuse with the same status.
    EXPECT_NE(create_info(client(), mirror).read_completion, 0u);
    EXPECT_EQ(client().status_query(), ZR_STS_UNSUPPORT_FEATURE_SET);
    EXPECT_NE(create(mirror), 0u);
    EXPECT_EQ(client().status_query(), ZR_STS_UNSUPPORT_FEATURE_SET);
    EXPECT_EQ(create(parity), 0u) << "other layouts stay enabled";

    ASSERT_EQ(run_zrsim("layout enable 7158").exit_status, 0);
    EXPECT_EQ(create(mirror), 0u);
    // Exit status 1 refuses a code that is not a creatable layout, and 2 a missing argument.
    EXPECT_EQ(run_zrsim("layout disable 7161").exit_status, 1) << "not a layout the driver creates";
    EXPECT_EQ(run_zrsim("layout disable").exit_status, 2);
}

TEST_F(CreateTest, TheJournalShowsWhatACreateAsked)
{
    enable_journal();
    zrsim::with_machine([](zrsim::Machine& m) {
        // Disk 6 is marked before the first create, which avoids it, so only the second create
        // meets the SMART error.
        zrsim::find_disk(m.current, 6)->state = ZR_PD_STATE_SMART_ERROR;
        return true;
    });
    NewArray spec;
    spec.layout = ZR_LD_TYPE_PARITY;
    spec.second = 3;
    spec.elements = {0, 1, 2};
    spec.spares = {3};
    spec.size_mib = 2000;
    spec.id = 0xABCDEF0123;
    spec.name = "Fast \"Pair\"";
    ASSERT_EQ(create(spec), 0u);
    const zrsim::JournalEntry accepted = journal().back();
    EXPECT_EQ(accepted.function, ZR_FN_CREATE);
    EXPECT_EQ(accepted.sub_function, ZR_LD_TYPE_PARITY)
        << "the layout word sits where a sub-function would";
    EXPECT_EQ(accepted.status, ZR_STS_SUCCESS);
    // The detail gives the shape as spans × members, the ID in lower-case hex, and the name with
    // its quotes escaped.
    EXPECT_EQ(accepted.detail, "layout=7157 shape=1x3 size_mib=2000 id=0xabcdef0123 elements=0,1,2 "
                               "spares=3 name=\"Fast \\\"Pair\\\"\"");

    spec.id += 1;
    spec.elements = {4, 5, 6};
    // This create includes disk 6 and is refused, yet the journal still records the elements it
    // asked for.
    EXPECT_NE(create(spec), 0u);
    const zrsim::JournalEntry refused = journal().back();
    EXPECT_EQ(refused.status, ZR_STS_DEVICE_SMART_ERROR);
    EXPECT_NE(refused.detail.find("elements=4,5,6"), std::string::npos) << refused.detail;
    EXPECT_NE(refused.detail.find("disk 6 reports SMART errors"), std::string::npos)
        << refused.detail;

    spec.elements = {4, 5, 7};
    spec.spares = {};
    create_info(client(), spec);
    const zrsim::JournalEntry query = journal().back();
    EXPECT_EQ(query.sub_function, ZR_CFG_READ_CREATE_INFO);
    // With no spares the detail shows "-". Disk 7 has the smallest free space of the three
    // members, so the answer is 2 data members times its free MiB.
    EXPECT_EQ(query.detail, "layout=7157 shape=1x3 elements=4,5,7 spares=-; largest_mib=" +
                                std::to_string(2 * free_mib(7)));
}

}  // namespace
