// Feeds arbitrary disk commands (Function 29, every code near the known
// ones) to the simulated driver on the showcase and default machines, some
// of whose disks have failed or are pulled out, and reads the staged page
// back with read 4116 on the same channel. Whatever the driver accepts must
// leave a machine that its own state-file checks take back and that
// encodes a reply.
#include <cstddef>
#include <cstdint>

#include "sim_driver_harness.h"

namespace {

// Codes from 0x3FF0 to 0x403F: every known one and its neighbours.
constexpr uint32_t kFirstCode = 0x3FF0;
constexpr uint32_t kCodeSpan = 0x50;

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
    // The first byte picks the machine (top bit) and whether the page is
    // read back (next bit); the second picks the code.
    {
        fuzz_sim::Channel channel((data[0] & 0x80) ? machines().desktop : machines().showcase);
        channel.write(ZR_FN_DISK_COMMAND, data + 2, size - 2, kFirstCode + data[1] % kCodeSpan);
        if (data[0] & 0x40) {
            channel.write(ZR_FN_READ, data + 2, size - 2, ZR_CFG_READ_DISK_DATA);
            channel.read_reply();
        }
    }
    fuzz_sim::check_machine_survives();
    return 0;
}
