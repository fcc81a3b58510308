// Disk commands (Function 29): the Features bits and the LED they set, the
// refusals that leave the machine as it was, the generation they never
// move, and the page a data-returning command stages for read 4116 on its
// own channel.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "driver/disk_pages.h"
#include "sim/lifecycle_fixture.h"
#include "zrsim/wire.h"

using namespace simtest;

namespace {

// Exercises the disk command function against the simulated core, building packets that list disk
// references from byte 40, and reads the features word at byte 84 of each disk record. The tests
// check three effects: feature and LED codes change only the listed disks, refusals leave the
// formatted machine text unchanged, and these commands never move the generation. Data codes stage
// a page per channel that read 4116 returns once, from byte 0, without overrun. Each page is
// compared with the one disk_data_page builds from the loaded machine. A second read on the same
// channel, or any read on another channel, finds nothing staged.
constexpr size_t kPdFeatures = 84;

// Function 29: the code at 32, the entry count at 36, disk references from
// 40, in a packet one 512-byte block longer than the entries need.
Bytes disk_packet(uint32_t code, const std::vector<uint16_t>& disks,
                  std::optional<uint32_t> count = std::nullopt)
{
    // The size rounds the entries up to whole 512-byte blocks plus room for the header: with two
    // disks, 32 + 1535 = 1567, which becomes 3 blocks (1536 bytes); with none it is 1024.
    Bytes p = packet_of(ZR_FN_DISK_COMMAND, (disks.size() * 16 + 1535) / 512 * 512);
    put32(p, 16, 1);
    put32(p, kSubFunction, code);
    // An explicit count overrides the real number of entries, so a test can claim more entries
    // than the packet carries.
    put32(p, 36, count.value_or(static_cast<uint32_t>(disks.size())));
    const zrsim::Machine m = zrsim::load_machine();
    for (size_t i = 0; i < disks.size(); ++i)
        put_reference(p, 40 + 16 * i, m.current, false, disks[i]);
    return p;
}

std::string hex4(uint32_t code)
{
    // Eleven bytes hold "0x", up to eight hex digits and the terminator, so any 32-bit code fits
    // even though at least four digits are printed.
    char text[11];
    std::snprintf(text, sizeof text, "0x%04x", code);
    return text;
}

std::string hex8(uint32_t word)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", word);
    return text;
}

const zrsim::Disk& disk_of(const zrsim::Machine& m, uint16_t route)
{
    return *zrsim::find_disk(m.current, route);
}

// The page the machine's disk gives for `code`, taken the way the driver
// takes it.
zrsim::detail::DiskPage page_of(uint16_t route, uint32_t code)
{
    return zrsim::detail::disk_data_page(disk_of(zrsim::load_machine(), route), code);
}

class DiskCommandTest : public LifecycleTest {
protected:
    // Reads a fresh config reply each time, so every call sees the core's current state rather
    // than a cached one.
    uint32_t features(uint16_t disk)
    {
        return u32(disk_record(client().config(), disk), kPdFeatures);
    }
    // The disk's line of `zrsim show`.
    std::string show_line(uint16_t disk)
    {
        const std::string out = run_zrsim("show").output;
        char lead[16];
        // The leading newline anchors the match to the start of a line, and the route is
        // left-justified in five columns, so disk 3 cannot match inside another disk's line.
        std::snprintf(lead, sizeof lead, "\n  %-5u ", disk);
        const size_t at = out.find(lead);
        if (at == std::string::npos)
            return {};
        // The returned text starts after the newline; on the last line, find gives npos and substr
        // simply runs to the end.
        return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    }
    // Read 4116 into a buffer one block larger than a page, filled with 0xEE.
    static ConfigClient::ReadResult read_page(ConfigClient& on)
    {
        Bytes request(ZR_READ_REQUEST_SIZE, 0);
        put32(request, kFunction, ZR_FN_READ);
        put32(request, kSubFunction, ZR_CFG_READ_DISK_DATA);
        ConfigClient::ReadResult r;
        r.write_completion = on.write(request);
        // The reply buffer is one block larger than a page and filled with 0xEE, so any byte the
        // driver writes past the page shows up as a changed byte.
        r.reply.assign(ZR_DISK_DATA_PAGE_SIZE + 512, 0xEE);
        r.read_completion = on.transfer(false, r.reply, uint64_t{on.channel()} * ZR_MAILBOX_UNIT);
        return r;
    }
};

