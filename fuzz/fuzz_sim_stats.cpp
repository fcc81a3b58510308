// Feeds arbitrary `zrsim io` arguments to the simulated driver's host I/O:
// the amounts as text (SIZE, then "/" and the request size), and the array,
// direction and pattern from the first byte, on the default machine with a
// failed RAID0 member and a pulled-out RAID5 member. Whatever run the
// driver takes must leave counters the state file keeps as they are.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim_driver_harness.h"
#include "zrsim/stats.h"

namespace {

const zrsim::Machine& machine()
{
    static const zrsim::Machine made = fuzz_sim::make_machines(true).desktop;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    zrsim::IoRun run;
    run.array_route = data[0] & 0x7;
    run.write = (data[0] & 0x8) != 0;
    run.random = (data[0] & 0x10) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t slash = text.find('/');
    if (!zrsim::parse_io_amount(text.substr(0, slash), run.sectors))
        return 0;
    if (slash != std::string_view::npos &&
        !zrsim::parse_io_amount(text.substr(slash + 1), run.request_sectors))
        return 0;
    zrsim::Machine m = machine();
    const std::string refused = zrsim::run_io(m, run);
    if (!refused.empty() && m.stats != machine().stats)
        std::abort();
    zrsim::Machine again;
    std::string why;
    if (!zrsim::parse_machine(zrsim::format_machine(m), again, why) || again.stats != m.stats)
        std::abort();
    return 0;
}
