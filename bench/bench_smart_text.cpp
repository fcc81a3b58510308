// Encoding the disk data pages that give the longest texts: a comprehensive
// and an extended comprehensive error log with every entry in use, and the
// densest Informational Exceptions page.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "util/zr_smart_text.h"

namespace {

constexpr uint32_t kStatus = 0x400E;
constexpr uint32_t kComprehensiveLog = 0x4011;
constexpr uint32_t kExtendedErrorLog = 0x4012;

// Every byte nonzero, so no entry or block is empty; the index is past the
// last entry, so all sixteen sectors are listed.
std::vector<uint8_t> full_error_log(uint32_t code)
{
    std::vector<uint8_t> page(8192);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i * 29 + 7) | 1;
    page[0] = 1;
    page[1] = 0xFF;
    if (code == kExtendedErrorLog)
        page[2] = page[3] = 0xFF;
    return page;
}

// Parameters of one byte from end to end: the most text per byte of page.
std::vector<uint8_t> densest_exceptions_page()
{
    std::vector<uint8_t> page(8192, 0xFF);
    page[0] = 0x2F;
    for (size_t at = 4; at + 5 <= page.size(); at += 5)
        page[at + 3] = 1;
    return page;
}

void encode(benchmark::State& state, uint32_t code, const std::vector<uint8_t>& page)
{
    std::vector<char> text(ZR_SMART_TEXT_SIZE);
    size_t length = 0;
    for (auto _ : state) {
        length =
            ZR_EncodeSmartPage(code, false, page.data(), page.size(), text.data(), text.size());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

void BM_ComprehensiveErrorLog(benchmark::State& state)
{
    encode(state, kComprehensiveLog, full_error_log(kComprehensiveLog));
}

void BM_ExtendedErrorLog(benchmark::State& state)
{
    encode(state, kExtendedErrorLog, full_error_log(kExtendedErrorLog));
}

void BM_InformationalExceptions(benchmark::State& state)
{
    encode(state, kStatus, densest_exceptions_page());
}

}  // namespace

BENCHMARK(BM_ComprehensiveErrorLog);
BENCHMARK(BM_ExtendedErrorLog);
BENCHMARK(BM_InformationalExceptions);
BENCHMARK_MAIN();