// The default preset: disks 0-3 a RAID5 with spare 4, disk 5 a global spare,
// disks 6 and 7 free SATA hard disks, 8 and 9 SATA SSDs, 10 and 11 NVMe.
TEST_F(DiskCommandTest, FeatureCodesSetAndClearTheirBitOnEveryListedDisk)
{
    struct Case {
        uint32_t code;
        uint32_t bit;
        bool on;
    };
    const Case cases[] = {
        {ZR_PD_CMD_WRITE_BACK_ON, ZR_PD_FEATURE_WRITE_BACK, true},
        {ZR_PD_CMD_WRITE_BACK_OFF, ZR_PD_FEATURE_WRITE_BACK, false},
        {ZR_PD_CMD_READ_AHEAD_ON, ZR_PD_FEATURE_READ_AHEAD, true},
        {ZR_PD_CMD_READ_AHEAD_OFF, ZR_PD_FEATURE_READ_AHEAD, false},
        {ZR_PD_CMD_SMART_POLL_ON, ZR_PD_FEATURE_SMART_POLL, true},
        {ZR_PD_CMD_SMART_POLL_OFF, ZR_PD_FEATURE_SMART_POLL, false},
        {ZR_PD_CMD_WRITE_BACK_OFF, ZR_PD_FEATURE_WRITE_BACK, false},  // already off
    };
    const uint64_t generation_before = generation();
    // The previous-configuration read is captured up front: a feature change must not count as a
    // new configuration either.
    const Bytes previous_before = client().config(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(hex4(c.code));
        // Values are taken before each case, so the expected word is derived from whatever the
        // earlier cases left behind.
        const uint32_t before6 = features(6);
        const uint32_t before10 = features(10);
        // Disk 7 is never listed; its word must not move.
        const uint32_t untouched = features(7);
        ASSERT_EQ(send(disk_packet(c.code, {6, 10})), ZR_STS_SUCCESS);
        // For example, turning on a bit of 0x2 in a word of 0x1 expects 0x3, and turning it off in
        // 0x3 expects 0x1.
        const uint32_t want6 = c.on ? before6 | c.bit : before6 & ~c.bit;
        const uint32_t want10 = c.on ? before10 | c.bit : before10 & ~c.bit;
        EXPECT_EQ(features(6), want6);
        EXPECT_EQ(features(10), want10);
        EXPECT_EQ(features(7), untouched);
        EXPECT_EQ(last_command_detail(), "code=" + hex4(c.code) + " disks=6,10 features=" +
                                             hex8(want6) + "," + hex8(want10));
    }
    EXPECT_EQ(generation(), generation_before);
    EXPECT_EQ(client().config(true), previous_before);
    EXPECT_EQ(reply_generation(client().config()), generation_before);
}

TEST_F(DiskCommandTest, LedCodesSetTheLedThatShowShowsAndTheStateFileKeeps)
{
    struct Case {
        uint32_t code;
        std::string led;  // as the journal and `zrsim show` name it
    };
    std::vector<Case> cases = {{ZR_PD_CMD_IDENTIFY, "identify"}, {ZR_PD_CMD_IDENTIFY_OFF, "off"}};
    for (uint32_t n = 0; n <= 10; ++n)
        cases.push_back({ZR_PD_CMD_LED_PATTERN + n, "pattern" + std::to_string(n)});
    cases.push_back({ZR_PD_CMD_IDENTIFY_OFF, "off"});

    const uint64_t generation_before = generation();
    const uint32_t features_before = features(3);
    // Disk 7's line is taken once, so the end check proves that no LED code leaked onto an
    // unlisted disk.
    const std::string free_disk = show_line(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(hex4(c.code));
        ASSERT_EQ(send(disk_packet(c.code, {3})), ZR_STS_SUCCESS);
        const std::string line = show_line(3);
        // The LED change must not disturb the disk's membership shown on the same line.
        EXPECT_NE(line.find("member of 2"), std::string::npos) << line;
        if (c.led == "off") {
            EXPECT_EQ(line.find("LED"), std::string::npos) << line;
        } else {
            // ", LED " is six characters, so the tail taken is exactly that prefix plus the LED's
            // name, and the name must end the line.
            EXPECT_EQ(line.substr(line.size() - c.led.size() - 6), ", LED " + c.led) << line;
        }
        EXPECT_EQ(last_command_detail(), "code=" + hex4(c.code) + " disks=3 led=" + c.led);
        // The LED is the disk's own: it survives the state file's round trip.
        zrsim::Machine again;
        std::string why;
        // The machine is formatted and parsed back, and the LED read from the parsed copy must
        // match the live one.
        ASSERT_TRUE(zrsim::parse_machine(zrsim::format_machine(zrsim::load_machine()), again, why))
            << why;
        EXPECT_EQ(disk_of(again, 3).led, disk_of(zrsim::load_machine(), 3).led);
    }
    EXPECT_EQ(show_line(7), free_disk);
    EXPECT_EQ(features(3), features_before);
    EXPECT_EQ(generation(), generation_before);
}

