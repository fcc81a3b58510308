// The SCSI probes that relate the driver to the operating system: which SCSI
// ports carry the driver's configuration device, and which physical drive
// presents which array.
#include <cstdio>
#include <cstring>

#include "transport/zr_bytes.h"
#include "transport/zrtl.h"

namespace {

// Each port's inquiry query is tried up to this many times before the whole scan fails.
constexpr int kInquiryAttempts = 4;
// These lengths leave out the literal's terminator, so only the visible text must match.
constexpr size_t kConfigTextLength = sizeof(ZR_CONFIG_INQUIRY_TEXT) - 1;
constexpr size_t kArrayTextLength = sizeof(ZR_ARRAY_VPD_TEXT) - 1;
// Header and returned data share one area: the header's data offset is ZR_SPT_SIZE, so the page
// lands right after the header.
constexpr uint32_t kPassThroughArea = ZR_SPT_SIZE + ZR_VPD_ARRAY_LENGTH;
// A chain can hold no more records than fit in the reply; a longer walk can
// only be a loop in a malformed reply.
constexpr int kMaxChainRecords = ZR_SCSI_INQUIRY_DATA_BUFFER / ZR_SCSI_INQUIRY_DATA;

ZRPF_HANDLE open_shared_device(const char* name)
{
    return ZRPF_Open(name, ZRPF_SHARE_READ_WRITE, ZRPF_OPEN_EXISTING, ZRPF_FLAG_NONE, nullptr);
}

// The text sits past the record's fixed inquiry-data header, at the vendor field; contains() keeps
// a record near the buffer's end from being read past size.
bool record_names_config_device(const ZR_ByteView& data, size_t record)
{
    size_t text = record + ZR_SCSI_INQUIRY_DATA + ZR_INQUIRY_VENDOR;
    return data.contains(text, kConfigTextLength) &&
           std::memcmp(data.data() + text, ZR_CONFIG_INQUIRY_TEXT, kConfigTextLength) == 0;
}

bool chain_has_config_device(const ZR_ByteView& data, size_t first)
{
    size_t record = first;
    // A zero next offset or one beyond the buffer ends the chain; the record cap ends a chain
    // whose next offset points back to an earlier record.
    for (int n = 0; n < kMaxChainRecords && record != 0 && record < data.size(); ++n) {
        if (record_names_config_device(data, record))
            return true;
        record = data.u32(record + ZR_SCSI_INQUIRY_NEXT);
    }
    return false;
}

bool inquiry_data(ZRPF_HANDLE port, uint8_t* buffer, uint32_t size)
{
    for (int attempt = 0; attempt < kInquiryAttempts; ++attempt) {
        uint32_t returned = 0;
        // Cleared on every attempt, so a failed query leaves nothing the parsers would take for a
        // reply.
        std::memset(buffer, 0, size);
        if (ZRPF_DeviceControl(port, ZR_IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, buffer, size,
                               &returned) == 0)
            return true;
    }
    return false;
}

}  // namespace

bool ZRTL_InquiryDataHasConfigDevice(const uint8_t* data, size_t size)
{
    ZR_ByteView view(data, size);
    // The count is one byte; entries lie back to back, bus 2 at ZR_SCSI_BUS_INFO_FIRST_BUS + 2 *
    // ZR_SCSI_BUS_DATA_SIZE, and the walk stops at the first entry that does not fit in size.
    uint32_t buses = view.u8(ZR_SCSI_BUS_INFO_COUNT);
    for (uint32_t bus = 0; bus < buses; ++bus) {
        size_t entry = ZR_SCSI_BUS_INFO_FIRST_BUS + bus * ZR_SCSI_BUS_DATA_SIZE;
        if (!view.contains(entry, ZR_SCSI_BUS_DATA_SIZE))
            break;
        uint32_t first = view.u32(entry + ZR_SCSI_BUS_DATA_INQUIRY_OFFSET);
        if (first != 0 && chain_has_config_device(view, first))
            return true;
    }
    return false;
}

// Ports run from ZRTL_MAX_SCSI_PORT down to 0, so ports fills in descending order. One that will
// not open is skipped; one that opens but fails the query fails the scan, with count set to the
// matches found so far.
uint32_t ZRTL_ScanConfigPorts(uint32_t* count, int* ports, uint32_t max_ports)
{
    uint32_t found = 0;
    uint8_t buffer[ZR_SCSI_INQUIRY_DATA_BUFFER];
    for (int n = ZRTL_MAX_SCSI_PORT; n >= 0; --n) {
        char name[ZRTL_DEVICE_NAME_SIZE];
        std::snprintf(name, sizeof name, "\\\\.\\Scsi%d:", n);
        ZRPF_HANDLE port = open_shared_device(name);
        if (!port)
            continue;
        if (!inquiry_data(port, buffer, sizeof buffer)) {
            ZRTL_Message("Error on IOCTL_SCSI_GET_INQUIRY_DATA\n %d", 0);
            ZRPF_Close(port);
            if (count)
                *count = found;
            return ZR_STS_FAILURE;
        }
        ZRPF_Close(port);
        if (ZRTL_InquiryDataHasConfigDevice(buffer, sizeof buffer)) {
            // found counts matches beyond max_ports too, so a count above max_ports shows the list
            // was cut; with a null ports the scan only counts.
            if (ports && found < max_ports)
                ports[found] = n;
            ++found;
        }
    }
    if (count)
        *count = found;
    return ZR_STS_SUCCESS;
}

