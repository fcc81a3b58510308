// The machine's file system: Windows paths on its drives, listings, attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/sim_fixture.h"
#include "zrsim/files.h"
#include "zrsim/os.h"

namespace {

namespace fs = std::filesystem;

// Builds drive C below state_dir()/drives/C. Tools holds five files, each containing its own name
// (so alpha.txt is 9 bytes), and an empty Sub folder.
class FilesTest : public SimMachineTest {
protected:
    void SetUp() override
    {
        SimMachineTest::SetUp();
        drive_c_ = state_dir() + "/drives/C";
        const std::string tools = drive_c_ + "/Tools";
        fs::create_directories(tools + "/Sub");
        for (const char* name : {"alpha.txt", "Beta.TXT", "gamma.log", "a.b.c", "noext"}) {
            std::ofstream(tools + "/" + name) << name;
        }
    }

    // Runs the find-first/find-next loop and collects names in the order returned. When nothing is
    // found, it returns an empty list and stores the error code in *error if one was given. The
    // find handle is closed only after a successful first call.
    std::vector<std::string> list(const std::string& pattern, uint32_t* error = nullptr) const
    {
        std::vector<std::string> names;
        zrsim::os::FileInfo info;
        uint32_t ignored = 0;
        zrsim::os::Find* find =
            zrsim::os::find_first_file(pattern.c_str(), &info, error ? error : &ignored);
        if (!find)
            return names;
        do {
            names.emplace_back(info.name);
        } while (zrsim::os::find_next_file(find, &info));
        zrsim::os::find_close(find);
        return names;
    }

    // Converts a Windows-style path into the host path through a 4096-byte buffer. It returns an
    // empty string when host_path reports an error, and that error code goes to *error if given.
    static std::string host(const std::string& name, uint32_t* error = nullptr)
    {
        char out[4096];
        const uint32_t rc = zrsim::os::host_path(name.c_str(), out, sizeof out);
        if (error)
            *error = rc;
        return rc == 0 ? out : "";
    }

