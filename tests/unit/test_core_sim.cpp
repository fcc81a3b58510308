// ZR_Core and the core-level operations against the simulated driver: what a
// configuration read builds, the status query, the retry on a stale
// generation, missing drivers and channels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "api/zr_api.h"
#include "config/zr_core.h"
#include "config/zr_core_commands.h"
#include "support/sim_fixture.h"
#include "zrsim/machine.h"

namespace {

// Number 1, machine ".", core name "Core1": the instance the simulator serves and the one passed
// to the API calls below.
const ZR_CoreInstance kCore1 = {1, ".", "Core1"};

class CoreOnSim : public SimMachineTest {
protected:
    // Journal entries of one kind of packet.
    static std::vector<zrsim::JournalEntry> packets(zrsim::JournalDirection direction,
                                                    uint32_t function, uint32_t sub_function)
    {
        // kAny as sub_function matches every sub-function; entries keep journal order, so index 0
        // is the first attempt.
        std::vector<zrsim::JournalEntry> found;
        for (const zrsim::JournalEntry& e : zrsim::journal_entries())
            if (e.direction == direction && e.function == function &&
                (sub_function == zrsim::kAny || e.sub_function == sub_function))
                found.push_back(e);
        return found;
    }

    // Counts the reads at offset 0. In the retry cases each attempt builds a fresh core, which
    // reads the configuration, so the expected count equals the number of attempts.
    static size_t channel_reads()
    {
        size_t n = 0;
        for (const zrsim::JournalEntry& e : zrsim::journal_entries())
            if (e.direction == zrsim::JournalDirection::Read && e.offset == 0)
                ++n;
        return n;
    }

    static std::string array_path(uint16_t route)
    {
        char path[ZR_PATH_SIZE];
        // Paths built here take the same "//./Core1/Route" base that the manage calls are given.
        ZR_BuildDevicePath(path, sizeof path, "//./Core1/Route", 0, route);
        return path;
    }

