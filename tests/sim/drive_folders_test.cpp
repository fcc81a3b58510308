// The drive folders from an attacker's and an unlucky administrator's side:
// links planted at every level, driver file names that try to leave the
// drivers folder, a folder swapped for a link while a reader runs, and
// zrsim killed at random moments. Nothing outside the state directory is
// read, written or removed, and the driver files a reader finds always
// agree with the machine.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "sim/pe_reader.h"
#include "support/sim_fixture.h"
#include "zrsim/os.h"
#include "zrsim/wire.h"

using namespace simtest;

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kDrivers[] = "C:\\Windows\\System32\\drivers";
constexpr char kDriversBelow[] = "drives/C/Windows/System32/drivers";
constexpr char kShipped[] = "9.3.2-00162";  // zrraid.sys in the presets

using Files = std::map<std::string, std::string>;  // driver file -> product version

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every entry below a folder with what it holds, links not followed: what
// "untouched" compares.
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    if (!fs::is_directory(fs::symlink_status(root))) {
        entries[""] = read_text(root);
        return entries;
    }
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        if (e.is_symlink())
            entries[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            entries[name] = read_text(e.path());
        else
            entries[name] = "folder";
    }
    return entries;
}

// The product version a driver image carries, or what the bytes are instead.
std::string version_in(const Bytes& bytes)
{
    const auto v = PeReader(bytes).version();
    if (!v || !v->strings.contains("040904b0\\ProductVersion"))
        return "no image: " + std::string(bytes.begin(), bytes.end());
    return v->strings.at("040904b0\\ProductVersion");
}

Files files_of(const zrsim::Machine& machine)
{
    Files files;
    for (const zrsim::DriverFile& f : machine.driver_files)
        files[f.name] = f.product_version;
    return files;
}

std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class DriveFoldersTest : public SimMachineTest {
protected:
    void SetUp() override
    {
        SimMachineTest::SetUp();
        // Beside the state directory, on the same file system, where a
        // followed link or a "../" would land.
        std::string pattern = (state().parent_path() / "zrsim-outside-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        outside_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(outside_, ignored);
        SimMachineTest::TearDown();
    }

    fs::path state() const { return state_dir(); }

    CommandResult zrsim_with_errors(const std::string& args) const
    {
        return run_command("'" + zrsim_path() + "' " + args + " 2>&1");
    }

    // A driver file as a reader opens it through the OS view: its product
    // version, or empty and the Windows error.
    static std::string read_version(const std::string& name, uint32_t* error = nullptr)
    {
        uint32_t failed = 0;
        const std::string path = std::string(kDrivers) + "\\" + name;
        const int fd = zrsim::os::open_file(path.c_str(), O_RDONLY, 0, &failed);
        if (error)
            *error = failed;
        if (fd < 0)
            return {};
        Bytes bytes;
        uint8_t buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            bytes.insert(bytes.end(), buf, buf + n);
        ::close(fd);
        return version_in(bytes);
    }

    // The driver files a reader lists, with the versions it reads in them.
    static Files reader_view()
    {
        Files files;
        zrsim::os::FileInfo info;
        uint32_t error = 0;
        zrsim::os::Find* find =
            zrsim::os::find_first_file((std::string(kDrivers) + "\\*").c_str(), &info, &error);
        for (bool more = find != nullptr; more; more = zrsim::os::find_next_file(find, &info))
            files[info.name] = read_version(info.name);
        zrsim::os::find_close(find);
        return files;
    }

    // The driver files as they lie in the host folder, without the OS view.
    Files disk_view() const
    {
        Files files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(state() / kDriversBelow, ec)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && !name.ends_with(":tmp")) {
                const std::string text = read_text(e.path());
                files[name] = version_in(Bytes(text.begin(), text.end()));
            }
        }
        return files;
    }

    // Replaces the entry `below` of the state directory by a link to what
    // was there, moved outside and with every file marked as outside (or to
    // a marked file or folder when nothing was there). Returns the target.
    fs::path plant_link(const std::string& below, const std::string& target_name)
    {
        const fs::path at = state() / below;
        const fs::path target = outside_ / target_name;
        if (fs::exists(fs::symlink_status(at))) {
            fs::rename(at, target);
        } else if (below.ends_with(":tmp")) {
            write_text(target, "");
        } else {
            fs::create_directories(target);
            write_text(target / "zrraid.sys", "");
        }
        if (fs::is_regular_file(fs::symlink_status(target))) {
            write_text(target, "outside");
        } else {
            for (const auto& e : fs::recursive_directory_iterator(target)) {
                if (e.is_regular_file())
                    write_text(e.path(), "outside");
            }
        }
        fs::create_symlink(target, at);
        return target;
    }

    fs::path outside_;
};

