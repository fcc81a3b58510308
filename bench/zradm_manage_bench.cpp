// Times a sample of `zradm -M` commands that change the largest simulated
// configuration, each as a whole process on a fresh `max` machine: a cache
// change, a spare add (its drive-mixing prompt answered), a check start, and
// reading an event log of 1 000 entries from the start. The machine is made
// before each run and not timed. Reports each command's median, its peak
// memory and the exit status it gave.
//
//   build/bench/zradm_manage_bench [runs]
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zrsim/machine.h"
#include "zrsim/model.h"

#include "process_run.h"

namespace {

using bench::median;
using bench::Run;
using bench::run_once;

constexpr int kEventCount = 1000;

void fresh_max()
{
    zrsim::reset("max");
}

// Every disk the tool can name is a member or a spare on `max`: array 1
// lets its dedicated spare, disk 2, go.
void spare_disk_free()
{
    fresh_max();
    zrsim::with_machine([](zrsim::Machine& m) {
        zrsim::find_array(m.current, 1)->spares.clear();
        m.previous = m.current;
        return true;
    });
}

// Entries of the kinds a running machine writes: arrays degrading, disks
// failing and coming back, tasks starting, configuration changes.
void thousand_events()
{
    fresh_max();
    constexpr std::array<uint16_t, 6> kNumbers = {1015, 1013, 1038, 1108, 1037, 1012};
    zrsim::with_machine([&](zrsim::Machine& m) {
        for (int i = 0; i < kEventCount; ++i)
            zrsim::log_event(m, kNumbers[i % kNumbers.size()],
                             {static_cast<uint32_t>(i % 38 + 1), static_cast<uint32_t>(i % 16)});
        return true;
    });
}

struct Sample {
    const char* label;
    std::vector<std::string> words;  // after the binary
    bool answer_yes;                 // the command's prompt is answered "YES"
    void (*prepare)();
};

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 31;
    const std::string bin = ZR_BUILD_DIR;
    char pattern[] = "/tmp/zr-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string dir = pattern;
    setenv("ZRSIM_DIR", pattern, 1);
    const std::string yes_file = dir + "/yes";
    if (FILE* f = std::fopen(yes_file.c_str(), "w")) {
        std::fputs("YES\n", f);
        std::fclose(f);
    } else {
        return 1;
    }

    const std::vector<Sample> samples = {
        {"zradm -M -ca r -a 1", {"-M", "-ca", "r", "-a", "1"}, false, fresh_max},
        {"zradm -M -as -a 1 -d 2", {"-M", "-as", "-a", "1", "-d", "2"}, true, spare_disk_free},
        {"zradm -M -cs -a 1", {"-M", "-cs", "-a", "1"}, false, fresh_max},
        {"zradm -M -ev 0 (1000 events)", {"-M", "-ev", "0"}, false, thousand_events},
    };
    for (const Sample& s : samples) {
        std::vector<std::string> words = {bin + "/zradm/zradm"};
        words.insert(words.end(), s.words.begin(), s.words.end());
        const std::string& input = s.answer_yes ? yes_file : std::string("/dev/null");
        std::vector<double> ms;
        double peak = 0;
        int exit_status = 0;
        for (int i = 0; i <= runs; ++i) {
            s.prepare();
            const Run r = run_once(words, input);
            exit_status = r.exit_status;
            if (i == 0)
                continue;  // the first run warms the caches
            ms.push_back(r.ms);
            peak = std::max(peak, r.peak_mib);
        }
        std::printf("%-30s median %6.2f ms, peak %.1f MiB, exit %d\n", s.label, median(ms), peak,
                    exit_status);
    }
    std::string cleanup = "rm -rf '" + dir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