    std::string drive_c_;
};

using Names = std::vector<std::string>;

// The order is by name without regard to case: a.b.c, alpha.txt, Beta.TXT, gamma.log, noext, Sub.
// "*.*" matches the dotless noext. An unknown folder or an unknown drive letter yields no names.
TEST_F(FilesTest, WildcardsMatchWithoutRegardToCaseInNameOrder)
{
    const struct {
        const char* pattern;
        Names names;
    } cases[] = {
        {"C:\\Tools\\*", {"a.b.c", "alpha.txt", "Beta.TXT", "gamma.log", "noext", "Sub"}},
        {"C:\\Tools\\*.*", {"a.b.c", "alpha.txt", "Beta.TXT", "gamma.log", "noext", "Sub"}},
        {"C:\\Tools\\*.txt", {"alpha.txt", "Beta.TXT"}},
        {"c:/tools/B*", {"Beta.TXT"}},
        {"C:\\TOOLS\\?amma.*", {"gamma.log"}},
        {"C:\\Tools\\a*.?", {"a.b.c"}},
        {"C:\\Tools\\*x*", {"alpha.txt", "Beta.TXT", "noext"}},
        {"C:\\Tools\\zz*", {}},
        {"C:\\Nowhere\\*", {}},
        {"Q:\\Tools\\*", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list(c.pattern), c.names) << c.pattern;
    // An existing folder with no match reports ZR_WIN_ERROR_FILE_NOT_FOUND as the first-find
    // error.
    uint32_t error = 0;
    EXPECT_TRUE(list("C:\\Tools\\zz*", &error).empty());
    EXPECT_EQ(error, ZR_WIN_ERROR_FILE_NOT_FOUND);
}

// The default preset has three zr*.sys files in the drivers folder. The nodriver preset keeps the
// folder but leaves it empty.
TEST_F(FilesTest, DriverFolderHoldsTheDriverPackage)
{
    EXPECT_EQ(list("C:\\Windows\\System32\\drivers\\zr*.sys"),
              (Names{"zrbottom.sys", "zrcfg.sys", "zrraid.sys"}));
    use_preset("nodriver");
    EXPECT_TRUE(fs::is_directory(drive_c_ + "/Windows/System32/drivers"));
    EXPECT_TRUE(list("C:\\Windows\\System32\\drivers\\*").empty());
}

// The drive letter becomes an upper-case folder, and each component resolves to an existing entry
// regardless of case (TOOLS becomes Tools, ALPHA.TXT becomes alpha.txt). Doubled separators and
// "." are dropped. A last component that does not exist is kept as written. Paths without a drive
// letter pass through unchanged.
TEST_F(FilesTest, PathsMapBelowTheirDriveWhateverTheirCase)
{
    const std::string root = state_dir() + "/drives";
    EXPECT_EQ(host("C:\\Tools\\alpha.txt"), root + "/C/Tools/alpha.txt");
    EXPECT_EQ(host("c:/TOOLS/./ALPHA.TXT"), root + "/C/Tools/alpha.txt");
    EXPECT_EQ(host("C:\\\\Tools\\new.txt"), root + "/C/Tools/new.txt")
        << "names that do not exist yet are kept";
    EXPECT_EQ(host("C:"), root + "/C");
    EXPECT_EQ(host("d:\\data"), root + "/D/data");
    EXPECT_EQ(host("/etc/hostname"), "/etc/hostname") << "host paths are used as they are";
    uint32_t error = 0;
    EXPECT_EQ(host("E:\\setup.exe", &error), "");
    EXPECT_EQ(error, ZR_WIN_ERROR_FILE_NOT_FOUND) << "the optical drive has no folder";
    EXPECT_EQ(host("Q:\\x", &error), "");
    EXPECT_EQ(error, ZR_WIN_ERROR_FILE_NOT_FOUND);
}

// These are ways out of the drive or names Windows forbids: "..", a link to a host folder or file,
// a stream colon, a pipe, a trailing dot, and a wildcard. Each one gets ZR_WIN_ERROR_ACCESS_DENIED
// from host_path and a nonzero result from file_attributes.
TEST_F(FilesTest, WaysOutOfADriveAreRefused)
{
    fs::create_symlink("/etc", drive_c_ + "/Tools/link");
    fs::create_symlink("/etc/passwd", drive_c_ + "/Tools/file-link");
    for (const char* path : {"C:\\..\\D\\x", "C:\\Tools\\..\\..\\..\\machine", "C:..",
                             "C:\\Tools\\link\\passwd", "C:\\TOOLS\\LINK", "C:\\Tools\\file-link",
                             "C:\\Tools\\x:stream", "C:\\a|b", "C:\\trailing.", "C:\\Tools\\*"}) {
        SCOPED_TRACE(path);
        uint32_t error = 0;
        EXPECT_EQ(host(path, &error), "");
        EXPECT_EQ(error, ZR_WIN_ERROR_ACCESS_DENIED);
        zrsim::os::FileInfo info;
        EXPECT_NE(zrsim::os::file_attributes(path, &info), 0u);
    }
    // Entries that are links are left out of listings entirely, not shown as files or folders.
    EXPECT_EQ(list("C:\\Tools\\*link*"), Names{}) << "links are left out of listings";
}

// utimensat sets access time to 1700000000 s and modification time to 1600000000.5 s. Each is
// converted as (seconds + 11644473600) × 10^7 plus nanoseconds / 100, so the half second adds
// 5000000. The creation time is checked only from below.
TEST_F(FilesTest, AttributesTimesAndSize)
{
    const std::string file = drive_c_ + "/Tools/alpha.txt";
    const struct timespec times[2] = {{1700000000, 0}, {1600000000, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    zrsim::os::FileInfo info;
    ASSERT_EQ(zrsim::os::file_attributes("c:\\tools\\ALPHA.txt", &info), 0u);
    // The name comes back as it was spelled in the request, not with the case stored on disk.
    EXPECT_STREQ(info.name, "ALPHA.txt");
    EXPECT_EQ(info.attributes, ZR_FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(info.size, 9u);
    // 100 ns units since 1601: the Unix epoch is 11644473600 s later.
    EXPECT_EQ(info.last_access_time, (1700000000ull + 11644473600ull) * 10000000ull);
    EXPECT_EQ(info.last_write_time, (1600000000ull + 11644473600ull) * 10000000ull + 5000000ull);
    EXPECT_GE(info.creation_time, (1600000000ull + 11644473600ull) * 10000000ull);

    ::chmod(file.c_str(), 0444);
    // After chmod 0444, the read-only bit is added to the archive bit. A folder reports only the
    // directory bit.
    ASSERT_EQ(zrsim::os::file_attributes("C:\\Tools\\alpha.txt", &info), 0u);
    EXPECT_EQ(info.attributes, ZR_FILE_ATTRIBUTE_ARCHIVE | ZR_FILE_ATTRIBUTE_READONLY);
    ASSERT_EQ(zrsim::os::file_attributes("C:\\Tools\\Sub", &info), 0u);
    EXPECT_EQ(info.attributes, ZR_FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(zrsim::os::file_attributes("C:\\Tools\\missing", &info), ZR_WIN_ERROR_FILE_NOT_FOUND);
}

// Like the Windows call, it returns the length without the NUL (19) when that fits. With a 19-byte
// buffer it returns 20, the size needed including the NUL, and 20 bytes is then enough.
TEST_F(FilesTest, SystemDirectoryHasWindowsSemantics)
{
    char out[64];
    EXPECT_EQ(zrsim::os::system_directory(out, sizeof out), 19u);
    EXPECT_STREQ(out, "C:\\Windows\\System32");
    EXPECT_EQ(zrsim::os::system_directory(out, 19), 20u)
        << "too small: the size needed, with the NUL";
    EXPECT_EQ(zrsim::os::system_directory(out, 20), 19u);
}

// Matching ignores case and covers the whole name. "*" matches an empty name, "?" needs exactly
// one character, "*.*" matches a name without a dot, and repeated stars act as one.
TEST(WildcardMatch, Rules)
{
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "", true},           {"*", "x", true},          {"?", "", false},
        {"a?c", "ABC", true},      {"*.sys", "zr.SYS", true}, {"*.sys", "zr.sys.bak", false},
        {"zr*a*", "zrbaba", true}, {"zr*a", "zrbab", false},  {"*.*", "noext", true},
        {"**x", "x", true},        {"x", "xx", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zrsim::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