// Each level of the drive folders, and the names beside them that a writer
// uses, replaced by a link out of the state directory.
TEST_F(DriveFoldersTest, PlantedLinksAreNeverFollowed)
{
    const struct {
        const char* below;
        bool refused;        // driver-version and driver-remove refuse the change
        bool reader_denied;  // a reader of zrraid.sys gets ERROR_ACCESS_DENIED
    } cases[] = {
        {"drives", true, true},
        {"drives/C", true, true},
        {"drives/C/Windows", true, true},
        {"drives/C/Windows/System32", true, true},
        {"drives/C/Windows/System32/drivers", true, true},
        // A link where a file belongs is replaced, never written through.
        {"drives/C/Windows/System32/drivers/zrraid.sys", false, true},
        {"drives/C/Windows/System32/drivers/zrraid.sys:tmp", false, false},
        {"drives/contents", false, false},
        {"drives.new", false, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.below);
        const fs::path target = plant_link(c.below, "target" + std::to_string(index++));
        const auto untouched = snapshot(target);

        uint32_t error = 0;
        const std::string read = read_version("zrraid.sys", &error);
        if (c.reader_denied) {
            EXPECT_EQ(read, "");
            EXPECT_EQ(error, ZR_WIN_ERROR_ACCESS_DENIED);
        } else {
            EXPECT_EQ(read, kShipped);
        }

        const auto changed = zrsim_with_errors("driver-version zrraid.sys 9.9.9-00001");
        const auto removed = zrsim_with_errors("driver-remove zrcfg.sys");
        const Files files = files_of(zrsim::load_machine());
        if (c.refused) {
            const std::string refusal = (state() / c.below).string() + " is a symbolic link";
            EXPECT_EQ(changed.exit_status, 1);
            EXPECT_NE(changed.output.find(refusal), std::string::npos) << changed.output;
            EXPECT_EQ(removed.exit_status, 1);
            EXPECT_NE(removed.output.find(refusal), std::string::npos) << removed.output;
            EXPECT_EQ(files.at("zrraid.sys"), kShipped) << "a refused change is not saved";
            EXPECT_TRUE(files.contains("zrcfg.sys"));
        } else {
            EXPECT_EQ(changed.exit_status, 0) << changed.output;
            EXPECT_EQ(removed.exit_status, 0) << removed.output;
            EXPECT_EQ(read_version("zrraid.sys"), "9.9.9-00001");
            EXPECT_EQ(reader_view(), files);
        }
        EXPECT_EQ(snapshot(target), untouched);

        // A reset lays the folders out afresh, removing the link itself.
        EXPECT_EQ(zrsim_with_errors("reset").exit_status, 0);
        EXPECT_EQ(snapshot(target), untouched);
        for (fs::path level = state() / kDriversBelow; level != state();
             level = level.parent_path()) {
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(level))) << level;
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(state() / "drives.new")));
        EXPECT_EQ(read_version("zrraid.sys"), kShipped);
    }
}

