// zradm -M -qa, run as root, against a state directory an attacker or bad
// luck has spoiled: links planted for root to write through, FIFOs to block
// on, a directory that is not the user's own, a machine that went missing or
// grew huge, no HOME. zradm ends in time (the harness gives up on a child
// after 30 s without output), never writes through the planted link, and
// says on standard output what it says for an absent driver.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "support/sim_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kNoControllers = "\n\nmain: no controllers found\n";
const std::string kNoConfiguration =
    "\n\nno controllers, arrays, or disks supplied try -qa instead\n";

class ZradmStateFiles : public SimMachineTest {
protected:
    void SetUp() override
    {
        SimMachineTest::SetUp();
        std::string pattern =
            (fs::path(state_dir()).parent_path() / "zradm-victim-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        victim_dir_ = pattern;
        victim_ = victim_dir_ + "/precious";
        std::ofstream(victim_) << "root-only contents\n";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(victim_dir_, ignored);
        SimMachineTest::TearDown();
    }
    std::string victim_contents() const
    {
        std::ifstream in(victim_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string victim_dir_;
    std::string victim_;
};

TEST_F(ZradmStateFiles, ASpoiledStateDirectoryIsRefusedInTimeAndNothingIsWrittenThrough)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    const std::string dir = state_dir();
    const auto at = [dir](const char* name) { return dir + "/" + name; };
    const auto link_to = [at](const char* name, const std::string& target) {
        return [=] {
            ::unlink(at(name).c_str());
            return ::symlink(target.c_str(), at(name).c_str()) == 0;
        };
    };
    const auto fifo = [at](const char* name) {
        return [=] {
            ::unlink(at(name).c_str());
            return ::mkfifo(at(name).c_str(), 0600) == 0;
        };
    };
    const auto unset_environment = [] {
        ::unsetenv("ZRSIM_DIR");
        ::unsetenv("XDG_STATE_HOME");
        return ::unsetenv("HOME") == 0;
    };
    struct Case {
        const char* name;
        bool journal_on;
        std::function<bool()> spoil;
        int exit_status;
        std::string out;  // empty: the machine's usual listing
    };
    const Case cases[] = {
        {"machine links to the victim", false, link_to("machine", victim_), 1, kNoControllers},
        {"machine.tmp links to the victim", false, link_to("machine.tmp", victim_), 0, ""},
        {"channels links to the victim", false, link_to("channels", victim_), 1, kNoConfiguration},
        {"journal links to the victim", true, link_to("journal", victim_), 1, kNoConfiguration},
        {"lock links to the victim", false, link_to("lock", victim_), 1, kNoControllers},
        {"machine is a FIFO", false, fifo("machine"), 1, kNoControllers},
        {"journal is a FIFO", true, fifo("journal"), 1, kNoConfiguration},
        {"machine links to an unplugged disk", false,
         link_to("machine", "/nonexistent/unplugged-disk/machine"), 1, kNoControllers},
        {"machine is missing", false, [=] { return ::unlink(at("machine").c_str()) == 0; }, 1,
         kNoControllers},
        {"machine is 1 GiB", false,
         [=] { return ::truncate(at("machine").c_str(), off_t{1} << 30) == 0; }, 1, kNoControllers},
        {"directory owned by another user", false,
         [dir] { return ::chown(dir.c_str(), 65534, 65534) == 0; }, 1, kNoControllers},
        {"group-writable directory", false, [dir] { return ::chmod(dir.c_str(), 0770) == 0; }, 1,
         kNoControllers},
        {"no HOME", false, unset_environment, 1, kNoControllers},
    };
    std::vector<std::pair<std::string, std::string>> environment;
    for (const char* name : {"HOME", "XDG_STATE_HOME"}) {
        if (const char* value = std::getenv(name))
            environment.emplace_back(name, value);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zrsim::reset("default");
        zrsim::journal_enable(c.journal_on);
        ASSERT_TRUE(c.spoil());

        const e2e::RunResult r = e2e::run_zradm({"-M", "-qa"});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_status, c.exit_status);
        if (c.out.empty()) {
            EXPECT_EQ(r.out.rfind("\n\n<VERSIONS>\n", 0), 0u) << r.out;
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(victim_contents(), "root-only contents\n");

        ::setenv("ZRSIM_DIR", dir.c_str(), 1);
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        // Undoes what a case spoiled that a reset does not repair.
        ASSERT_EQ(::chown(dir.c_str(), ::geteuid(), ::getegid()), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
        ::unlink(at("lock").c_str());
    }
}

}  // namespace
