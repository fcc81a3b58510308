// Rendering driver events into their lines: 100 000 events of mixed message
// numbers (every row of the table, unknown numbers and trace records) in
// every language, each rendered and written as the reader's output line.
// Reports the time per line ("ns_per_line"); the aim is under 1 us.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "api/zr_message_render.h"
#include "api/zr_user_message_line.h"
#include "transport/zrtl.h"

namespace {

constexpr size_t kEvents = 100000;
constexpr size_t kLineSize = 512;

std::vector<ZR_UserMessageEntry> mixed_entries()
{
    std::vector<uint16_t> numbers;
    for (size_t i = 0; i < ZR_MessageTableSize; ++i)
        numbers.push_back(ZR_MessageTable[i].Number);
    const uint16_t others[] = {4242, 2, 3, 5, 6, 8};
    numbers.insert(numbers.end(), std::begin(others), std::end(others));

    std::vector<ZR_UserMessageEntry> entries(kEvents);
    uint32_t seed = 12345;
    for (size_t i = 0; i < kEvents; ++i) {
        ZR_UserMessageEntry& e = entries[i];
        e.Present = true;
        e.Number = numbers[i % numbers.size()];
        e.Flags = static_cast<uint8_t>(i);
        e.Sequence = static_cast<uint32_t>(i);
        for (uint32_t& p : e.Parameters) {
            seed = seed * 1103515245 + 12345;
            p = (seed >> 8) % 4096;
        }
    }
    return entries;
}

void BM_RenderEventLines(benchmark::State& state)
{
    const std::vector<ZR_UserMessageEntry> entries = mixed_entries();
    std::vector<char16_t> line(kLineSize);
    ZRTL_LockGuard lock;
    for (auto _ : state) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const ZR_UserMessageEntry& e = entries[i];
            ZR_MessageEvent event{e.Number, {}, static_cast<uint32_t>(i % ZR_LANGUAGE_COUNT)};
            for (size_t p = 0; p < ZR_MESSAGE_PARAMETERS; ++p)
                event.Parameters[p] = e.Parameters[p];
            ZR_RenderedMessage rendered;
            ZR_RenderMessage(event, rendered);
            ZR_FormatUserMessageLine(e, rendered, line.data(), line.size());
            benchmark::DoNotOptimize(line.data());
        }
    }
    const double lines = static_cast<double>(state.iterations() * entries.size());
    state.SetItemsProcessed(static_cast<int64_t>(lines));
    state.counters["ns_per_line"] =
        benchmark::Counter(lines * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderEventLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