TEST_F(DiskCommandTest, AStateFileWithAnLedNoCommandSetsIsRefused)
{
    const std::string text = zrsim::format_machine(zrsim::load_machine());
    const size_t disk = text.find("\ndisk ");
    ASSERT_NE(disk, std::string::npos);
    for (const char* led : {"pattern11", "blink", "2"}) {
        SCOPED_TRACE(led);
        std::string edited = text;
        // The LED is appended to the end of the first disk line.
        edited.insert(text.find('\n', disk + 1), std::string(" led=") + led);
        // The header line is replaced and the checksum line removed, so that the parser's refusal,
        // which must name the led, comes from the LED value.
        edited.replace(0, edited.find('\n'), "zrsim-machine 1");
        edited.erase(edited.find("checksum "),
                     edited.find('\n', edited.find("checksum ")) + 1 - edited.find("checksum "));
        zrsim::Machine m;
        std::string why;
        EXPECT_FALSE(zrsim::parse_machine(edited, m, why));
        EXPECT_NE(why.find("led"), std::string::npos) << why;
    }
}

TEST_F(DiskCommandTest, RefusalsLeaveEveryDiskAsItWas)
{
    // Disk 7 is pulled before the packets are built, so the case listing 6 and 7 names a disk that
    // is no longer present.
    zrsim::disk_change(zrsim::DiskChange::Remove, 7);
    struct Case {
        const char* what;
        Bytes packet;
        uint32_t status;
        std::string detail;
    };
    Bytes wrong_id = disk_packet(ZR_PD_CMD_WRITE_BACK_ON, {6});
    // Word 40 starts the first reference; changing one bit gives an ID that matches no disk, so
    // disk 6 is reported as not present.
    put32(wrong_id, 40, u32(wrong_id, 40) ^ 1);
    Bytes short_packet = disk_packet(ZR_PD_CMD_WRITE_BACK_ON, {6});
    short_packet.resize(512);
    put32(short_packet, 36, 30);  // 40 + 30 × 16 reaches past 512
    Bytes stale = disk_packet(ZR_PD_CMD_WRITE_BACK_ON, {6});
    // The generation is split into its low and high 32-bit words; one less than the current value
    // is stale.
    put32(stale, kGeneration, static_cast<uint32_t>(generation() - 1));
    put32(stale, kGeneration + 4, static_cast<uint32_t>((generation() - 1) >> 32));
    const std::vector<Case> cases = {
        {"no disk with the route", disk_packet(ZR_PD_CMD_WRITE_BACK_ON, {6, 40}),
         ZR_STS_DEVICE_NOT_FOUND, "code=0x4000 disks=6,40; disk 40 is not present"},
        {"another disk's ID", wrong_id, ZR_STS_DEVICE_NOT_FOUND,
         "code=0x4000 disks=6; disk 6 is not present"},
        {"a pulled-out disk after a good one", disk_packet(ZR_PD_CMD_IDENTIFY, {6, 7}),
         ZR_STS_DEVICE_NOT_FOUND, "code=0x4005 disks=6,7; disk 7 is not present"},
        {"entries past the packet", short_packet, ZR_STS_INVALID_BUFFER,
         "code=0x4000 disks=-; 30 entries outside the packet"},
        {"count past a full packet", disk_packet(ZR_PD_CMD_SMART_POLL_OFF, {6}, 0xFFFFFFFFu),
         ZR_STS_INVALID_BUFFER, "code=0x401c disks=-; 4294967295 entries outside the packet"},
        {"no disks", disk_packet(ZR_PD_CMD_READ_AHEAD_ON, {}), ZR_STS_INVALID_DEVICE_LIST,
         "code=0x4002 disks=-; no disks listed"},
        {"a data command for no disk", disk_packet(ZR_PD_CMD_SMART_ATTRIBUTES, {40}),
         ZR_STS_DEVICE_NOT_FOUND, "code=0x4014 disks=40; disk 40 is not present"},
        {"a stale generation", stale, ZR_STS_INVALID_GENERATION_NUMBER,
         "stale generation " + std::to_string(generation() - 1)},
    };
    // The machine text is captured after the packets are built and compared only at the end, so no
    // refusal may change any disk.
    const std::string machine_before = zrsim::format_machine(zrsim::load_machine());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.packet), c.status);
        EXPECT_EQ(last_command_detail(), c.detail);
    }
    // Codes no row answers: between the known ones and past the last pattern.
    for (uint32_t code :
         {0x3FFFu, 0x4004u, 0x4006u, 0x400Du, 0x4015u, 0x401Au, 0x401Du, 0x401Fu, 0x402Cu, 0u}) {
        SCOPED_TRACE(hex4(code));
        EXPECT_EQ(send(disk_packet(code, {6})), ZR_STS_BAD_CONFIG_FUNCTION);
    }
    EXPECT_EQ(zrsim::format_machine(zrsim::load_machine()), machine_before);
}

