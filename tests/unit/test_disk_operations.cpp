// Disk and controller operations through the library against the simulated
// driver: what each refuses before the driver is asked, how a batch of
// disk commands reports and resends, the order of deleting and initialising,
// and the sizes of the reads that carry pass-through and metadata. The
// driver's answers are stood in for by injected faults: a status-1 rule
// makes it take a packet, or answer a read with a bare success header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/zr_api.h"
#include "api/zr_disk_packets.h"
#include "config/zr_core.h"
#include "support/device_paths.h"
#include "support/sim_fixture.h"
#include "support/tracked_buffer.h"
#include "transport/zrtl.h"
#include "zrsim/machine.h"

namespace {

using testpaths::kCore;
using testpaths::kCore2;
using testpaths::path;
using testpaths::paths;

// The default preset: arrays 1 (disks 10, 11), 2 (disks 0-3, spare 4) and 3
// (disks 8, 9); disk 5 a global spare, 6 and 7 free.
class DiskOperations : public SimMachineTest {
protected:
    // What reached the driver, configuration reads and status queries left
    // out: "fn=29 len=1536 status=1 disk=6" for a disk command (the disk
    // known by the ID bits the journal shows), "fn=9 len=1024 status=1" for
    // other commands, "read=4123 len=8192" for a read request and
    // "reply=4123 len=8192 status=1" for its answer.
    std::vector<std::string> traffic() const
    {
        // Lines come in journal order, so an expected list also checks the order of packets and
        // reads.
        std::vector<std::string> lines;
        for (const auto& e : journal()) {
            // Entries logged with function kAny are not part of the expected lines.
            if (e.function == zrsim::kAny)
                continue;
            if (e.function == ZR_FN_READ) {
                // Configuration and status reads are dropped, so the expected lines show only what
                // the operation itself sent.
                if (e.sub_function == ZR_CFG_READ_CONFIG || e.sub_function == ZR_CFG_READ_STATUS)
                    continue;
                // For a read, a Write-direction entry is the request going out, and any other
                // entry is the driver's reply, which also carries a status.
                const bool request = e.direction == zrsim::JournalDirection::Write;
                std::string line = (request ? "read=" : "reply=") + std::to_string(e.sub_function) +
                                   " len=" + std::to_string(e.length);
                if (!request)
                    line += " status=" + outcome(e);
                lines.push_back(line);
                continue;
            }
            std::string line = "fn=" + std::to_string(e.function) +
                               " len=" + std::to_string(e.length) + " status=" + outcome(e);
            // Only disk commands get a disk=, resolved from the entry's target fields by disk_of
            // below.
            if (e.function == ZR_FN_DISK_COMMAND)
                line += " disk=" + disk_of(e);
            lines.push_back(line);
        }
        return lines;
    }

    static std::string outcome(const zrsim::JournalEntry& e)
    {
        // A failed transfer has no status worth printing, so it shows as "fail"; otherwise the
        // numeric status is printed.
        return e.outcome == zrsim::JournalOutcome::Fail ? "fail" : std::to_string(e.status);
    }

    // A disk command's first entry holds the disk's ID from byte 40; the
    // journal's target fields (44, 46) show its upper four bytes.
    static std::string disk_of(const zrsim::JournalEntry& e)
    {
        // The target device is matched with the ID's bits 32-47 and the target core with bits
        // 48-63. An ID of 0x0002000300000000 matches device 3 on core 2. "?" means no disk
        // matched, and it then differs from every expected line.
        for (const auto& d : zrsim::load_machine().current.disks)
            if (((d.id >> 32) & 0xFFFF) == e.target_device && (d.id >> 48) == e.target_core)
                return std::to_string(d.device_route);
        return "?";
    }

    static uint64_t disk_id(uint16_t route)
    {
        // The route must exist in the current configuration, since find_disk's result is
        // dereferenced.
        return zrsim::find_disk(zrsim::load_machine().current, route)->id;
    }

    static void set_disk_type(uint16_t route, uint32_t type)
    {
        // Changes the stored machine, so the library reads the new type on its next configuration
        // read.
        zrsim::with_machine([&](zrsim::Machine& m) {
            zrsim::find_disk(m.current, route)->type = type;
            return true;
        });
    }

