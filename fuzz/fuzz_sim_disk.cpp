// Feeds arbitrary packets to the simulated driver's disk maintenance: disk
// initialisation, error injection and settings, the controller WWID, and
// the error settings, metadata and pass-through reads, on the showcase and
// default machines. Most packets are made to name real disks (or the real
// controller), so that the fuzzer gets past the lookup into what follows.
// Whatever the driver accepts must leave a machine that its own state-file
// checks take back and that encodes a reply.
#include <cstddef>
#include <cstdint>

#include "sim_driver_harness.h"

namespace {

// Where a packet names what it acts on.
enum class Target : uint8_t {
    None,
    Entries36,     // count at 36, 16-byte entries from 44 (Function 4)
    Entries40,     // count at 40, entries from 44 (set error)
    Route32,       // DeviceRoute at 32, CoreRoute at 34 (inject error)
    Controller32,  // controller ID at 32 (WWID)
    Disk36,        // disk ID at 36, DeviceRoute at 44 (the disk reads)
};

struct Operation {
    uint32_t function;
    uint32_t sub_function;
    Target target;
};

constexpr Operation kOperations[] = {
    {ZR_FN_INIT_DISKS, 0, Target::Entries36},
    {ZR_FN_INJECT_ERROR, 0, Target::Route32},
    {ZR_FN_SET_ERROR, 0, Target::Entries40},
    {ZR_FN_SET_ERROR_1, 0, Target::Entries40},
    {ZR_FN_SET_ERROR_2, 0, Target::Entries40},
    {ZR_FN_WWID, 0, Target::Controller32},
    {ZR_FN_READ, ZR_CFG_READ_ERROR_SETTINGS, Target::None},
    {ZR_FN_READ, ZR_CFG_READ_ERROR_SETTINGS_2, Target::None},
    {ZR_FN_READ, ZR_CFG_READ_DISK_METADATA, Target::Disk36},
    {ZR_FN_READ, ZR_CFG_READ_PASS_THROUGH, Target::Disk36},
    {ZR_FN_READ, ZR_CFG_WRITE_PASS_THROUGH, Target::Disk36},
};
constexpr size_t kOperationCount = sizeof kOperations / sizeof kOperations[0];
constexpr size_t kSmallestPacket = 256;

const fuzz_sim::Machines& machines()
{
    static const fuzz_sim::Machines made = fuzz_sim::make_machines(false);
    return made;
}

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put64(std::vector<uint8_t>& b, size_t at, uint64_t v)
{
    fuzz_sim::put32(b, at, static_cast<uint32_t>(v));
    fuzz_sim::put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// Names `count` disks from `first` on, in configuration order.
void name_disks(std::vector<uint8_t>& p, const zrsim::Config& c, Target target, size_t first,
                uint32_t count)
{
    const auto& disks = c.disks;
    const zrsim::Disk& d = disks[first % disks.size()];
    switch (target) {
    case Target::None: return;
    case Target::Route32:
        put16(p, 32, d.device_route);
        put16(p, 34, d.core_route);
        return;
    case Target::Controller32: put64(p, 32, c.controllers.at(0).id); return;
    case Target::Disk36:
        put64(p, 36, d.id);
        put16(p, 44, d.device_route);
        return;
    case Target::Entries36:
    case Target::Entries40:
        fuzz_sim::put32(p, target == Target::Entries36 ? 36 : 40, count);
        for (uint32_t i = 0; i < count; ++i) {
            const zrsim::Disk& e = disks[(first + i) % disks.size()];
            put64(p, 44 + 16 * i, e.id);
            put16(p, 52 + 16 * i, e.device_route);
            put16(p, 54 + 16 * i, e.core_route);
        }
        return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the machine (top bit) and the operation; the
    // second, unless its top bit is set, the disks the packet names (low
    // six bits) and how many (bit 6 set: three).
    const Operation& op = kOperations[(data[0] & 0x7F) % kOperationCount];
    const zrsim::Machine& machine = (data[0] & 0x80) ? machines().desktop : machines().showcase;
    std::vector<uint8_t> packet(data + 2, data + size);
    packet.resize(std::max(packet.size(), kSmallestPacket), 0);
    if (!(data[1] & 0x80))
        name_disks(packet, machine.current, op.target, data[1] & 0x3F, (data[1] & 0x40) ? 3 : 1);
    {
        fuzz_sim::Channel channel(machine);
        channel.write(op.function, packet.data(), packet.size(), op.sub_function);
        if (op.function == ZR_FN_READ)
            channel.read_reply();
    }
    fuzz_sim::check_machine_survives();
    return 0;
}
