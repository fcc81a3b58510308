// Any text as configuration text: the parser must never crash nor write
// outside the snapshot, whose neighbours are guarded here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/zr_api.h"
#include "config/zr_config_text.h"

namespace {

// Both sentinel arrays sit directly beside the snapshot. A write past either end of info lands in
// one of them and changes its pattern.
struct Guarded {
    uint8_t before[64];
    ZR_ConfigInfo info;
    uint8_t after[64];
};

Guarded* guarded()
{
    // Allocated once with calloc and kept for every input. The snapshot is zeroed only before the
    // first parse; later inputs parse over what the previous one left.
    static Guarded* g = [] {
        auto* p = static_cast<Guarded*>(std::calloc(1, sizeof(Guarded)));
        std::memset(p->before, 0xA5, sizeof p->before);
        std::memset(p->after, 0x5A, sizeof p->after);
        return p;
    }();
    return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Copying into a std::string gives a NUL terminator. An embedded NUL byte still ends the text
    // the parser sees.
    std::string text(reinterpret_cast<const char*>(data), size);
    Guarded* g = guarded();
    ZR_ParseConfigText(text.c_str(), &g->info);
    // A count above its maximum means the parser accepted more entries than the snapshot holds, so
    // the input counts as a failure.
    if (g->info.ControllerCount > ZR_MAX_CONTROLLERS || g->info.DiskCount > ZR_MAX_DISKS ||
        g->info.ArrayCount > ZR_MAX_ARRAYS || g->info.SepCount > ZR_MAX_SEPS)
        std::abort();
    for (uint8_t b : g->before)
        if (b != 0xA5)
            std::abort();
    for (uint8_t b : g->after)
        if (b != 0x5A)
            std::abort();
    return 0;
}
