// The Linux platform's operating-system services, through zr_platform.h,
// against a fresh simulated machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/zr_platform.h"
#include "support/sim_fixture.h"

namespace {

class PlatformLinux : public SimMachineTest {
protected:
    // Opens the volume by its device name, asks for its disk extents and returns each extent's
    // disk number. A failed open or a failed request gives an empty list.
    static std::vector<uint32_t> volume_disks(const char* letter)
    {
        std::vector<uint32_t> disks;
        const std::string name = std::string("\\\\.\\") + letter;
        uint32_t error = 0;
        ZRPF_HANDLE volume =
            ZRPF_Open(name.c_str(), ZRPF_SHARE_READ_WRITE, ZRPF_OPEN_EXISTING, 0, &error);
        if (!volume)
            return disks;
        unsigned char out[ZR_VOLUME_EXTENTS_BUFFER] = {};
        uint32_t returned = 0;
        if (ZRPF_DeviceControl(volume, ZR_IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, out,
                               sizeof out, &returned) == 0) {
            uint32_t count = 0;
            // The count sits at ZR_VOLUME_EXTENTS_COUNT. Extent i starts at
            // ZR_VOLUME_EXTENTS_FIRST + ZR_DISK_EXTENT_SIZE * i, and its disk number is
            // ZR_DISK_EXTENT_DISK bytes into it. memcpy reads these fields regardless of
            // alignment.
            std::memcpy(&count, out + ZR_VOLUME_EXTENTS_COUNT, 4);
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t disk = 0;
                std::memcpy(&disk,
                            out + ZR_VOLUME_EXTENTS_FIRST + ZR_DISK_EXTENT_SIZE * i +
                                ZR_DISK_EXTENT_DISK,
                            4);
                disks.push_back(disk);
            }
        }
        ZRPF_Close(volume);
        return disks;
    }
};

TEST_F(PlatformLinux, VolumesAndDriveTypes)
{
    // On the simulated machine C: lies on disk 0, and F: spans disks 1 and 2.
    EXPECT_EQ(volume_disks("C:"), std::vector<uint32_t>{0});
    EXPECT_EQ(volume_disks("F:"), (std::vector<uint32_t>{1, 2}));
    uint32_t error = 0;
    // A letter with no volume fails to open, and the failure is reported through the error
    // argument as file-not-found.
    EXPECT_EQ(ZRPF_Open("\\\\.\\Q:", ZRPF_SHARE_READ_WRITE, ZRPF_OPEN_EXISTING, 0, &error),
              nullptr);
    EXPECT_EQ(error, ZR_WIN_ERROR_FILE_NOT_FOUND);

    std::string fixed;
    // Probes every letter, so the fixed set is proven to be exactly C, D and F.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const char root[] = {letter, ':', '\\', '\0'};
        if (ZRPF_GetDriveType(root) == ZR_DRIVE_FIXED)
            fixed += letter;
    }
    EXPECT_EQ(fixed, "CDF");
    EXPECT_EQ(ZRPF_GetDriveType("E:\\"), ZR_DRIVE_CDROM);
    EXPECT_EQ(ZRPF_GetDriveType("Q:\\"), ZR_DRIVE_NO_ROOT_DIR);
}