TEST_F(DiskCommandTest, TheCoresOwnRecordTakesNoDiskCommand)
{
    use_preset("showcase");
    const std::string machine_before = zrsim::format_machine(zrsim::load_machine());
    // The first entry names a real disk, yet the whole command is refused because of the second,
    // and the machine text stays as it was.
    EXPECT_EQ(send(disk_packet(ZR_PD_CMD_IDENTIFY, {59, 0xFFFF})), ZR_STS_DEVICE_NOT_FOUND);
    EXPECT_EQ(last_command_detail(),
              "code=0x4005 disks=59,65535; disk 65535 is the core's own record");
    EXPECT_EQ(zrsim::format_machine(zrsim::load_machine()), machine_before);
    // An offline disk still blinks: that is how one finds it in its bay.
    ASSERT_EQ(send(disk_packet(ZR_PD_CMD_IDENTIFY, {57})), ZR_STS_SUCCESS);
    EXPECT_EQ(disk_of(zrsim::load_machine(), 57).led, zrsim::kLedIdentify);
}

// Routed writes carry generation 0 and reach the same rows; a packet with
// the current generation does too.
TEST_F(DiskCommandTest, RoutedAndCurrentGenerationPacketsAreAnswered)
{
    const uint64_t now = generation();
    // Generation 0 stands for a routed write; the current generation must be accepted the same
    // way.
    for (const uint64_t stamp : {uint64_t{0}, now}) {
        SCOPED_TRACE(stamp);
        Bytes on = disk_packet(ZR_PD_CMD_WRITE_BACK_ON, {8, 9});
        // Each packet is stamped in both 32-bit halves before it is sent.
        put32(on, kGeneration, static_cast<uint32_t>(stamp));
        put32(on, kGeneration + 4, static_cast<uint32_t>(stamp >> 32));
        ASSERT_EQ(send(on), ZR_STS_SUCCESS);
        EXPECT_NE(features(8) & ZR_PD_FEATURE_WRITE_BACK, 0u);
        EXPECT_NE(features(9) & ZR_PD_FEATURE_WRITE_BACK, 0u);
        Bytes off = disk_packet(ZR_PD_CMD_WRITE_BACK_OFF, {8, 9});
        put32(off, kGeneration, static_cast<uint32_t>(stamp));
        put32(off, kGeneration + 4, static_cast<uint32_t>(stamp >> 32));
        ASSERT_EQ(send(off), ZR_STS_SUCCESS);
        EXPECT_EQ(features(8) & ZR_PD_FEATURE_WRITE_BACK, 0u);
    }
    // Neither stamp may move the generation, even after the bits have been turned on and off.
    EXPECT_EQ(generation(), now);
}

// ---- the staged page ----

constexpr uint32_t kDataCodes[] = {
    ZR_PD_CMD_SMART_STATUS,
    ZR_PD_CMD_SUMMARY_ERROR_LOG,
    ZR_PD_CMD_SELF_TEST_LOG,
    ZR_PD_CMD_COMPREHENSIVE_ERROR_LOG,
    ZR_PD_CMD_EXT_COMPREHENSIVE_ERROR_LOG,
    ZR_PD_CMD_EXT_SELF_TEST_LOG,
    ZR_PD_CMD_SMART_ATTRIBUTES,
};