// Any failure along the way, or a page not starting with ZR_ARRAY_VPD_TEXT, gives -1.
int ZRTL_ProbeDriveArray(int drive)
{
    char name[ZRTL_DEVICE_NAME_SIZE];
    std::snprintf(name, sizeof name, "\\\\.\\physicaldrive%d", drive);
    ZRPF_HANDLE disk = open_shared_device(name);
    if (!disk)
        return -1;

    uint8_t address[ZR_SCSI_ADDRESS_SIZE] = {};
    uint32_t returned = 0;
    if (ZRPF_DeviceControl(disk, ZR_IOCTL_SCSI_GET_ADDRESS, nullptr, 0, address, sizeof address,
                           &returned) != 0) {
        ZRPF_Close(disk);
        return -1;
    }

    uint8_t area[kPassThroughArea] = {};
    ZR_ByteWriter spt(area, sizeof area);
    spt.put_u16(ZR_SPT_LENGTH, ZR_SPT_SIZE);
    spt.put_u8(ZR_SPT_PATH, address[ZR_SCSI_ADDRESS_PATH]);
    spt.put_u8(ZR_SPT_TARGET, address[ZR_SCSI_ADDRESS_TARGET]);
    spt.put_u8(ZR_SPT_LUN, address[ZR_SCSI_ADDRESS_LUN]);
    spt.put_u8(ZR_SPT_CDB_LENGTH, 6);
    spt.put_u8(ZR_SPT_DATA_IN, ZR_SCSI_IOCTL_DATA_IN);
    spt.put_u32(ZR_SPT_DATA_LENGTH, ZR_VPD_ARRAY_LENGTH);
    spt.put_u32(ZR_SPT_TIMEOUT, 5);
    spt.put_u64(ZR_SPT_DATA_OFFSET, ZR_SPT_SIZE);
    const uint8_t cdb[6] = {0x12,
                            static_cast<uint8_t>(address[ZR_SCSI_ADDRESS_LUN] | 1),
                            ZR_VPD_ARRAY_PAGE,
                            0,
                            static_cast<uint8_t>(ZR_VPD_ARRAY_LENGTH),
                            0};
    spt.put_bytes(ZR_SPT_CDB, cdb, sizeof cdb);

    uint32_t status = ZRPF_DeviceControl(disk, ZR_IOCTL_SCSI_PASS_THROUGH, area, sizeof area, area,
                                         sizeof area, &returned);
    // Closed before the status check, so both outcomes release the handle.
    ZRPF_Close(disk);
    if (status != 0)
        return -1;

    const uint8_t* data = area + ZR_SPT_SIZE;
    if (std::memcmp(data, ZR_ARRAY_VPD_TEXT, kArrayTextLength) != 0)
        return -1;
    // The route is the digit run right after the text: the text then "12" gives 12, the text then
    // no digit gives 0, and a run above 0xFFFF gives -1.
    int route = 0;
    for (uint32_t i = kArrayTextLength; i < ZR_VPD_ARRAY_LENGTH && data[i] >= '0' && data[i] <= '9';
         ++i) {
        route = route * 10 + (data[i] - '0');
        if (route > 0xFFFF)
            return -1;
    }
    return route;
}

uint32_t ZRTL_MapDriveArrays(int (&arrays)[ZRTL_DRIVE_COUNT])
{
    uint32_t count = 0;
    // Any opened port failing its inquiry fails the mapping; the count itself is not used.
    if (ZRTL_ScanConfigPorts(&count, nullptr, 0) != ZR_STS_SUCCESS)
        return ZR_STS_FAILURE;
    for (int drive = 0; drive < ZRTL_DRIVE_COUNT; ++drive)
        arrays[drive] = ZRTL_ProbeDriveArray(drive);
    return ZR_STS_SUCCESS;
}

// The lowest-numbered drive holding the route, or -1 when none does.
int ZRTL_DriveOfArray(const int (&arrays)[ZRTL_DRIVE_COUNT], int array_route)
{
    for (int drive = 0; drive < ZRTL_DRIVE_COUNT; ++drive)
        if (arrays[drive] == array_route)
            return drive;
    return -1;
}

uint32_t ZRTL_FindArrayDrive(int array_route, char* text, size_t text_size)
{
    int arrays[ZRTL_DRIVE_COUNT];
    if (ZRTL_MapDriveArrays(arrays) != ZR_STS_SUCCESS)
        return ZR_STS_FAILURE;
    int drive = ZRTL_DriveOfArray(arrays, array_route);
    if (drive < 0)
        return ZR_STS_FAILURE;
    if (text && text_size)
        std::snprintf(text, text_size, "%d", drive);
    return ZR_STS_SUCCESS;
}
