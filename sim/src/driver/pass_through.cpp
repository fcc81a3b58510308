// Command pass-through (reads 4123 and 4124): one SCSI, ATA or NVMe command
// handed to a disk, answered from the disk's record and health data. The
// request's command length tells the kinds apart: 20 bytes of ATA
// registers, a 52-byte NVMe command, or a SCSI CDB of 1 to 16 bytes.
//
// The reply is raw: the command's status at 0 (1 when the disk completed
// it, 43 when it does not take it), the device status word at 4, the NVMe
// completion dwords 0-3 at 8-20, SCSI sense data at 24 and the data from
// 1024, at most the request's data length of it. The device status word is
// the ATA status register in its low byte, the error register in the next
// and LBA mid and high in the two above them; the SCSI status; or the NVMe
// status field (status code, and its type in the next byte).
#include <algorithm>
#include <array>
#include <cstdio>

#include "driver/disk_io.h"
#include "driver/disk_pages.h"
#include "driver/identify_data.h"

namespace zrsim::detail {

namespace {

// Request.
constexpr size_t kReqDiskId = 36;
constexpr size_t kReqRoute = 44;
constexpr size_t kReqCommand = 52;
constexpr size_t kReqCommandLength = 148;
constexpr size_t kReqDataLength = 152;
constexpr uint32_t kMostData = 65536;

// ATA registers, from the command bytes.
constexpr size_t kAtaFeatures = 0;
constexpr size_t kAtaCommand = 6;
constexpr uint32_t kAtaRegistersLength = 20;
// NVMe command, from the command bytes.
constexpr size_t kNvmeOpcode = 0;
constexpr size_t kNvmeCdw10 = 40;
constexpr size_t kNvmeCdw11 = 44;
constexpr uint32_t kNvmeCommandLength = 52;
constexpr uint32_t kMostCdbLength = 16;

// Reply.
constexpr size_t kRepStatus = 0;
constexpr size_t kRepDeviceStatus = 4;
constexpr size_t kRepCompletion = 8;
constexpr size_t kRepSense = 24;
constexpr size_t kSenseArea = 96;
constexpr size_t kRepData = 1024;

enum class CommandKind : uint8_t { Scsi, Ata, Nvme };

// The command bytes of the request, as the disk sees them.
struct Command {
    const ByteReader& request;
    uint8_t u8(size_t at) const { return request.u8(kReqCommand + at); }
    uint32_t u32(size_t at) const { return request.u32(kReqCommand + at); }
};

struct Outcome {
    uint32_t status = ZR_STS_SUCCESS;
    uint32_t device_status = 0;
    std::array<uint32_t, 4> completion{};
    std::vector<uint8_t> sense;
    std::vector<uint8_t> data;
};

// ---- ATA ----

constexpr uint8_t kAtaReady = 0x50;   // DRDY and DSC
constexpr uint8_t kAtaFailed = 0x51;  // DRDY, DSC and ERR
constexpr uint8_t kAtaAborted = 0x04;
constexpr uint32_t kSmartGood = uint32_t{0x4F} << 16 | uint32_t{0xC2} << 24;
constexpr uint32_t kSmartExceeded = uint32_t{0xF4} << 16 | uint32_t{0x2C} << 24;

Outcome ata_done(std::vector<uint8_t> data = {})
{
    return {ZR_STS_SUCCESS, kAtaReady, {}, {}, std::move(data)};
}

Outcome ata_refused(uint32_t status = ZR_STS_NOT_SUPPORT)
{
    return {status, kAtaFailed | kAtaAborted << 8, {}, {}, {}};
}

Outcome ata_identify_device(const Disk& d, const Command&)
{
    return ata_done(ata_identify(d));
}

Outcome ata_smart_values(const Disk& d, const Command&)
{
    SmartData s = ata_smart(d);
    return s.status == ZR_STS_SUCCESS ? ata_done(std::move(s.values)) : ata_refused(s.status);
}

Outcome ata_smart_thresholds(const Disk& d, const Command&)
{
    SmartData s = ata_smart(d);
    return s.status == ZR_STS_SUCCESS ? ata_done(std::move(s.thresholds)) : ata_refused(s.status);
}

Outcome ata_smart_status(const Disk& d, const Command&)
{
    const SmartData s = ata_smart(d);
    if (s.status != ZR_STS_SUCCESS)
        return ata_refused(s.status);
    Outcome o = ata_done();
    o.device_status |= s.crossed ? kSmartExceeded : kSmartGood;
    return o;
}

// Logs written to the disk are taken and forgotten.
Outcome ata_accept(const Disk&, const Command&)
{
    return ata_done();
}

constexpr uint16_t kAnyFeature = 0x100;

struct AtaRow {
    uint8_t command;
    uint16_t feature;  // kAnyFeature: any
    bool write;
    Outcome (*run)(const Disk&, const Command&);
};

constexpr AtaRow kAtaCommands[] = {
    {0xEC, kAnyFeature, false, ata_identify_device},
    {0xB0, 0xD0, false, ata_smart_values},
    {0xB0, 0xD1, false, ata_smart_thresholds},
    {0xB0, 0xDA, false, ata_smart_status},
    {0xB0, 0xD6, true, ata_accept},
};

Outcome run_ata(const Disk& d, const Command& c, bool write)
{
    if (!speaks_ata(disk_kind(d)))
        return ata_refused();
    const uint8_t command = c.u8(kAtaCommand);
    const uint8_t feature = c.u8(kAtaFeatures);
    for (const AtaRow& row : kAtaCommands) {
        if (row.command == command && (row.feature == kAnyFeature || row.feature == feature) &&
            row.write == write) {
            return row.run(d, c);
        }
    }
    return ata_refused();
}

// ---- NVMe ----

constexpr uint8_t kInvalidOpcode = 0x01;
constexpr uint8_t kInvalidField = 0x02;
constexpr uint8_t kInvalidLogPage = 0x09;
constexpr uint32_t kCnsNamespace = 0;
constexpr uint32_t kCnsController = 1;
constexpr uint32_t kHealthLog = 0x02;

Outcome nvme_done(std::vector<uint8_t> data = {})
{
    return {ZR_STS_SUCCESS, 0, {}, {}, std::move(data)};
}

// Status code type 0 (generic); the status field sits above the phase bit
// of completion dword 3.
Outcome nvme_refused(uint8_t code)
{
    return {ZR_STS_NOT_SUPPORT, code, {0, 0, 0, uint32_t{code} << 17}, {}, {}};
}

Outcome nvme_identify(const Disk& d, const Command& c)
{
    const uint32_t cns = c.u32(kNvmeCdw10) & 0xFF;
    if (cns == kCnsController)
        return nvme_done(nvme_identify_controller(d));
    if (cns == kCnsNamespace)
        return nvme_done(nvme_identify_namespace(d));
    return nvme_refused(kInvalidField);
}

// The log is as long as the command's dword count asks; past the health
// page it reads as zero.
Outcome nvme_get_log_page(const Disk& d, const Command& c)
{
    const uint32_t cdw10 = c.u32(kNvmeCdw10);
    if ((cdw10 & 0xFF) != kHealthLog)
        return nvme_refused(kInvalidLogPage);
    const uint64_t dwords = (cdw10 >> 16 | uint64_t{c.u32(kNvmeCdw11) & 0xFFFF} << 16) + 1;
    std::vector<uint8_t> log = nvme_health_page(d);
    log.resize(std::min<uint64_t>(dwords * 4, kMostData), 0);
    return nvme_done(std::move(log));
}

// Features set through pass-through are taken and forgotten.
Outcome nvme_accept(const Disk&, const Command&)
{
    return nvme_done();
}

struct NvmeRow {
    uint8_t opcode;
    bool write;
    Outcome (*run)(const Disk&, const Command&);
};

constexpr NvmeRow kNvmeCommands[] = {
    {0x06, false, nvme_identify},
    {0x02, false, nvme_get_log_page},
    {0x09, true, nvme_accept},
};

Outcome run_nvme(const Disk& d, const Command& c, bool write)
{
    if (disk_kind(d) != DiskKind::Nvme)
        return nvme_refused(kInvalidOpcode);
    const uint8_t opcode = c.u8(kNvmeOpcode);
    for (const NvmeRow& row : kNvmeCommands) {
        if (row.opcode == opcode && row.write == write)
            return row.run(d, c);
    }
    return nvme_refused(kInvalidOpcode);
}

// ---- SCSI ----

constexpr uint8_t kCheckCondition = 0x02;
constexpr uint8_t kIllegalRequest = 0x05;
constexpr uint8_t kInvalidCommandCode = 0x20;
constexpr uint8_t kInvalidFieldInCdb = 0x24;
constexpr uint8_t kFixedSense = 0x70;
constexpr size_t kFixedSenseLength = 18;

// ILLEGAL REQUEST with the given additional sense code, in fixed format.
Outcome scsi_refused(uint8_t sense_code)
{
    Outcome o{
        ZR_STS_NOT_SUPPORT, kCheckCondition, {}, std::vector<uint8_t>(kFixedSenseLength, 0), {}};
    o.sense[0] = kFixedSense;
    o.sense[2] = kIllegalRequest;
    o.sense[7] = kFixedSenseLength - 8;
    o.sense[12] = sense_code;
    return o;
}

// Standard data only; vital product data pages are not kept.
Outcome scsi_inquiry_command(const Disk& d, const Command& c)
{
    if (c.u8(1) & 0x01)
        return scsi_refused(kInvalidFieldInCdb);
    std::vector<uint8_t> data = scsi_inquiry(d);
    data.resize(std::min<size_t>(data.size(), size_t{c.u8(3)} << 8 | c.u8(4)));
    return {ZR_STS_SUCCESS, 0, {}, {}, std::move(data)};
}

struct ScsiRow {
    uint8_t opcode;
    bool write;
    Outcome (*run)(const Disk&, const Command&);
};

constexpr ScsiRow kScsiCommands[] = {
    {0x12, false, scsi_inquiry_command},
};

// Every disk kind takes SCSI commands: the driver translates them.
Outcome run_scsi(const Disk& d, const Command& c, bool write)
{
    const uint8_t opcode = c.u8(0);
    for (const ScsiRow& row : kScsiCommands) {
        if (row.opcode == opcode && row.write == write)
            return row.run(d, c);
    }
    return scsi_refused(kInvalidCommandCode);
}

// ---- the request ----

bool command_kind(uint32_t length, CommandKind& kind)
{
    if (length == kAtaRegistersLength) {
        kind = CommandKind::Ata;
    } else if (length == kNvmeCommandLength) {
        kind = CommandKind::Nvme;
    } else if (length >= 1 && length <= kMostCdbLength) {
        kind = CommandKind::Scsi;
    } else {
        return false;
    }
    return true;
}

constexpr const char* kKindNames[] = {"scsi", "ata", "nvme"};

std::vector<uint8_t> encode(const Outcome& o, uint32_t data_length)
{
    const size_t data = std::min<size_t>(o.data.size(), data_length);
    std::vector<uint8_t> reply(kRepData + data, 0);
    ByteWriter w(reply.data(), reply.size());
    w.u32(kRepStatus, o.status);
    w.u32(kRepDeviceStatus, o.device_status);
    for (size_t i = 0; i < o.completion.size(); ++i)
        w.u32(kRepCompletion + 4 * i, o.completion[i]);
    std::copy_n(o.sense.begin(), std::min(o.sense.size(), kSenseArea), reply.begin() + kRepSense);
    std::copy_n(o.data.begin(), data, reply.begin() + kRepData);
    return reply;
}

}  // namespace

RawReply pass_through(const Config& config, const ByteReader& request, bool write)
{
    const uint16_t route = request.u16(kReqRoute);
    const uint32_t length = request.u32(kReqCommandLength);
    const uint32_t data_length = request.u32(kReqDataLength);
    const Command command{request};
    RawReply r;
    CommandKind kind = CommandKind::Scsi;
    const bool known = command_kind(length, kind);
    char opcode[8];
    std::snprintf(opcode, sizeof opcode, "0x%02x",
                  command.u8(kind == CommandKind::Ata ? kAtaCommand : 0));
    r.detail = "disk=" + std::to_string(route) + " " +
               (known ? kKindNames[static_cast<int>(kind)] + std::string("=") + opcode
                      : "length=" + std::to_string(length)) +
               " data=" + std::to_string(data_length);
    const Disk* d = addressed_disk(config, route, request.u64(kReqDiskId));
    if (!d) {
        r.refused = ZR_STS_DEVICE_NOT_FOUND;
    } else if (!known) {
        r.refused = ZR_STS_INVALID_BUFFER;
    } else if (data_length > kMostData) {
        r.refused = ZR_STS_IO_SIZE_TOO_LARGE;
    }
    if (r.refused != 0)
        return r;
    Outcome o;
    switch (kind) {
    case CommandKind::Scsi: o = run_scsi(*d, command, write); break;
    case CommandKind::Ata: o = run_ata(*d, command, write); break;
    case CommandKind::Nvme: o = run_nvme(*d, command, write); break;
    }
    r.detail += " status=" + std::to_string(o.status);
    r.bytes = encode(o, data_length);
    return r;
}

}  // namespace zrsim::detail
