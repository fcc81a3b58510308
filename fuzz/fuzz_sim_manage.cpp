// Feeds arbitrary packets to the simulated driver's manage-array commands
// (every sub-function, spares and recovery among them) and to the core-wide
// rescan, buzzer and commit commands, on the showcase and default machines,
// some of whose disks have failed or are pulled out. Whatever the driver
// accepts must leave a machine that its own state-file checks take back and
// that encodes a reply.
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

constexpr uint32_t kFunctions[] = {ZR_FN_MANAGE_ARRAY, ZR_FN_MANAGE_ARRAY,   ZR_FN_MANAGE_ARRAY,
                                   ZR_FN_MANAGE_ARRAY, ZR_FN_RESCAN,         ZR_FN_BUZZER_ON,
                                   ZR_FN_BUZZER_OFF,   ZR_FN_COMMIT_PREVIOUS};
constexpr size_t kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];
// Manage-array sub-functions run from the check to the secure erase.
constexpr uint32_t kManageCount = ZR_MANAGE_SECURE_ERASE - ZR_MANAGE_CHECK + 1;

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The showcase machine (every kind of array) and the default one with a
// failed member of its RAID0 and a pulled-out member of its RAID5, in one
// state directory made once.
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
        zrsim::reset("showcase");
        zrsim::clock_virtual();
        m.showcase = zrsim::load_machine();
        zrsim::reset("default");
        zrsim::clock_virtual();
        zrsim::disk_change(zrsim::DiskChange::Fail, 9);
        zrsim::disk_change(zrsim::DiskChange::Remove, 1);
        m.desktop = zrsim::load_machine();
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
    // The first byte picks the machine (top bit) and the function (low
    // bits); for a manage-array command the second picks the sub-function.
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
    std::vector<uint8_t> packet(data + 2, data + std::min<size_t>(size, ZR_READ_REQUEST_SIZE + 2));
    packet.resize(std::max<size_t>(packet.size(), ZR_PACKET_HEADER_SIZE), 0);
    put32(packet, 0, function);
    put32(packet, 4, channel);
    std::fill(packet.begin() + 8, packet.begin() + 16, 0);
    if (function == ZR_FN_MANAGE_ARRAY)
        put32(packet, 32, ZR_MANAGE_CHECK + data[1] % kManageCount);
    transfer(config, true, packet, uint64_t{channel} * ZR_MAILBOX_UNIT);
    zrsim::os::close_device(config);

    const zrsim::Machine after = zrsim::load_machine();
    zrsim::encode_config_reply(after.current, after.generation, false);
    zrsim::Machine again;
    std::string why;
    if (!zrsim::parse_machine(zrsim::format_machine(after), again, why))
        std::abort();
    return 0;
}
