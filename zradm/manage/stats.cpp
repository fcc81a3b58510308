/*
 * Fetches the core's statistics report into a zeroed heap buffer and prints it, or prints a
 * failure line. The buffer is freed on both paths, and the handler returns 1 only when the driver
 * reports success.
 */
#include <cstring>

#include "zradm/cli_print.h"
#include "zradm/manage/handlers.h"
#include "zradm/state.h"

namespace {

constexpr uint32_t kReportBufferSize = 32768;
constexpr uint32_t kReportLevel = 4;  // every line of the report

// The buffer handed to the driver must be at least as large as the report size the API declares.
static_assert(kReportBufferSize >= ZR_STATS_REPORT_SIZE);

}  // namespace

int handle_get_stats(const ManageRequest&)
{
    auto* report = static_cast<char*>(ZRTL_AllocFunc(kReportBufferSize, "GetStats"));
    if (!report)
        return 0;
    std::memset(report, 0, kReportBufferSize);
    const uint32_t status = ZR_BufferPrintApiGetStats(zradm_current_core(), report,
                                                      kReportBufferSize, kReportLevel, 0, 0);
    const bool printed = status == ZR_STS_SUCCESS;
    if (printed)
        cli_print("%s\n", report);
    else
        cli_print("get stats failure\n");
    ZRTL_Free(report);
    return printed ? 1 : 0;
}