TEST_F(PlatformLinux, DriverFilesAreListedDescribedAndRead)
{
    char system[256];
    // The result is the length without the terminator, 19 for "C:\Windows\System32".
    const uint32_t length = ZRPF_GetSystemDirectory(system, sizeof system);
    ASSERT_EQ(length, std::strlen("C:\\Windows\\System32"));
    const std::string folder = std::string(system) + "\\drivers";

    // Redirection is turned off only around the directory search and reverted right after it.
    ZRPF_DisableRedirection();
    ZRPF_FileInfo info;
    // The upper-case pattern matches the lower-case names below, so matching ignores case.
    ZRPF_Find* find = ZRPF_FindFirstFile((folder + "\\ZR*.SYS").c_str(), &info);
    ASSERT_NE(find, nullptr);
    std::vector<std::string> names;
    // do-while, because ZRPF_FindFirstFile has already filled info with the first match.
    do {
        names.emplace_back(info.Name);
        EXPECT_EQ(info.Attributes, ZR_FILE_ATTRIBUTE_ARCHIVE);
        EXPECT_GT(info.Size, 0u);
        EXPECT_GT(info.LastWriteTime, 116444736000000000ull) << "after 1970";
    } while (ZRPF_FindNextFile(find, &info));
    ZRPF_FindClose(find);
    ZRPF_RevertRedirection();
    EXPECT_EQ(names, (std::vector<std::string>{"zrbottom.sys", "zrcfg.sys", "zrraid.sys"}));
    // When nothing matches, the find returns null instead of an empty search.
    EXPECT_EQ(ZRPF_FindFirstFile((folder + "\\none*").c_str(), &info), nullptr);

    const std::string path = folder + "\\zrraid.sys";
    ASSERT_TRUE(ZRPF_GetFileAttributes(path.c_str(), &info));
    const uint64_t size = info.Size;

    uint32_t error = 0;
    ZRPF_HANDLE file =
        ZRPF_Open(path.c_str(), ZRPF_SHARE_READ_WRITE, ZRPF_OPEN_EXISTING, 0, &error);
    ASSERT_NE(file, nullptr) << error;
    std::vector<unsigned char> bytes(size);
    // Starts at 1, so the check below proves that ZRPF_Transfer wrote a zero completion.
    uint32_t completion = 1;
    ASSERT_EQ(ZRPF_Transfer(file, 1, bytes.data(), 0, static_cast<uint32_t>(size), &completion),
              0u);
    EXPECT_EQ(completion, 0u);
    ZRPF_Close(file);
    // Comparing with the host file shows that drive C is backed by drives/C under state_dir().
    std::ifstream host(state_dir() + "/drives/C/Windows/System32/drivers/zrraid.sys",
                       std::ios::binary);
    EXPECT_EQ(bytes, std::vector<unsigned char>(std::istreambuf_iterator<char>(host), {}));
}

TEST_F(PlatformLinux, FilesNeverLeaveTheirDrive)
{
    // Places a link inside drive C that leads to the state directory, which lies outside every
    // drive.
    std::filesystem::create_symlink(state_dir(), state_dir() + "/drives/C/up");
    // The three paths try to get out by "..", through the link, and with forward slashes in
    // another case. Each must be refused with access-denied, and attribute lookup must fail too.
    for (const char* path : {"C:\\..\\..\\machine", "C:\\up\\machine", "c:/UP/lock"}) {
        uint32_t error = 0;
        EXPECT_EQ(ZRPF_Open(path, ZRPF_SHARE_READ_WRITE, ZRPF_OPEN_EXISTING, 0, &error), nullptr)
            << path;
        EXPECT_EQ(error, ZR_WIN_ERROR_ACCESS_DENIED) << path;
        ZRPF_FileInfo info;
        EXPECT_FALSE(ZRPF_GetFileAttributes(path, &info)) << path;
    }
    uint32_t error = 0;
    // An ordinary path inside the drive can still be created, and it lands under drives/C on the
    // host.
    ZRPF_HANDLE created =
        ZRPF_Open("C:\\Windows\\notes.txt", ZRPF_SHARE_READ_WRITE, ZRPF_CREATE_NEW, 0, &error);
    ASSERT_NE(created, nullptr) << error;
    ZRPF_Close(created);
    EXPECT_TRUE(std::filesystem::exists(state_dir() + "/drives/C/Windows/notes.txt"));
}

TEST_F(PlatformLinux, ComputerNameAndSystemDirectory)
{
    char name[16];
    EXPECT_EQ(ZRPF_GetComputerName(name, sizeof name), 8u);
    EXPECT_STREQ(name, "ZRSIM-PC");
    // A 4-byte buffer cannot hold the 8 characters and terminator, so the call returns 0.
    EXPECT_EQ(ZRPF_GetComputerName(name, 4), 0u);
    char small[8];
    // A buffer that is too small gets the size needed, 20: the 19 characters plus the terminator,
    // one more than a successful call returns.
    EXPECT_EQ(ZRPF_GetSystemDirectory(small, sizeof small), 20u);
}

