// Times `zradm -M -qa` on the largest simulated configuration as a whole
// process, against the tool's quickest run (refusing too many arguments,
// which exits before touching the machine), and reports the medians, their
// ratio and each one's peak memory.
//
//   build/bench/zradm_query_bench [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "process_run.h"

using bench::median;
using bench::Run;
using bench::run_once;

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 31;
    const std::string bin = ZR_BUILD_DIR;
    char pattern[] = "/tmp/zr-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    setenv("ZRSIM_DIR", pattern, 1);
    run_once({bin + "/sim/zrsim", "reset", "--preset", "max"});

    const std::vector<std::string> query = {bin + "/zradm/zradm", "-M", "-qa"};
    std::vector<std::string> trivial = {bin + "/zradm/zradm"};
    trivial.insert(trivial.end(), 81, "x");
    run_once(query);
    run_once(trivial);

    std::vector<double> query_ms, trivial_ms;
    double query_peak = 0, trivial_peak = 0;
    for (int i = 0; i < runs; ++i) {
        Run q = run_once(query);
        Run t = run_once(trivial);
        query_ms.push_back(q.ms);
        trivial_ms.push_back(t.ms);
        query_peak = std::max(query_peak, q.peak_mib);
        trivial_peak = std::max(trivial_peak, t.peak_mib);
    }
    std::string cleanup = std::string("rm -rf '") + pattern + "'";
    if (std::system(cleanup.c_str()) != 0)
        return 1;

    double q = median(query_ms), t = median(trivial_ms);
    std::printf("zradm -M -qa (max preset): median %.2f ms, peak %.1f MiB\n", q, query_peak);
    std::printf("zradm refusing 81 words:   median %.2f ms, peak %.1f MiB\n", t, trivial_peak);
    std::printf("ratio of medians:          %.2f\n", q / t);
    return 0;
}