    // The rule acts on count matching packets and then lets later ones through, so a count of 1
    // refuses the first attempt and lets the second succeed.
    static void add_packet_fault(uint32_t function, uint32_t sub_function,
                                 zrsim::FaultAction action, uint32_t status, uint32_t count)
    {
        zrsim::FaultRule rule;
        rule.function = function;
        rule.sub_function = sub_function;
        rule.action = action;
        rule.status = status;
        rule.count = count;
        zrsim::fault_add(rule);
    }
};

// Text fields are compared with the simulator's strings cut to the widths 8, 40, 20 and 8, the
// widths at which the walk stops copying.
void expect_same_disk(const zrsim::Config& config, const zrsim::Disk& d,
                      const ZR_C_PhysicalDevice& p)
{
    SCOPED_TRACE("disk " + std::to_string(d.device_route));
    EXPECT_EQ(p.ID, d.id);
    EXPECT_EQ(p.DeviceRoute, d.device_route);
    EXPECT_EQ(p.CoreRoute, d.core_route);
    EXPECT_EQ(p.DeviceWord, d.device_word);
    EXPECT_EQ(p.DeviceWord2, d.device_word2);
    EXPECT_EQ(p.Capacity, d.capacity);
    EXPECT_EQ(p.Type, d.type);
    EXPECT_EQ(p.State, d.state);
    EXPECT_EQ(p.GlobalSpare, d.global_spare);
    EXPECT_EQ(p.Features, d.features);
    EXPECT_EQ(p.PortType, d.port_type);
    EXPECT_EQ(p.FirmwareRevision, d.firmware.substr(0, 8));
    EXPECT_EQ(p.Model, d.model.substr(0, 40));
    EXPECT_EQ(p.SerialNumber, d.serial.substr(0, 20));
    EXPECT_EQ(p.VendorID, d.vendor.substr(0, 8));
    // For core-type disks the walk sets controller and channel to zero, so the simulator's values
    // for them are not compared.
    if (d.type != ZR_PD_TYPE_CORE) {
        EXPECT_EQ(p.Controller, d.controller);
        EXPECT_EQ(p.Channel, d.channel);
    }
    // Free space is worked out by the simulator from the whole configuration, not stored on the
    // disk.
    zrsim::FreeSpace free = zrsim::disk_free_space(config, d);
    EXPECT_EQ(p.LargestFreeSpace, free.largest);
    EXPECT_EQ(p.TotalFreeSpace, free.total);
}

void expect_same_array(const zrsim::Array& a, const ZR_C_LogicalDevice& l)
{
    SCOPED_TRACE("array " + std::to_string(a.device_route));
    EXPECT_EQ(l.ID, a.id);
    EXPECT_EQ(l.DeviceRoute, a.device_route);
    EXPECT_EQ(l.State, a.state);
    EXPECT_EQ(l.Type, a.type);
    EXPECT_EQ(l.TransformType, a.task_type);
    EXPECT_EQ(l.TransformState, a.task_state);
    EXPECT_EQ(l.Capacity, a.capacity);
    EXPECT_EQ(l.Generation, a.generation);
    EXPECT_EQ(l.FirstCount, a.first_count);
    EXPECT_EQ(l.SecondCount, a.second_count);
    EXPECT_EQ(l.Cache, a.cache);
    EXPECT_EQ(l.Progress, a.progress);
    EXPECT_EQ(l.Attributes, a.attributes);
    EXPECT_EQ(l.PreferredLogicalElement, a.preferred_element);
    EXPECT_EQ(l.TaskPriority, a.task_priority);
    EXPECT_EQ(l.ReferenceCount, a.reference_count);
    EXPECT_EQ(l.CopyFromID, a.copy_from_id);
    EXPECT_EQ(l.CopyToID, a.copy_to_id);
    EXPECT_EQ(l.CacheTagSize, a.cache_tag_size);
    EXPECT_EQ(l.DeviceName, a.device_name.substr(0, 32));
    // CoreNumber is 1 because every core here is opened as Core1.
    EXPECT_EQ(l.CoreNumber, 1u);
    // ASSERT rather than EXPECT so the element loop never indexes past the table.
    ASSERT_EQ(l.ElementTableSize, a.elements.size());
    for (size_t e = 0; e < a.elements.size(); ++e) {
        const ZR_C_LogicalElement& le = *l.Element(static_cast<uint32_t>(e));
        EXPECT_EQ(le.DeviceRoute, a.elements[e].device_route);
        EXPECT_EQ(le.Offset, a.elements[e].offset);
        EXPECT_EQ(le.Size, a.elements[e].size);
        EXPECT_EQ(le.DataOffset, a.elements[e].data_offset);
        EXPECT_EQ(le.DataSize, a.elements[e].data_size);
        EXPECT_EQ(le.ErrorFlags, a.elements[e].error_flags);
    }
    ASSERT_EQ(l.ParentCount, a.parents.size());
    // Only parent IDs are compared; spares are compared by ID and route.
    for (size_t i = 0; i < a.parents.size(); ++i)
        EXPECT_EQ(l.Parents[i].ID, a.parents[i].id);
    ASSERT_EQ(l.DedicatedSpareCount, a.spares.size());
    for (size_t i = 0; i < a.spares.size(); ++i) {
        EXPECT_EQ(l.DedicatedSpares[i].ID, a.spares[i].id);
        EXPECT_EQ(l.DedicatedSpares[i].DeviceRoute, a.spares[i].device_route);
    }
}

void expect_core_shows(const zrsim::Machine& machine, const ZR_Core& core)
{
    const zrsim::Config& config = machine.current;
    // The two 32-bit halves are rejoined, high half shifted up 32 bits, to compare with the
    // simulator's 64-bit generation.
    EXPECT_EQ(uint64_t{core.Generation[1]} << 32 | core.Generation[0], machine.generation);

    ASSERT_EQ(core.ControllerCount, config.controllers.size());
    for (size_t i = 0; i < config.controllers.size(); ++i) {
        const zrsim::Controller& c = config.controllers[i];
        const ZR_C_ControllerDevice& k = *core.Controllers[i];
        EXPECT_EQ(k.HeaderID, c.id);
        // HeaderID and SerialNumber are both expected to equal the controller's id.
        EXPECT_EQ(k.SerialNumber, c.id);
        EXPECT_EQ(k.Name, c.name.substr(0, 16));
        EXPECT_EQ(k.BiosBuild, c.bios_build.substr(0, 32));
        EXPECT_EQ(k.MaxArraySize, c.max_array_size);
        EXPECT_EQ(k.NumberOfPorts, c.number_of_ports);
        EXPECT_EQ(k.PciVendorID, c.pci_vendor_id);
        EXPECT_EQ(k.PciDeviceID, c.pci_device_id);
        EXPECT_EQ(k.Number, c.number);
        EXPECT_EQ(k.PciSubVendorID, c.pci_sub_vendor_id);
        EXPECT_EQ(k.PciSubDeviceID, c.pci_sub_device_id);
        EXPECT_EQ(k.ID, c.wwid);
        EXPECT_EQ(k.OrigPciVendorID, c.orig_pci_vendor_id);
        EXPECT_EQ(k.OrigPciDeviceID, c.orig_pci_device_id);
        EXPECT_EQ(k.PCILocation, c.pci_location);
    }

    // Removed disks are not reported, so the core's disk list must be the present disks in
    // configuration order.
    std::vector<const zrsim::Disk*> present;
    for (const zrsim::Disk& d : config.disks)
        if (!d.removed)
            present.push_back(&d);
    ASSERT_EQ(core.PhysicalCount, present.size());
    for (size_t i = 0; i < present.size(); ++i)
        expect_same_disk(config, *present[i], *core.PhysicalDevices[i]);

    ASSERT_EQ(core.LogicalCount, config.arrays.size());
    for (size_t i = 0; i < config.arrays.size(); ++i)
        expect_same_array(config.arrays[i], *core.LogicalDevices[i]);

    ASSERT_EQ(core.SEPCount, config.seps.size());
    for (size_t i = 0; i < config.seps.size(); ++i) {
        const zrsim::Sep& s = config.seps[i];
        const ZR_C_SEPDevice& k = *core.SEPDevices[i];
        EXPECT_EQ(k.ID, s.id);
        EXPECT_EQ(k.Vendor, s.vendor.substr(0, 8));
        EXPECT_EQ(k.Product, s.product.substr(0, 16));
        EXPECT_EQ(k.Revision, s.revision.substr(0, 4));
        EXPECT_EQ(k.SerialNumber, s.serial.substr(0, 8));
    }
}

TEST_F(CoreOnSim, EveryPresetReadsBackFieldForField)
{
    for (const char* preset : {"default", "empty", "max"}) {
        SCOPED_TRACE(preset);
        use_preset(preset);
        // Taken before the core is opened; the inner block destroys the core before the count is
        // checked, so a leak from building this preset's lists shows.
        uint32_t allocations = ZRTL_AllocationCount();
        {
            ZR_Core core(".", "Core1", 0);
            ASSERT_TRUE(core.HasHandle());
            EXPECT_GE(core.ChannelId, 1u);
            // A core opened by name gets a path with the machine and core prefix.
            EXPECT_STREQ(core.CorePath, "//./Core1/Route0/Device0");
            expect_core_shows(zrsim::load_machine(), core);
        }
        EXPECT_EQ(ZRTL_AllocationCount(), allocations);
    }
}

TEST_F(CoreOnSim, MaxPresetFillsTheReply)
{
    use_preset("max");
    ZR_Core core(".", "Core1", 0);
    // Only lower bounds: one read of the max preset must yield at least 150 disks, two controllers
    // and one array.
    EXPECT_GE(core.PhysicalCount, 150u);
    EXPECT_GE(core.ControllerCount, 2u);
    EXPECT_GE(core.LogicalCount, 1u);
}

TEST_F(CoreOnSim, PreviousConfigurationWalksShortDiskRecords)
{
    zrsim::Machine before = zrsim::load_machine();
    ASSERT_FALSE(before.current.arrays.empty());
    std::string path = array_path(before.current.arrays[0].device_route);
    ASSERT_FALSE(before.current.arrays.empty());
    uint32_t old_cache = before.current.arrays[0].cache;
    // Picks a cache value that differs from the current one, so the write is a real change: 0
    // becomes ZR_CACHE_READ, and anything else becomes 0.
    uint32_t new_cache = old_cache == 0 ? ZR_CACHE_READ : 0;
    ASSERT_EQ(ZR_SimpleManageLogicalDevice(&kCore1, path.c_str(), ZR_MANAGE_CACHE, new_cache, 1),
              1u);

    // A third constructor argument of 1 reads the previous configuration. It still holds the old
    // cache value and has short disk records: controller 0xFFFF and no model text, while IDs and
    // capacities match the current ones.
    ZR_Core previous(".", "Core1", 1);
    ZR_Core current(".", "Core1", 0);
    ASSERT_EQ(previous.PhysicalCount, current.PhysicalCount);
    ASSERT_EQ(previous.LogicalCount, current.LogicalCount);
    EXPECT_EQ(previous.LogicalDevices[0]->Cache, old_cache);
    EXPECT_EQ(current.LogicalDevices[0]->Cache, new_cache);
    for (uint32_t i = 0; i < previous.PhysicalCount; ++i) {
        const ZR_C_PhysicalDevice& d = *previous.PhysicalDevices[i];
        EXPECT_EQ(d.ID, current.PhysicalDevices[i]->ID);
        EXPECT_EQ(d.Capacity, current.PhysicalDevices[i]->Capacity);
        EXPECT_EQ(d.Controller, 0xFFFF);
        EXPECT_STREQ(d.Model, "");
    }
}

TEST_F(CoreOnSim, CoreInstances)
{
    ZR_CoreInstance records[2];
    uint32_t count = 99;
    // With a 35-byte buffer the call returns 26, and 36 bytes are enough for the one instance; a
    // null count pointer gives 7.
    EXPECT_EQ(ZR_ApiGetCoreInstances(records, 35, &count), 26u);
    EXPECT_EQ(ZR_ApiGetCoreInstances(records, 36, &count), 1u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(records[0].Number, 1u);
    EXPECT_STREQ(records[0].Machine, ".");
    EXPECT_STREQ(records[0].CoreName, "Core1");
    EXPECT_EQ(ZR_ApiGetCoreInstances(records, sizeof records, nullptr), 7u);
}

TEST_F(CoreOnSim, NoDriver)
{
    use_preset("nodriver");
    ZR_CoreInstance record;
    uint32_t count = 99;
    // With no driver the instance query still returns 1 and reports zero instances, while each
    // write path returns 8.
    EXPECT_EQ(ZR_ApiGetCoreInstances(&record, sizeof record, &count), 1u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ZR_SimpleConfigWriteCommand(nullptr, ZR_FN_SHUTDOWN, 1, 0), 8u);
    EXPECT_EQ(ZR_ApiShutdown(&kCore1, 0, 0), 8u);
    EXPECT_EQ(ZR_SimpleManageLogicalDevice(&kCore1, array_path(1).c_str(), ZR_MANAGE_CACHE, 0, 1),
              8u);
}

TEST_F(CoreOnSim, StaleGenerationIsRetriedThreeTimesInAll)
{
    zrsim::journal_enable(true);
    // Status 38 on three shutdown packets in a row: the API makes three attempts in all, each with
    // its own configuration read, and then returns 38.
    add_packet_fault(ZR_FN_SHUTDOWN, zrsim::kAny, zrsim::FaultAction::Status, 38, 3);
    EXPECT_EQ(ZR_ApiShutdown(&kCore1, 0, 1), 38u);
    EXPECT_EQ(packets(zrsim::JournalDirection::Write, ZR_FN_SHUTDOWN, zrsim::kAny).size(), 3u);
    EXPECT_EQ(channel_reads(), 3u);

    zrsim::journal_clear();
    // With a single refusal the second attempt goes through, and the journal records 38 for the
    // first write and 1 for the second.
    add_packet_fault(ZR_FN_SHUTDOWN, zrsim::kAny, zrsim::FaultAction::Status, 38, 1);
    EXPECT_EQ(ZR_ApiShutdown(&kCore1, 0, 1), 1u);
    auto writes = packets(zrsim::JournalDirection::Write, ZR_FN_SHUTDOWN, zrsim::kAny);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].status, 38u);
    EXPECT_EQ(writes[1].status, 1u);
}