TEST_F(PlatformLinux, ServiceControl)
{
    // The simulated machine starts with ZR_Service installed and running, so creating it fails
    // with service-exists and starting it fails with already-running.
    ZRPF_ServiceManager* manager = ZRPF_OpenServiceManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(ZRPF_OpenService(manager, "Ghost"), nullptr);
    EXPECT_EQ(ZRPF_LastServiceError(), ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(
        ZRPF_CreateService(manager, "ZR_Service", "ZR_Service", "C:\\x.exe", ZR_SERVICE_AUTO_START),
        nullptr);
    EXPECT_EQ(ZRPF_LastServiceError(), ZR_WIN_ERROR_SERVICE_EXISTS);

    ZRPF_Service* service = ZRPF_OpenService(manager, "ZR_Service");
    ASSERT_NE(service, nullptr);
    uint32_t state = 0;
    uint32_t hint = 0;
    EXPECT_FALSE(ZRPF_StartService(service));
    EXPECT_EQ(ZRPF_LastServiceError(), ZR_WIN_ERROR_SERVICE_ALREADY_RUNNING);
    ASSERT_TRUE(ZRPF_StopService(service));
    // The status moves one step per query: the first query after stopping reports stop-pending
    // with a hint of 10, and the next reports stopped.
    ASSERT_TRUE(ZRPF_QueryServiceStatus(service, &state, &hint));
    EXPECT_EQ(state, ZR_SERVICE_STOP_PENDING);
    EXPECT_EQ(hint, 10u);
    ASSERT_TRUE(ZRPF_QueryServiceStatus(service, &state, &hint));
    EXPECT_EQ(state, ZR_SERVICE_STOPPED);
    EXPECT_FALSE(ZRPF_StopService(service));
    EXPECT_EQ(ZRPF_LastServiceError(), ZR_WIN_ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_TRUE(ZRPF_ChangeServiceStartType(service, ZR_SERVICE_DEMAND_START));
    EXPECT_TRUE(ZRPF_DeleteService(service));
    // After deletion the still-open handle answers does-not-exist, but it must still be closed.
    EXPECT_FALSE(ZRPF_QueryServiceStatus(service, &state, &hint));
    EXPECT_EQ(ZRPF_LastServiceError(), ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST);
    ZRPF_CloseService(service);

    // Once deleted, the name is free again, and the new service can be started.
    ZRPF_Service* created =
        ZRPF_CreateService(manager, "ZR_Service", "ZR_Service", "C:\\x.exe", ZR_SERVICE_AUTO_START);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(ZRPF_StartService(created));
    ZRPF_CloseService(created);
    ZRPF_CloseServiceManager(manager);
}

TEST_F(PlatformLinux, SleepsOnAVirtualClockTakeNoTime)
{
    // On the virtual clock each sleep only advances the clock, so 60000 ms and 500 ms add up to
    // exactly 60500 ms, and no real time passes.
    zrsim::clock_virtual();
    const int64_t start = zrsim::clock_now_ms();
    ZRPF_Sleep(60000);
    ZRPF_Sleep(500);
    EXPECT_EQ(zrsim::clock_now_ms(), start + 60500);
}

// A machine whose state cannot be read looks like one without devices; the
// reason, with the file it is about, is there for a tool to tell its user.
TEST_F(PlatformLinux, AStateThatCannotBeReadLeavesItsReason)
{
    const std::string machine = state_dir() + "/machine";
    const std::string lock = state_dir() + "/lock";
    uint32_t error = 0;
    // The device is opened while the state is still valid, so the failure shows up in the transfer
    // that follows.
    ZRPF_HANDLE config =
        ZRPF_Open("\\\\.\\ZRConfig0", ZRPF_SHARE_READ_WRITE, ZRPF_OPEN_EXISTING, 0, &error);
    ASSERT_NE(config, nullptr);
    std::ofstream(machine, std::ios::trunc) << "not a machine\n";

    char reason[512] = {};
    unsigned char block[1024] = {};
    uint32_t completion = 0;
    // The transfer's return value is 0; the failure is carried by the completion code instead.
    EXPECT_EQ(ZRPF_Transfer(config, ZRPF_READ, block, 0, sizeof block, &completion), 0u);
    EXPECT_EQ(completion, ZR_WIN_ERROR_INVALID_HANDLE);
    const uint32_t length = ZRPF_DeviceUnavailableReason(reason, sizeof reason);
    const std::string parse = "the machine state " + machine + " does not parse";
    EXPECT_EQ(std::string(reason).rfind(parse, 0), 0u) << reason;
    EXPECT_EQ(length, std::strlen(reason));
    ZRPF_Close(config);

    // Cut to the caller's buffer, terminated, with the whole length returned.
    char small[8];
    // The whole length comes back even though only 7 characters and the terminator fit.
    EXPECT_EQ(ZRPF_DeviceUnavailableReason(small, sizeof small), length);
    EXPECT_EQ(std::string(small), parse.substr(0, sizeof small - 1));

    // A later failure replaces the reason. The changed state file is not
    // the one already parsed, so the lock is needed again.
    std::ofstream(machine, std::ios::trunc) << "still not a machine\n";
    // Replacing the lock file with a directory makes the next open fail for a new reason, which
    // replaces the parse message.
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    EXPECT_EQ(ZRPF_Open("\\\\.\\ZRConfig0", ZRPF_SHARE_READ_WRITE, ZRPF_OPEN_EXISTING, 0, &error),
              nullptr);
    ZRPF_DeviceUnavailableReason(reason, sizeof reason);
    EXPECT_EQ(std::string(reason),
              "the state file " + lock + " is a directory, not a regular file");
    std::filesystem::remove(lock);
}

// ---- waiting for a key -------------------------------------------------------

// Standard input replaced by a pipe the test writes to, for one test.
class KeyWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saving stdin with dup before dup2 replaces it lets TearDown put the original back.
        ASSERT_EQ(pipe(pipe_), 0);
        saved_input_ = dup(STDIN_FILENO);
        ASSERT_GE(saved_input_, 0);
        ASSERT_EQ(dup2(pipe_[0], STDIN_FILENO), STDIN_FILENO);
    }

    void TearDown() override
    {
        // The wait is ended before stdin is restored and the pipe is closed.
        ZRPF_ConsoleKeyWaitEnd();
        dup2(saved_input_, STDIN_FILENO);
        close(saved_input_);
        close(pipe_[0]);
        close_writer();
    }

    // A void helper, because ASSERT_GT can only return from a function that returns nothing.
    void type(const char* keys) { ASSERT_GT(write(pipe_[1], keys, std::strlen(keys)), 0); }

    // Marks the write end as -1 once it is closed, so the test and TearDown can both call this.
    void close_writer()
    {
        if (pipe_[1] >= 0)
            close(pipe_[1]);
        pipe_[1] = -1;
    }

    // Passing null as the new action reads the current signal handler without changing it.
    static void (*handler_of(int signal))(int)
    {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        return now.sa_handler;
    }

    int pipe_[2] = {-1, -1};
    int saved_input_ = -1;
};

