// What one operation pays before it can do anything: constructing a core
// reads a channel number and the whole configuration and builds the objects.
// Measured on the simulated machine's presets, each in a scratch directory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/zr_core.h"
#include "zrsim/machine.h"
#include "zrsim/wire.h"

namespace {

void use_scratch_machine(const std::string& preset)
{
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/zr-bench-XXXXXX";
        dir = mkdtemp(pattern);
        setenv("ZRSIM_DIR", dir.c_str(), 1);
    }
    zrsim::reset(preset);
}

void BM_CoreConstruct(benchmark::State& state, const char* preset)
{
    use_scratch_machine(preset);
    uint32_t disks = 0;
    for (auto _ : state) {
        ZR_Core core(".", "Core1", 0);
        disks = core.PhysicalCount;
        benchmark::DoNotOptimize(disks);
    }
    state.counters["disks"] = disks;
}

// The object build alone, over a reply already in memory.
void BM_BuildConfig(benchmark::State& state, const char* preset)
{
    zrsim::Machine machine = zrsim::make_preset(preset);
    std::vector<uint8_t> reply =
        zrsim::encode_config_reply(machine.current, machine.generation, false);
    for (auto _ : state) {
        ZR_Core core(nullptr, 0);
        core.ZR_BuildConfig(reply.data(), static_cast<uint32_t>(reply.size()), false);
        benchmark::DoNotOptimize(core.LogicalCount);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}

BENCHMARK_CAPTURE(BM_CoreConstruct, default, "default");
BENCHMARK_CAPTURE(BM_CoreConstruct, max, "max");
BENCHMARK_CAPTURE(BM_BuildConfig, default, "default");
BENCHMARK_CAPTURE(BM_BuildConfig, max, "max");

}  // namespace

BENCHMARK_MAIN();