    // Builds the expected traffic() lines for one-disk commands in the given order; a route listed
    // twice gives two lines. ({6, 7}, 1) gives "fn=29 len=1536 status=1 disk=6" and then the same
    // for disk=7. The 1536 default is the packet length in the default preset.
    static std::vector<std::string> disk_commands(std::initializer_list<int> disks, uint32_t status,
                                                  uint32_t length = 1536)
    {
        std::vector<std::string> lines;
        for (int d : disks)
            lines.push_back("fn=29 len=" + std::to_string(length) +
                            " status=" + std::to_string(status) + " disk=" + std::to_string(d));
        return lines;
    }
};

// what labels the failure message, expected is the exact return, and call runs the operation.
struct Refusal {
    const char* what;
    uint32_t expected;
    std::function<uint32_t()> call;
};

// memset clears every field first, so only the kind, the 6-byte command length and command byte 0
// are set.
ZR_PassThroughDescriptor scsi_descriptor()
{
    ZR_PassThroughDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.Scsi.Kind = ZR_PASS_THROUGH_SCSI;
    d.Scsi.Command[0] = 0x12;
    d.Scsi.Length = 6;
    return d;
}

// Each call must return its code with the journal still empty, which shows that these checks use
// neither the configuration nor the driver. In the table, 7 goes with missing pointers or counts,
// 6 with lengths out of range, and a path on core 2 gives 63, 8 or 62 depending on the operation.
TEST_F(DiskOperations, ArgumentRefusalsComeBeforeAnyDriverAccess)
{
    const std::string d6 = path(6), d6_core2 = path(6, "Core2");
    const auto one = paths({6});
    const auto two = paths({6, 7});
    const auto on_core2 = paths({6}, "Core2");
    // The list's second entry is rewritten to a Core2 path, so one list holds paths on two cores.
    // sizeof list[1] bounds the write to that entry.
    const auto mixed = [] {
        auto list = paths({6, 7});
        std::snprintf(list[1], sizeof list[1], "%s", path(7, "Core2").c_str());
        return list;
    }();
    Tracked page(8192);
    ZR_PassThroughDescriptor d = scsi_descriptor();
    uint8_t data[8] = {};
    uint32_t device_status = 0;
    std::vector<uint8_t> metadata(16);
    const uint32_t smart = ZR_PD_CMD_SMART_ATTRIBUTES;
    // Every buffered case uses the SMART attribute code, so only the arguments decide the refusal.
    auto buf = [&](const ZR_CoreInstance* core, uint32_t count, const ZR_DevicePath* list,
                   uint32_t all, void* reply, uint32_t size) {
        return ZR_ApiManagePhysicalDeviceBuf(core, count, list, all, smart, reply, size, 0, 1);
    };
    auto read = [&](const ZR_CoreInstance* core, const char* disk,
                    ZR_PassThroughDescriptor* descriptor, void* buffer, uint32_t length,
                    uint32_t* out) {
        return ZR_ApiPhysicalDevicePassThroughRead(core, disk, 0, descriptor, buffer, length, out);
    };
    auto write = [&](const char* disk, void* buffer, uint32_t length) {
        return ZR_ApiPhysicalDevicePassThroughWrite(&kCore, disk, 0, &d, buffer, length,
                                                    &device_status);
    };

    // The limits shown here: a buffered reply of 8191 bytes is too small, and so is a GetError
    // buffer of 4096. Pass-through reads stop at 65536 bytes, pass-through writes at 4096, and
    // metadata at 131072.
    const std::vector<Refusal> cases = {
        {"manage: no core", 7,
         [&] { return ZR_ApiManagePhysicalDevice(nullptr, 1, one.data(), 0, 0x4005, 1); }},
        {"manage: no disks, not all", 7,
         [&] { return ZR_ApiManagePhysicalDevice(&kCore, 0, one.data(), 0, 0x4005, 1); }},
        {"manage: a count without a list", 7,
         [&] { return ZR_ApiManagePhysicalDevice(&kCore, 1, nullptr, 0, 0x4005, 1); }},
        {"manage all: no path on core 1", 63,
         [&] { return ZR_ApiManagePhysicalDevice(&kCore, 1, on_core2.data(), 1, 0x4005, 1); }},
        {"manage all: no paths at all", 63,
         [&] { return ZR_ApiManagePhysicalDevice(&kCore, 0, nullptr, 1, 0x4005, 1); }},
        {"buffer: no core", 7, [&] { return buf(nullptr, 1, one.data(), 0, page.data(), 8192); }},
        {"buffer: no disks", 63, [&] { return buf(&kCore, 0, one.data(), 0, page.data(), 8192); }},
        {"buffer: no list", 63, [&] { return buf(&kCore, 1, nullptr, 0, page.data(), 8192); }},
        {"buffer: paths of core 2", 63,
         [&] { return buf(&kCore, 1, on_core2.data(), 0, page.data(), 8192); }},
        {"buffer: core 2's record and paths", 63,
         [&] { return buf(&kCore2, 1, on_core2.data(), 0, page.data(), 8192); }},
        {"buffer: paths on two cores", 63,
         [&] { return buf(&kCore, 2, mixed.data(), 1, page.data(), 8192); }},
        {"buffer: two disks in list mode", 7,
         [&] { return buf(&kCore, 2, two.data(), 0, page.data(), 8192); }},
        {"buffer: no reply buffer", 7,
         [&] { return buf(&kCore, 1, one.data(), 0, nullptr, 8192); }},
        {"buffer: a reply buffer below a read", 6,
         [&] { return buf(&kCore, 1, one.data(), 0, page.data(), 8191); }},
        {"direct: no core", 7,
         [&] { return ZR_ApiDirectManagePhysicalDevice(nullptr, 1, one.data(), 0, 0x4005, 1); }},
        {"direct: no disks, not all", 7,
         [&] { return ZR_ApiDirectManagePhysicalDevice(&kCore, 0, nullptr, 0, 0x4005, 1); }},
        {"direct all: no path on core 1", 63,
         [&] {
             return ZR_ApiDirectManagePhysicalDevice(&kCore, 1, on_core2.data(), 1, 0x4005, 1);
         }},
        {"initialise: no core", 7,
         [&] { return ZR_ApiInitializePhysicalDevice(nullptr, 1, one.data(), 0, 0, 1); }},
        {"initialise: no disks, not all", 7,
         [&] { return ZR_ApiInitializePhysicalDevice(&kCore, 0, nullptr, 0, 0, 1); }},
        {"initialise: mode 2", 7,
         [&] { return ZR_ApiInitializePhysicalDevice(&kCore, 1, one.data(), 0, 2, 1); }},
        {"initialise all: no path on core 1", 63,
         [&] { return ZR_ApiInitializePhysicalDevice(&kCore, 1, on_core2.data(), 1, 0, 1); }},
        {"pass-through: no core", 7,
         [&] { return read(nullptr, d6.c_str(), &d, data, 8, &device_status); }},
        {"pass-through: no disk", 7,
         [&] { return read(&kCore, nullptr, &d, data, 8, &device_status); }},
        {"pass-through: no descriptor", 7,
         [&] { return read(&kCore, d6.c_str(), nullptr, data, 8, &device_status); }},
        {"pass-through: no status out", 7,
         [&] { return read(&kCore, d6.c_str(), &d, data, 8, nullptr); }},
        {"pass-through read: 65537 bytes", 6,
         [&] { return read(&kCore, d6.c_str(), &d, data, 65537, &device_status); }},
        {"pass-through read: a length without data", 6,
         [&] { return read(&kCore, d6.c_str(), &d, nullptr, 8, &device_status); }},
        {"pass-through read: a disk of core 2", 8,
         [&] { return read(&kCore, d6_core2.c_str(), &d, data, 8, &device_status); }},
        {"pass-through write: 4097 bytes", 6, [&] { return write(d6.c_str(), data, 4097); }},
        {"pass-through write: a disk of core 2", 8,
         [&] { return write(d6_core2.c_str(), data, 8); }},
        {"metadata: no core", 7,
         [&] { return ZR_ApiReadDiskMetaData(nullptr, d6.c_str(), metadata.data(), 0, 0, 16, 1); }},
        {"metadata: a length without a buffer", 7,
         [&] { return ZR_ApiReadDiskMetaData(&kCore, d6.c_str(), nullptr, 0, 0, 16, 1); }},
        {"metadata: a disk of core 2", 62,
         [&] {
             return ZR_ApiReadDiskMetaData(&kCore, d6_core2.c_str(), metadata.data(), 0, 0, 16, 1);
         }},
        {"metadata: 131073 bytes", 6,
         [&] {
             return ZR_ApiReadDiskMetaData(&kCore, d6.c_str(), metadata.data(), 0, 0, 131073, 1);
         }},
        {"inject: no disk", 7, [&] { return ZR_ApiInjectError(&kCore, nullptr, 1, 1); }},
        {"inject: a disk of core 2", 63,
         [&] { return ZR_ApiInjectError(&kCore, d6_core2.c_str(), 1, 1); }},
        {"inject disk: a disk of core 2", 63,
         [&] { return ZR_ApiInjectErrorDisk(&kCore, d6_core2.c_str(), 1, 2, 3, 1); }},
        {"direct inject: a disk of core 2", 63,
         [&] { return ZR_ApiDirectInjectError(&kCore, d6_core2.c_str(), 1, 1); }},
        {"set error: reserved", 7,
         [&] { return ZR_ApiSetError(&kCore, 1, 0, 1, 0, one.data(), 1, 1); }},
        {"set error: a count without a list", 7,
         [&] { return ZR_ApiSetError(&kCore, 1, 0, 1, 0, nullptr, 0, 1); }},
        {"set error: no core", 7,
         [&] { return ZR_ApiSetError(nullptr, 1, 0, 1, 0, one.data(), 0, 1); }},
        {"get error: no buffer", 7, [&] { return ZR_ApiGetError(&kCore, nullptr, 8192, 0); }},
        {"get error: a buffer below a read", 6,
         [&] { return ZR_ApiGetError(&kCore, page.data(), 4096, 1); }},
        {"wwid: no core", 7, [&] { return ZR_ApiSetControllerWwid(nullptr, 1, 2); }},
    };
    enable_journal();
    // The journal is cleared before each case, so each empty check covers that call alone.
    for (const Refusal& c : cases) {
        zrsim::journal_clear();
        EXPECT_EQ(c.call(), c.expected) << c.what;
        EXPECT_TRUE(journal().empty()) << c.what;
    }
    // None of the refused metadata reads wrote to the caller's buffer.
    EXPECT_EQ(metadata, std::vector<uint8_t>(16, 0));
    // These calls succeed or answer 0 and still send nothing.
    EXPECT_EQ(ZR_FindControllerSerialNumber(nullptr, 0), 0u);
    EXPECT_EQ(ZR_ApiAddFileDevice(&kCore), 1u);
    EXPECT_EQ(ZR_ApiCreateFileDevice(nullptr, 0), 1u);
    EXPECT_TRUE(journal().empty());
}

// These refusals need the configuration, which traffic() leaves out, so an empty traffic() shows
// that nothing beyond the configuration read reached the driver.
TEST_F(DiskOperations, WhatTheConfigurationRefusesIsNeverSent)
{
    const std::string d6 = path(6), d40 = path(40);
    const auto second_unknown = paths({6, 40});
    const auto unknown = paths({40});
    const auto one = paths({6});
    Tracked page(8192);
    ZR_PassThroughDescriptor d = scsi_descriptor();
    ZR_PassThroughDescriptor unknown_kind = scsi_descriptor();
    // Kinds 4 and 0 are not among the three descriptor kinds, so the library refuses them with 7
    // before sending.
    unknown_kind.Kind = 4;
    ZR_PassThroughDescriptor kind_zero = scsi_descriptor();
    kind_zero.Kind = 0;
    uint8_t data[8] = {};
    uint32_t device_status = 0xEE;
    const std::vector<Refusal> cases = {
        {"manage: the only path unknown", 11,
         [&] { return ZR_ApiManagePhysicalDevice(&kCore, 1, unknown.data(), 0, 0x4005, 1); }},
        {"buffer: path unknown", 11,
         [&] {
             return ZR_ApiManagePhysicalDeviceBuf(&kCore, 1, unknown.data(), 0, 0x4014, page.data(),
                                                  8192, 0, 1);
         }},
        {"buffer all: twelve disks", 7,
         [&] {
             return ZR_ApiManagePhysicalDeviceBuf(&kCore, 1, one.data(), 1, 0x4014, page.data(),
                                                  8192, 0, 1);
         }},
        {"direct: second path unknown", 11,
         [&] {
             return ZR_ApiDirectManagePhysicalDevice(&kCore, 2, second_unknown.data(), 0, 0x4005,
                                                     1);
         }},
        {"initialise: second path unknown", 11,
         [&] { return ZR_ApiInitializePhysicalDevice(&kCore, 2, second_unknown.data(), 0, 1, 1); }},
        {"set error: second path unknown", 11,
         [&] { return ZR_ApiSetError(&kCore, 1, 1, 2, 0, second_unknown.data(), 0, 1); }},
        {"inject: disk unknown", 11, [&] { return ZR_ApiInjectError(&kCore, d40.c_str(), 1, 1); }},
        {"inject disk: disk unknown", 11,
         [&] { return ZR_ApiInjectErrorDisk(&kCore, d40.c_str(), 1, 2, 3, 1); }},
        {"direct inject: disk unknown", 11,
         [&] { return ZR_ApiDirectInjectError(&kCore, d40.c_str(), 1, 1); }},
        {"pass-through: disk unknown", 11,
         [&] {
             return ZR_ApiPhysicalDevicePassThroughRead(&kCore, d40.c_str(), 0, &d, data, 8,
                                                        &device_status);
         }},
        {"pass-through: kind 4", 7,
         [&] {
             return ZR_ApiPhysicalDevicePassThroughRead(&kCore, d6.c_str(), 0, &unknown_kind, data,
                                                        8, &device_status);
         }},
        {"pass-through write: kind 0", 7,
         [&] {
             return ZR_ApiPhysicalDevicePassThroughWrite(&kCore, d6.c_str(), 0, &kind_zero, data, 8,
                                                         &device_status);
         }},
    };
    enable_journal();
    for (const Refusal& c : cases) {
        zrsim::journal_clear();
        EXPECT_EQ(c.call(), c.expected) << c.what;
        EXPECT_EQ(traffic(), std::vector<std::string>{}) << c.what;
    }
    // No refusal wrote the device status, so it still holds the 0xEE put there before the cases.
    EXPECT_EQ(device_status, 0xEEu) << "nothing came back to report";
}

// Path 40 is unknown: the call returns 11 before any read, and the caller's 1000 bytes stay 0xEE.
TEST_F(DiskOperations, AMetadataReadOfAMissingDiskCopiesNothing)
{
    enable_journal();
    const std::string d40 = path(40);
    std::vector<uint8_t> metadata(1000, 0xEE);
    EXPECT_EQ(ZR_ApiReadDiskMetaData(&kCore, d40.c_str(), metadata.data(), 0, 0, 1000, 1), 11u);
    EXPECT_EQ(metadata, std::vector<uint8_t>(1000, 0xEE));
    EXPECT_EQ(traffic(), std::vector<std::string>{});
}

// ---- the batch of one-disk commands ----

TEST_F(DiskOperations, ABatchReportsItsFirstFailureAndGoesOn)
{
    enable_journal();
    const auto listed = paths({6, 7, 8});
    // The first disk command answers busy and the next five succeed. Disks 7 and 8 still get the
    // command, and the call returns the first failure.
    answer_next(ZR_FN_DISK_COMMAND, ZR_PD_CMD_WRITE_BACK_ON, ZR_STS_DEVICE_IS_BUSY);
    answer_next(ZR_FN_DISK_COMMAND, ZR_PD_CMD_WRITE_BACK_ON, ZR_STS_SUCCESS, 5);
    EXPECT_EQ(ZR_ApiManagePhysicalDevice(&kCore, 3, listed.data(), 0, ZR_PD_CMD_WRITE_BACK_ON, 1),
              uint32_t{ZR_STS_DEVICE_IS_BUSY});
    std::vector<std::string> expected = disk_commands({6}, ZR_STS_DEVICE_IS_BUSY);
    for (const auto& line : disk_commands({7, 8}, 1))
        expected.push_back(line);
    EXPECT_EQ(traffic(), expected);

    // A missing path ends the batch; the disks before it had the command.
    zrsim::journal_clear();
    // With 40 second in the list, disk 6 gets the command, the batch stops at 40, and disk 7 is
    // never sent.
    const auto second_unknown = paths({6, 40, 7});
    EXPECT_EQ(
        ZR_ApiManagePhysicalDevice(&kCore, 3, second_unknown.data(), 0, ZR_PD_CMD_WRITE_BACK_ON, 1),
        11u);
    EXPECT_EQ(traffic(), disk_commands({6}, 1));
}

TEST_F(DiskOperations, AStaleBatchIsResentOnlyToTheDisksNotYetDone)
{
    enable_journal();
    const auto listed = paths({6, 7, 8});
    // Disk 6 succeeds and disk 7's first attempt is stale, so 7 is resent and then 8 follows. Disk
    // 6, already done, is not sent again.
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_SUCCESS);
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_INVALID_GENERATION_NUMBER);
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_SUCCESS, 10);
    EXPECT_EQ(ZR_ApiManagePhysicalDevice(&kCore, 3, listed.data(), 0, ZR_PD_CMD_IDENTIFY, 1), 1u);
    std::vector<std::string> expected = disk_commands({6}, 1);
    expected.push_back(disk_commands({7}, 38)[0]);
    for (const auto& line : disk_commands({7, 8}, 1))
        expected.push_back(line);
    EXPECT_EQ(traffic(), expected);

    // Stale three times: the first undone disk got it three times, the
    // rest never.
    zrsim::fault_clear();
    zrsim::journal_clear();
    // Every answer is stale. Disk 6 is tried three times, and then 38 is returned without disk 7
    // ever being sent, so three attempts is the limit for one disk.
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_INVALID_GENERATION_NUMBER, 3);
    EXPECT_EQ(ZR_ApiManagePhysicalDevice(&kCore, 2, listed.data(), 0, ZR_PD_CMD_IDENTIFY, 1), 38u);
    EXPECT_EQ(traffic(), disk_commands({6, 6, 6}, 38));
}