// Not a terminal: each byte is one key, and the end of the input is one too.
TEST_F(KeyWait, EachByteOfAnInputNotATerminalIsAKeyAndSoIsItsEnd)
{
    // The two bytes are typed before the wait begins. Each wait takes one byte, an empty pipe
    // times out after 10 ms, and closing the writer gives end of input, which also counts as a
    // key.
    type("xy");
    ZRPF_ConsoleKeyWaitBegin();
    EXPECT_EQ(ZRPF_ConsoleKeyWait(330), ZRPF_KEY_PRESSED);
    EXPECT_EQ(ZRPF_ConsoleKeyWait(330), ZRPF_KEY_PRESSED);
    EXPECT_EQ(ZRPF_ConsoleKeyWait(10), ZRPF_KEY_NONE);
    close_writer();
    EXPECT_EQ(ZRPF_ConsoleKeyWait(330), ZRPF_KEY_PRESSED);
}

// A request to stop ends the wait, not the process, and only while it lasts.
TEST_F(KeyWait, InterruptAndTerminationEndTheWaitWhileItLasts)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // The handler seen before ZRPF_ConsoleKeyWaitBegin must be back after
        // ZRPF_ConsoleKeyWaitEnd.
        const auto former = handler_of(signal);
        ZRPF_ConsoleKeyWaitBegin();
        EXPECT_EQ(ZRPF_ConsoleKeyWait(10), ZRPF_KEY_NONE);
        // While the wait is active, the raised signal does not end the process. Every later wait
        // reports interrupted until ZRPF_ConsoleKeyWaitEnd.
        raise(signal);
        EXPECT_EQ(ZRPF_ConsoleKeyWait(330), ZRPF_KEY_INTERRUPTED);
        EXPECT_EQ(ZRPF_ConsoleKeyWait(330), ZRPF_KEY_INTERRUPTED);
        ZRPF_ConsoleKeyWaitEnd();
        EXPECT_EQ(handler_of(signal), former);
    }
}

}  // namespace
