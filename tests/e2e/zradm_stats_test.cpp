// zradm -M -gs end to end: the driver's statistics report as the tool
// prints it, the one read it sends, and the failure text when the driver
// refuses that read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "protocol/zr_wire.h"
#include "support/sim_fixture.h"

namespace {

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

class ZradmStats : public SimMachineTest {
protected:
    void SetUp() override
    {
        SimMachineTest::SetUp();
        if (!e2e::running_as_root())
            GTEST_SKIP() << "zradm must run as root";
        enable_journal();
    }

    // The read sub-functions written to the driver, configuration reads and
    // status queries left out.
    std::vector<uint32_t> reads_sent() const
    {
        std::vector<uint32_t> subs;
        for (const zrsim::JournalEntry& e : journal())
            if (e.direction == zrsim::JournalDirection::Write && e.function == ZR_FN_READ &&
                e.sub_function != ZR_CFG_READ_CONFIG && e.sub_function != ZR_CFG_READ_STATUS)
                subs.push_back(e.sub_function);
        return subs;
    }
};

TEST_F(ZradmStats, PrintsEveryLineOfTheReportAfterOneStatisticsRead)
{
    for (const char* word : {"-gs", "--getstats"}) {
        zrsim::journal_clear();
        const e2e::RunResult r = e2e::run_zradm({"-M", word});
        EXPECT_EQ(r.exit_status, 0) << word;
        EXPECT_EQ(r.err, "");
        // A machine just reset: its build and hardware texts, nothing moved.
        const std::string first_lines = "\n\n"
                                        "BUILD:                        9.3.2-00162\n"
                                        "Hardware:                     ZR RAID 1f0a:7905 03:00.1\n"
                                        "RunMode:                      PCI\n"
                                        "DebugMode:                    OFF     \n"
                                        "HostTotalMB:                  0       \n"
                                        "DiskTotalMB:                  0       \n"
                                        "TotalBusR/W:                  0.00 MB\n"
                                        "TotalCoreR/W:                 0.00 MB\n"
                                        "BusMB/CoreMB:                 0.00\n";
        EXPECT_EQ(r.out.substr(0, first_lines.size()), first_lines) << word;
        const std::vector<std::string> lines = split_lines(r.out);
        // Two leading empty lines, the 121 lines of level 4, and the line
        // feed the tool adds after the report.
        ASSERT_EQ(lines.size(), 124u) << r.out;
        EXPECT_EQ(lines[27], "ZR_SmartPollInterval:         60");
        EXPECT_EQ(lines[122], "ReadCacheStrategy:            2");
        EXPECT_EQ(lines[123], "");
        EXPECT_EQ(reads_sent(), std::vector<uint32_t>{ZR_CFG_READ_STATS}) << word;
    }
}

// I/O the machine sees moves the report: a mirror writes every copy, so the
// disks see twice the host's sectors, in the fewer, longer requests its
// write-back cache merges.
TEST_F(ZradmStats, CountersMoveWithTheIoTheArraysSee)
{
    ASSERT_EQ(e2e::run_zrsim({"io", "1", "write", "64M"}).exit_status, 0);
    const e2e::RunResult r = e2e::run_zradm({"-M", "-gs"});
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 124u) << r.out;
    EXPECT_EQ(lines[8], "TotalBusR/W:                  64.00 MB");
    EXPECT_EQ(lines[9], "TotalCoreR/W:                 128.00 MB");
    EXPECT_EQ(lines[10], "BusMB/CoreMB:                 0.50");
    EXPECT_EQ(lines[13], "BusIocTotalRequests:          1024");
    EXPECT_EQ(lines[16], "CoreIocTotalRequests:         512");
}

TEST_F(ZradmStats, RefusedReadSaysSoAndFails)
{
    answer_next(ZR_FN_READ, ZR_CFG_READ_STATS, ZR_STS_IO_ERROR);
    const e2e::RunResult r = e2e::run_zradm({"-M", "-gs"});
    EXPECT_EQ(r.out, "\n\nget stats failure\n");
    EXPECT_EQ(r.exit_status, 1);

    zrsim::FaultRule broken;
    broken.function = ZR_FN_READ;
    broken.sub_function = ZR_CFG_READ_STATS;
    broken.action = zrsim::FaultAction::Fail;
    add_fault(broken);
    const e2e::RunResult failed = e2e::run_zradm({"-M", "-gs"});
    EXPECT_EQ(failed.out, "\n\nget stats failure\n");
    EXPECT_EQ(failed.exit_status, 1);
}

}  // namespace
