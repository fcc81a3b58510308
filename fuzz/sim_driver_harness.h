// What the fuzz targets of the simulated driver's commands share: one state
// directory for the whole run, a configuration channel, a packet written on
// it as the fuzzer made it, and the check that whatever the driver accepted
// leaves a machine its own state-file reader takes back and that encodes a
// reply.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/zr_wire.h"
#include "zrsim/machine.h"
#include "zrsim/os.h"
#include "zrsim/wire.h"

namespace fuzz_sim {

inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void use_private_state_dir()
{
    std::string dir = (std::filesystem::temp_directory_path() / "zrsim-fuzz-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
        std::abort();
    ::setenv("ZRSIM_DIR", dir.c_str(), 1);
}

inline uint32_t transfer(zrsim::os::Handle* h, bool write, std::vector<uint8_t>& b, uint64_t offset)
{
    uint32_t completion = 0;
    const uint32_t start = zrsim::os::transfer(h, write, b.data(), offset,
                                               static_cast<uint32_t>(b.size()), &completion);
    return start != 0 ? start : completion;
}

// A configuration channel on the machine `start`, as a tool opens one.
class Channel {
public:
    explicit Channel(const zrsim::Machine& start)
    {
        zrsim::with_machine([&start](zrsim::Machine& m) {
            m = start;
            return true;
        });
        uint32_t error = 0;
        handle_ = zrsim::os::open_device("\\\\.\\ZRConfig0", &error);
        if (!handle_)
            std::abort();
        std::vector<uint8_t> mailbox(ZR_CHANNEL_READ_LENGTH, 0);
        transfer(handle_, false, mailbox, 0);
        channel_ = mailbox[0];
    }
    ~Channel() { zrsim::os::close_device(handle_); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // The fuzzer's bytes as a packet of `function` with this channel and no
    // generation; `sub_function`, when not 0, in the word at 32.
    void write(uint32_t function, const uint8_t* data, size_t size, uint32_t sub_function)
    {
        std::vector<uint8_t> packet(data, data + std::min<size_t>(size, ZR_READ_REQUEST_SIZE));
        packet.resize(std::max<size_t>(packet.size(), ZR_PACKET_HEADER_SIZE), 0);
        put32(packet, 0, function);
        put32(packet, 4, channel_);
        std::fill(packet.begin() + 8, packet.begin() + 16, 0);
        if (sub_function != 0)
            put32(packet, 32, sub_function);
        transfer(handle_, true, packet, offset());
    }

    void read_reply()
    {
        std::vector<uint8_t> reply(ZR_READ_REQUEST_SIZE, 0);
        transfer(handle_, false, reply, offset());
    }

    // A device control request on the configuration device, the bytes as
    // both its input and its output.
    void control(uint32_t code, std::vector<uint8_t>& bytes)
    {
        uint32_t returned = 0;
        zrsim::os::device_control(handle_, code, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                  bytes.data(), static_cast<uint32_t>(bytes.size()), &returned);
    }

private:
    uint64_t offset() const { return uint64_t{channel_} * ZR_MAILBOX_UNIT; }

    zrsim::os::Handle* handle_ = nullptr;
    uint32_t channel_ = 0;
};

// The showcase machine (every kind of array, disks with health troubles)
// and the default one, made once in the process's private state directory.
// With losses the default machine has a failed member of its RAID0 and a
// pulled-out member of its RAID5.
struct Machines {
    zrsim::Machine showcase;
    zrsim::Machine desktop;
};

inline Machines make_machines(bool losses)
{
    use_private_state_dir();
    Machines m;
    zrsim::reset("showcase");
    zrsim::clock_virtual();
    m.showcase = zrsim::load_machine();
    zrsim::reset("default");
    zrsim::clock_virtual();
    if (losses) {
        zrsim::disk_change(zrsim::DiskChange::Fail, 9);
        zrsim::disk_change(zrsim::DiskChange::Remove, 1);
    }
    m.desktop = zrsim::load_machine();
    return m;
}

inline void check_machine_survives()
{
    const zrsim::Machine after = zrsim::load_machine();
    zrsim::encode_config_reply(after.current, after.generation, false);
    zrsim::Machine again;
    std::string why;
    if (!zrsim::parse_machine(zrsim::format_machine(after), again, why))
        std::abort();
}

}  // namespace fuzz_sim