TEST_F(DiskOperations, AllModeSendsToEveryDiskInConfigurationOrderNeverToTheCore)
{
    // This preset has 61 physical device records, and its disk packet is 2048 bytes instead of
    // 1536.
    use_preset("showcase");  // a record of the core itself, then disks 0-59
    enable_journal();
    const auto any = paths({59});
    // 100 queued successes cover all 60 disks.
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_SUCCESS, 100);
    EXPECT_EQ(ZR_ApiManagePhysicalDevice(&kCore, 1, any.data(), 1, ZR_PD_CMD_SMART_POLL_ON, 1), 1u);
    std::vector<std::string> expected;
    for (int d = 0; d < 60; ++d)
        expected.push_back("fn=29 len=2048 status=1 disk=" + std::to_string(d));
    // The core's own record gets no command, and disks go out in configuration order, 0 to 59.
    EXPECT_EQ(traffic(), expected) << "61 physical devices make the packet 2048 bytes";
}

TEST_F(DiskOperations, AllModeSelectsDisksByType)
{
    // In the expected list, disk 5 with the Promise type is left out, while disk 6 (type 0x1202)
    // and disk 7 (legacy) are still sent the command.
    set_disk_type(5, ZR_PD_TYPE_PROMISE);
    set_disk_type(6, 0x1202);
    set_disk_type(7, ZR_PD_TYPE_LEGACY);
    enable_journal();
    const auto any = paths({0});
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_SUCCESS, 100);
    EXPECT_EQ(ZR_ApiManagePhysicalDevice(&kCore, 1, any.data(), 1, ZR_PD_CMD_IDENTIFY_OFF, 1), 1u);
    EXPECT_EQ(traffic(), disk_commands({0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}, 1));
}

