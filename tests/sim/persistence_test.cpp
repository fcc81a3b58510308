// The state directory: durability, damaged files, concurrent processes, the
// state text, disk changes and the clock.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "sim/sim_client.h"
#include "sim/state_file.h"
#include "support/sim_fixture.h"
#include "zrsim/wire.h"

using namespace simtest;

namespace {

// The default preset's Storage array, as users number it.
constexpr uint16_t kStorageRoute = 2;

// Adds helpers for the state directory to the machine fixture.
class PersistenceTest : public SimMachineTest {
protected:
    // Returns 0 after recording a failure if the current configuration has no array at the Storage
    // route.
    static uint64_t storage_id()
    {
        zrsim::Machine m = zrsim::load_machine();
        const zrsim::Array* storage = zrsim::find_array(m.current, kStorageRoute);
        EXPECT_NE(storage, nullptr);
        return storage ? storage->id : 0;
    }
    std::string machine_path() const { return state_dir() + "/machine"; }
    void write_file(const std::string& path, const std::string& content)
    {
        // Truncates, so each call replaces the whole file rather than appending to it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }
    std::string read_file(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Each damaged form must make load_machine throw. It must also make device opens fail and make
// `show` exit 1 with a parse message. A later `reset` must restore the three default arrays before
// the next case writes its own damage.
TEST_F(PersistenceTest, DamagedStateIsReportedAndResetRecovers)
{
    const std::string good = zrsim::format_machine(zrsim::load_machine());
    const std::string torn = good.substr(0, good.size() / 2);
    std::string miscounted = good;
    // Edits only the first "first=1" so that a count no longer agrees with the elements listed.
    miscounted.replace(miscounted.find("first=1"), 7, "first=3");
    // The length 16 covers the whole literal, so the embedded NUL bytes are kept instead of ending
    // the string early.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"binary", std::string("\x7f"
                               "ELF\0\0\x01\xff garbage",
                               16)},
        {"torn", torn},
        {"element count", miscounted},
        {"bad number", "zrsim-machine 1\ngeneration value=12x\nend\n"},
        {"unterminated text", "zrsim-machine 1\nconfig name=current\ndisk model=\"abc\nend\n"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        write_file(machine_path(), content);
        EXPECT_THROW(zrsim::load_machine(), zrsim::Error);
        uint32_t error = 0;
        // While the state is damaged, the config device reports file-not-found, and the disk
        // device also refuses to open, although its error code is not checked.
        EXPECT_EQ(zrsim::os::open_device("\\\\.\\ZRConfig0", &error), nullptr);
        EXPECT_EQ(error, ZR_WIN_ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(zrsim::os::open_device("\\\\.\\physicaldrive0", &error), nullptr);
        // Stderr is redirected into the captured output, because the parse message is checked
        // there.
        const auto shown = run_command("'" + zrsim_path() + "' show 2>&1");
        EXPECT_EQ(shown.exit_status, 1);
        EXPECT_NE(shown.output.find("does not parse"), std::string::npos) << shown.output;

        EXPECT_EQ(run_zrsim("reset").exit_status, 0);
        EXPECT_EQ(zrsim::load_machine().current.arrays.size(), 3u);
    }
}

TEST_F(PersistenceTest, ATransferOnADamagedMachineFailsInsteadOfCrashing)
{
    ConfigClient client;
    client.take_channel();
    // The damage is written after the channel is taken, so the transfer itself meets the
    // unparsable state and must return a nonzero status.
    write_file(machine_path(), "zrsim-machine 1\nconfig name=current\nelement id=1\nend\n");
    Bytes buffer(1024, 0);
    EXPECT_NE(client.transfer(false, buffer, 0), 0u);
}

TEST_F(PersistenceTest, LeftoverTempFileFromACrashIsIgnored)
{
    // A partial temp file must not be read in place of the machine file or block the next save.
    write_file(state_dir() + "/machine.tmp", "zrsim-machine 1\ngenerat");
    EXPECT_EQ(zrsim::load_machine().current.arrays.size(), 3u);
    zrsim::journal_enable(true);
    EXPECT_TRUE(zrsim::load_machine().journal_enabled);
}

TEST_F(PersistenceTest, ABrandNewDirectoryStartsWithTheDefaultMachine)
{
    // The preset is changed in the old directory and then ZRSIM_DIR points at a subdirectory that
    // does not exist yet. Three arrays are still expected, so a new directory takes the default
    // machine and not the preset last chosen.
    use_preset("empty");
    setenv("ZRSIM_DIR", (state_dir() + "/fresh").c_str(), 1);
    EXPECT_EQ(zrsim::load_machine().current.arrays.size(), 3u);
    ConfigClient client;
    EXPECT_TRUE(client.ok());
}

TEST_F(PersistenceTest, PureReadsLeaveTheStateFileAlone)
{
    // Compares the inode to catch a file replaced by rename, and the full mtime to catch a write
    // in place.
    struct stat before {};
    ASSERT_EQ(stat(machine_path().c_str(), &before), 0);
    {
        ConfigClient client;
        client.take_channel();
        client.config();
        client.config(true);
        client.status_query();
        simtest::Device drive("\\\\.\\physicaldrive0");
    }
    struct stat after {};
    ASSERT_EQ(stat(machine_path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(PersistenceTest, AnUnreadableChannelsFileReadsAsEmpty)
{
    // A five-byte channels file must read as no channels, so the first channel taken is number 1.
    write_file(state_dir() + "/channels", "short");
    ConfigClient client;
    EXPECT_EQ(client.take_channel(), 1u);
    Bytes reply(1024, 0);
    EXPECT_EQ(client.transfer(false, reply, 7 * 512ull), 0u);
    // With no channel state, the read finds no pending command and reports that status in the
    // reply's function field.
    EXPECT_EQ(u32(reply, kFunction), ZR_STS_NO_CFG_READ_CMD_FOUND);
}

// Two forked children each write through their own client. The checked write carries a generation
// read just before, so the other process can make it stale. The final generation must match what a
// new client sees.
TEST_F(PersistenceTest, TwoProcessesSeeOneDriver)
{
    constexpr int kWritesPerProcess = 40;
    const uint64_t initial = zrsim::load_machine().generation;
    const uint64_t storage = storage_id();
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ConfigClient client;
            // Taking a channel counts as one success, so a child that does everything right
            // reaches 1 + 2·40 = 81.
            int accepted = client.take_channel() != 0;
            for (int i = 0; i < kWritesPerProcess; ++i) {
                const uint64_t generation = reply_generation(client.config());
                accepted += client.write(manage_packet(ZR_MANAGE_PRIORITY, storage, kStorageRoute,
                                                       i, 0)) == 0;
                // A checked write also counts when it lost the race and reported an invalid
                // generation; any other failure makes the child exit 1.
                accepted += client.write(manage_packet(ZR_MANAGE_CACHE, storage, kStorageRoute, i,
                                                       generation)) == 0 ||
                            client.status_query() == ZR_STS_INVALID_GENERATION_NUMBER;
            }
            // _exit ends the forked copy without running the test framework's teardown or exit
            // handlers a second time.
            _exit(accepted == 1 + 2 * kWritesPerProcess ? 0 : 1);
        }
    }
    // Invoked at once so that the generation is read only after both children have been reaped.
    const uint64_t after_children = [&] {
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        return zrsim::load_machine().generation;
    }();
    // Each process made 40 unchecked writes; the checked ones raced.
    EXPECT_GE(after_children, initial + 2 * kWritesPerProcess);
    EXPECT_LE(after_children, initial + 4 * kWritesPerProcess);

    ConfigClient client;
    client.take_channel();
    EXPECT_EQ(reply_generation(client.config()), after_children);
}

TEST_F(PersistenceTest, ConcurrentUncheckedWritesAreNeverLost)
{
    constexpr int kWrites = 30;
    const uint64_t initial = zrsim::load_machine().generation;
    const uint64_t storage = storage_id();
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ConfigClient client;
            client.take_channel();
            int failures = 0;
            for (int i = 0; i < kWrites; ++i) {
                failures += client.write(manage_packet(ZR_MANAGE_PRIORITY, storage, kStorageRoute,
                                                       i, 0)) != 0;
            }
            // The failure count becomes the exit status; it never exceeds 30, so it fits in the 8
            // bits that are kept.
            _exit(failures);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Exactly 2·30 = 60 increments means that no write from either process was lost.
    EXPECT_EQ(zrsim::load_machine().generation, initial + 2 * kWrites);
}

TEST_F(PersistenceTest, StateTextRoundTripsEveryPresetAndOddTexts)
{
    for (const std::string& name : zrsim::preset_names()) {
        SCOPED_TRACE(name);
        zrsim::Machine m = zrsim::make_preset(name);
        if (!m.current.arrays.empty())
            m.current.arrays[0].device_name = std::string("q\"uote\\ \x01\x7f\xff\0x", 13);
        m.faults.push_back(
            {zrsim::FaultKind::Packet, 7, zrsim::kAny, zrsim::FaultAction::Status, 38, 3});
        m.clock.rate = 2.5;
        const std::string text = zrsim::format_machine(m);
        zrsim::Machine back;
        std::string error;
        ASSERT_TRUE(zrsim::parse_machine(text, back, error)) << error;
        // Formatting the parsed machine must reproduce the text byte for byte, not just parse
        // without error.
        EXPECT_EQ(zrsim::format_machine(back), text);
        if (!m.current.arrays.empty()) {
            EXPECT_EQ(back.current.arrays[0].device_name, m.current.arrays[0].device_name);
        }
    }
}

TEST_F(PersistenceTest, StateTextIgnoresUnknownKeysAndDefaultsMissingOnes)
{
    std::string text = without_checksum(zrsim::format_machine(zrsim::make_preset("default")));
    // Both strings are 18 bytes long, so the journal line is swapped for an unknown line and
    // journal_enabled must fall back to false.
    text.replace(text.find("journal enabled=0\n"), 18, "gizmo colour=\"blue\"\n");
    text.insert(text.find("disk id="), "future thing=1\n");
    // Inserts an unknown key before the first capacity key on the same line; the capacity must
    // still parse to its preset value.
    text.replace(text.find(" capacity="), 1, " spin_rate=7200 ");
    zrsim::Machine m;
    std::string error;
    ASSERT_TRUE(zrsim::parse_machine(text, m, error)) << error;
    EXPECT_FALSE(m.journal_enabled);
    EXPECT_EQ(m.current.disks.size(), 12u);
    EXPECT_EQ(m.current.disks[0].capacity, zrsim::make_preset("default").current.disks[0].capacity);
}

// Disk changes: state of the disk, its elements and its arrays.
TEST_F(PersistenceTest, DiskChangesDegradeArraysByTheirRedundancy)
{
    struct Case {
        const char* name;
        std::vector<std::pair<zrsim::DiskChange, uint16_t>> changes;
        uint16_t array_route;
        uint32_t state;
        // Checked only on elements of the affected array whose device route matches the first
        // change's disk.
        uint32_t flags;  // of the first changed disk's element
    };
    using zrsim::DiskChange;
    const Case cases[] = {
        {"RAID5 member fails", {{DiskChange::Fail, 2}}, 2, ZR_LD_STATE_CRITICAL, ZR_LE_FAILED},
        {"RAID5 loses two",
         {{DiskChange::Fail, 2}, {DiskChange::Remove, 3}},
         2,
         ZR_LD_STATE_OFFLINE,
         ZR_LE_FAILED},
        {"RAID1 member removed",
         {{DiskChange::Remove, 10}},
         1,
         ZR_LD_STATE_CRITICAL,
         ZR_LE_OFFLINE},
        {"RAID1 loses both",
         {{DiskChange::Fail, 10}, {DiskChange::Fail, 11}},
         1,
         ZR_LD_STATE_OFFLINE,
         ZR_LE_FAILED},
        {"RAID0 member fails", {{DiskChange::Fail, 9}}, 3, ZR_LD_STATE_OFFLINE, ZR_LE_FAILED},
        {"removed and back",
         {{DiskChange::Remove, 10}, {DiskChange::Insert, 10}},
         1,
         ZR_LD_STATE_NORMAL,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the default preset, so changes from earlier cases do not
        // accumulate.
        zrsim::reset("default");
        const uint64_t generation = zrsim::load_machine().generation;
        for (const auto& [change, route] : c.changes)
            zrsim::disk_change(change, route);
        zrsim::Machine m = zrsim::load_machine();
        // Each disk change raises the generation by exactly one.
        EXPECT_EQ(m.generation, generation + c.changes.size());
        ASSERT_NE(zrsim::find_array(m.current, c.array_route), nullptr);
        const zrsim::Array& a = *zrsim::find_array(m.current, c.array_route);
        EXPECT_EQ(a.state, c.state);
        const uint16_t first = c.changes[0].second;
        for (const zrsim::Element& e : a.elements) {
            if (e.device_route == first) {
                EXPECT_EQ(e.error_flags, c.flags);
            }
        }
        ASSERT_NE(zrsim::find_array(m.previous, c.array_route), nullptr);
        // The previous configuration must still hold the array with as many elements, so a change
        // marks elements rather than dropping them.
        EXPECT_EQ(zrsim::find_array(m.previous, c.array_route)->elements.size(), a.elements.size());
        // The array's generation is the machine generation truncated to 32 bits.
        EXPECT_EQ(a.generation, static_cast<uint32_t>(m.generation));
    }
}

TEST_F(PersistenceTest, FailedAndRemovedDisksShowOnTheWire)
{
    zrsim::disk_change(zrsim::DiskChange::Fail, 2);
    zrsim::disk_change(zrsim::DiskChange::Remove, 7);
    ConfigClient client;
    client.take_channel();
    const Bytes reply = client.config();
    const auto disks = of_tag(walk(reply, false), ZR_TAG_PHYSICAL_DEVICE);
    // The default machine has 12 disks, so 11 records means the removed disk 7 is left out while
    // the failed disk 2 stays.
    ASSERT_EQ(disks.size(), 11u) << "a removed disk is not reported";
    for (const Record& r : disks) {
        EXPECT_NE(u16(reply, r.offset + 12), 7);
        if (u16(reply, r.offset + 12) == 2) {
            EXPECT_EQ(u32(reply, r.offset + 44), ZR_PD_STATE_OFFLINE);
        }
    }
    // Storage is taken as the second logical device record, and its state must be critical after
    // losing one member.
    const Record storage = of_tag(walk(reply, false), ZR_TAG_LOGICAL_DEVICE).at(1);
    EXPECT_EQ(u32(reply, storage.offset + 8), ZR_LD_STATE_CRITICAL);
    // Reads the 32-bit word 512 + 2·64 + 48 = 688 bytes into that record and expects the failed
    // flag there.
    EXPECT_EQ(u32(reply, storage.offset + 512 + 2 * 64 + 48), ZR_LE_FAILED);
}

TEST_F(PersistenceTest, DiskChangesRejectImpossibleRequests)
{
    // Route 99 names no disk, and inserting disk 3 is refused while it is still present.
    EXPECT_THROW(zrsim::disk_change(zrsim::DiskChange::Fail, 99), zrsim::Error);
    EXPECT_THROW(zrsim::disk_change(zrsim::DiskChange::Insert, 3), zrsim::Error);
    zrsim::disk_change(zrsim::DiskChange::Remove, 3);
    // Removing a disk that is already removed is refused.
    EXPECT_THROW(zrsim::disk_change(zrsim::DiskChange::Remove, 3), zrsim::Error);
}

TEST_F(PersistenceTest, FrozenClockMovesOnlyWhenAdvanced)
{
    zrsim::clock_freeze();
    const int64_t frozen = zrsim::clock_now_ms();
    EXPECT_EQ(zrsim::clock_now_ms(), frozen);
    zrsim::clock_advance(3600);
    // Advances are given in seconds, so 3600 moves the clock by 3,600,000 ms, and the clock stays
    // frozen afterwards.
    EXPECT_EQ(zrsim::clock_now_ms(), frozen + 3600 * 1000);
    EXPECT_EQ(zrsim::load_machine().clock.mode, zrsim::ClockMode::Frozen);

    zrsim::Clock running;
    running.rate = 10;
    running.anchor_real_ms = 1000;
    running.anchor_sim_ms = 50000;
    // The running clock gives anchor_sim + (real − anchor_real)·rate, which here is 50000 +
    // 2000·10 = 70000.
    EXPECT_EQ(zrsim::clock_now_ms(running, 3000), 70000);
    EXPECT_THROW(zrsim::clock_set_rate(-1), zrsim::Error);
    EXPECT_THROW(zrsim::clock_advance(-5), zrsim::Error);
}

}  // namespace