// Disks 6 and 7 are hard disks of two makers, 10 an NVMe disk: whatever
// pages they have, the read answers the one of the disk asked for, raw from
// byte 0 (nothing stamped at 4) and never past the page; a disk without the
// page refuses the command with the page's status and stages nothing. Disk
// 7 has logged an error and run a self-test, so every page but the log
// directory (alike on every hard disk) tells the two apart.
TEST_F(DiskCommandTest, TheReadAnswersThePageOfTheDiskAskedForOnce)
{
    // These changes are made before generation_before is taken, so only the commands in the loop
    // are held to the unchanged generation.
    zrsim::smart_change(7, zrsim::SmartChange(zrsim::SmartChangeKind::LogError));
    zrsim::smart_change(7, zrsim::SmartChange(zrsim::SmartChangeKind::SelfTest, 0x70));
    const uint64_t generation_before = generation();
    for (const uint32_t code : kDataCodes) {
        for (const uint16_t disk : {6, 7, 10}) {
            SCOPED_TRACE(hex4(code) + " disk " + std::to_string(disk));
            const zrsim::detail::DiskPage want = page_of(disk, code);
            // Disk 6 is listed second, yet the page read back must be the first disk's, and the
            // command's status must equal the page's own status.
            ASSERT_EQ(send(disk_packet(code, {disk, 6})), want.status);
            ConfigClient::ReadResult got = read_page(client());
            if (want.status != ZR_STS_SUCCESS) {
                // A refused data command stages nothing, so the read fails and the status query
                // reports no read command.
                EXPECT_EQ(got.read_completion, ZR_WIN_ERROR_GEN_FAILURE);
                EXPECT_EQ(client().status_query(), ZR_STS_NO_CFG_READ_CMD_FOUND);
                continue;
            }
            ASSERT_EQ(got.read_completion, 0u);
            ASSERT_EQ(want.bytes.size(), ZR_DISK_DATA_PAGE_SIZE);
            EXPECT_TRUE(std::equal(want.bytes.begin(), want.bytes.end(), got.reply.begin()));
            // The word at kChannelId comes from the page itself and is not replaced by the reading
            // channel.
            EXPECT_EQ(u32(got.reply, kChannelId), u32(want.bytes, kChannelId));
            EXPECT_TRUE(std::all_of(got.reply.begin() + ZR_DISK_DATA_PAGE_SIZE, got.reply.end(),
                                    [](uint8_t b) { return b == 0xEE; }))
                << "the reply ran past its page";
            const zrsim::detail::DiskPage other = page_of(disk == 6 ? 7 : 6, code);
            // The SMART status page is left out of the difference check.
            if (other.status == ZR_STS_SUCCESS && code != ZR_PD_CMD_SMART_STATUS) {
                EXPECT_NE(other.bytes, want.bytes) << "the two disks' pages cannot tell them apart";
            }
            // Used up: a second read finds nothing staged.
            EXPECT_EQ(read_page(client()).read_completion, ZR_WIN_ERROR_GEN_FAILURE);
            EXPECT_EQ(client().status_query(), ZR_STS_NO_CFG_READ_CMD_FOUND);
        }
    }
    EXPECT_EQ(generation(), generation_before);
}

TEST_F(DiskCommandTest, APageStaysOnItsOwnChannel)
{
    ConfigClient other;
    // A second client takes its own channel; zero would mean none was handed out.
    ASSERT_NE(other.take_channel(), 0u);
    const zrsim::detail::DiskPage want = page_of(7, ZR_PD_CMD_SMART_ATTRIBUTES);
    // The command is sent on the fixture's channel only; its status depends on whether disk 7 has
    // this page.
    ASSERT_EQ(send(disk_packet(ZR_PD_CMD_SMART_ATTRIBUTES, {7})), want.status);

    // The other channel's read must find nothing, even though a page is staged on the fixture's
    // channel.
    EXPECT_EQ(read_page(other).read_completion, ZR_WIN_ERROR_GEN_FAILURE);
    EXPECT_EQ(other.status_query(), ZR_STS_NO_CFG_READ_CMD_FOUND);
    // The other channel's read neither used up nor replaced this one's page.
    ConfigClient::ReadResult mine = read_page(client());
    if (want.status == ZR_STS_SUCCESS) {
        ASSERT_EQ(mine.read_completion, 0u);
        EXPECT_TRUE(std::equal(want.bytes.begin(), want.bytes.end(), mine.reply.begin()));
    } else {
        EXPECT_EQ(mine.read_completion, ZR_WIN_ERROR_GEN_FAILURE);
    }
}