TEST_F(DiskOperations, AllModeResendsByDiskAfterAStaleGeneration)
{
    enable_journal();
    // The allocation count taken here must be the same after the call.
    const uint32_t blocks = ZRTL_AllocationCount();
    const auto any = paths({3});
    // Disks 0 and 1 succeed and disk 2's first attempt is stale. The resend starts at disk 2, and
    // 0 and 1 are not sent again.
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_SUCCESS, 2);
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_INVALID_GENERATION_NUMBER);
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_SUCCESS, 100);
    EXPECT_EQ(ZR_ApiManagePhysicalDevice(&kCore, 1, any.data(), 1, ZR_PD_CMD_READ_AHEAD_OFF, 1),
              1u);
    std::vector<std::string> expected = disk_commands({0, 1}, 1);
    expected.push_back(disk_commands({2}, 38)[0]);
    for (const auto& line : disk_commands({2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 1))
        expected.push_back(line);
    EXPECT_EQ(traffic(), expected);
    EXPECT_EQ(ZRTL_AllocationCount(), blocks) << "every attempt's blocks are freed";
}

// ---- one disk with a page ----

TEST_F(DiskOperations, ADataCommandReadsThePageOnTheChannelThatSentIt)
{
    enable_journal();
    const auto one = paths({10});
    // The reply entry's length follows the caller's 16384-byte buffer, while the request stays
    // 8192.
    Tracked page(16384);
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_SUCCESS);
    answer_next(ZR_FN_READ, ZR_CFG_READ_DISK_DATA, ZR_STS_SUCCESS);
    EXPECT_EQ(ZR_ApiManagePhysicalDeviceBuf(&kCore, 1, one.data(), 0, ZR_PD_CMD_SMART_ATTRIBUTES,
                                            page.data(), page.size(), 0, 1),
              1u);
    EXPECT_EQ(traffic(),
              (std::vector<std::string>{"fn=29 len=1536 status=1 disk=10", "read=4116 len=8192",
                                        "reply=4116 len=16384 status=1"}));
    // Both the read request and its reply must be on the channel the disk command used, so two
    // entries are expected.
    uint32_t command_channel = 0;
    std::vector<uint32_t> read_channels;
    for (const auto& e : journal()) {
        if (e.function == ZR_FN_DISK_COMMAND)
            command_channel = e.channel;
        if (e.sub_function == ZR_CFG_READ_DISK_DATA)
            read_channels.push_back(e.channel);
    }
    EXPECT_EQ(read_channels, std::vector<uint32_t>(2, command_channel));

    // A lost page read is the operation's answer.
    zrsim::journal_clear();
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_SUCCESS);
    // The command succeeds but the page read answers busy, and the call returns that busy status.
    answer_next(ZR_FN_READ, ZR_CFG_READ_DISK_DATA, ZR_STS_DEVICE_IS_BUSY);
    EXPECT_EQ(ZR_ApiManagePhysicalDeviceBuf(&kCore, 1, one.data(), 0, ZR_PD_CMD_SELF_TEST_LOG,
                                            page.data(), page.size(), 0, 1),
              uint32_t{ZR_STS_DEVICE_IS_BUSY});
}

