// Channels to the driver: from a device path to a device name, open, close,
// and the one primitive that moves a buffer to or from the driver.
#include <cstdio>
#include <cstring>

#include "transport/zrtl.h"

namespace {

// Each path token is read for at most its first 15 characters, so token_number never sees digits
// beyond that cut.
constexpr size_t kMaxToken = 15;

struct OpenMode {
    ZRPF_Share share;
    ZRPF_Disposition disposition;
};

// Indexed by selector minus ZRTL_OPEN_CREATE_NEW, so the order must follow the selector constants
// 1 to 8: odd selectors share nothing, even ones share read and write.
constexpr OpenMode kOpenModes[] = {
    {ZRPF_SHARE_NONE, ZRPF_CREATE_NEW},    {ZRPF_SHARE_READ_WRITE, ZRPF_CREATE_NEW},
    {ZRPF_SHARE_NONE, ZRPF_CREATE_ALWAYS}, {ZRPF_SHARE_READ_WRITE, ZRPF_CREATE_ALWAYS},
    {ZRPF_SHARE_NONE, ZRPF_OPEN_EXISTING}, {ZRPF_SHARE_READ_WRITE, ZRPF_OPEN_EXISTING},
    {ZRPF_SHARE_NONE, ZRPF_OPEN_ALWAYS},   {ZRPF_SHARE_READ_WRITE, ZRPF_OPEN_ALWAYS},
};

// Indexed by flags minus ZRTL_FLAGS_OVERLAPPED; every entry keeps the overlapped flag, which is
// why every channel is overlapped.
constexpr uint32_t kFileFlags[] = {
    ZRPF_FLAG_OVERLAPPED,
    ZRPF_FLAG_OVERLAPPED | ZRPF_FLAG_WRITE_THROUGH,
    ZRPF_FLAG_OVERLAPPED | ZRPF_FLAG_NO_BUFFERING,
};

bool is_delimiter(char c)
{
    return c == '/' || c == ',';
}

// The decimal number that starts at the token's first digit; 0 without one.
long long token_number(const char* token, size_t length)
{
    size_t i = 0;
    // Leading non-digits are skipped and the number ends at the next non-digit: "core3" gives 3,
    // "r12x4" gives 12.
    while (i < length && (token[i] < '0' || token[i] > '9'))
        ++i;
    long long n = 0;
    for (; i < length && token[i] >= '0' && token[i] <= '9'; ++i)
        n = n * 10 + (token[i] - '0');
    return n;
}

// A configuration read that fails reads as an empty configuration, as a
// missing driver does; this keeps the cause for a caller that asks.
uint32_t g_last_transfer_error = 0;

// Taken under the library lock because ZRTL_LastTransferError may read the value from another
// thread.
void remember_transfer_error(uint32_t error)
{
    ZRTL_LockGuard guard;
    g_last_transfer_error = error;
}

}  // namespace

void ZRTL_ClearTransferError(void)
{
    remember_transfer_error(ZR_WIN_ERROR_SUCCESS);
}

uint32_t ZRTL_LastTransferError(void)
{
    ZRTL_LockGuard guard;
    return g_last_transfer_error;
}

bool ZRTL_DeviceName(const char* path, char* name, size_t name_size)
{
    if (!path || !name || name_size == 0)
        return false;
    char copy[ZRTL_PATH_SIZE];
    // The working copy holds at most 79 characters; a longer path is cut before it is parsed.
    std::snprintf(copy, sizeof copy, "%s", path);
    // A path that does not start with "//" is already a name and passes through unchanged, cut to
    // name_size.
    if (std::strncmp(copy, "//", 2) != 0) {
        std::snprintf(name, name_size, "%s", copy);
        return true;
    }

    // Tokens after the machine: core, route, device.
    long long numbers[3] = {0, 0, 0};
    // Index -1 is the machine token, which is read but not stored; indexes 0 to 2 fill core, route
    // and device, and the loop stops after the fourth token, so later tokens are ignored.
    int token_index = -1;
    for (size_t i = 0; copy[i] != '\0' && token_index < 3;) {
        if (is_delimiter(copy[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (copy[i] != '\0' && !is_delimiter(copy[i]))
            ++i;
        if (token_index >= 0) {
            size_t length = i - start < kMaxToken ? i - start : kMaxToken;
            numbers[token_index] = token_number(copy + start, length);
        }
        ++token_index;
    }

    long long core = numbers[0], route = numbers[1], device = numbers[2];
    // A nonzero device wins: "//m/2/5/7" gives Device5_7, while "//m/2" gives ZRConfig1, because
    // core numbers count from 1 and device names from 0.
    if (device != 0)
        std::snprintf(name, name_size, "%s%lld_%lld", "\\\\.\\Device", route, device);
    else if (core != 0)
        std::snprintf(name, name_size, "%s%lld", "\\\\.\\ZRConfig", core - 1);
    else
        return false;
    return true;
}

ZRTL_HANDLE ZRTL_Open(const char* path, int selector, int flags)
{
    // Both selectors are range-checked first because they index the tables directly.
    if (selector < ZRTL_OPEN_CREATE_NEW || selector > ZRTL_OPEN_ALWAYS_SHARED ||
        flags < ZRTL_FLAGS_OVERLAPPED || flags > ZRTL_FLAGS_NO_BUFFERING)
        return nullptr;
    char name[ZRTL_PATH_SIZE];
    if (!ZRTL_DeviceName(path, name, sizeof name))
        return nullptr;
    const OpenMode& mode = kOpenModes[selector - ZRTL_OPEN_CREATE_NEW];
    return ZRPF_Open(name, mode.share, mode.disposition, kFileFlags[flags - ZRTL_FLAGS_OVERLAPPED],
                     nullptr);
}

int ZRTL_Close(ZRTL_HANDLE handle)
{
    return ZRPF_Close(handle);
}

uint32_t ZRTL_Transfer(int direction, ZRTL_HANDLE handle, void* buffer, uint64_t offset,
                       uint32_t length)
{
    // A buffer that does not lie wholly inside one tracked block never reaches the platform.
    if (!ZRTL_IsTracked(buffer, length))
        return ZRTL_STS_INVALID_BUFFER;
    uint32_t completion = 0;
    // A nonzero start_error means the transfer could not be issued; completion carries the status
    // of a transfer that was issued.
    uint32_t start_error = ZRPF_Transfer(handle, direction, buffer, offset, length, &completion);
    if (start_error != 0) {
        remember_transfer_error(start_error);
        ZRTL_Message(direction == ZRTL_READ ? "Read from file failed, error=%d\n"
                                            : "Write to file failed, error=%d\n",
                     static_cast<int>(start_error));
        return ZRTL_FAILED;
    }
    if (completion == ZR_WIN_ERROR_SUCCESS)
        return ZRTL_DONE;
    remember_transfer_error(completion);
    // End of file is kept apart from other completion errors, and both are recorded for
    // ZRTL_LastTransferError.
    return completion == ZR_WIN_ERROR_HANDLE_EOF ? ZRTL_END_OF_FILE : ZRTL_FAILED;
}
