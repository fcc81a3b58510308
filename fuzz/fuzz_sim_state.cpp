// Feeds arbitrary text to the simulated machine's state-file reader. Whatever
// parses must format and parse back to the same text, and encode a reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zrsim/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zrsim::Machine machine;
    std::string error;
    if (!zrsim::parse_machine(text, machine, error))
        return 0;
    const std::string formatted = zrsim::format_machine(machine);
    zrsim::Machine again;
    if (!zrsim::parse_machine(formatted, again, error) || zrsim::format_machine(again) != formatted)
        std::abort();
    if (zrsim::config_reply_size(machine.current, false) <= (size_t{1} << 24)) {
        zrsim::encode_config_reply(machine.current, machine.generation, false);
    }
    return 0;
}