TEST_F(DiskOperations, ACommandWithoutDataIsSentAndReportedAsNoDataCommand)
{
    enable_journal();
    const auto one = paths({6});
    Tracked page(8192);
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_SUCCESS);
    // IDENTIFY stages no page: the command goes out once, no read follows, and the call returns 7.
    EXPECT_EQ(ZR_ApiManagePhysicalDeviceBuf(&kCore, 1, one.data(), 0, ZR_PD_CMD_IDENTIFY,
                                            page.data(), page.size(), 0, 1),
              7u);
    EXPECT_EQ(traffic(), disk_commands({6}, 1));

    // Stale twice, then taken: three packets and one page read.
    zrsim::journal_clear();
    // Two stale answers are followed by success, so three packets go to disk 6 and the page is
    // read only after the one that was taken.
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_INVALID_GENERATION_NUMBER, 2);
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_SUCCESS);
    answer_next(ZR_FN_READ, ZR_CFG_READ_DISK_DATA, ZR_STS_SUCCESS);
    EXPECT_EQ(ZR_ApiManagePhysicalDeviceBuf(&kCore, 1, one.data(), 0, ZR_PD_CMD_SMART_STATUS,
                                            page.data(), page.size(), 0, 1),
              1u);
    std::vector<std::string> expected = disk_commands({6, 6}, 38);
    expected.push_back(disk_commands({6}, 1)[0]);
    expected.push_back("read=4116 len=8192");
    expected.push_back("reply=4116 len=8192 status=1");
    EXPECT_EQ(traffic(), expected);

    // A reply buffer the allocator does not know is refused by the transfer.
    zrsim::journal_clear();
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_SUCCESS);
    // A plain vector's memory was not allocated through the tracked allocator, so the transfer
    // returns 6.
    std::vector<uint8_t> untracked(8192);
    EXPECT_EQ(ZR_ApiManagePhysicalDeviceBuf(&kCore, 1, one.data(), 0, ZR_PD_CMD_SMART_STATUS,
                                            untracked.data(), 8192, 0, 1),
              6u);
}

