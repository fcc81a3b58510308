// Drive letters and volumes: the arrays behind a drive, and the fixed drives.
#include <cstdio>
#include <cstring>

#include "transport/zr_bytes.h"
#include "transport/zrtl.h"

namespace {

// Disk numbers of a volume's extents, in extent order.
int volume_disks(const char* drive, int (&disks)[ZRTL_MAX_VOLUME_EXTENTS])
{
    char name[ZRTL_DEVICE_NAME_SIZE];
    // Forms the volume device name from a drive such as "C:".
    std::snprintf(name, sizeof name, "\\\\.\\%s", drive);
    ZRPF_HANDLE volume =
        ZRPF_Open(name, ZRPF_SHARE_READ_WRITE, ZRPF_OPEN_EXISTING, ZRPF_FLAG_NONE, nullptr);
    if (!volume) {
        ZRTL_Message("Invalid Handle\n");
        return 0;
    }
    // Zero-filled, so a short reply reads as zero extents.
    uint8_t extents[ZR_VOLUME_EXTENTS_BUFFER] = {};
    uint32_t returned = 0;
    uint32_t status = ZRPF_DeviceControl(volume, ZR_IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr,
                                         0, extents, sizeof extents, &returned);
    ZRPF_Close(volume);
    if (status != 0)
        return 0;

    ZR_ByteView view(extents, sizeof extents);
    // The count comes from the reply, but the loop stops at the end of the buffer and at
    // ZRTL_MAX_VOLUME_EXTENTS, whichever comes first.
    uint32_t count = view.u32(ZR_VOLUME_EXTENTS_COUNT);
    int found = 0;
    for (uint32_t i = 0; i < count && found < ZRTL_MAX_VOLUME_EXTENTS; ++i) {
        size_t at = ZR_VOLUME_EXTENTS_FIRST + size_t{i} * ZR_DISK_EXTENT_SIZE;
        if (!view.contains(at, ZR_DISK_EXTENT_SIZE))
            break;
        disks[found++] = static_cast<int>(view.u32(at + ZR_DISK_EXTENT_DISK));
    }
    return found;
}

}  // namespace

// Returns -1 when out is null, 0 when the port scan fails or the volume has no disks, and
// otherwise the number of arrays written. Out needs room for ZRTL_MAX_VOLUME_EXTENTS entries; a
// volume on disks 1 and 2 where only disk 2 presents an array returns 1.
int ZRTL_MapNtDriveLetter(void*, const char* drive, int* out)
{
    if (!out)
        return -1;
    int disks[ZRTL_MAX_VOLUME_EXTENTS];
    int disk_count = drive ? volume_disks(drive, disks) : 0;
    uint32_t ports = 0;
    // Only the success of the port scan is used here; the port count itself is not.
    if (ZRTL_ScanConfigPorts(&ports, nullptr, 0) != ZR_STS_SUCCESS || disk_count == 0)
        return 0;
    int found = 0;
    for (int i = 0; i < disk_count; ++i) {
        int route = ZRTL_ProbeDriveArray(disks[i]);
        if (route >= 0)
            out[found++] = route;
    }
    return found;
}

uint32_t ZRTL_NTGetDriveArray(uint32_t size, char* out)
{
    if (!out || size == 0)
        return ZR_STS_SUCCESS;
    std::memset(out, 0, size);
    uint32_t used = 0;
    // used + 1 < size keeps the last byte zero, so with a size of 3 at most two letters are
    // stored.
    for (char letter = 'A'; letter <= 'Z' && used + 1 < size; ++letter) {
        const char root[] = {letter, ':', '\\', '\0'};
        if (ZRPF_GetDriveType(root) == ZR_DRIVE_FIXED)
            out[used++] = letter;
    }
    return ZR_STS_SUCCESS;
}

int ZRTL_MapSystemDriveLetter(int* out)
{
    if (!out)
        return -1;
    char folder[ZRPF_MAX_PATH];
    uint32_t length = ZRPF_GetSystemDirectory(folder, sizeof folder);
    // Only a directory of the form "X:..." names a drive letter; anything else returns 0.
    if (length < 2 || length >= sizeof folder || folder[1] != ':')
        return 0;
    const char drive[] = {folder[0], ':', '\0'};
    return ZRTL_MapNtDriveLetter(nullptr, drive, out);
}
