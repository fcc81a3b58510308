// Feeds arbitrary packets to the simulated driver's array lifecycle commands
// (delete, disk initialisation, transform and its query, split, copy,
// prepare to remove, drive letter) on the showcase and default machines, then lets the
// clock end the tasks they started. Whatever the driver accepts must leave a
// machine that its own state-file checks take back and that encodes a reply.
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

namespace {

constexpr uint32_t kFunctions[] = {
    ZR_FN_DELETE,         ZR_FN_INIT_DISKS, ZR_FN_TRANSFORM,    ZR_FN_SPLIT,
    ZR_FN_PREPARE_REMOVE, ZR_FN_COPY,       ZR_FN_DRIVE_LETTER, ZR_FN_READ};
constexpr size_t kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The showcase machine (every kind of array) and the default one (few
// enough arrays for a split to add one), in one state directory made once.
struct Machines {
    zrsim::Machine showcase;
    zrsim::Machine desktop;
};

const Machines& machines()
{
    static const Machines made = [] {
        std::string dir = (std::filesystem::temp_directory_path() / "zrsim-fuzz-XXXXXX").string();
        if (!::mkdtemp(dir.data()))
            std::abort();
        ::setenv("ZRSIM_DIR", dir.c_str(), 1);
        Machines m;
        for (auto [preset, into] : {std::pair{"default", &m.desktop}, {"showcase", &m.showcase}}) {
            zrsim::reset(preset);
            zrsim::clock_virtual();
            *into = zrsim::load_machine();
        }
        return m;
    }();
    return made;
}

uint32_t transfer(zrsim::os::Handle* h, bool write, std::vector<uint8_t>& b, uint64_t offset)
{
    uint32_t completion = 0;
    const uint32_t start = zrsim::os::transfer(h, write, b.data(), offset,
                                               static_cast<uint32_t>(b.size()), &completion);
    return start != 0 ? start : completion;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the machine (top bit), the function (low bits)
    // and how far the clock moves on afterwards.
    const zrsim::Machine& start = (data[0] & 0x80) ? machines().desktop : machines().showcase;
    zrsim::with_machine([&start](zrsim::Machine& m) {
        m = start;
        return true;
    });
    uint32_t error = 0;
    zrsim::os::Handle* config = zrsim::os::open_device("\\\\.\\ZRConfig0", &error);
    if (!config)
        std::abort();
    std::vector<uint8_t> mailbox(ZR_CHANNEL_READ_LENGTH, 0);
    transfer(config, false, mailbox, 0);
    const uint32_t channel = mailbox[0];

    const uint32_t function = kFunctions[data[0] % kFunctionCount];
    std::vector<uint8_t> packet(data + 1, data + std::min<size_t>(size, ZR_READ_REQUEST_SIZE + 1));
    packet.resize(std::max<size_t>(packet.size(), ZR_PACKET_HEADER_SIZE), 0);
    put32(packet, 0, function);
    put32(packet, 4, channel);
    std::fill(packet.begin() + 8, packet.begin() + 16, 0);
    if (function == ZR_FN_READ)
        put32(packet, 32, ZR_CFG_READ_TRANSFORM_INFO);
    transfer(config, true, packet, uint64_t{channel} * ZR_MAILBOX_UNIT);
    if (function == ZR_FN_READ) {
        std::vector<uint8_t> reply(ZR_READ_REQUEST_SIZE, 0);
        transfer(config, false, reply, uint64_t{channel} * ZR_MAILBOX_UNIT);
    }
    zrsim::os::close_device(config);

    zrsim::clock_advance(int64_t{data[0] & 0x7F} * 4);
    const zrsim::Machine after = zrsim::load_machine();
    zrsim::encode_config_reply(after.current, after.generation, false);
    zrsim::Machine again;
    std::string why;
    if (!zrsim::parse_machine(zrsim::format_machine(after), again, why))
        std::abort();
    return 0;
}