// ---- initialising ----

TEST_F(DiskOperations, InitialisingAllStopsWhenTheDeleteFails)
{
    enable_journal();
    const auto any = paths({6});
    // The delete answers busy. Initialising stops there without sending fn=4, and all three arrays
    // remain.
    answer_next(ZR_FN_DELETE, zrsim::kAny, ZR_STS_DEVICE_IS_BUSY);
    EXPECT_EQ(ZR_ApiInitializePhysicalDevice(&kCore, 1, any.data(), 1, 0, 1),
              uint32_t{ZR_STS_DEVICE_IS_BUSY});
    EXPECT_EQ(traffic(), std::vector<std::string>{"fn=3 len=1536 status=40"});
    EXPECT_EQ(zrsim::load_machine().current.arrays.size(), 3u);
}

TEST_F(DiskOperations, InitialisingAllNeverWipesMembersOfAnArrayInUse)
{
    // Initialising everything is refused before any packet because an array in use would be wiped;
    // the array count stays the same.
    use_preset("showcase");  // array 14 is a member of tier 15
    enable_journal();
    const auto any = paths({59});
    const size_t arrays = zrsim::load_machine().current.arrays.size();
    EXPECT_EQ(ZR_ApiInitializePhysicalDevice(&kCore, 1, any.data(), 1, 1, 1),
              uint32_t{ZR_STS_LOGICAL_DEVICE_IN_USE});
    EXPECT_EQ(traffic(), std::vector<std::string>{});
    EXPECT_EQ(zrsim::load_machine().current.arrays.size(), arrays);
}

TEST_F(DiskOperations, InitialisingAllDeletesTheArraysFirst)
{
    enable_journal();
    const auto any = paths({6});
    // A delete (fn=3) goes out before the initialise (fn=4), and afterwards the configuration has
    // no arrays.
    answer_next(ZR_FN_INIT_DISKS, zrsim::kAny, ZR_STS_SUCCESS);
    EXPECT_EQ(ZR_ApiInitializePhysicalDevice(&kCore, 1, any.data(), 1, 0, 1), 1u);
    EXPECT_EQ(traffic(),
              (std::vector<std::string>{"fn=3 len=1536 status=1", "fn=4 len=1536 status=1"}));
    EXPECT_TRUE(zrsim::load_machine().current.arrays.empty());
}

TEST_F(DiskOperations, InitialisingAListedLegacyDiskMakesItAPlainDisk)
{
    // Disk 6 becomes legacy before it is listed; after initialising, its type is ZR_PD_TYPE_DISK.
    set_disk_type(6, ZR_PD_TYPE_LEGACY);
    enable_journal();
    const auto six = paths({6});
    EXPECT_EQ(ZR_ApiInitializePhysicalDevice(&kCore, 1, six.data(), 0, 0, 1), 1u);
    EXPECT_EQ(zrsim::find_disk(zrsim::load_machine().current, 6)->type, ZR_PD_TYPE_DISK);
    const auto entries = journal();
    bool seen = false;
    for (const auto& e : entries)
        if (e.function == ZR_FN_INIT_DISKS) {
            EXPECT_EQ(e.detail, "all=0 mode=0 disks=6");
            seen = true;
        }
    EXPECT_TRUE(seen);

    // Stale: a fresh configuration each time, three attempts in all.
    zrsim::journal_clear();
    // Each stale answer is followed by a new configuration and a new attempt; the third stale one
    // ends the call with 38.
    answer_next(ZR_FN_INIT_DISKS, zrsim::kAny, ZR_STS_INVALID_GENERATION_NUMBER, 3);
    EXPECT_EQ(ZR_ApiInitializePhysicalDevice(&kCore, 1, six.data(), 0, 1, 1), 38u);
    EXPECT_EQ(traffic(), std::vector<std::string>(3, "fn=4 len=1536 status=38"));
}

// ---- reads that carry a request ----

TEST_F(DiskOperations, PassThroughWorkBuffersFollowTheDataLength)
{
    enable_journal();
    const std::string d6 = path(6);
    struct Case {
        uint32_t length, reply;
    };
    // These pairs fit a reply of the data length plus 1024, rounded up to 512 bytes and never
    // below 8192. For 600 bytes, 1624 rounds to 2048, so 8192 applies. For 7169 bytes, 8193 rounds
    // to 8704.
    const Case cases[] = {{0, 8192}, {600, 8192}, {7168, 8192}, {7169, 8704}, {65536, 66560}};
    std::vector<uint8_t> data(65536);
    for (const Case& c : cases) {
        zrsim::journal_clear();
        answer_next(ZR_FN_READ, ZR_CFG_READ_PASS_THROUGH, ZR_STS_SUCCESS);
        std::fill(data.begin(), data.end(), 0xEE);
        ZR_PassThroughDescriptor d = scsi_descriptor();
        uint32_t device_status = 0;
        EXPECT_EQ(ZR_ApiPhysicalDevicePassThroughRead(&kCore, d6.c_str(), 0, &d, data.data(),
                                                      c.length, &device_status),
                  1u)
            << c.length;
        EXPECT_EQ(traffic(), (std::vector<std::string>{"read=4123 len=8192",
                                                       "reply=4123 len=" + std::to_string(c.reply) +
                                                           " status=1"}))
            << c.length;
        // The reply's data area (zero: the driver wrote only a header) is
        // copied, and not a byte more.
        const size_t copied = std::count(data.begin(), data.begin() + c.length, uint8_t{0});
        EXPECT_EQ(copied, c.length);
        // Every byte past length still holds 0xEE.
        EXPECT_EQ(std::count(data.begin() + c.length, data.end(), uint8_t{0xEE}),
                  static_cast<long>(data.size() - c.length));
    }
}