TEST_F(CoreOnSim, ARealConfigurationChangeMakesAnOpenCoreStale)
{
    const std::string first = array_path(zrsim::load_machine().current.arrays.at(0).device_route);
    // The core takes the generation now; the manage call below changes the configuration, so this
    // core's generation is out of date.
    ZR_Core stale(".", "Core1", 0);
    ASSERT_EQ(ZR_SimpleManageLogicalDevice(&kCore1, first.c_str(), ZR_MANAGE_PRIORITY, 3, 1), 1u);

    // 5120 is the 1024-byte packet plus 4096 bytes of slack for ZRTL_PageAlign; ZRTL_Free is later
    // given the block, not the aligned pointer.
    void* block = ZRTL_AllocFunc(5120, "test");
    auto* packet = static_cast<uint8_t*>(ZRTL_PageAlign(block));
    std::memset(packet, 0, 1024);
    // ZR_ConfigWrite on the stale core returns 38 to its caller.
    EXPECT_EQ(stale.ZR_ConfigWrite(packet, 1024, ZR_FN_SHUTDOWN), 38u);

    // A routed write carries no generation, so it is not checked.
    std::memset(packet, 0, 1024);
    EXPECT_EQ(stale.ZR_ConfigWriteRoute(packet, 1024, ZR_FN_SHUTDOWN, 0), 1u);
    ZRTL_Free(block);

    // The manage sender retries with a fresh core each time and gets through.
    EXPECT_EQ(ZR_SimpleManageLogicalDevice(&kCore1, first.c_str(), ZR_MANAGE_PRIORITY, 4, 1), 1u);
    // The value 4 sent by the retried call is what the simulator now holds.
    EXPECT_EQ(zrsim::load_machine().current.arrays[0].task_priority, 4u);
}

