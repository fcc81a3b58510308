// The state directory from the side of an attacker, who plants links and
// special files for a root process to write through or block on, and of an
// unlucky administrator, whose machine file went missing, grew huge or whose
// HOME is unusable. Every process runs under a time limit, so a hang fails
// the test instead of the suite.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "sim/sim_client.h"
#include "support/sim_fixture.h"

using namespace simtest;
namespace fs = std::filesystem;

namespace {

constexpr int kTimedOut = 124;  // timeout(1)'s exit status

// AddressSanitizer reserves terabytes of address space for its shadow, so an
// address-space limit cannot hold a sanitized process; there the memory
// bound is left to the plain build and only the refusal itself is checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimits = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceLimits = false;
#else
constexpr bool kAddressSpaceLimits = true;
#endif
#else
constexpr bool kAddressSpaceLimits = true;
#endif

// The shell prefix that limits a command to 256 MiB of address space.
std::string little_memory()
{
    return kAddressSpaceLimits ? "ulimit -v 262144; " : "";
}

enum class Plant { LinkToVictim, DanglingLink, Fifo, Directory };

// How a probe through the OS view ended (the exit status of its process).
enum OsProbe : int {
    kServed = 0,
    kNotOpened = 1,
    kNoChannel = 2,
    kNoReply = 3,
};

// Runs `probe` in a child process that SIGALRM ends after 10 s, with its
// address space limited to `extra_memory` beyond what it has when given.
// Returns the exit status, or minus the signal that ended it.
int bounded(const std::function<int()>& probe, rlim_t extra_memory = 0)
{
    const pid_t pid = fork();
    if (pid == 0) {
        ::alarm(10);
        if (extra_memory != 0 && kAddressSpaceLimits) {
            std::ifstream statm("/proc/self/statm");
            rlim_t pages = 0;
            statm >> pages;
            const rlim_t limit =
                pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + extra_memory;
            const struct rlimit rl = {limit, limit};
            if (::setrlimit(RLIMIT_AS, &rl) != 0)
                _exit(99);
        }
        _exit(probe());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// What a library process does first: open the configuration device, take a
// channel and read the configuration.
int probe_os_view()
{
    ConfigClient client;
    if (!client.ok())
        return kNotOpened;
    if (client.take_channel() == 0)
        return kNoChannel;
    return client.read(ZR_CFG_READ_CONFIG).read_completion == 0 ? kServed : kNoReply;
}

class StateFilesTest : public SimMachineTest {
protected:
    void SetUp() override
    {
        SimMachineTest::SetUp();
        std::string pattern =
            (fs::path(state_dir()).parent_path() / "zrsim-victim-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        victim_dir_ = pattern;
        victim_ = victim_dir_ + "/precious";
        std::ofstream(victim_) << "root-only contents\n";
        victim_before_ = victim_state();
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(victim_dir_, ignored);
        SimMachineTest::TearDown();
    }

    std::string path(const std::string& name) const { return state_dir() + "/" + name; }

    // The victim's contents and modification time.
    std::string victim_state() const
    {
        std::ifstream in(victim_, std::ios::binary);
        std::string text(std::istreambuf_iterator<char>(in), {});
        struct stat st {};
        ::stat(victim_.c_str(), &st);
        return text + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_size);
    }
    void expect_victim_untouched() const { EXPECT_EQ(victim_state(), victim_before_); }

    void plant(const std::string& name, Plant what) const
    {
        const std::string at = path(name);
        ::unlink(at.c_str());
        switch (what) {
        case Plant::LinkToVictim: ASSERT_EQ(::symlink(victim_.c_str(), at.c_str()), 0); break;
        case Plant::DanglingLink:
            ASSERT_EQ(::symlink("/nonexistent/unplugged-disk/machine", at.c_str()), 0);
            break;
        case Plant::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
        case Plant::Directory: ASSERT_EQ(::mkdir(at.c_str(), 0700), 0); break;
        }
    }

    // zrsim with its standard error, ended after 10 s.
    CommandResult zrsim(const std::string& args) const
    {
        return run_command("timeout 10 '" + zrsim_path() + "' " + args + " 2>&1");
    }

    std::string victim_dir_;
    std::string victim_;
    std::string victim_before_;
};

// Planted in place of each state file: every command and every library
// access either refuses with a message naming the file or removes what was
// planted; none writes through it, none blocks, and the machine can be
// brought back.
TEST_F(StateFilesTest, PlantedStateFilesAreNeverWrittenThroughNorBlockOn)
{
    struct Case {
        const char* file;
        Plant plant;
        bool journal_on;
        const char* probe;   // the zrsim command that meets the planted file
        int probe_exit;      // its exit status
        const char* reason;  // in its message, after the path
        int os_view;         // how probe_os_view ends
        bool reset_recovers;
    };
    const Case cases[] = {
        {"machine", Plant::LinkToVictim, false, "show", 1, " is a symbolic link (to ", kNotOpened,
         true},
        {"machine", Plant::DanglingLink, false, "show", 1,
         " is a symbolic link (to /nonexistent/unplugged-disk/machine)", kNotOpened, true},
        {"machine", Plant::Fifo, false, "show", 1, " is a FIFO, not a regular file", kNotOpened,
         true},
        {"machine", Plant::Directory, false, "show", 1, " is a directory, not a regular file",
         kNotOpened, false},
        {"machine.tmp", Plant::LinkToVictim, false, "clock freeze", 0, "", kServed, true},
        {"machine.tmp", Plant::Fifo, false, "clock freeze", 0, "", kServed, true},
        {"channels", Plant::LinkToVictim, false, nullptr, 0, "", kNoChannel, true},
        {"channels", Plant::Fifo, false, nullptr, 0, "", kNoChannel, true},
        {"journal", Plant::LinkToVictim, true, "journal", 1, " is a symbolic link (to ", kNoChannel,
         true},
        {"journal", Plant::Fifo, true, "journal", 1, " is a FIFO, not a regular file", kNoChannel,
         true},
        // The process's parsed copy of the unchanged machine still serves an
        // open, which reads nothing; the first transfer needs the lock.
        {"lock", Plant::LinkToVictim, false, "show", 1, " is a symbolic link (to ", kNoChannel,
         false},
        {"lock", Plant::Fifo, false, "show", 1, " is a FIFO, not a regular file", kNoChannel,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " plant " + std::to_string(static_cast<int>(c.plant)));
        zrsim::reset("default");
        zrsim::journal_enable(c.journal_on);
        plant(c.file, c.plant);

        if (c.probe) {
            const auto probed = zrsim(c.probe);
            EXPECT_EQ(probed.exit_status, c.probe_exit) << probed.output;
            if (*c.reason) {
                EXPECT_NE(probed.output.find(path(c.file) + c.reason), std::string::npos)
                    << probed.output;
            }
        }
        EXPECT_EQ(bounded(probe_os_view), c.os_view);
        // Every other command meets the planted file too; the journal's own
        // clear and a reset remove it.
        for (const char* args : {"show", "journal", "inject list", "clock freeze", "disk fail 3",
                                 "journal clear", "reset"}) {
            EXPECT_NE(zrsim(args).exit_status, kTimedOut) << args;
        }
        expect_victim_untouched();

        if (!c.reset_recovers) {
            EXPECT_NE(zrsim("reset").exit_status, 0);
            fs::remove(path(c.file));
            EXPECT_EQ(zrsim("reset").exit_status, 0);
        }
        struct stat st {};
        if (::lstat(path(c.file).c_str(), &st) == 0) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
        }
        EXPECT_EQ(zrsim("show").exit_status, 0);
        EXPECT_EQ(bounded(probe_os_view), kServed);
        expect_victim_untouched();
    }
}

// Through the library a planted journal fails the transfer and leaves the
// victim alone; a planted machine.tmp is replaced by the next save.
TEST_F(StateFilesTest, ASaveReplacesAPlantedTemporaryFileAndTheJournalRefusesALink)
{
    plant("machine.tmp", Plant::LinkToVictim);
    zrsim::clock_freeze();
    struct stat st {};
    EXPECT_NE(::lstat(path("machine.tmp").c_str(), &st), 0);
    ASSERT_EQ(::lstat(path("machine").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    zrsim::journal_enable(true);
    plant("journal", Plant::LinkToVictim);
    ConfigClient client;
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.take_channel(), 0u);
    EXPECT_THROW(zrsim::journal_lines(), zrsim::Error);
    expect_victim_untouched();
}

TEST_F(StateFilesTest, OnlyThePrivateDirectoryOfTheEffectiveUserIsUsed)
{
    struct Case {
        const char* name;
        std::function<bool()> spoil;  // false when it cannot be done here
        std::string reason;
        std::function<void()> repair;
    };
    const std::string dir = state_dir();
    const std::string link = victim_dir_ + "/state-link";
    const std::string file = victim_dir_ + "/state-file";
    const auto set_mode = [dir](mode_t mode) {
        return [dir, mode] { return ::chmod(dir.c_str(), mode) == 0; };
    };
    const auto private_again = [dir] { ::chmod(dir.c_str(), 0700); };
    const auto point_at = [](const std::string& where) {
        return [where] { return ::setenv("ZRSIM_DIR", where.c_str(), 1) == 0; };
    };
    const auto point_back = [dir] { ::setenv("ZRSIM_DIR", dir.c_str(), 1); };
    const Case cases[] = {
        {"group-writable", set_mode(0770), " is writable by group or others (mode 0770); refused",
         private_again},
        {"others-writable", set_mode(0702), " is writable by group or others (mode 0702); refused",
         private_again},
        {"sticky and world-writable", set_mode(01777),
         " is writable by group or others (mode 1777); refused", private_again},
        {"foreign-owned",
         [dir] { return ::geteuid() == 0 && ::chown(dir.c_str(), 65534, 65534) == 0; },
         " is owned by user 65534, not by this user (0); refused",
         [dir] { ::chown(dir.c_str(), 0, 0); }},
        {"a link to it",
         [&] { return ::symlink(dir.c_str(), link.c_str()) == 0 && point_at(link)(); },
         " is a symbolic link; refused", point_back},
        {"a regular file",
         [&] {
             std::ofstream(file) << "x";
             return point_at(file)();
         },
         ": Not a directory", point_back},
    };
    std::vector<std::string> names_before;
    for (const auto& entry : fs::directory_iterator(dir))
        names_before.push_back(entry.path().filename().string());
    std::sort(names_before.begin(), names_before.end());
    struct stat machine_before {};
    ASSERT_EQ(::stat(path("machine").c_str(), &machine_before), 0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.spoil()) {
            c.repair();
            continue;  // chown needs root
        }
        const std::string named = std::getenv("ZRSIM_DIR");
        for (const char* args : {"show", "reset", "clock freeze", "journal clear"}) {
            const auto r = run_command("ZRSIM_DIR='" + named + "' timeout 10 '" + zrsim_path() +
                                       "' " + args + " 2>&1");
            EXPECT_EQ(r.exit_status, 1) << args;
            EXPECT_NE(r.output.find(named + c.reason), std::string::npos) << r.output;
        }
        uint32_t error = 0;
        EXPECT_EQ(zrsim::os::open_device("\\\\.\\ZRConfig0", &error), nullptr);
        EXPECT_THROW(zrsim::load_machine(), zrsim::Error);
        c.repair();
    }

    std::vector<std::string> names_after;
    for (const auto& entry : fs::directory_iterator(dir))
        names_after.push_back(entry.path().filename().string());
    std::sort(names_after.begin(), names_after.end());
    EXPECT_EQ(names_after, names_before);
    struct stat machine_after {};
    ASSERT_EQ(::stat(path("machine").c_str(), &machine_after), 0);
    EXPECT_EQ(machine_after.st_mtim.tv_nsec, machine_before.st_mtim.tv_nsec);
    EXPECT_EQ(machine_after.st_ino, machine_before.st_ino);
    EXPECT_EQ(zrsim("show").exit_status, 0);
    expect_victim_untouched();
}

// A machine that went missing (deleted, or behind a link to a disk that is
// gone) stays missing until the administrator resets it: no command and no
// library access makes a default machine in its place.
TEST_F(StateFilesTest, AMissingMachineIsAnErrorUntilAReset)
{
    struct Case {
        const char* name;
        std::optional<Plant> plant;  // none: the file is deleted
        std::string message;
    };
    const Case cases[] = {
        {"deleted", std::nullopt,
         "the machine state " + path("machine") +
             " is missing; 'zrsim reset' starts a fresh machine"},
        {"dangling link", Plant::DanglingLink,
         "the state file " + path("machine") +
             " is a symbolic link (to /nonexistent/unplugged-disk/machine), not a regular file; "
             "'zrsim reset' starts a fresh machine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zrsim::reset("empty");
        if (c.plant)
            plant("machine", *c.plant);
        else
            ASSERT_EQ(::unlink(path("machine").c_str()), 0);
        struct stat before {};
        const bool was_there = ::lstat(path("machine").c_str(), &before) == 0;

        for (const char* args : {"show", "clock freeze", "disk fail 3", "journal on"}) {
            const auto r = zrsim(args);
            EXPECT_EQ(r.exit_status, 1) << args;
            EXPECT_EQ(r.output, "zrsim: " + c.message + "\n") << args;
        }
        uint32_t error = 0;
        EXPECT_EQ(zrsim::os::open_device("\\\\.\\ZRConfig0", &error), nullptr);
        EXPECT_EQ(error, ZR_WIN_ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(zrsim::os::open_device("\\\\.\\physicaldrive0", &error), nullptr);
        try {
            zrsim::load_machine();
            ADD_FAILURE() << "the machine loaded";
        } catch (const zrsim::Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }

        struct stat after {};
        EXPECT_EQ(::lstat(path("machine").c_str(), &after) == 0, was_there);
        if (was_there) {
            EXPECT_TRUE(S_ISLNK(after.st_mode));
        }

        EXPECT_EQ(zrsim("reset").exit_status, 0);
        EXPECT_EQ(zrsim::load_machine().current.arrays.size(), 3u);
    }
}

TEST_F(StateFilesTest, AHugeMachineFileIsRefusedQuicklyWithLittleMemory)
{
    ASSERT_EQ(::truncate(path("machine").c_str(), off_t{1} << 30), 0);
    const std::string message = "zrsim: the machine state " + path("machine") +
                                " is too large (1073741824 bytes, at most 8388608); 'zrsim "
                                "reset' starts a fresh machine\n";
    const auto shown = run_command(little_memory() + "timeout 10 '" + zrsim_path() + "' show 2>&1");
    EXPECT_EQ(shown.exit_status, 1);
    EXPECT_EQ(shown.output, message);
    constexpr rlim_t kLittleMemory = rlim_t{64} << 20;
    EXPECT_EQ(bounded(probe_os_view, kLittleMemory), kNotOpened);
    EXPECT_EQ(zrsim("reset").exit_status, 0);
    EXPECT_EQ(bounded(probe_os_view, kLittleMemory), kServed);
}

// A journal far larger than the memory zrsim may use is printed line by
// line; a run of damage without line ends is skipped, a cut last line left
// out.
TEST_F(StateFilesTest, TheJournalIsStreamedWhateverItsSize)
{
    zrsim::journal_enable(true);
    ASSERT_EQ(bounded(probe_os_view), kServed);
    const std::vector<std::string> written = journal_lines();
    ASSERT_EQ(written.size(), 3u);
    const std::string later = "4 R ch=1 off=512 len=1024 fn=- sub=- target=- status=1";
    {
        const int fd = ::open(path("journal").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const off_t hole_end = off_t{512} << 20;
        const std::string tail = "\n" + later + "\n5 R ch=1 of";
        EXPECT_EQ(::pwrite(fd, tail.data(), tail.size(), hole_end),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    const auto printed =
        run_command(little_memory() + "timeout 20 '" + zrsim_path() + "' journal 2>&1");
    EXPECT_EQ(printed.exit_status, 0);
    EXPECT_EQ(printed.output,
              written[0] + "\n" + written[1] + "\n" + written[2] + "\n" + later + "\n");
}

// Without ZRSIM_DIR and XDG_STATE_HOME the state lives below HOME, and only
// below a HOME that exists: never in the working directory, never in a HOME
// made up for the occasion.
TEST_F(StateFilesTest, WithoutAUsableHomeTheStateDirectoryIsRefused)
{
    const std::string scratch = victim_dir_;
    const std::string cwd = scratch + "/cwd";
    ASSERT_TRUE(fs::create_directory(cwd));
    ASSERT_TRUE(fs::create_directory(scratch + "/home"));
    std::ofstream(scratch + "/a-file") << "x";
    struct Case {
        const char* name;
        std::string environment;  // for env(1), after ZRSIM_DIR, XDG_STATE_HOME and HOME go
        std::string reason;       // empty: the machine is used
        std::string machine_at;
    };
    const std::string hint = "; set ZRSIM_DIR or XDG_STATE_HOME\n";
    const Case cases[] = {
        {"unset", "", "HOME is not set", ""},
        {"empty", "HOME=", "HOME is not set", ""},
        {"relative", "HOME=home", "HOME (home) is not an absolute path", ""},
        {"missing", "HOME=" + scratch + "/gone",
         "HOME (" + scratch + "/gone): No such file or directory", ""},
        {"a file", "HOME=" + scratch + "/a-file",
         "HOME (" + scratch + "/a-file) is not a directory", ""},
        {"relative state home", "XDG_STATE_HOME=state", "HOME is not set", ""},
        {"state home given", "XDG_STATE_HOME=" + scratch + "/xdg", "", scratch + "/xdg/zrsim"},
        {"usable", "HOME=" + scratch + "/home", "", scratch + "/home/.local/state/zrsim"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r =
            run_command("cd '" + cwd + "' && env -u ZRSIM_DIR -u XDG_STATE_HOME -u HOME " +
                        c.environment + " timeout 10 '" + zrsim_path() + "' show 2>&1");
        if (c.reason.empty()) {
            EXPECT_EQ(r.exit_status, 0) << r.output;
            EXPECT_TRUE(fs::is_regular_file(c.machine_at + "/machine"));
        } else {
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(r.output, "zrsim: no state directory: " + c.reason + hint);
        }
        EXPECT_TRUE(fs::is_empty(cwd));
        EXPECT_FALSE(fs::exists(scratch + "/gone"));
    }

    std::vector<std::pair<const char*, std::string>> saved;
    for (const char* name : {"HOME", "XDG_STATE_HOME"}) {
        if (const char* value = std::getenv(name))
            saved.emplace_back(name, value);
        ::unsetenv(name);
    }
    ::unsetenv("ZRSIM_DIR");
    uint32_t error = 0;
    EXPECT_EQ(zrsim::os::open_device("\\\\.\\ZRConfig0", &error), nullptr);
    EXPECT_EQ(error, ZR_WIN_ERROR_GEN_FAILURE);
    EXPECT_THROW(zrsim::state_dir(), zrsim::Error);
    for (const auto& [name, value] : saved)
        ::setenv(name, value.c_str(), 1);
}

}  // namespace
