// The OS view: Windows device names, handles, transfers, and the SCSI port,
// disk and volume control requests the library's port scan, drive probe and
// drive-letter mapping use.
//
// Port 0 is the board's own SATA port with an optical drive (and, without the
// RAID driver, the plain disks). Port 1 belongs to the RAID driver: its
// configuration device on bus 0 target 0, the arrays it presents as disks
// on bus 0 from target 1, the pass-through disks on bus 1.
#include "zrsim/os.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "driver/config_channel.h"
#include "os/drives.h"
#include "protocol/zr_winio.h"
#include "state/store.h"
#include "state/unreachable.h"

namespace zrsim::os {

// Holds one open device between open_device and close_device. kind decides which control requests
// device_control routes to, and only the fields for that kind are filled. dir is the state
// directory, and every later request reads the machine from it again.
struct Handle {
    enum class Kind { Config, Port, Drive, Volume } kind = Kind::Config;
    std::string dir;
    int number = 0;  // port or drive number
    // A drive handle keeps what it was opened on, as a Windows disk handle does.
    bool is_array = false;
    // route, port, path, target and lun are copied from the drive's target at open time.
    // get_address reports the last four, and pass_through builds the array page text from route.
    uint16_t route = 0;
    uint8_t port = 0;
    uint8_t path = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    // A volume handle keeps the extents it was opened on; a CD-ROM has none
    // to report.
    bool cdrom = false;
    // A copy of the volume's extents taken at open, so volume_disk_extents keeps reporting them
    // even if the machine changes afterwards.
    std::vector<detail::DiskExtent> extents;
};

}  // namespace zrsim::os