TEST_F(CoreOnSim, ARefusedWriteReportsTheDriversStatusThroughTheStatusQuery)
{
    zrsim::journal_enable(true);
    // One busy refusal of the shutdown packet; the busy status reaches the caller through the
    // status query that follows the refused write.
    add_packet_fault(ZR_FN_SHUTDOWN, zrsim::kAny, zrsim::FaultAction::Status, ZR_STS_DEVICE_IS_BUSY,
                     1);
    EXPECT_EQ(ZR_ApiShutdown(&kCore1, 0, 1), uint32_t{ZR_STS_DEVICE_IS_BUSY});
    auto entries = zrsim::journal_entries();
    ASSERT_GE(entries.size(), 3u);
    // The status query is the next-to-last journal entry, and the last entry carries the busy
    // status.
    const zrsim::JournalEntry& query = entries[entries.size() - 2];
    EXPECT_EQ(query.direction, zrsim::JournalDirection::Write);
    EXPECT_EQ(query.function, ZR_FN_READ);
    EXPECT_EQ(query.sub_function, ZR_CFG_READ_STATUS);
    EXPECT_EQ(entries.back().status, uint32_t{ZR_STS_DEVICE_IS_BUSY});
}

TEST_F(CoreOnSim, TransferFailuresOfAConfigurationRead)
{
    ZR_Core core(".", "Core1", 0);
    // 0x11000 is a 65536-byte read buffer plus 4096 bytes of slack for ZRTL_PageAlign.
    void* block = ZRTL_AllocFunc(0x11000, "test");
    auto* buffer = static_cast<uint8_t*>(ZRTL_PageAlign(block));

    add_packet_fault(ZR_FN_READ, ZR_CFG_READ_CONFIG, zrsim::FaultAction::Eof, 0, 1);
    // An end-of-file on the read gives 2.
    EXPECT_EQ(core.ZR_ConfigRead(buffer, 65536, ZR_CFG_READ_CONFIG, 0), 2u);

    add_packet_fault(ZR_FN_READ, ZR_CFG_READ_CONFIG, zrsim::FaultAction::Status, ZR_STS_IO_ERROR,
                     1);
    // A refusal with ZR_STS_IO_ERROR is returned as that status.
    EXPECT_EQ(core.ZR_ConfigRead(buffer, 65536, ZR_CFG_READ_CONFIG, 0), uint32_t{ZR_STS_IO_ERROR});

    // The status query itself failing gives the failed transfer's result.
    add_packet_fault(ZR_FN_READ, ZR_CFG_READ_CONFIG, zrsim::FaultAction::Fail, 0, 1);
    add_packet_fault(ZR_FN_READ, ZR_CFG_READ_STATUS, zrsim::FaultAction::Fail, 0, 1);
    EXPECT_EQ(core.ZR_ConfigRead(buffer, 65536, ZR_CFG_READ_CONFIG, 0), 3u);

    // Each fault rule above had a count of 1 and is used up, so an unfaulted read succeeds with 1.
    EXPECT_EQ(core.ZR_ConfigRead(buffer, 65536, ZR_CFG_READ_CONFIG, 0), 1u);

    // A read lost in transfer on a channel that had nothing refused: the
    // status query answers success, and the read still failed.
    ZR_Core fresh(".", "Core1", 0);
    add_packet_fault(ZR_FN_READ, ZR_CFG_READ_CONFIG, zrsim::FaultAction::Fail, 0, 1);
    EXPECT_EQ(fresh.ZR_ConfigRead(buffer, 65536, ZR_CFG_READ_CONFIG, 0), 3u);
    ZRTL_Free(block);
}

