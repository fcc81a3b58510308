/*
 * Draws a fresh array ID from a 32-bit state seeded with the first array's first part ID, or with
 * 0 when there are no arrays.
 */
#include "zradm/array_id.h"

#include "zradm/config_lookup.h"

namespace {

// The runtime's linear congruential generator, its draws 0 to 32767.
class Draws {
public:
    explicit Draws(uint32_t seed) : state_(seed) {}
    uint64_t next()
    {
        state_ = state_ * 214013u + 2531011u;
        return (state_ >> 16) & 0x7fffu;
    }

private:
    uint32_t state_;
};

}  // namespace

uint64_t draw_array_id(const ZR_ConfigInfo& config)
{
    const uint32_t seed =
        config_array_count(config) > 0 ? static_cast<uint32_t>(config.Arrays[0].Parts[0].ID) : 0;
    Draws draws(seed);
    uint64_t id = 0;
    // Redraws continue the same sequence, so the result still depends only on the configuration.
    do {
        id = 0;
        for (int i = 0; i < 4; ++i)
            id = id << 16 | draws.next();
    } while (array_id_in_use(config, id));
    return id;
}