namespace zrsim::detail {

namespace {

using os::Handle;

// Written as the initiator ID of every bus in the adapter bus table.
constexpr uint8_t kInitiatorId = 7;
// The inquiry opcode and EVPD bit that pass_through tests to recognise a request for the array
// identification page.
constexpr uint8_t kScsiInquiry = 0x12;
constexpr uint8_t kInquiryEvpd = 0x01;

// Case-insensitive prefix match; on success `rest` is what follows.
bool take_prefix(std::string_view name, std::string_view prefix, std::string_view& rest)
{
    // A name shorter than the prefix cannot match, and this check also keeps the loop inside name.
    if (name.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    // rest views name's own characters, so it is only valid while the caller's string lives.
    rest = name.substr(prefix.size());
    return true;
}

// Device numbers are plain decimal digits: no sign, at most three of them.
bool parse_number(std::string_view s, int& out)
{
    // The first-character test matters because from_chars accepts a leading '-'. The size limit
    // caps the value at 999. For example "12" gives 12, while "-1" and "0012" are rejected.
    if (s.empty() || s.size() > 3 || s[0] < '0' || s[0] > '9')
        return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The end check rejects trailing characters, so "1x" fails even though from_chars reads the 1.
    return ec == std::errc() && end == s.data() + s.size();
}

// Starts from file-not-found so that every early nullptr return reports it. The "\\.\" prefix is
// stripped from name itself, and the rest must be one of four forms.
Handle* open(std::string_view name, uint32_t* error)
{
    *error = ZR_WIN_ERROR_FILE_NOT_FOUND;
    std::string_view rest;
    if (!take_prefix(name, "\\\\.\\", name))
        return nullptr;
    // The unique_ptr frees the handle on each failed return and on exceptions. Ownership passes to
    // the caller only at the release below.
    auto handle = std::make_unique<Handle>();
    handle->dir = state_dir();
    int number = 0;
    // Only "ZRConfig0" opens, and only when a machine exists with the driver present.
    if (take_prefix(name, "ZRConfig", rest)) {
        if (rest != "0")
            return nullptr;
        const auto m = peek_machine(handle->dir);
        if (!m || !m->driver_present)
            return nullptr;
        handle->kind = Handle::Kind::Config;
    } else if (take_prefix(name, "Scsi", rest) && rest.size() >= 2 && rest.back() == ':' &&
               parse_number(rest.substr(0, rest.size() - 1), number)) {
        // "Scsi0:"-style names: the onboard port opens even with no stored machine, and the RAID
        // port needs the driver. For "Scsi1:" the rest is "1:" and the parsed number is 1.
        if (number != kOnboardPort) {
            if (number != kRaidPort)
                return nullptr;
            const auto m = peek_machine(handle->dir);
            if (!m || !m->driver_present)
                return nullptr;
        }
        handle->kind = Handle::Kind::Port;
        handle->number = number;
    } else if (name.size() == 2 && name[1] == ':') {
        const auto m = peek_machine(handle->dir);
        const Volume* volume = present_volume(m, name[0]);
        if (!volume)
            return nullptr;
        handle->kind = Handle::Kind::Volume;
        handle->cdrom = volume->drive_type == ZR_DRIVE_CDROM;
        handle->extents = *volume_extents(*m, drives_of(m), *volume);
    } else if (take_prefix(name, "physicaldrive", rest) && parse_number(rest, number) &&
               number < ZR_PHYSICAL_DRIVE_COUNT) {
        // "physicaldriveN" needs N below ZR_PHYSICAL_DRIVE_COUNT and a filled slot in drives_of at
        // that index.
        const auto m = peek_machine(handle->dir);
        if (!m)
            return nullptr;
        const auto drive = drives_of(m)[static_cast<size_t>(number)];
        if (!drive)
            return nullptr;
        handle->kind = Handle::Kind::Drive;
        handle->number = number;
        handle->is_array = drive->is_array;
        handle->route = drive->route;
        handle->port = drive->port;
        handle->path = drive->path;
        handle->target = drive->target;
        handle->lun = drive->lun;
    } else {
        return nullptr;
    }
    *error = ZR_WIN_ERROR_SUCCESS;
    // From here the caller owns the handle and frees it through close_device.
    return handle.release();
}

// ---- SCSI port inquiry data ----

struct InquiryRecord {
    uint8_t path = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    // The standard inquiry bytes for this address. lun is never set by inquiry_record, so it stays
    // 0.
    uint8_t data[ZR_INQUIRY_STANDARD_SIZE] = {};
};

// Vendor and product have spaces appended so that short names fill their fixed 8- and 16-byte
// fields. The revision is written as given.
InquiryRecord inquiry_record(uint8_t path, uint8_t target, uint8_t peripheral,
                             std::string_view vendor, std::string_view product,
                             std::string_view revision)
{
    InquiryRecord r;
    r.path = path;
    r.target = target;
    ByteWriter w(r.data, sizeof r.data);
    w.u8(0, peripheral);
    w.u8(2, 0x05);  // SPC-3
    w.u8(3, 0x02);  // response data format
    // The additional length counts the bytes after byte 4, hence the size minus 5.
    w.u8(4, ZR_INQUIRY_STANDARD_SIZE - 5);
    w.text(ZR_INQUIRY_VENDOR, 8, std::string(vendor) + std::string(8, ' '));
    w.text(ZR_INQUIRY_PRODUCT, 16, std::string(product) + std::string(16, ' '));
    w.text(32, 4, revision);
    return r;
}

constexpr uint8_t kPeripheralDisk = 0x00;
constexpr uint8_t kPeripheralProcessor = 0x03;
constexpr uint8_t kPeripheralCdrom = 0x05;

// For the onboard port, one bus: the optical drive first, then each plain disk on that port. For
// the RAID port, bus 0 holds the configuration device and then the arrays, and bus 1 holds the
// pass-through disks. With no machine, only the fixed entries appear.
std::vector<std::vector<InquiryRecord>> port_buses(const std::shared_ptr<const Machine>& m,
                                                   int port)
{
    std::vector<std::vector<InquiryRecord>> buses;
    const auto drives = m ? drives_of(m) : std::vector<std::optional<DriveTarget>>();
    if (port == kOnboardPort) {
        buses.emplace_back().push_back(
            inquiry_record(0, 0, kPeripheralCdrom, "HL-DT-ST", "DVDRAM GH24NSD1", "LG00"));
        for (const auto& d : drives) {
            if (d && d->port == kOnboardPort) {
                const Disk* disk = find_disk(m->current, d->route);
                buses[0].push_back(inquiry_record(d->path, d->target, kPeripheralDisk, "ATA",
                                                  disk->model, disk->firmware));
            }
        }
        return buses;
    }
    // The first 8 characters become the vendor and the rest the product.
    const std::string config_text = ZR_CONFIG_INQUIRY_TEXT;
    buses.resize(2);
    buses[0].push_back(inquiry_record(0, 0, kPeripheralProcessor, config_text.substr(0, 8),
                                      config_text.substr(8), "0100"));
    for (const auto& d : drives) {
        if (!d || d->port != kRaidPort)
            continue;
        if (d->is_array) {
            buses[0].push_back(
                inquiry_record(d->path, d->target, kPeripheralDisk, "Qor-RAID", "Array", "0100"));
        } else {
            const Disk* disk = find_disk(m->current, d->route);
            buses[1].push_back(inquiry_record(d->path, d->target, kPeripheralDisk, "ATA",
                                              disk->model, disk->firmware));
        }
    }
    return buses;
}

// SCSI_ADAPTER_BUS_INFO followed by the chained SCSI_INQUIRY_DATA records.
// Records that do not fit the caller's buffer are left out (the configuration
// device comes first, so a port scan always finds it).
uint32_t write_inquiry_data(const std::vector<std::vector<InquiryRecord>>& buses, uint8_t* out,
                            uint32_t out_length, uint32_t* returned)
{
    // Rounds each record up to a multiple of 8. For example, a raw 77 bytes gives (77+7)&~7 = 80.
    constexpr uint32_t kRecordSize = (ZR_SCSI_INQUIRY_DATA + ZR_INQUIRY_STANDARD_SIZE + 7) & ~7u;
    const uint32_t table_end =
        ZR_SCSI_BUS_INFO_FIRST_BUS + ZR_SCSI_BUS_DATA_SIZE * static_cast<uint32_t>(buses.size());
    // The first record starts after the bus table, also rounded up to 8.
    uint32_t pos = (table_end + 7) & ~7u;
    // Success needs room for at least one record, so the first record of bus 0 is always present
    // when the call succeeds.
    if (out_length < pos + kRecordSize)
        return ZR_WIN_ERROR_INSUFFICIENT_BUFFER;
    // Zeroing leaves each last record's next field at 0, which ends its chain, and leaves 0 as the
    // inquiry offset of a bus with no records.
    std::fill_n(out, out_length, 0);
    ByteWriter w(out, out_length);
    w.u8(ZR_SCSI_BUS_INFO_COUNT, static_cast<uint8_t>(buses.size()));
    for (size_t b = 0; b < buses.size(); ++b) {
        const uint32_t entry =
            ZR_SCSI_BUS_INFO_FIRST_BUS + ZR_SCSI_BUS_DATA_SIZE * static_cast<uint32_t>(b);
        w.u8(entry + ZR_SCSI_BUS_DATA_INITIATOR, kInitiatorId);
        uint32_t previous = 0;
        uint8_t count = 0;
        for (const InquiryRecord& r : buses[b]) {
            // Once the buffer is full, this bus stops. Later buses still get their table entries,
            // but no records, because pos no longer advances.
            if (pos + kRecordSize > out_length)
                break;
            // A bus's first record is linked from its table entry, and each later one from the
            // next field of the record before it.
            if (previous == 0) {
                w.u32(entry + ZR_SCSI_BUS_DATA_INQUIRY_OFFSET, pos);
            } else {
                w.u32(previous + ZR_SCSI_INQUIRY_NEXT, pos);
            }
            w.u8(pos + ZR_SCSI_INQUIRY_PATH, r.path);
            w.u8(pos + ZR_SCSI_INQUIRY_TARGET, r.target);
            w.u8(pos + ZR_SCSI_INQUIRY_LUN, r.lun);
            w.u8(pos + ZR_SCSI_INQUIRY_CLAIMED, 1);
            w.u32(pos + ZR_SCSI_INQUIRY_LENGTH, ZR_INQUIRY_STANDARD_SIZE);
            std::copy_n(r.data, ZR_INQUIRY_STANDARD_SIZE, out + pos + ZR_SCSI_INQUIRY_DATA);
            previous = pos;
            pos += kRecordSize;
            ++count;
        }
        w.u8(entry + ZR_SCSI_BUS_DATA_LUN_COUNT, count);
    }
    *returned = pos;
    return ZR_WIN_ERROR_SUCCESS;
}

// A port that is told to refuse its inquiry data uses up one match of the
// rule; that needs the lock, which a plain inquiry does without.
std::optional<uint32_t> take_inquiry_fault(const std::string& dir)
{
    // The rule is looked up again under the session, because the unlocked check in port_control
    // may already be stale. If no rule remains, the caller gives plain inquiry data.
    Session session(dir);
    const auto m = session.machine(nullptr);
    if (!m)
        return std::nullopt;
    for (size_t i = 0; i < m->faults.size(); ++i) {
        if (m->faults[i].kind != FaultKind::ScsiInquiry)
            continue;
        Machine changed = *m;
        const FaultAction action = changed.faults[i].action;
        // Each refusal spends one match. A rule with count 2 refuses twice and is removed on the
        // second.
        if (--changed.faults[i].count == 0)
            changed.faults.erase(changed.faults.begin() + static_cast<long>(i));
        session.save(changed);
        // An Eof rule reports end of file, and any other action reports a device I/O error.
        return action == FaultAction::Eof ? ZR_WIN_ERROR_HANDLE_EOF : ZR_WIN_ERROR_IO_DEVICE;
    }
    return std::nullopt;
}

// A port handle answers only the inquiry data request.
uint32_t port_control(Handle& h, uint32_t code, void* out, uint32_t out_length, uint32_t* returned)
{
    if (code != ZR_IOCTL_SCSI_GET_INQUIRY_DATA)
        return ZR_WIN_ERROR_INVALID_FUNCTION;
    if (!out)
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    const auto m = peek_machine(h.dir);
    // A RAID port handle fails once the driver is gone, even though it opened while the driver was
    // present.
    if (h.number == kRaidPort && (!m || !m->driver_present))
        return ZR_WIN_ERROR_INVALID_HANDLE;
    // A lock-free scan first, so that the session is only taken when an inquiry rule exists.
    const bool has_fault =
        m && std::any_of(m->faults.begin(), m->faults.end(),
                         [](const FaultRule& f) { return f.kind == FaultKind::ScsiInquiry; });
    if (has_fault) {
        if (const auto refused = take_inquiry_fault(h.dir))
            return *refused;
    }
    return write_inquiry_data(port_buses(m, h.number), static_cast<uint8_t*>(out), out_length,
                              returned);
}

// ---- disk requests ----

uint32_t get_address(const Handle& h, void* out, uint32_t out_length, uint32_t* returned)
{
    // No partial address is written into a short buffer.
    if (!out || out_length < ZR_SCSI_ADDRESS_SIZE)
        return ZR_WIN_ERROR_INSUFFICIENT_BUFFER;
    ByteWriter w(static_cast<uint8_t*>(out), out_length);
    w.u32(ZR_SCSI_ADDRESS_LENGTH, ZR_SCSI_ADDRESS_SIZE);
    w.u8(ZR_SCSI_ADDRESS_PORT, h.port);
    w.u8(ZR_SCSI_ADDRESS_PATH, h.path);
    w.u8(ZR_SCSI_ADDRESS_TARGET, h.target);
    w.u8(ZR_SCSI_ADDRESS_LUN, h.lun);
    *returned = ZR_SCSI_ADDRESS_SIZE;
    return ZR_WIN_ERROR_SUCCESS;
}

// SCSI_PASS_THROUGH with the data area inside the same buffer. The only
// command a drive answers is the array identification page; everything else
// ends in CHECK CONDITION, as a disk that does not know the page would.
uint32_t pass_through(const Handle& h, const void* in, uint32_t in_length, void* out,
                      uint32_t out_length, uint32_t* returned)
{
    // Both buffers must hold the whole pass-through header before any field is read.
    if (!in || !out || in_length < ZR_SPT_SIZE || out_length < ZR_SPT_SIZE)
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    uint8_t spt[ZR_SPT_SIZE];
    // The header is copied out first because in and out may be the same buffer. memmove then puts
    // it back at the start of out.
    std::memcpy(spt, in, ZR_SPT_SIZE);
    const ByteReader r(spt, sizeof spt);
    const uint32_t data_length = r.u32(ZR_SPT_DATA_LENGTH);
    const uint64_t data_offset = r.u64(ZR_SPT_DATA_OFFSET);
    // data_offset is bounded by out_length before the subtraction, so it cannot wrap. With
    // out_length 100 and data_offset 80, a data_length of 30 exceeds the 20 bytes left and is
    // rejected.
    if (r.u8(ZR_SPT_CDB_LENGTH) > 16 || data_offset < ZR_SPT_SIZE || data_offset > out_length ||
        data_length > out_length - data_offset) {
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    }
    auto* bytes = static_cast<uint8_t*>(out);
    std::memmove(bytes, spt, ZR_SPT_SIZE);
    ByteWriter w(bytes, out_length);
    // Only an INQUIRY with the EVPD bit, the array page code and the data-in direction counts as
    // the array page.
    const bool array_page =
        r.u8(ZR_SPT_CDB) == kScsiInquiry && (r.u8(ZR_SPT_CDB + 1) & kInquiryEvpd) != 0 &&
        r.u8(ZR_SPT_CDB + 2) == ZR_VPD_ARRAY_PAGE && r.u8(ZR_SPT_DATA_IN) == ZR_SCSI_IOCTL_DATA_IN;
    uint32_t transferred = 0;
    // A disk that is not an array gets CHECK CONDITION even for the right page.
    if (array_page && h.is_array) {
        transferred = std::min(data_length, ZR_VPD_ARRAY_LENGTH);
        // The page text is the fixed text followed by the array's route in decimal, cut to the
        // transferred length.
        const std::string text = ZR_ARRAY_VPD_TEXT + std::to_string(h.route);
        w.text(data_offset, transferred, text);
        w.u8(ZR_SPT_SCSI_STATUS, ZR_SCSI_STATUS_GOOD);
    } else {
        w.u8(ZR_SPT_SCSI_STATUS, ZR_SCSI_STATUS_CHECK_CONDITION);
    }
    // The data length is overwritten with what was actually written, which is 0 on CHECK
    // CONDITION.
    w.u32(ZR_SPT_DATA_LENGTH, transferred);
    *returned = static_cast<uint32_t>(data_offset) + transferred;
    return ZR_WIN_ERROR_SUCCESS;
}

// VOLUME_DISK_EXTENTS: the count, then one DISK_EXTENT per piece.
uint32_t volume_disk_extents(const Handle& h, void* out, uint32_t out_length, uint32_t* returned)
{
    // A CD-ROM volume has no extents and refuses the request outright.
    if (h.cdrom)
        return ZR_WIN_ERROR_INVALID_FUNCTION;
    const uint32_t count = static_cast<uint32_t>(h.extents.size());
    // The header plus one DISK_EXTENT per piece. An empty list still returns the header with count
    // 0.
    const uint32_t size = ZR_VOLUME_EXTENTS_FIRST + ZR_DISK_EXTENT_SIZE * count;
    if (!out || out_length < size)
        return ZR_WIN_ERROR_INSUFFICIENT_BUFFER;
    ByteWriter w(static_cast<uint8_t*>(out), out_length);
    w.u32(ZR_VOLUME_EXTENTS_COUNT, count);
    // The four bytes after the count are written as zero, as are the four after each disk number.
    w.u32(ZR_VOLUME_EXTENTS_COUNT + 4, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = ZR_VOLUME_EXTENTS_FIRST + ZR_DISK_EXTENT_SIZE * i;
        w.u32(at + ZR_DISK_EXTENT_DISK, h.extents[i].disk);
        w.u32(at + ZR_DISK_EXTENT_DISK + 4, 0);
        w.u64(at + ZR_DISK_EXTENT_START, h.extents[i].start);
        w.u64(at + ZR_DISK_EXTENT_LENGTH, h.extents[i].length);
    }
    *returned = size;
    return ZR_WIN_ERROR_SUCCESS;
}

// Error-log request: the event code twice, the parameter count (always
// eight), the parameters.
constexpr uint32_t kErrorLogRequestSize = 44;
constexpr size_t kErrorLogCode = 0;
constexpr size_t kErrorLogCodeAgain = 4;
constexpr size_t kErrorLogCount = 8;
constexpr size_t kErrorLogParams = 12;

// The driver owns the event source: it writes the event into the system
// event log at the time the request comes.
uint32_t write_error_log(const Handle& h, const void* in, uint32_t in_length)
{
    // 44 bytes is 12 header bytes plus eight 4-byte parameters, so any other length is refused.
    if (!in || in_length != kErrorLogRequestSize)
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    const ByteReader r(static_cast<const uint8_t*>(in), in_length);
    // The two copies of the code must agree, and the count must equal kEventParams.
    if (r.u32(kErrorLogCode) != r.u32(kErrorLogCodeAgain) || r.u32(kErrorLogCount) != kEventParams)
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    Session session(h.dir);
    std::string error;
    const auto m = session.machine(&error);
    // The reason is kept so that unavailable_reason can report it.
    if (!m)
        remember_unreachable(error);
    if (!m || !m->driver_present)
        return ZR_WIN_ERROR_INVALID_HANDLE;
    Machine changed = *m;
    SystemEvent event;
    // The timestamp comes from the machine's clock, given the real time.
    event.time_ms = clock_now_ms(changed.clock, real_time_ms());
    event.code = r.u32(kErrorLogCode);
    for (size_t i = 0; i < kEventParams; ++i)
        event.params[i] = r.u32(kErrorLogParams + 4 * i);
    // When the log is full, the oldest event is dropped, so it keeps at most kSystemEventCapacity
    // entries.
    if (changed.system_events.size() >= kSystemEventCapacity)
        changed.system_events.erase(changed.system_events.begin());
    changed.system_events.push_back(event);
    session.save(changed);
    return ZR_WIN_ERROR_SUCCESS;
}

}  // namespace

}  // namespace zrsim::detail

namespace zrsim::os {

// A null error pointer is replaced by a local, so the callees can always write through it.
// Exceptions become GEN_FAILURE, and an Error's message is remembered for unavailable_reason.
Handle* open_device(const char* windows_name, uint32_t* error) noexcept
{
    uint32_t ignored = 0;
    if (!error)
        error = &ignored;
    if (!windows_name) {
        *error = ZR_WIN_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    try {
        return detail::open(windows_name, error);
    } catch (const Error& e) {
        detail::remember_unreachable(e.what());
        *error = ZR_WIN_ERROR_GEN_FAILURE;
        return nullptr;
    } catch (...) {
        *error = ZR_WIN_ERROR_GEN_FAILURE;
        return nullptr;
    }
}

void close_device(Handle* handle) noexcept
{
    // Deleting a null handle does nothing.
    delete handle;
}

// The return value says whether the call was accepted. The transfer's own outcome, including
// GEN_FAILURE on an exception, goes into *completion while the call still returns success.
uint32_t transfer(Handle* handle, bool write, void* buffer, uint64_t offset, uint32_t length,
                  uint32_t* completion) noexcept
{
    if (!handle)
        return ZR_WIN_ERROR_INVALID_HANDLE;
    if (!completion || (!buffer && length != 0))
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    // Only the configuration device carries data transfers.
    if (handle->kind != Handle::Kind::Config)
        return ZR_WIN_ERROR_INVALID_FUNCTION;
    try {
        *completion = detail::config_transfer(handle->dir, write, static_cast<uint8_t*>(buffer),
                                              offset, length);
    } catch (const Error& e) {
        detail::remember_unreachable(e.what());
        *completion = ZR_WIN_ERROR_GEN_FAILURE;
    } catch (...) {
        *completion = ZR_WIN_ERROR_GEN_FAILURE;
    }
    return ZR_WIN_ERROR_SUCCESS;
}

uint32_t device_control(Handle* handle, uint32_t code, const void* in, uint32_t in_length,
                        void* out, uint32_t out_length, uint32_t* returned) noexcept
{
    if (!handle)
        return ZR_WIN_ERROR_INVALID_HANDLE;
    uint32_t ignored = 0;
    if (!returned)
        returned = &ignored;
    *returned = 0;
    try {
        switch (handle->kind) {
        case Handle::Kind::Port:
            return detail::port_control(*handle, code, out, out_length, returned);
        case Handle::Kind::Drive:
            if (code == ZR_IOCTL_SCSI_GET_ADDRESS)
                return detail::get_address(*handle, out, out_length, returned);
            if (code == ZR_IOCTL_SCSI_PASS_THROUGH) {
                return detail::pass_through(*handle, in, in_length, out, out_length, returned);
            }
            return ZR_WIN_ERROR_INVALID_FUNCTION;
        case Handle::Kind::Volume:
            if (code == ZR_IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS) {
                return detail::volume_disk_extents(*handle, out, out_length, returned);
            }
            return ZR_WIN_ERROR_INVALID_FUNCTION;
        case Handle::Kind::Config:
            if (code == ZR_IOCTL_ERROR_LOG)
                return detail::write_error_log(*handle, in, in_length);
            return ZR_WIN_ERROR_INVALID_FUNCTION;
        }
    } catch (const Error& e) {
        detail::remember_unreachable(e.what());
        return ZR_WIN_ERROR_GEN_FAILURE;
    } catch (...) {
        return ZR_WIN_ERROR_GEN_FAILURE;
    }
    // Reached only if kind holds a value outside the enum.
    return ZR_WIN_ERROR_INVALID_FUNCTION;
}

// Copies the reason truncated and NUL-terminated, and returns its full length so a caller can
// detect truncation. A 40-character reason with size 16 copies 15 characters plus the NUL and
// returns 40. With size 0, nothing is written.
uint32_t unavailable_reason(char* out, uint32_t size) noexcept
{
    const std::string& reason = detail::last_unreachable();
    if (out && size > 0) {
        const size_t copied = std::min<size_t>(reason.size(), size - 1);
        std::memcpy(out, reason.data(), copied);
        out[copied] = '\0';
    }
    return static_cast<uint32_t>(reason.size());
}

}  // namespace zrsim::os
