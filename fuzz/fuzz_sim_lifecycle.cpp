// Feeds arbitrary packets to the simulated driver's array lifecycle commands
// (delete, disk initialisation, transform and its query, split, copy,
// prepare to remove, drive letter) on the showcase and default machines, then lets the
// clock end the tasks they started. Whatever the driver accepts must leave a
// machine that its own state-file checks take back and that encodes a reply.
#include <cstddef>
#include <cstdint>

#include "sim_driver_harness.h"

namespace {

constexpr uint32_t kFunctions[] = {
    ZR_FN_DELETE,         ZR_FN_INIT_DISKS, ZR_FN_TRANSFORM,    ZR_FN_SPLIT,
    ZR_FN_PREPARE_REMOVE, ZR_FN_COPY,       ZR_FN_DRIVE_LETTER, ZR_FN_READ};
constexpr size_t kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];

const fuzz_sim::Machines& machines()
{
    static const fuzz_sim::Machines made = fuzz_sim::make_machines(false);
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the machine (top bit), the function (low bits)
    // and how far the clock moves on afterwards.
    const uint32_t function = kFunctions[data[0] % kFunctionCount];
    {
        fuzz_sim::Channel channel((data[0] & 0x80) ? machines().desktop : machines().showcase);
        const bool query = function == ZR_FN_READ;
        channel.write(function, data + 1, size - 1, query ? ZR_CFG_READ_TRANSFORM_INFO : 0);
        if (query)
            channel.read_reply();
    }
    zrsim::clock_advance(int64_t{data[0] & 0x7F} * 4);
    fuzz_sim::check_machine_survives();
    return 0;
}