TEST_F(CoreOnSim, AWriteLostInTransferIsNoSuccess)
{
    add_packet_fault(ZR_FN_SHUTDOWN, zrsim::kAny, zrsim::FaultAction::Fail, 0, 1);
    // A write lost once gives 3, not success; the one-shot fault is then used up and the next
    // shutdown returns 1.
    EXPECT_EQ(ZR_ApiShutdown(&kCore1, 0, 1), 3u);
    EXPECT_EQ(ZR_ApiShutdown(&kCore1, 0, 1), 1u);
}

TEST_F(CoreOnSim, WithoutAChannelReadsAreEmptyAndWritesAreNotSent)
{
    // A channel fault with count 1 leaves the next core with a handle but channel ID 0.
    zrsim::FaultRule rule;
    rule.kind = zrsim::FaultKind::Channel;
    rule.count = 1;
    zrsim::fault_add(rule);
    zrsim::journal_enable(true);

    ZR_Core core(".", "Core1", 0);
    EXPECT_TRUE(core.HasHandle());
    EXPECT_EQ(core.ChannelId, 0u);
    // With no channel the configuration read builds nothing, so the lists are empty and the core
    // is still usable as an object.
    EXPECT_EQ(core.PhysicalCount + core.LogicalCount + core.ControllerCount, 0u);

    void* block = ZRTL_AllocFunc(5120, "test");
    auto* packet = static_cast<uint8_t*>(ZRTL_PageAlign(block));
    std::memset(packet, 0, 1024);
    // Both write forms return 8, and the empty journal check below shows that no shutdown packet
    // was sent.
    EXPECT_EQ(core.ZR_ConfigWrite(packet, 1024, ZR_FN_SHUTDOWN), 8u);
    EXPECT_EQ(core.ZR_ConfigWriteRoute(packet, 1024, ZR_FN_SHUTDOWN, 0), 8u);
    ZRTL_Free(block);
    EXPECT_TRUE(packets(zrsim::JournalDirection::Write, ZR_FN_SHUTDOWN, zrsim::kAny).empty());
}

