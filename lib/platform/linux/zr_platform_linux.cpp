// Linux platform: Windows device names ("\\.\...") are devices of the
// simulated machine, names on a drive letter ("C:\...") are files of its
// drives, and every other name is a file of the host's file system.
#include "platform/zr_platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "zrsim/os.h"

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";

}  // namespace

struct ZRPF_Device {
    zrsim::os::Handle* sim;  // null for a host file
    int fd;
};

namespace {

bool is_device_name(const char* name)
{
    return std::strncmp(name, kDevicePrefix, sizeof(kDevicePrefix) - 1) == 0;
}

uint32_t windows_error_from_errno(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR: return ZR_WIN_ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP: return ZR_WIN_ERROR_ACCESS_DENIED;
    case EEXIST: return ZR_WIN_ERROR_FILE_EXISTS;
    case EINVAL: return ZR_WIN_ERROR_INVALID_PARAMETER;
    default: return ZR_WIN_ERROR_GEN_FAILURE;
    }
}

int open_flags_for(ZRPF_Disposition disposition, uint32_t flags)
{
    int f = O_RDWR | O_CLOEXEC;
    switch (disposition) {
    case ZRPF_CREATE_NEW: f |= O_CREAT | O_EXCL; break;
    case ZRPF_CREATE_ALWAYS: f |= O_CREAT | O_TRUNC; break;
    case ZRPF_OPEN_EXISTING: break;
    case ZRPF_OPEN_ALWAYS: f |= O_CREAT; break;
    }
    if (flags & ZRPF_FLAG_WRITE_THROUGH)
        f |= O_DSYNC;
    return f;
}

ZRPF_HANDLE new_handle(zrsim::os::Handle* sim, int fd)
{
    auto* h = static_cast<ZRPF_Device*>(std::malloc(sizeof(ZRPF_Device)));
    if (!h)
        return nullptr;
    h->sim = sim;
    h->fd = fd;
    return h;
}

uint32_t file_transfer(int fd, int direction, void* buffer, uint64_t offset, uint32_t length,
                       uint32_t* completion)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    uint32_t done = 0;
    while (done < length) {
        ssize_t n = direction == ZRPF_READ ? pread(fd, bytes + done, length - done, offset + done)
                                           : pwrite(fd, bytes + done, length - done, offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *completion = windows_error_from_errno(errno);
            return 0;
        }
        if (n == 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    // Like an overlapped read on Windows: nothing at all past the end of the
    // file is "end of file"; a short read is a completed read.
    *completion = (direction == ZRPF_READ && length > 0 && done == 0) ? ZR_WIN_ERROR_HANDLE_EOF
                                                                      : ZR_WIN_ERROR_SUCCESS;
    return 0;
}

}  // namespace

ZRPF_HANDLE ZRPF_Open(const char* name, ZRPF_Share, ZRPF_Disposition disposition, uint32_t flags,
                      uint32_t* error)
{
    uint32_t ignored = 0;
    uint32_t* err = error ? error : &ignored;
    *err = ZR_WIN_ERROR_SUCCESS;
    if (!name || !*name) {
        *err = ZR_WIN_ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    if (is_device_name(name)) {
        zrsim::os::Handle* sim = zrsim::os::open_device(name, err);
        if (!sim)
            return nullptr;
        ZRPF_HANDLE h = new_handle(sim, -1);
        if (!h)
            zrsim::os::close_device(sim);
        return h;
    }
    // A drive's file lives in the machine's folder for that drive; the
    // machine opens it there and refuses any way out of the folder, a link
    // put in place meanwhile included.
    const int fd = zrsim::os::open_file(name, open_flags_for(disposition, flags), 0644, err);
    if (fd < 0)
        return nullptr;
    ZRPF_HANDLE h = new_handle(nullptr, fd);
    if (!h)
        ::close(fd);
    return h;
}

int ZRPF_Close(ZRPF_HANDLE handle)
{
    if (!handle)
        return 0;
    int ok = 1;
    if (handle->sim)
        zrsim::os::close_device(handle->sim);
    else
        ok = ::close(handle->fd) == 0;
    std::free(handle);
    return ok;
}

uint32_t ZRPF_Transfer(ZRPF_HANDLE handle, int direction, void* buffer, uint64_t offset,
                       uint32_t length, uint32_t* completion)
{
    if (!handle)
        return ZR_WIN_ERROR_INVALID_HANDLE;
    if (handle->sim)
        return zrsim::os::transfer(handle->sim, direction == ZRPF_WRITE, buffer, offset, length,
                                   completion);
    return file_transfer(handle->fd, direction, buffer, offset, length, completion);
}

uint32_t ZRPF_DeviceUnavailableReason(char* out, uint32_t size)
{
    return zrsim::os::unavailable_reason(out, size);
}

uint32_t ZRPF_DeviceControl(ZRPF_HANDLE handle, uint32_t code, const void* in, uint32_t in_length,
                            void* out, uint32_t out_length, uint32_t* returned)
{
    if (returned)
        *returned = 0;
    if (!handle)
        return ZR_WIN_ERROR_INVALID_HANDLE;
    if (!handle->sim)
        return ZR_WIN_ERROR_INVALID_FUNCTION;
    uint32_t ignored = 0;
    return zrsim::os::device_control(handle->sim, code, in, in_length, out, out_length,
                                     returned ? returned : &ignored);
}

struct ZRPF_RecursiveLock {
    pthread_mutex_t mutex;
};

namespace {

// Statically initialised, so no thread can see it half made.
ZRPF_RecursiveLock g_process_lock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};

}  // namespace

ZRPF_RecursiveLock* ZRPF_ProcessLock()
{
    return &g_process_lock;
}

void ZRPF_EnterLock(ZRPF_RecursiveLock* lock)
{
    pthread_mutex_lock(&lock->mutex);
}

void ZRPF_LeaveLock(ZRPF_RecursiveLock* lock)
{
    pthread_mutex_unlock(&lock->mutex);
}
