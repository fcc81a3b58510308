// Disk maintenance packets and reads for the simulated driver's own tests,
// built with offsets written down here: initialise (4), inject error (9),
// set error (12, 13, 32), controller WWID (47), the error settings reads
// (4105, 4106, 4114), the metadata read (4121) and pass-through (4123,
// 4124).
#pragma once

#include <vector>

#include "sim/lifecycle_fixture.h"

namespace simtest {

inline uint64_t disk_id(uint16_t route)
{
    return zrsim::find_disk(zrsim::load_machine().current, route)->id;
}

// Function 4: all 32, count 36, mode 40, entries from 44.
inline Bytes init_disks_packet(const std::vector<uint16_t>& disks, uint32_t mode, bool all = false)
{
    Bytes p = packet_of(ZR_FN_INIT_DISKS, (disks.size() * 16 + 1535) / 512 * 512);
    put32(p, 16, 1);
    put32(p, 32, all ? 1 : 0);
    put32(p, 36, static_cast<uint32_t>(disks.size()));
    put32(p, 40, mode);
    const zrsim::Machine m = zrsim::load_machine();
    for (size_t i = 0; i < disks.size(); ++i)
        put_reference(p, 44 + 16 * i, m.current, false, disks[i]);
    return p;
}

// Function 9: DeviceRoute 32, CoreRoute 34, error words 36, 40, 44.
inline Bytes inject_packet(uint16_t disk, uint32_t w1, uint32_t w2, uint32_t w3)
{
    Bytes p = packet_of(ZR_FN_INJECT_ERROR, 1024);
    put16(p, 32, disk);
    put32(p, 36, w1);
    put32(p, 40, w2);
    put32(p, 44, w3);
    return p;
}

// Functions 12/13/32: value 32, second value 36, count 40, entries from 44.
inline Bytes set_error_packet(uint32_t function, uint32_t value, uint32_t second,
                              const std::vector<uint16_t>& disks)
{
    Bytes p = packet_of(function, (disks.size() * 16 + 1535) / 512 * 512);
    put32(p, 32, value);
    put32(p, 36, second);
    put32(p, 40, static_cast<uint32_t>(disks.size()));
    const zrsim::Machine m = zrsim::load_machine();
    for (size_t i = 0; i < disks.size(); ++i)
        put_reference(p, 44 + 16 * i, m.current, false, disks[i]);
    return p;
}

// Function 47: controller ID 32, new WWID 40.
inline Bytes wwid_packet(uint64_t controller, uint64_t wwid)
{
    Bytes p = packet_of(ZR_FN_WWID, 8192);
    put64(p, 32, controller);
    put64(p, 40, wwid);
    return p;
}

// An 8192-byte read request naming a disk at 36 (ID) and 44 (DeviceRoute).
inline Bytes disk_read_request(uint32_t sub_function, uint16_t disk)
{
    Bytes r(ZR_READ_REQUEST_SIZE, 0);
    put32(r, kFunction, ZR_FN_READ);
    put32(r, 16, 1);
    put32(r, kSubFunction, sub_function);
    put64(r, 36, disk_id(disk));
    put16(r, 44, disk);
    return r;
}

// Read 4121: start words 52/56, length in sectors 60.
inline Bytes metadata_request(uint16_t disk, uint32_t start, uint32_t sectors,
                              uint32_t start_high = 0)
{
    Bytes r = disk_read_request(ZR_CFG_READ_DISK_METADATA, disk);
    put32(r, 52, start);
    put32(r, 56, start_high);
    put32(r, 60, sectors);
    return r;
}

// Reads 4123/4124: command bytes from 52, command length 148, data length
// 152, data offset 160.
inline Bytes pass_through_request(uint16_t disk, bool write, const Bytes& command,
                                  uint32_t command_length, uint32_t data_length)
{
    Bytes r = disk_read_request(write ? ZR_CFG_WRITE_PASS_THROUGH : ZR_CFG_READ_PASS_THROUGH, disk);
    std::copy(command.begin(), command.end(), r.begin() + 52);
    put32(r, 148, command_length);
    put32(r, 152, data_length);
    put32(r, 160, 1024);
    return r;
}

// ATA registers: features, count, LBA low/mid/high, device, command.
inline Bytes ata_command(uint8_t command, uint8_t feature = 0)
{
    Bytes c(20, 0);
    c[0] = feature;
    c[3] = 0x4F;
    c[4] = 0xC2;
    c[6] = command;
    return c;
}

// NVMe command: CDW0 (opcode) 0, NSID 4, CDW10 40, CDW11 44.
inline Bytes nvme_command(uint8_t opcode, uint32_t nsid, uint32_t cdw10, uint32_t cdw11 = 0)
{
    Bytes c(52, 0);
    c[0] = opcode;
    put32(c, 4, nsid);
    put32(c, 40, cdw10);
    put32(c, 44, cdw11);
    return c;
}

// Pass-through reply.
constexpr size_t kPtStatus = 0;
constexpr size_t kPtDeviceStatus = 4;
constexpr size_t kPtCompletion3 = 20;
constexpr size_t kPtSense = 24;
constexpr size_t kPtData = 1024;

// A raw read: the request written, then the reply read into a buffer of
// `size` bytes that starts out as 0xEE everywhere.
struct RawRead {
    uint32_t completion = 0;
    Bytes reply;
};
inline RawRead raw_read(ConfigClient& client, Bytes request, size_t size)
{
    const uint64_t offset = uint64_t{client.channel()} * ZR_MAILBOX_UNIT;
    put32(request, kChannelId, client.channel());
    RawRead r;
    r.completion = client.transfer(true, request, offset);
    r.reply.assign(size, 0xEE);
    if (r.completion == 0)
        r.completion = client.transfer(false, r.reply, offset);
    return r;
}

}  // namespace simtest
