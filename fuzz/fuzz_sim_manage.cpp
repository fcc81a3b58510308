// Feeds arbitrary packets to the simulated driver's manage-array commands
// (every sub-function, spares and recovery among them) and to the core-wide
// rescan, buzzer and commit commands, on the showcase and default machines,
// some of whose disks have failed or are pulled out. Whatever the driver
// accepts must leave a machine that its own state-file checks take back and
// that encodes a reply.
#include <cstddef>
#include <cstdint>

#include "sim_driver_harness.h"

namespace {

constexpr uint32_t kFunctions[] = {ZR_FN_MANAGE_ARRAY, ZR_FN_MANAGE_ARRAY,   ZR_FN_MANAGE_ARRAY,
                                   ZR_FN_MANAGE_ARRAY, ZR_FN_RESCAN,         ZR_FN_BUZZER_ON,
                                   ZR_FN_BUZZER_OFF,   ZR_FN_COMMIT_PREVIOUS};
constexpr size_t kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];
// Manage-array sub-functions run from the check to the secure erase.
constexpr uint32_t kManageCount = ZR_MANAGE_SECURE_ERASE - ZR_MANAGE_CHECK + 1;

const fuzz_sim::Machines& machines()
{
    static const fuzz_sim::Machines made = fuzz_sim::make_machines(true);
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the machine (top bit) and the function (low
    // bits); for a manage-array command the second picks the sub-function.
    const uint32_t function = kFunctions[data[0] % kFunctionCount];
    {
        fuzz_sim::Channel channel((data[0] & 0x80) ? machines().desktop : machines().showcase);
        channel.write(function, data + 2, size - 2,
                      function == ZR_FN_MANAGE_ARRAY ? ZR_MANAGE_CHECK + data[1] % kManageCount
                                                     : 0);
    }
    fuzz_sim::check_machine_survives();
    return 0;
}
