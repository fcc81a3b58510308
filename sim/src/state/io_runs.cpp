// Host I/O an administrator runs on the machine (`zrsim io`), and the
// amounts it is given in.
#include <charconv>

#include "zrsim/machine.h"
#include "zrsim/stats.h"

namespace zrsim {

namespace {

constexpr uint64_t kMaxIoSectors = uint64_t{1} << 48;

struct Unit {
    char letter;
    uint64_t sectors;
};
constexpr Unit kUnits[] = {
    {'K', 2},
    {'M', 2 << 10},
    {'G', 2 << 20},
    {'T', uint64_t{2} << 30},
};

}  // namespace

bool parse_io_amount(std::string_view text, uint64_t& sectors)
{
    uint64_t per_unit = 1;
    if (!text.empty()) {
        const char last = static_cast<char>(text.back() & ~0x20);
        for (const Unit& u : kUnits) {
            if (u.letter == last) {
                per_unit = u.sectors;
                text.remove_suffix(1);
            }
        }
    }
    uint64_t count = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || count == 0 ||
        count > kMaxIoSectors / per_unit) {
        return false;
    }
    sectors = count * per_unit;
    return true;
}

void array_io(const IoRun& run)
{
    std::string refused;
    with_machine([&](Machine& m) {
        refused = run_io(m, run);
        return refused.empty();
    });
    if (!refused.empty())
        throw Error(refused);
}

}  // namespace zrsim