TEST_F(DiskOperations, PassThroughIsRetriedWhenStaleAndFailsWhenLost)
{
    enable_journal();
    const std::string d6 = path(6);
    uint8_t data[512] = {};
    ZR_PassThroughDescriptor d = scsi_descriptor();
    uint32_t device_status = 0;
    // A pass-through write travels as a read with its own sub-function. Two stale answers and one
    // success give three request/reply pairs.
    answer_next(ZR_FN_READ, ZR_CFG_WRITE_PASS_THROUGH, ZR_STS_INVALID_GENERATION_NUMBER, 2);
    answer_next(ZR_FN_READ, ZR_CFG_WRITE_PASS_THROUGH, ZR_STS_SUCCESS);
    EXPECT_EQ(ZR_ApiPhysicalDevicePassThroughWrite(&kCore, d6.c_str(), 0, &d, data, sizeof data,
                                                   &device_status),
              1u);
    EXPECT_EQ(traffic(),
              (std::vector<std::string>{"read=4124 len=8192", "reply=4124 len=8192 status=38",
                                        "read=4124 len=8192", "reply=4124 len=8192 status=38",
                                        "read=4124 len=8192", "reply=4124 len=8192 status=1"}));

    zrsim::journal_clear();
    // One transfer failure on the pass-through read returns 3 with no retry, and device_status is
    // left as it was.
    zrsim::FaultRule lost;
    lost.function = ZR_FN_READ;
    lost.sub_function = ZR_CFG_READ_PASS_THROUGH;
    lost.action = zrsim::FaultAction::Fail;
    lost.count = 1;
    zrsim::fault_add(lost);
    device_status = 0xEE;
    EXPECT_EQ(ZR_ApiPhysicalDevicePassThroughRead(&kCore, d6.c_str(), 0, &d, data, sizeof data,
                                                  &device_status),
              3u);
    EXPECT_EQ(device_status, 0xEEu);
}

TEST_F(DiskOperations, MetadataIsReadInWholeSectorsOfAtLeastARequest)
{
    enable_journal();
    const std::string d6 = path(6);
    struct Case {
        uint32_t length, reply;
    };
    // Metadata replies follow these pairs: 1000 bytes become 8192, the minimum, and 20000 bytes
    // round up to 20480, which is 40 blocks of 512.
    const Case cases[] = {{1000, 8192}, {8192, 8192}, {20000, 20480}, {131072, 131072}};
    for (const Case& c : cases) {
        zrsim::journal_clear();
        answer_next(ZR_FN_READ, ZR_CFG_READ_DISK_METADATA, ZR_STS_SUCCESS);
        // 16 bytes of 0xEE past length show that no more than length bytes are copied.
        std::vector<uint8_t> metadata(c.length + 16, 0xEE);
        EXPECT_EQ(ZR_ApiReadDiskMetaData(&kCore, d6.c_str(), metadata.data(), 1, 2, c.length, 3),
                  1u);
        EXPECT_EQ(traffic(), (std::vector<std::string>{"read=4121 len=8192",
                                                       "reply=4121 len=" + std::to_string(c.reply) +
                                                           " status=1"}))
            << c.length;
        // The reply from byte 0 (here the driver's bare header), length
        // bytes of it.
        EXPECT_EQ(metadata[0], 1u);
        EXPECT_EQ(std::vector<uint8_t>(metadata.end() - 16, metadata.end()),
                  std::vector<uint8_t>(16, 0xEE));
    }

    zrsim::journal_clear();
    // Three stale answers end the read with 38: three request/reply pairs, so six lines.
    answer_next(ZR_FN_READ, ZR_CFG_READ_DISK_METADATA, ZR_STS_INVALID_GENERATION_NUMBER, 3);
    std::vector<uint8_t> metadata(512);
    EXPECT_EQ(ZR_ApiReadDiskMetaData(&kCore, d6.c_str(), metadata.data(), 0, 0, 512, 0), 38u);
    EXPECT_EQ(traffic().size(), 6u);
}

// ---- error injection and settings ----