TEST_F(CoreOnSim, ManageChecksTheCoreOfThePathBeforeTouchingTheDriver)
{
    zrsim::journal_enable(true);
    // A path naming Core2 is refused with 62 before any packet, so the journal stays empty.
    EXPECT_EQ(
        ZR_SimpleManageLogicalDevice(&kCore1, "//./Core2/Route0/Device0 ", ZR_MANAGE_CACHE, 0, 1),
        62u);
    EXPECT_TRUE(zrsim::journal_entries().empty());
    // Route 99 has no array and gives 10. Finding that out reads the configuration, so the check
    // is only that no manage write was sent, not that the journal is empty.
    EXPECT_EQ(ZR_SimpleManageLogicalDevice(&kCore1, array_path(99).c_str(), ZR_MANAGE_CACHE, 0, 1),
              10u);
    EXPECT_TRUE(packets(zrsim::JournalDirection::Write, ZR_FN_MANAGE_ARRAY, zrsim::kAny).empty());
}

TEST_F(CoreOnSim, ManageSendsTheArraysAddressAndValue)
{
    zrsim::journal_enable(true);
    // at(1) needs the default preset to have at least two arrays.
    zrsim::Array target = zrsim::load_machine().current.arrays.at(1);
    ASSERT_EQ(ZR_SimpleManageLogicalDevice(&kCore1, array_path(target.device_route).c_str(),
                                           ZR_MANAGE_CACHE, 0xC0000000, 1),
              1u);
    // The manage write is addressed by the array's device route and core route, and the value
    // lands in the simulator's cache field.
    auto writes = packets(zrsim::JournalDirection::Write, ZR_FN_MANAGE_ARRAY, ZR_MANAGE_CACHE);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].target_device, target.device_route);
    EXPECT_EQ(writes[0].target_core, target.core_route);
    zrsim::Machine after = zrsim::load_machine();
    EXPECT_EQ(after.current.arrays.at(1).cache, 0xC0000000u);
}

