// One round of the configuration text on the largest configuration: render
// the token text and parse it into the snapshot, against a plain pass that
// only splits the same text at blanks and line ends.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "api/zr_api.h"
#include "config/zr_config_text.h"
#include "zrsim/machine.h"
#include "zrsim/wire.h"

namespace {

// Capacity, in bytes, of every buffer the configuration is rendered into (0x80000 = 524 288). Each
// ZR_DumpConfig call is given this as its limit, so the largest configuration's text has to fit
// within it.
constexpr uint32_t kTextSize = 0x80000;

// Shared fixture. It holds the encoded `max` reply, the text rendered from that reply once, and a
// heap-allocated snapshot that the parse benchmarks write into.
struct MaxConfiguration {
    std::vector<uint8_t> reply;
    std::vector<char> text;
    std::unique_ptr<ZR_ConfigInfo> info = std::make_unique<ZR_ConfigInfo>();

    MaxConfiguration()
    {
        zrsim::Machine machine = zrsim::make_preset("max");
        reply = zrsim::encode_config_reply(machine.current, machine.generation, false);
        text.resize(kTextSize);
        ZR_Core core(nullptr, 0);
        core.ZR_BuildConfig(reply.data(), static_cast<uint32_t>(reply.size()), false);
        // This one render is the fixed input for BM_Parse and BM_PlainTokenizing. Its length is
        // also the byte count that the rendering benchmarks report.
        ZR_DumpConfig(core, text.data(), kTextSize, 0, 1, ZR_DUMP_TOKENS);
    }
};

MaxConfiguration& max_configuration()
{
    // A function-local static is built on the first call and then reused. Building the machine,
    // the reply and the text therefore happens outside every timing loop.
    static MaxConfiguration m;
    return m;
}

void BM_RenderAndParse(benchmark::State& state)
{
    MaxConfiguration& m = max_configuration();
    // The core is built from the shared reply before the loop, so only rendering and parsing are
    // timed.
    ZR_Core core(nullptr, 0);
    core.ZR_BuildConfig(m.reply.data(), static_cast<uint32_t>(m.reply.size()), false);
    std::vector<char> text(kTextSize);
    for (auto _ : state) {
        // Each iteration renders into the local buffer and then parses that buffer, so the parser
        // always reads text produced in the same round.
        ZR_DumpConfig(core, text.data(), kTextSize, 0, 1, ZR_DUMP_TOKENS);
        benchmark::DoNotOptimize(ZR_ParseConfigText(text.data(), m.info.get()));
    }
    // Throughput uses the length of the fixture's text, not the buffer rendered here.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::strlen(m.text.data())));
}

void BM_Render(benchmark::State& state)
{
    MaxConfiguration& m = max_configuration();
    ZR_Core core(nullptr, 0);
    core.ZR_BuildConfig(m.reply.data(), static_cast<uint32_t>(m.reply.size()), false);
    std::vector<char> text(kTextSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZR_DumpConfig(core, text.data(), kTextSize, 0, 1, ZR_DUMP_TOKENS));
}

void BM_Parse(benchmark::State& state)
{
    MaxConfiguration& m = max_configuration();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZR_ParseConfigText(m.text.data(), m.info.get()));
}

// The floor: find every token of the same text and nothing else.
void BM_PlainTokenizing(benchmark::State& state)
{
    MaxConfiguration& m = max_configuration();
    for (auto _ : state) {
        size_t tokens = 0;
        bool in_token = false;
        // Stops at the first NUL. For "ab  c\n", counts rise at 'a' and at 'c', giving 2, because
        // a token is counted only on a non-delimiter whose predecessor was a delimiter.
        for (const char* p = m.text.data(); *p; ++p) {
            bool delimiter = *p == ' ' || *p == '\n' || *p == '\r';
            tokens += !delimiter && !in_token;
            in_token = !delimiter;
        }
        benchmark::DoNotOptimize(tokens);
    }
    // Bytes per iteration are the text's length up to its NUL.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::strlen(m.text.data())));
}

BENCHMARK(BM_RenderAndParse);
BENCHMARK(BM_Render);
BENCHMARK(BM_Parse);
BENCHMARK(BM_PlainTokenizing);

}  // namespace

BENCHMARK_MAIN();