TEST_F(DiskOperations, ErrorCommandsGoOutWithTheirFunctionAndLength)
{
    enable_journal();
    const std::string d6 = path(6);
    const auto two = paths({6, 7});
    Tracked reply(8192);
    struct Case {
        const char* what;
        uint32_t function;
        std::function<uint32_t()> call;
        std::string line;
    };
    // Set-error kinds 0 and 9 both go out as ZR_FN_SET_ERROR. Kind 2 takes no disk list and uses a
    // 1024-byte packet instead of 1536.
    const std::vector<Case> cases = {
        {"inject", ZR_FN_INJECT_ERROR, [&] { return ZR_ApiInjectError(&kCore, d6.c_str(), 5, 1); },
         "fn=9 len=1024 status=1"},
        {"inject with three words", ZR_FN_INJECT_ERROR,
         [&] { return ZR_ApiInjectErrorDisk(&kCore, d6.c_str(), 5, 6, 7, 1); },
         "fn=9 len=1024 status=1"},
        {"direct inject", ZR_FN_INJECT_ERROR,
         [&] { return ZR_ApiDirectInjectError(&kCore, d6.c_str(), 5, 1); },
         "fn=9 len=1024 status=1"},
        {"set error kind 0", ZR_FN_SET_ERROR,
         [&] { return ZR_ApiSetError(&kCore, 1, 0, 2, 2, two.data(), 0, 1); },
         "fn=12 len=1536 status=1"},
        {"set error kind 1", ZR_FN_SET_ERROR_1,
         [&] { return ZR_ApiSetError(&kCore, 1, 1, 2, 2, two.data(), 0, 1); },
         "fn=13 len=1536 status=1"},
        {"set error kind 2", ZR_FN_SET_ERROR_2,
         [&] { return ZR_ApiSetError(&kCore, 1, 2, 0, 2, nullptr, 0, 1); },
         "fn=32 len=1024 status=1"},
        {"set error kind 9", ZR_FN_SET_ERROR,
         [&] { return ZR_ApiSetError(&kCore, 1, 9, 2, 2, two.data(), 0, 1); },
         "fn=12 len=1536 status=1"},
        {"controller WWID", ZR_FN_WWID, [&] { return ZR_ApiSetControllerWwid(&kCore, 1, 2); },
         "fn=47 len=8192 status=1"},
    };
    for (const Case& c : cases) {
        zrsim::journal_clear();
        answer_next(c.function, zrsim::kAny, ZR_STS_SUCCESS);
        EXPECT_EQ(c.call(), 1u) << c.what;
        EXPECT_EQ(traffic(), std::vector<std::string>{c.line}) << c.what;
    }

    struct Read {
        uint32_t kind, sub_function;
    };
    // Each GetError kind reads its own sub-function, except kinds 0 and 3, which share 4105.
    for (const Read& r : {Read{0, 4105}, Read{1, 4106}, Read{2, 4114}, Read{3, 4105}}) {
        zrsim::journal_clear();
        answer_next(ZR_FN_READ, r.sub_function, ZR_STS_SUCCESS);
        EXPECT_EQ(ZR_ApiGetError(&kCore, reply.data(), reply.size(), r.kind), 1u);
        const std::string sub = std::to_string(r.sub_function);
        EXPECT_EQ(traffic(), (std::vector<std::string>{"read=" + sub + " len=8192",
                                                       "reply=" + sub + " len=8192 status=1"}))
            << r.kind;
    }
}

TEST_F(DiskOperations, OnlyTheCoreAddressedErrorCommandsAreRetried)
{
    enable_journal();
    const std::string d6 = path(6);
    // An inject addressed through the core is resent after each stale answer: two stale answers
    // and a success give three packets.
    answer_next(ZR_FN_INJECT_ERROR, zrsim::kAny, ZR_STS_INVALID_GENERATION_NUMBER, 2);
    answer_next(ZR_FN_INJECT_ERROR, zrsim::kAny, ZR_STS_SUCCESS);
    EXPECT_EQ(ZR_ApiInjectError(&kCore, d6.c_str(), 5, 1), 1u);
    EXPECT_EQ(traffic().size(), 3u);

    // Over a route no status query follows a refusal: the transfer failed.
    zrsim::journal_clear();
    // A direct inject is sent once; its stale answer is not retried, and the call returns 3.
    answer_next(ZR_FN_INJECT_ERROR, zrsim::kAny, ZR_STS_INVALID_GENERATION_NUMBER, 3);
    EXPECT_EQ(ZR_ApiDirectInjectError(&kCore, d6.c_str(), 5, 1), 3u);
    EXPECT_EQ(traffic(), std::vector<std::string>{"fn=9 len=1024 status=38"});

    zrsim::journal_clear();
    zrsim::fault_clear();
    // A direct disk command stops at the first disk's failed transfer, so disk 7 is never sent.
    answer_next(ZR_FN_DISK_COMMAND, zrsim::kAny, ZR_STS_INVALID_GENERATION_NUMBER, 3);
    const auto two = paths({6, 7});
    EXPECT_EQ(ZR_ApiDirectManagePhysicalDevice(&kCore, 2, two.data(), 0, ZR_PD_CMD_IDENTIFY, 1),
              3u);
    EXPECT_EQ(traffic(), disk_commands({6}, 38));
}

TEST_F(DiskOperations, ARoutedWriteThatCannotBeSentIsAFailure)
{
    // A core built from a caller's packet names no device to route through.
    std::vector<uint8_t> config(1024, 0);
    // A core built from a zeroed 1024-byte packet has no route, so the routed write returns 8.
    ZR_Core from_packet(config.data(), static_cast<uint32_t>(config.size()));
    Tracked packet(1024);
    EXPECT_EQ(from_packet.ZR_ConfigWriteRoute(packet.data(), 1024, ZR_FN_INJECT_ERROR, 0), 8u);

    // With no driver, both direct operations return 8 as well.
    use_preset("nodriver");
    const std::string d6 = path(6);
    const auto two = paths({6, 7});
    EXPECT_EQ(ZR_ApiDirectInjectError(&kCore, d6.c_str(), 5, 1), 8u);
    EXPECT_EQ(ZR_ApiDirectManagePhysicalDevice(&kCore, 2, two.data(), 0, ZR_PD_CMD_IDENTIFY, 1),
              8u);
}

// ---- controllers ----

TEST_F(DiskOperations, TheControllerSerialNumberIsLookedUpByIndex)
{
    const uint64_t serial = zrsim::load_machine().current.controllers.at(0).id;
    EXPECT_EQ(ZR_FindControllerSerialNumber(&kCore, 0), serial);
    // An index past the only controller, a core with no controller, and a machine with no driver
    // all give 0. With no driver, setting the WWID returns 8.
    EXPECT_EQ(ZR_FindControllerSerialNumber(&kCore, 1), 0u);
    EXPECT_EQ(ZR_FindControllerSerialNumber(&kCore2, 0), 0u);
    use_preset("nodriver");
    EXPECT_EQ(ZR_FindControllerSerialNumber(&kCore, 0), 0u);
    EXPECT_EQ(ZR_ApiSetControllerWwid(&kCore, serial, 7), 8u);
}

}  // namespace
