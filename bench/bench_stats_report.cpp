// Printing the driver's statistics report at its most detailed level from a
// record whose every field is in use, as zradm -M -gs and a console polling
// the statistics do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "api/zr_api.h"
#include "api/zr_stats_report.h"

namespace {

constexpr uint32_t kEveryLevel = 4;

// Every byte nonzero: texts of their full 32 bytes, every counter and
// percentage with a value of many digits.
std::vector<uint8_t> busy_record()
{
    std::vector<uint8_t> record(ZR_STATS_RECORD_SIZE);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(i * 29 + 7) | 0x21;
    return record;
}

void BM_LevelFourReport(benchmark::State& state)
{
    const std::vector<uint8_t> record = busy_record();
    std::vector<char> text(ZR_STATS_REPORT_SIZE);
    size_t length = 0;
    for (auto _ : state) {
        length = ZR_PrintStatsRecord(record.data(), record.size(), kEveryLevel, text.data(),
                                     text.size());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

}  // namespace

BENCHMARK(BM_LevelFourReport);
BENCHMARK_MAIN();
