// Reading the simulated machine's state file, which every process that
// touches the machine does once: the `max` preset's text (two configurations
// of 152 disks and 38 arrays), as the machine writes it and with a key this
// version does not know on every line, which makes every line take the
// reading by key. Writing the same text is measured for comparison.
#include <benchmark/benchmark.h>

#include <string>

#include "zrsim/machine.h"
#include "zrsim/wire.h"

namespace {

const std::string& max_text()
{
    static const std::string text = zrsim::format_machine(zrsim::make_preset("max"));
    return text;
}

// Every line but the first and the last gains a key no reader asks for; the
// edited text is one of the older format, without a checksum.
const std::string& max_text_with_unknown_keys()
{
    static const std::string text = [] {
        const std::string& plain = max_text();
        std::string out;
        out.reserve(plain.size() * 2);
        size_t start = 0;
        bool first = true;
        while (start < plain.size()) {
            const size_t nl = plain.find('\n', start);
            const std::string line = plain.substr(start, nl - start);
            start = nl + 1;
            if (line.starts_with("checksum "))
                continue;  // a file edited so is one without a checksum
            out += first ? "zrsim-machine 1" : line;
            if (!first && line != "end")
                out += " future_key=1";
            out += '\n';
            first = false;
        }
        return out;
    }();
    return text;
}

void parse(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        zrsim::Machine machine;
        std::string error;
        if (!zrsim::parse_machine(text, machine, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(machine);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseMaxMachine(benchmark::State& state)
{
    parse(state, max_text());
}

void BM_ParseMaxMachineByKey(benchmark::State& state)
{
    parse(state, max_text_with_unknown_keys());
}

void BM_FormatMaxMachine(benchmark::State& state)
{
    const zrsim::Machine machine = zrsim::make_preset("max");
    for (auto _ : state)
        benchmark::DoNotOptimize(zrsim::format_machine(machine));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * max_text().size()));
}

}  // namespace

BENCHMARK(BM_ParseMaxMachine);
BENCHMARK(BM_ParseMaxMachineByKey);
BENCHMARK(BM_FormatMaxMachine);

BENCHMARK_MAIN();