// What stands at a driver file's name is opened only when it is a plain
// file: a reader neither waits on a FIFO nor opens a folder.
TEST_F(DriveFoldersTest, OnlyRegularFilesOpenOnADrive)
{
    const fs::path file = state() / kDriversBelow / "zrraid.sys";
    const struct {
        const char* what;
        void (*plant)(const fs::path&);
    } cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file);
        c.plant(file);
        for (const int flags : {O_RDONLY, O_RDWR}) {
            uint32_t error = 0;
            const std::string path = std::string(kDrivers) + "\\zrraid.sys";
            EXPECT_EQ(zrsim::os::open_file(path.c_str(), flags, 0, &error), -1);
            EXPECT_EQ(error, ZR_WIN_ERROR_ACCESS_DENIED);
        }
    }
}

// A reader racing a folder swapped for a link and back reads the machine's
// file or nothing, never the file the link leads to.
TEST_F(DriveFoldersTest, AFolderSwappedForALinkWhileReadingIsNeverFollowed)
{
    const fs::path real = state() / "drives/C/Windows";
    const fs::path parked = state() / "drives/C/Windows.parked";
    const fs::path copy = outside_ / "Windows";
    fs::copy(real, copy, fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(copy)) {
        if (e.is_regular_file())
            write_text(e.path(), "outside");
    }
    const auto untouched = snapshot(copy);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        std::error_code ec;
        while (!stop) {
            fs::rename(real, parked, ec);
            fs::create_symlink(copy, real, ec);
            fs::remove(real, ec);
            fs::rename(parked, real, ec);
        }
    });
    int read = 0;
    int refused = 0;
    for (int i = 0; i < 1000; ++i) {
        uint32_t error = 0;
        const std::string version = read_version("zrraid.sys", &error);
        if (error == ZR_WIN_ERROR_SUCCESS) {
            EXPECT_EQ(version, kShipped);
            ++read;
        } else {
            EXPECT_TRUE(error == ZR_WIN_ERROR_ACCESS_DENIED || error == ZR_WIN_ERROR_FILE_NOT_FOUND)
                << error;
            ++refused;
        }
        const Files listed = reader_view();
        for (const auto& [name, listed_version] : listed)
            EXPECT_EQ(listed_version.find("outside"), std::string::npos) << name;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(read + refused, 1000);
    EXPECT_EQ(snapshot(copy), untouched);
}

// Names that would leave the drivers folder, from the command line and from
// a state file, are refused with a message; the file they aim at survives.
TEST_F(DriveFoldersTest, DriverFileNamesArePlainFileNames)
{
    const fs::path victim = outside_ / "victim";
    write_text(victim, "victim");
    // From the drivers folder six levels up is beside the state directory.
    const std::string escape = "../../../../../../" + outside_.filename().string() + "/victim";
    ASSERT_TRUE(fs::equivalent(state() / kDriversBelow / escape, victim));
    const std::string names[] = {escape,     "..",         ".",           "a/b.sys",
                                 "x\\y.sys", "tab\tx.sys", "del\x7f.sys", ""};
    const zrsim::Machine shipped = zrsim::load_machine();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        for (const std::string& args : {"driver-version " + shell_quoted(name) + " 9.9.9-00001",
                                        "driver-remove " + shell_quoted(name)}) {
            const auto result = zrsim_with_errors(args);
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_NE(result.output.find("is not a plain file name"), std::string::npos)
                << result.output;
        }

        zrsim::Machine planted = shipped;
        planted.driver_files.back().name = name;
        write_text(state() / "machine.edit", zrsim::format_machine(planted));
        fs::rename(state() / "machine.edit", state() / "machine");
        const auto shown = zrsim_with_errors("show");
        EXPECT_EQ(shown.exit_status, 1);
        EXPECT_NE(shown.output.find("driver file name is not a plain file name"), std::string::npos)
            << shown.output;
        EXPECT_NE(shown.output.find("line "), std::string::npos) << shown.output;
        EXPECT_EQ(zrsim_with_errors("driver-remove " + shell_quoted(name)).exit_status, 1);
        uint32_t error = 0;
        EXPECT_EQ(read_version("zrraid.sys", &error), "");
        EXPECT_EQ(error, ZR_WIN_ERROR_FILE_NOT_FOUND) << "a machine that does not parse";
        EXPECT_EQ(read_text(victim), "victim");
        ASSERT_EQ(zrsim_with_errors("reset").exit_status, 0);
    }

    zrsim::Machine twice = shipped;
    twice.driver_files.push_back(twice.driver_files.front());
    write_text(state() / "machine.edit", zrsim::format_machine(twice));
    fs::rename(state() / "machine.edit", state() / "machine");
    const auto shown = zrsim_with_errors("show");
    EXPECT_EQ(shown.exit_status, 1);
    EXPECT_NE(shown.output.find("driver file named twice"), std::string::npos) << shown.output;
}