TEST_F(DiskCommandTest, NothingStagedRefusesTheRead)
{
    struct Case {
        const char* what;
        std::function<void()> before;
    };
    const std::vector<Case> cases = {
        {"a fresh channel", [] {}},
        {"after a command that stages nothing",
         [this] { ASSERT_EQ(send(disk_packet(ZR_PD_CMD_IDENTIFY, {6})), ZR_STS_SUCCESS); }},
        {"after a data command refused for its disk",
         [this] {
             // This first command may stage a page on disk 6; the refused command that follows
             // must leave nothing for the read.
             send(disk_packet(ZR_PD_CMD_SMART_ATTRIBUTES, {6}));
             ASSERT_EQ(send(disk_packet(ZR_PD_CMD_SMART_ATTRIBUTES, {40})),
                       ZR_STS_DEVICE_NOT_FOUND);
         }},
        {"after a data command answered without its work",
         [this] {
             // The next disk command is answered with success without doing its work, so no page
             // is staged.
             answer_next(ZR_FN_DISK_COMMAND, ZR_PD_CMD_SMART_STATUS, ZR_STS_SUCCESS);
             ASSERT_EQ(send(disk_packet(ZR_PD_CMD_SMART_STATUS, {6})), ZR_STS_SUCCESS);
         }},
        {"after a data command refused by an injected status",
         [this] {
             // An injected I/O error refuses the data command, and nothing must be staged.
             answer_next(ZR_FN_DISK_COMMAND, ZR_PD_CMD_SMART_STATUS, ZR_STS_IO_ERROR);
             ASSERT_EQ(send(disk_packet(ZR_PD_CMD_SMART_STATUS, {6})), ZR_STS_IO_ERROR);
         }},
        {"on a channel handed out again",
         [this] {
             send(disk_packet(ZR_PD_CMD_SMART_ATTRIBUTES, {6}));
             // Channels are taken until, as the case says, this client holds a channel handed out
             // again; a page staged before that must not survive.
             for (uint32_t i = 0; i < 255; ++i)
                 client().take_channel();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        EXPECT_EQ(read_page(client()).read_completion, ZR_WIN_ERROR_GEN_FAILURE);
        EXPECT_EQ(client().status_query(), ZR_STS_NO_CFG_READ_CMD_FOUND);
        const auto entries = journal();
        // The journal is searched from its end for the latest disk-data read, which must carry the
        // refusal and its detail.
        const auto read = std::find_if(entries.rbegin(), entries.rend(), [](const auto& e) {
            return e.direction == zrsim::JournalDirection::Read &&
                   e.sub_function == ZR_CFG_READ_DISK_DATA;
        });
        ASSERT_NE(read, entries.rend());
        EXPECT_EQ(read->status, ZR_STS_NO_CFG_READ_CMD_FOUND);
        EXPECT_EQ(read->detail, "no page staged");
    }
}

// A read request pending on the channel is not lost when a data command is
// written on the same channel before its reply is read.
TEST_F(DiskCommandTest, ADataCommandKeepsAPendingReadWhole)
{
    Bytes request(ZR_READ_REQUEST_SIZE, 0);
    put32(request, kFunction, ZR_FN_READ);
    put32(request, kSubFunction, ZR_CFG_READ_CONFIG);
    // The config read request is written first and stays pending on this channel.
    ASSERT_EQ(client().write(request), 0u);
    // The data command is written on the same channel before the pending reply has been read.
    client().write(disk_packet(ZR_PD_CMD_SMART_ATTRIBUTES, {6}));
    Bytes reply(ZR_CONFIG_REPLY_SIZE, 0);
    ASSERT_EQ(client().transfer(false, reply, uint64_t{client().channel()} * ZR_MAILBOX_UNIT), 0u);
    // The reply read afterwards must still be the complete config reply, with a success status and
    // records that walk finds.
    EXPECT_EQ(u32(reply, kFunction), ZR_STS_SUCCESS);
    EXPECT_FALSE(walk(reply, false).empty());
}

}  // namespace
