// Device names, opening and transfers over host files (the simulated driver's
// side is covered where the core is).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

#include "transport/zrtl.h"

namespace {

// One expected mapping from a path to a device name; a null name means ZRTL_DeviceName must refuse
// the path.
struct NameCase {
    const char* path;
    const char* name;  // null: no device
};

// A core number N with route 0 and device 0 becomes ZRConfig N-1, as Core1 gives ZRConfig0 and
// core12 gives ZRConfig11; any other route and device becomes Device<route>_<device>. A trailing
// space, a lowercase core and comma separators are accepted, Core0 and tokens without numbers are
// refused, and paths not starting with //./ come back unchanged.
const NameCase kNames[] = {
    {"//./Core1/Route0/Device0", "\\\\.\\ZRConfig0"},
    {"//./Core2/Route7/Device0", "\\\\.\\ZRConfig1"},
    {"//./Core1/Route2/Device5", "\\\\.\\Device2_5"},
    {"//./Core1/Route0/Device3 ", "\\\\.\\Device0_3"},
    {"//./core12,Route0,Device0", "\\\\.\\ZRConfig11"},
    {"//./Core0/Route0/Device0", nullptr},
    {"//./Core/Route/Device", nullptr},
    {"//.", nullptr},
    {"C:\\file.bin", "C:\\file.bin"},
    {"/tmp/x", "/tmp/x"},
};

TEST(DeviceNameRule, MapsPathsToWindowsNames)
{
    for (const NameCase& c : kNames) {
        // The name is compared only when the call succeeds, so this starting text is never
        // checked.
        char name[ZRTL_DEVICE_NAME_SIZE] = "unchanged";
        bool named = ZRTL_DeviceName(c.path, name, sizeof name);
        if (c.name) {
            EXPECT_TRUE(named) << c.path;
            EXPECT_STREQ(name, c.name) << c.path;
        } else {
            EXPECT_FALSE(named) << c.path;
        }
    }
}

TEST(DeviceNameRule, LongTokensAndPathsStayInBounds)
{
    // The core token is Core followed by 200 nines; cut to 15 characters it is Core and eleven
    // nines, and 99999999999 minus one gives the expected ZRConfig99999999998.
    std::string path = "//./Core" + std::string(200, '9') + "/Route0/Device0";
    char name[ZRTL_DEVICE_NAME_SIZE];
    EXPECT_TRUE(ZRTL_DeviceName(path.c_str(), name, sizeof name));
    // Only the first 15 characters of a token count.
    EXPECT_STREQ(name, "\\\\.\\ZRConfig99999999998");
}

TEST(Open, RefusesSelectorsOutOfRangeAndPathsWithoutADevice)
{
    // Every call here returns no handle: the Core0 path names no device, and the selector values
    // 0, 8 and 9 in the first place and 0 and 4 in the second are refused.
    EXPECT_EQ(ZRTL_Open("//./Core0/Route0/Device0", 8, 3), nullptr);
    EXPECT_EQ(ZRTL_Open("/dev/null", 0, 1), nullptr);
    EXPECT_EQ(ZRTL_Open("/dev/null", 9, 1), nullptr);
    EXPECT_EQ(ZRTL_Open("/dev/null", 6, 0), nullptr);
    EXPECT_EQ(ZRTL_Open("/dev/null", 6, 4), nullptr);
}

class FileTransfer : public testing::Test {
protected:
    // Creates a unique temporary file holding 1024 'x' bytes, a 5120-byte tracked block with a
    // page-aligned pointer into it, and a handle opened with selectors 6 and 3 that the tests read
    // and write through.
    void SetUp() override
    {
        char pattern[] = "/tmp/zr-transfer-XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = pattern;
        std::ofstream(path_) << std::string(1024, 'x');
        // Transfers only accept buffers inside a block from ZRTL_AllocFunc, and the 1024-byte
        // transfers below need the aligned pointer to leave at least that much of the block.
        block_ = ZRTL_AllocFunc(5120, "FileTransfer");
        buffer_ = static_cast<char*>(ZRTL_PageAlign(block_));
        handle_ = ZRTL_Open(path_.c_str(), 6, 3);
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override
    {
        // The handle may be null if SetUp stopped early or a test already closed it.
        if (handle_)
            ZRTL_Close(handle_);
        ZRTL_Free(block_);
        std::remove(path_.c_str());
    }

    std::string path_;
    void* block_ = nullptr;
    char* buffer_ = nullptr;
    ZRTL_HANDLE handle_ = nullptr;
};

TEST_F(FileTransfer, ReadsAndWritesTrackedBuffers)
{
    // Writing 512 'y' bytes at offset 512 replaces the file's second half, so reading all 1024
    // bytes back gives 'x' at 0 and 'y' at 600; a result of 1 means the transfer completed.
    std::memset(buffer_, 'y', 512);
    EXPECT_EQ(ZRTL_Transfer(0, handle_, buffer_, 512, 512), 1u);
    std::memset(buffer_, 0, 1024);
    EXPECT_EQ(ZRTL_Transfer(1, handle_, buffer_, 0, 1024), 1u);
    EXPECT_EQ(buffer_[0], 'x');
    EXPECT_EQ(buffer_[600], 'y');
}

TEST_F(FileTransfer, ReadingAtTheEndIsEndOfFile)
{
    // Offset 4096 lies past the 1024-byte file, so nothing is read and the result is 2; at offset
    // 1000 only 24 of the 512 bytes exist.
    EXPECT_EQ(ZRTL_Transfer(1, handle_, buffer_, 4096, 512), 2u);
    // A read that finds some data is complete, however short.
    EXPECT_EQ(ZRTL_Transfer(1, handle_, buffer_, 1000, 512), 1u);
}

TEST_F(FileTransfer, UntrackedBuffersAreRefusedBeforeAnythingMoves)
{
    char stack[512];
    std::memset(stack, 'z', sizeof stack);
    // A stack buffer was never tracked, so the write is refused with 6.
    EXPECT_EQ(ZRTL_Transfer(0, handle_, stack, 0, sizeof stack), 6u);
    // Starts inside the tracked block but runs past its end.
    char* tail = static_cast<char*>(block_) + 5120 - 100;
    // The tail pointer sits 100 bytes before the block's end, so a 512-byte write would run 412
    // bytes past it.
    EXPECT_EQ(ZRTL_Transfer(0, handle_, tail, 0, 512), 6u);

    // Reading the file back shows neither refused write changed it.
    std::ifstream in(path_);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, std::string(1024, 'x'));
}

TEST_F(FileTransfer, ATransferOnAClosedChannelFailsToStart)
{
    ZRTL_Close(handle_);
    // Clearing the member keeps TearDown from closing the handle a second time.
    handle_ = nullptr;
    testing::internal::CaptureStdout();
    // A null handle makes the read fail before it starts, with result 3 and a message on standard
    // output; the 6 printed is the code ZRTL_LastTransferError reports for a null handle in the
    // next test.
    EXPECT_EQ(ZRTL_Transfer(1, nullptr, buffer_, 0, 512), 3u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read from file failed, error=6\n");
}

// The last failed transfer's error (end of file counts: a configuration read
// that ends there brings nothing) stays until cleared; a success keeps it.
TEST_F(FileTransfer, TheLastFailedTransferKeepsItsError)
{
    // The last error outlives each call, so it is cleared first in case an earlier test left one
    // behind.
    ZRTL_ClearTransferError();
    EXPECT_EQ(ZRTL_Transfer(1, handle_, buffer_, 0, 512), 1u);
    EXPECT_EQ(ZRTL_LastTransferError(), 0u);
    EXPECT_EQ(ZRTL_Transfer(1, handle_, buffer_, 4096, 512), 2u);
    EXPECT_EQ(ZRTL_LastTransferError(), static_cast<uint32_t>(ZR_WIN_ERROR_HANDLE_EOF));
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZRTL_Transfer(1, nullptr, buffer_, 0, 512), 3u);
    // The failure message is captured only to keep it out of the test output.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ZRTL_LastTransferError(), static_cast<uint32_t>(ZR_WIN_ERROR_INVALID_HANDLE));
    EXPECT_EQ(ZRTL_Transfer(1, handle_, buffer_, 0, 512), 1u);
    EXPECT_EQ(ZRTL_LastTransferError(), static_cast<uint32_t>(ZR_WIN_ERROR_INVALID_HANDLE));
    ZRTL_ClearTransferError();
    EXPECT_EQ(ZRTL_LastTransferError(), 0u);
}

TEST(Open, CreateNewRefusesAnExistingFile)
{
    // Selectors 1 and 1 ask for a new file, and since /dev/null already exists the open returns no
    // handle.
    EXPECT_EQ(ZRTL_Open("/dev/null", 1, 1), nullptr);
}

}  // namespace