// Only "." and "Core<digits>" become device paths: nothing a caller puts in a
// core instance can make the library open or create a file.
TEST_F(CoreOnSim, CallerCoreNamesNeverBecomeFiles)
{
    // Each entry must be refused by the API with 8 and must leave the constructor with no handle:
    // empty or non-local machines, names without digits or with extra characters, and path-like
    // names.
    const struct {
        const char* machine;
        const char* core;
    } refused[] = {
        {"", "Core1"},     {"..", "Core1"},        {"host", "Core1"}, {".", ""},
        {".", "Core"},     {".", "Core1x"},        {".", "Core-1"},   {".", "../../tmp/zr-x"},
        {".", "Core1/.."}, {"", "tmp/zr-created"}, {".", "Core 1"},
    };
    for (const auto& r : refused) {
        ZR_CoreInstance record{};
        // snprintf terminates the text and cuts it to the field size.
        std::snprintf(record.Machine, sizeof record.Machine, "%s", r.machine);
        std::snprintf(record.CoreName, sizeof record.CoreName, "%s", r.core);
        EXPECT_EQ(ZR_ApiShutdown(&record, 0, 0), 8u) << r.machine << " " << r.core;
        ZR_Core core(r.machine, r.core, 0);
        EXPECT_FALSE(core.HasHandle());
    }
    struct stat st;
    // The path-like core name must not have created this file.
    EXPECT_NE(stat("tmp/zr-created", &st), 0);

    // "core1" in lower case is accepted, so the Core prefix is matched without regard to case.
    ZR_CoreInstance lower{1, ".", "core1"};
    EXPECT_EQ(ZR_ApiShutdown(&lower, 0, 0), 1u);
    // Sixteen characters fill the field with no terminator.
    ZR_CoreInstance full{1, {'.'}, {}};
    // memcpy leaves the 16 bytes unterminated, and such a name is refused with 8.
    std::memcpy(full.CoreName, "Core111111111111", 16);
    EXPECT_EQ(ZR_ApiShutdown(&full, 0, 0), 8u);
}

TEST_F(CoreOnSim, AStaleManageArrayWriteIsRetriedThreeTimesInAll)
{
    const zrsim::Array first = zrsim::load_machine().current.arrays.at(0);
    const std::string path = array_path(first.device_route);
    zrsim::journal_enable(true);
    // Three stale refusals use up every attempt: 38 is returned, three writes and three
    // configuration reads are journaled, and the priority is unchanged.
    add_packet_fault(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_PRIORITY, zrsim::FaultAction::Status, 38, 3);
    EXPECT_EQ(ZR_SimpleManageLogicalDevice(&kCore1, path.c_str(), ZR_MANAGE_PRIORITY, 7, 1), 38u);
    auto writes = packets(zrsim::JournalDirection::Write, ZR_FN_MANAGE_ARRAY, ZR_MANAGE_PRIORITY);
    EXPECT_EQ(writes.size(), 3u);
    EXPECT_EQ(channel_reads(), 3u) << "a fresh core for every attempt";
    EXPECT_EQ(zrsim::load_machine().current.arrays.at(0).task_priority, first.task_priority);

    zrsim::journal_clear();
    // Two refusals and then success: the third write goes through, is addressed to the array's
    // route and sets priority 7.
    add_packet_fault(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_PRIORITY, zrsim::FaultAction::Status, 38, 2);
    EXPECT_EQ(ZR_SimpleManageLogicalDevice(&kCore1, path.c_str(), ZR_MANAGE_PRIORITY, 7, 1), 1u);
    writes = packets(zrsim::JournalDirection::Write, ZR_FN_MANAGE_ARRAY, ZR_MANAGE_PRIORITY);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].status, 38u);
    EXPECT_EQ(writes[1].status, 38u);
    EXPECT_EQ(writes[2].status, 1u);
    EXPECT_EQ(writes[2].target_device, first.device_route);
    EXPECT_EQ(zrsim::load_machine().current.arrays.at(0).task_priority, 7u);

    // Any other refusal ends the attempts at once.
    zrsim::journal_clear();
    // A busy refusal is not retried: one write is journaled and the busy status is returned.
    add_packet_fault(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_PRIORITY, zrsim::FaultAction::Status,
                     ZR_STS_DEVICE_IS_BUSY, 3);
    EXPECT_EQ(ZR_SimpleManageLogicalDevice(&kCore1, path.c_str(), ZR_MANAGE_PRIORITY, 8, 1),
              uint32_t{ZR_STS_DEVICE_IS_BUSY});
    EXPECT_EQ(
        packets(zrsim::JournalDirection::Write, ZR_FN_MANAGE_ARRAY, ZR_MANAGE_PRIORITY).size(), 1u);
}

}  // namespace
