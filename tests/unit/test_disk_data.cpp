// The disk operations against what the simulated disks answer: the data
// page a command stages and its text, disk commands changing the disks,
// pass-through, metadata, error settings and the controller's WWID. The
// library and the simulated driver read the wire format each on their own,
// so these show that the two agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api/zr_api.h"
#include "support/device_paths.h"
#include "support/sim_fixture.h"
#include "support/tracked_buffer.h"
#include "util/zr_smart_text.h"
#include "zrsim/machine.h"

namespace {

using testpaths::kCore;
using testpaths::path;
using testpaths::paths;

// Every data-command read in this file uses this one size for the reply buffer and for the copied
// bytes, so two pages can be compared byte for byte with operator==.
constexpr uint32_t kPage = ZR_DISK_DATA_PAGE_SIZE;

// The default preset: hard disks 0-7 (6 and 7 free), SATA SSDs 8 and 9,
// NVMe disks 10 and 11; arrays 1 (10, 11), 2 (0-3, spare 4) and 3 (8, 9).
class DiskData : public SimMachineTest {
protected:
    // The page a data command returns for one disk, or its refusal.
    struct Page {
        // The library's return for the call; the tests take 1 as success and a refusal code
        // otherwise.
        uint32_t status = 0;
        // All kPage bytes of the reply buffer, copied even when status is a refusal, so on a
        // refusal they hold only what the driver left there.
        std::vector<uint8_t> bytes;
    };
    // Sends one disk in list mode (all = 0, count 1), because the buffered call takes a single
    // disk when a list is given. The page lands in a Tracked buffer and is then copied out whole.
    static Page page(uint16_t disk, uint32_t code)
    {
        const auto list = paths({disk});
        // A Tracked buffer is needed here: a reply buffer the allocator does not know is refused
        // by the transfer with 6.
        Tracked reply(kPage);
        Page p;
        p.status = ZR_ApiManagePhysicalDeviceBuf(&kCore, 1, list.data(), 0, code, reply.data(),
                                                 kPage, 0, 1);
        p.bytes.assign(reply.data(), reply.data() + kPage);
        return p;
    }
    // Reads the page and checks that it came back with 1. It then encodes the page with the layout
    // picked by the disk's kind and returns exactly the encoder's length. EXPECT rather than
    // ASSERT lets a refused page still be encoded, so the callers' checks report what it became.
    static std::string text(uint16_t disk, uint32_t code)
    {
        const Page p = page(disk, code);
        EXPECT_EQ(p.status, 1u) << "disk " << disk << " code " << code;
        // The NVMe flag comes from the simulated machine, not from the page, because the encoder
        // cannot tell the two layouts apart by their bytes.
        const bool nvme = zrsim::disk_kind(disk_of(disk)) == zrsim::DiskKind::Nvme;
        std::vector<char> out(ZR_SMART_TEXT_SIZE);
        const size_t length =
            ZR_EncodeSmartPage(code, nvme, p.bytes.data(), p.bytes.size(), out.data(), out.size());
        // A length strictly below the buffer size shows the text did not fill the whole buffer.
        EXPECT_LT(length, out.size());
        return std::string(out.data(), length);
    }
    // Reloads the machine on every call, so it sees what the last command changed; the route must
    // be one the current configuration has, since the lookup's result is dereferenced.
    static zrsim::Disk disk_of(uint16_t route)
    {
        return *zrsim::find_disk(zrsim::load_machine().current, route);
    }
    // Attribute `id`'s 12-byte entry in an attribute page; empty when absent.
    static std::vector<uint8_t> attribute(const std::vector<uint8_t>& page, uint8_t id)
    {
        // Entries start after a 2-byte header, 12 bytes each, 30 at most, so the scan ends at byte
        // 362. For example, the third entry covers bytes 26-37. The first entry whose first byte
        // equals id is returned.
        for (size_t at = 2; at + 12 <= 2 + 30 * 12; at += 12)
            if (page[at] == id)
                return {page.begin() + static_cast<long>(at),
                        page.begin() + static_cast<long>(at) + 12};
        return {};
    }
};

TEST_F(DiskData, EachDiskAnswersItsOwnPage)
{
    // Only disk 7's temperature changes, so a page that answered for the wrong disk would show up
    // as a mismatch between 6 and 7.
    zrsim::smart_change(7, zrsim::SmartChange(zrsim::SmartChangeKind::Temperature, 55));
    const Page six = page(6, ZR_PD_CMD_SMART_ATTRIBUTES);
    const Page seven = page(7, ZR_PD_CMD_SMART_ATTRIBUTES);
    ASSERT_EQ(six.status, 1u);
    ASSERT_EQ(seven.status, 1u);
    // Attribute 194 is the entry that carries the temperature set above.
    const std::vector<uint8_t> t6 = attribute(six.bytes, 194), t7 = attribute(seven.bytes, 194);
    ASSERT_FALSE(t6.empty());
    ASSERT_FALSE(t7.empty());
    EXPECT_EQ(t7[5], 55) << "disk 7's temperature, raw byte 0";
    EXPECT_NE(t6[5], 55);
    // A second read of the same disk gives the same page: nothing of another
    // request is left on the channel.
    EXPECT_EQ(page(6, ZR_PD_CMD_SMART_ATTRIBUTES).bytes, six.bytes);
}

// Every page of each kind, through the library, becomes its text; the
// pages a kind does not have are refused by the disk (43).
TEST_F(DiskData, EveryKindsPagesBecomeText)
{
    struct Case {
        uint16_t disk;
        uint32_t code;
        const char* starts;  // the text's first tokens
    };
    // Each case names a disk, a page code and the first tokens its text must have; every text must
    // also end with " Done: \n".
    const Case cases[] = {
        {6, ZR_PD_CMD_SMART_STATUS, "SLD: 1 SM1: 1"},
        {6, ZR_PD_CMD_SUMMARY_ERROR_LOG, "ELV: 0x1 ELI: 0x0 Done: \n"},
        {6, ZR_PD_CMD_SELF_TEST_LOG, "STV: 1 STI: "},
        {6, ZR_PD_CMD_COMPREHENSIVE_ERROR_LOG, "ELV: 0 ELI: 0 Done: \n"},
        {6, ZR_PD_CMD_EXT_COMPREHENSIVE_ERROR_LOG, "ELV: 0 ELI: 0 Done: \n"},
        {6, ZR_PD_CMD_EXT_SELF_TEST_LOG, "ELV: 1 ELI: "},
        {6, ZR_PD_CMD_SMART_ATTRIBUTES, "ELV: "},
        {8, ZR_PD_CMD_SMART_ATTRIBUTES, "ELV: "},
        {8, ZR_PD_CMD_SELF_TEST_LOG, "STV: 1 STI: "},
        {10, ZR_PD_CMD_SELF_TEST_LOG, "NCW: 0 TMP: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("disk " + std::to_string(c.disk) + " code " + std::to_string(c.code));
        const std::string t = text(c.disk, c.code);
        // rfind with position 0 succeeds only at the start, so this is a starts-with check.
        EXPECT_EQ(t.rfind(c.starts, 0), 0u) << t.substr(0, 200);
        ASSERT_GE(t.size(), 8u);
        // 8 is the length of " Done: \n", so this compares the text's last 8 characters.
        EXPECT_EQ(t.substr(t.size() - 8), " Done: \n");
    }
    // Disk 10 is NVMe; these three codes get ZR_STS_NOT_SUPPORT from it rather than a page.
    for (const uint32_t code :
         {ZR_PD_CMD_SMART_STATUS, ZR_PD_CMD_SUMMARY_ERROR_LOG, ZR_PD_CMD_SMART_ATTRIBUTES}) {
        EXPECT_EQ(page(10, code).status, uint32_t{ZR_STS_NOT_SUPPORT}) << code;
    }
}

TEST_F(DiskData, TheTextShowsWhatTheDiskLogged)
{
    // The NVMe temperature and media-error counts are read back through the self-test log code,
    // which is the code disk 10 answers with its page.
    zrsim::smart_change(10, zrsim::SmartChange(zrsim::SmartChangeKind::Temperature, 61));
    zrsim::smart_change(10, zrsim::SmartChange(zrsim::SmartChangeKind::MediaErrors, 3));
    const std::string nvme = text(10, ZR_PD_CMD_SELF_TEST_LOG);
    EXPECT_NE(nvme.find(" TMP: 61 "), std::string::npos) << nvme;
    EXPECT_NE(nvme.find(" ME: 3 "), std::string::npos) << nvme;

    // Attribute 5's current value of 30 is below its threshold of 36. The text lists both values,
    // and the disk's state turns to ZR_PD_STATE_SMART_ERROR.
    zrsim::SmartChange crossed(zrsim::SmartChangeKind::Attribute);
    crossed.attribute_id = 5;
    crossed.current = 30;
    crossed.threshold = 36;
    zrsim::smart_change(6, crossed);
    // Each text() call reads the page again, so both lookups see the same, already changed disk.
    EXPECT_NE(text(6, ZR_PD_CMD_SMART_ATTRIBUTES).find("AID: 0x05 AFL: 0x"), std::string::npos);
    EXPECT_NE(text(6, ZR_PD_CMD_SMART_ATTRIBUTES).find(" ATV: 30 ATT: 36\n"), std::string::npos);
    EXPECT_EQ(disk_of(6).state, ZR_PD_STATE_SMART_ERROR);

    // A failed self-test result and one logged error are put on disk 7. The summary log then
    // starts with an error count (EC) of 0x1 and shows one error entry.
    zrsim::SmartChange failed(zrsim::SmartChangeKind::SelfTest, 0x70);
    zrsim::smart_change(7, failed);
    zrsim::smart_change(7, zrsim::SmartChange(zrsim::SmartChangeKind::LogError));
    EXPECT_NE(text(7, ZR_PD_CMD_SELF_TEST_LOG).find(" ST: ^TEST COMPLETED, FAILURE, READ ELEMENT^"),
              std::string::npos);
    const std::string summary = text(7, ZR_PD_CMD_SUMMARY_ERROR_LOG);
    EXPECT_EQ(summary.rfind("ELV: 0x1 ELI: 0x1 EC: 0x1\n", 0), 0u) << summary.substr(0, 100);
    EXPECT_NE(summary.find("EDS: 1 ERR: 0x"), std::string::npos);
}

// ---- disk commands ----

TEST_F(DiskData, DiskCommandsChangeTheDisksAndNotTheGeneration)
{
    // The generation is read before the commands, because disk commands must leave it unchanged
    // (checked after IDENTIFY).
    const uint64_t generation = zrsim::load_machine().generation;
    const auto two = paths({6, 7});
    ASSERT_EQ(ZR_ApiManagePhysicalDevice(&kCore, 2, two.data(), 0, ZR_PD_CMD_WRITE_BACK_ON, 1), 1u);
    for (const uint16_t d : {6, 7})
        EXPECT_NE(disk_of(d).features & ZR_PD_FEATURE_WRITE_BACK, 0u) << d;

    // The count is 1, but all = 1 sends the command to every disk, so the loop checks each disk in
    // the configuration, not only disk 6.
    ASSERT_EQ(ZR_ApiManagePhysicalDevice(&kCore, 1, two.data(), 1, ZR_PD_CMD_SMART_POLL_OFF, 1),
              1u);
    for (const zrsim::Disk& d : zrsim::load_machine().current.disks)
        EXPECT_EQ(d.features & ZR_PD_FEATURE_SMART_POLL, 0u) << d.device_route;

    // two.data() + 1 is a one-entry list holding disk 7, so only 7's LED changes.
    ASSERT_EQ(ZR_ApiDirectManagePhysicalDevice(&kCore, 1, two.data() + 1, 0, ZR_PD_CMD_IDENTIFY, 1),
              1u);
    EXPECT_EQ(disk_of(7).led, zrsim::kLedIdentify);
    EXPECT_EQ(disk_of(6).led, zrsim::kLedOff);
    EXPECT_EQ(zrsim::load_machine().generation, generation);

    // A disk the configuration does not have ends the batch; the one before
    // it had the command.
    const auto known_then_unknown = paths({6, 40});
    // Route 40 is not in the default configuration, so the batch stops with not-found after disk
    // 6.
    EXPECT_EQ(
        ZR_ApiManagePhysicalDevice(&kCore, 2, known_then_unknown.data(), 0, ZR_PD_CMD_IDENTIFY, 1),
        uint32_t{ZR_STS_PHYSICAL_DEVICE_NOT_FOUND});
    EXPECT_EQ(disk_of(6).led, zrsim::kLedIdentify);
}

TEST_F(DiskData, InitialisingRefusesMembersAndRenewsAFreeDisksMetadata)
{
    Tracked before(4096), after(4096);
    const std::string six = path(6);
    // Disk 6 is free, so its metadata can be read before and after initialising.
    ASSERT_EQ(ZR_ApiReadDiskMetaData(&kCore, six.c_str(), before.data(), 0, 0, 4096, 1), 1u);

    const auto member = paths({0});
    // Disk 0 belongs to array 2, so initialising it is refused with ZR_STS_LOGICAL_DEVICE_IN_USE
    // and the three arrays remain.
    EXPECT_EQ(ZR_ApiInitializePhysicalDevice(&kCore, 1, member.data(), 0, ZR_DISK_INITIALISE, 1),
              uint32_t{ZR_STS_LOGICAL_DEVICE_IN_USE});
    EXPECT_EQ(zrsim::load_machine().current.arrays.size(), 3u);

    const auto free_disk = paths({6});
    EXPECT_EQ(ZR_ApiInitializePhysicalDevice(&kCore, 1, free_disk.data(), 0, ZR_DISK_INITIALISE, 1),
              1u);
    ASSERT_EQ(ZR_ApiReadDiskMetaData(&kCore, six.c_str(), after.data(), 0, 0, 4096, 1), 1u);
    // The metadata starts with the 8-byte "ZRDISKMD" marker; after initialising, some byte within
    // the first 4096 differs.
    EXPECT_EQ(std::memcmp(before.data(), "ZRDISKMD", 8), 0);
    EXPECT_NE(std::memcmp(before.data(), after.data(), 4096), 0) << "a new stamp";
}

TEST_F(DiskData, MetadataIsStablePerDisk)
{
    Tracked first(8192), again(8192), other(8192);
    const std::string zero = path(0), one = path(1);
    ASSERT_EQ(ZR_ApiReadDiskMetaData(&kCore, zero.c_str(), first.data(), 0, 0, 8192, 1), 1u);
    ASSERT_EQ(ZR_ApiReadDiskMetaData(&kCore, zero.c_str(), again.data(), 0, 0, 8192, 1), 1u);
    ASSERT_EQ(ZR_ApiReadDiskMetaData(&kCore, one.c_str(), other.data(), 0, 0, 8192, 1), 1u);
    // Two reads of disk 0 agree, and disk 1's metadata differs, so each disk has its own stable
    // content.
    EXPECT_EQ(std::memcmp(first.data(), again.data(), 8192), 0);
    EXPECT_NE(std::memcmp(first.data(), other.data(), 8192), 0);
}

// ---- pass-through ----

std::string ata_string(const uint8_t* words, size_t first_word, size_t count)
{
    // ATA IDENTIFY strings hold two characters per 16-bit word, the first in the high byte, so
    // each word's byte 1 comes before its byte 0. Bytes {'B','A'} give "AB". Trailing spaces are
    // trimmed. For an all-space string, find_last_not_of returns npos, npos + 1 wraps to 0, and
    // the result is empty.
    std::string s;
    for (size_t w = first_word; w < first_word + count; ++w) {
        s += static_cast<char>(words[2 * w + 1]);
        s += static_cast<char>(words[2 * w]);
    }
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

TEST_F(DiskData, PassThroughReachesTheDisksOwnData)
{
    ZR_PassThroughDescriptor ata;
    std::memset(&ata, 0, sizeof ata);
    ata.Ata.Kind = ZR_PASS_THROUGH_ATA;
    // Register 6 holds the ATA command byte.
    ata.Ata.Registers[6] = 0xEC;  // IDENTIFY DEVICE
    // The buffer is filled with 0xEE, so bytes the read leaves unwritten stay visible.
    std::vector<uint8_t> identify(512, 0xEE);
    uint32_t device_status = 0xFFFFFFFF;
    const std::string six = path(6);
    ASSERT_EQ(ZR_ApiPhysicalDevicePassThroughRead(&kCore, six.c_str(), 0, &ata, identify.data(),
                                                  512, &device_status),
              1u);
    // Words 27-46 carry the model, 40 characters; words 10-19 carry the serial, 20 characters.
    EXPECT_EQ(ata_string(identify.data(), 27, 20), disk_of(6).model);
    EXPECT_EQ(ata_string(identify.data(), 10, 10), disk_of(6).serial);

    ZR_PassThroughDescriptor log;
    std::memset(&log, 0, sizeof log);
    log.Nvme.Kind = ZR_PASS_THROUGH_NVME;
    log.Nvme.Command[0] = 0x02;                  // Get Log Page
    log.Nvme.Command[1] = 0xFFFFFFFF;            // every namespace
    // Dword 10 holds the log ID in its low byte and the dword count minus one from bit 16: 127
    // means 128 dwords, which is the 512 bytes read here.
    log.Nvme.Command[10] = 0x02 | (127u << 16);  // health information, 128 dwords
    std::vector<uint8_t> health(512, 0xEE);
    const std::string ten = path(10);
    ASSERT_EQ(ZR_ApiPhysicalDevicePassThroughRead(&kCore, ten.c_str(), 0, &log, health.data(), 512,
                                                  &device_status),
              1u);
    // The health page read by pass-through must equal the first 512 bytes of the page the data
    // command stages for the same disk.
    const Page staged = page(10, ZR_PD_CMD_SELF_TEST_LOG);
    EXPECT_TRUE(std::equal(health.begin(), health.end(), staged.bytes.begin()))
        << "pass-through and the data command read one health page";

    // An operation code the disk does not know: the command ran and failed.
    ata.Ata.Registers[6] = 0x00;
    EXPECT_NE(ZR_ApiPhysicalDevicePassThroughRead(&kCore, six.c_str(), 0, &ata, identify.data(),
                                                  512, &device_status),
              1u);
}

// ---- error settings and the controller ----

TEST_F(DiskData, ErrorSettingsReadBackAsSet)
{
    const auto two = paths({6, 7});
    // Sets value 5 of kind 1 with second value 9 on the two listed disks, 6 and 7.
    ASSERT_EQ(ZR_ApiSetError(&kCore, 5, 1, 2, 9, two.data(), 0, 1), 1u);
    Tracked reply(8192);
    ASSERT_EQ(ZR_ApiGetError(&kCore, reply.data(), reply.size(), 1), 1u);
    uint32_t count = 0;
    // The reply's 4-byte entry count sits at byte 36: kind 1 has the two disks set above, and kind
    // 2 has none.
    std::memcpy(&count, reply.data() + 36, 4);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(ZR_ApiGetError(&kCore, reply.data(), reply.size(), 2), 1u);
    std::memcpy(&count, reply.data() + 36, 4);
    EXPECT_EQ(count, 0u) << "another kind has none";
    EXPECT_EQ(disk_of(7).error_settings[1].value, 5u);
    EXPECT_EQ(disk_of(7).error_settings[1].second, 9u);
}

TEST_F(DiskData, TheControllerTakesANewWwid)
{
    const zrsim::Machine before = zrsim::load_machine();
    // Index 0 names the first controller; its serial must be the simulated controller's id.
    const uint64_t serial = ZR_FindControllerSerialNumber(&kCore, 0);
    ASSERT_EQ(serial, before.current.controllers[0].id);
    ASSERT_EQ(ZR_ApiSetControllerWwid(&kCore, serial, 0x5000C500AABBCCDDull), 1u);
    const zrsim::Machine after = zrsim::load_machine();
    EXPECT_EQ(after.current.controllers[0].wwid, 0x5000C500AABBCCDDull);
    // Unlike disk commands, a WWID change raises the configuration's generation.
    EXPECT_GT(after.generation, before.generation);
    // serial + 1 names no controller, so the call is refused without a change.
    EXPECT_EQ(ZR_ApiSetControllerWwid(&kCore, serial + 1, 1),
              uint32_t{ZR_STS_CONTROLLER_DEVICE_NOT_FOUND});
}

}  // namespace