// zrsim killed at random moments of a driver file change or a reset: after
// every kill the machine loads with the state before the command or after
// it, and the driver files a reader then finds are exactly the machine's,
// with its versions.
TEST_F(DriveFoldersTest, KilledChangesLeaveTheFoldersAgreeingWithTheMachine)
{
    using std::chrono::microseconds;
    constexpr int kIterations = 160;
    const std::string tool = zrsim_path();
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    // Runs zrsim and kills it after `delay` unless it finished before; true
    // when the kill came first.
    const auto run = [&](const std::vector<std::string>& args, std::optional<microseconds> delay) {
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, tool.c_str(), &quiet, nullptr, argv.data(), environ), 0);
        if (delay) {
            std::this_thread::sleep_for(*delay);
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status);
    };
    // Kill delays spread over the whole run of each command.
    const auto run_time = [&](const std::vector<std::string>& args) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i)
            run(args, std::nullopt);
        const auto took = std::chrono::duration_cast<microseconds>(
            (std::chrono::steady_clock::now() - start) * 3 / 2 / 3);
        return std::uniform_int_distribution<int64_t>(0, std::max<int64_t>(took.count(), 1000));
    };
    auto change_delay = run_time({"driver-version", "zrraid.sys", kShipped});
    auto reset_delay = run_time({"reset"});

    std::mt19937 random(20261214);
    const char* presets[] = {"default", "empty", "nodriver"};
    int killed = 0;
    int repaired = 0;
    for (int i = 0; i < kIterations; ++i) {
        SCOPED_TRACE("iteration " + std::to_string(i));
        const Files before = files_of(zrsim::load_machine());
        Files after = before;
        std::vector<std::string> args;
        const std::string version = "9.4." + std::to_string(i) + "-00001";
        switch (i % 8) {
        case 5:
            args = {"driver-version", "zrextra.sys", version};
            after["zrextra.sys"] = version;
            break;
        case 6:
            args = {"driver-remove", "zrraid.sys"};
            after.erase("zrraid.sys");
            break;
        case 7: {
            const std::string preset = presets[(i / 8) % 3];
            args = {"reset", "--preset", preset};
            after = files_of(zrsim::make_preset(preset));
            break;
        }
        default:
            args = {"driver-version", "zrraid.sys", version};
            after["zrraid.sys"] = version;
            break;
        }
        auto& delay = args[0] == "reset" ? reset_delay : change_delay;
        killed += run(args, microseconds(delay(random)));

        const zrsim::Machine machine = zrsim::load_machine();
        const Files now = files_of(machine);
        EXPECT_TRUE(now == before || now == after) << "the machine lost or mixed up a change";
        const std::string record = read_text(state() / "drives/contents");
        if (!record.starts_with("zrsim-drives") || disk_view() != now)
            ++repaired;
        EXPECT_EQ(reader_view(), now);
        EXPECT_EQ(disk_view(), now);
        for (const zrsim::Volume& v : machine.volumes) {
            if (v.drive_type == ZR_DRIVE_FIXED) {
                EXPECT_TRUE(fs::is_directory(state() / "drives" / std::string(1, v.letter)));
            }
        }
    }
    posix_spawn_file_actions_destroy(&quiet);
    std::printf("[ kill loop ] %d runs, %d killed before they finished, %d left the folders "
                "behind the machine and were brought in line by the next reader\n",
                kIterations, killed, repaired);
}

}  // namespace
