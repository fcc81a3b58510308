// The driver statistics report: a known record printed at every level of
// detail against the text the report must give, the values derived from
// several fields at their edges, the bound of the caller's buffer, and the
// read behind ZR_BufferPrintApiGetStats against the simulated driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "api/zr_api.h"
#include "api/zr_stats_report.h"
#include "support/device_paths.h"
#include "support/sim_fixture.h"
#include "transport/zrtl.h"
#include "zrsim/machine.h"

namespace {

using testpaths::kCore;

// A statistics record written field by field at the driver's offsets.
class StatsRecordBuilder {
public:
    // Checks ZR_PrintStatsRecord and ZR_BufferPrintApiGetStats. StatsRecordBuilder writes
    // little-endian words, quads and raw texts into a zeroed record of ZR_STATS_RECORD_SIZE bytes,
    // and report prints that record at a level, checking the returned length against strlen.
    // known_record gives each field a distinct value, and the kLevelN strings hold the lines each
    // level adds, so lines_up_to(level) is the whole expected report; split_lines and line_of pick
    // out single lines for the edge cases. The StatsReportRead fixture calls the API against the
    // simulated driver and reads its journal to see which statistics read was sent.
    StatsRecordBuilder& word(size_t offset, uint32_t value)
    {
        for (size_t i = 0; i < 4; ++i)
            bytes_.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    // The low 32 bits go at offset and the high 32 bits at offset + 4, each low byte first.
    StatsRecordBuilder& quad(size_t offset, uint64_t value)
    {
        word(offset, static_cast<uint32_t>(value));
        return word(offset + 4, static_cast<uint32_t>(value >> 32));
    }
    // At most 32 bytes; a text of 32 has no terminator in the record.
    StatsRecordBuilder& text(size_t offset, const std::string& value)
    {
        // Copies value.size() bytes and no terminator, so a shorter text is ended by the zeros
        // already in the record; at() checks only the first byte's offset.
        std::memcpy(&bytes_.at(offset), value.data(), value.size());
        return *this;
    }
    StatsRecordBuilder& fill(uint8_t value)
    {
        // Sets every byte, including the text fields, so those texts have no terminator.
        bytes_.fill(value);
        return *this;
    }

    std::string report(uint32_t level) const
    {
        // The 16384 bytes start as 0x7f rather than zero, so an unterminated text would make
        // strlen disagree with the returned length.
        std::vector<char> text(16384, '\x7f');
        const size_t length =
            ZR_PrintStatsRecord(bytes_.data(), bytes_.size(), level, text.data(), text.size());
        EXPECT_EQ(length, std::strlen(text.data()));
        return text.data();
    }
    const uint8_t* data() const { return bytes_.data(); }

private:
    // Value-initialised, so every byte starts at zero.
    std::array<uint8_t, ZR_STATS_RECORD_SIZE> bytes_{};
};

// Every field of the report holds a value no other field holds, so a line
// reading the wrong offset shows.
StatsRecordBuilder known_record()
{
    // Pairs of offset and 32-bit word. Derived lines follow from them: bus sectors 3000 + 5192 =
    // 8192 over 512 requests and core sectors 10000 + 6384 = 16384 over 2048 requests give 4.00
    // and 8.00 MB at 512 bytes a sector, BusMB/CoreMB 0.50, sizes 16 / 8 = 2.00 and requests 512 /
    // 2048 = 0.25.
    static const std::pair<size_t, uint32_t> kWords[] = {
        {72, 0xdeadbeef}, {80, 0x1000},      {88, 0x2000}, {96, 0xffffffff}, {120, 21},
        {124, 60},        {128, 47},         {132, 59},    {136, 512},       {140, 3000},
        {144, 5192},      {148, 0x80000001}, {152, 9},     {156, 2048},      {160, 10000},
        {164, 6384},      {176, 1000},       {180, 400},   {184, 125},       {188, 100},
        {192, 500},       {196, 300},        {200, 10},    {204, 4},         {208, 23},
        {212, 29},        {216, 37},         {220, 51},    {224, 75},        {228, 5},
        {232, 200},       {236, 50},         {240, 41},    {244, 128},       {248, 80},
        {252, 20},        {256, 32},         {260, 8},     {264, 42},        {268, 43},
        {272, 44},        {276, 63},         {280, 71},    {284, 65},        {288, 30},
        {292, 3},         {296, 77},         {300, 16},    {304, 64},        {308, 250},
        {312, 25},        {316, 31},         {320, 7},     {452, 57},        {456, 123},
        {460, 83},        {464, 27},         {468, 35},    {472, 49},        {476, 53},
        {480, 67},        {484, 12},         {496, 1},     {500, 55},        {504, 6},
        {512, 69},        {516, 2},          {520, 73},    {524, 79},        {528, 17},
        {532, 33},        {536, 19},         {540, 0},     {544, 0x10000},   {592, 61},
        {616, 45},        {640, 46},         {648, 85},    {652, 81},        {656, 39},
    };
    StatsRecordBuilder record;
    for (const auto& [offset, value] : kWords)
        record.word(offset, value);
    // Thirty-two words from 324, each 1003 + 10 × i, which print in tenths as WorstLatencyLower[i]
    // = 100.3 + i.
    for (uint32_t i = 0; i < 32; ++i)
        record.word(324 + 4 * i, 1003 + i * 10);
    // HostTotalMB prints the quad at 104 divided by 1953 with the remainder dropped, so 1953 ×
    // 40000 + 5 gives 40000; the quad at 112 gives DiskTotalMB 5000000000, a value past 32 bits.
    return record.quad(104, 1953ull * 40000 + 5)
        .quad(112, 1953ull * 5000000000)
        .text(0, "ZR 9.2.0.1042")
        .text(32, "Sim Controller X");
}

// RunMode External comes from the word 1 at 496 and DebugMode OFF from 0 at 540; CoreIocActive
// 0x80000001 prints unsigned, AvailableMemory is 0x10000 = 65536, and StreamHits is 50 of 200
// lookups, 25.00 %.
const char* const kLevel0Lines = "BUILD:                        ZR 9.2.0.1042\n"
                                 "Hardware:                     Sim Controller X\n"
                                 "RunMode:                      External\n"
                                 "DebugMode:                    OFF     \n"
                                 "HostTotalMB:                  40000   \n"
                                 "DiskTotalMB:                  5000000000\n"
                                 "TotalBusR/W:                  4.00 MB\n"
                                 "TotalCoreR/W:                 8.00 MB\n"
                                 "BusMB/CoreMB:                 0.50\n"
                                 "BusIoSize/CoreIoSize:         2.00\n"
                                 "BusRequests/CoreRequests:     0.25\n"
                                 "BusIocTotalRequests:          512\n"
                                 "BusIocActive:                 47\n"
                                 "CoreIocActive:                2147483649\n"
                                 "CoreIocTotalRequests:         2048\n"
                                 "AvailableMemory:              65536   \n"
                                 "IocCount:                     128\n"
                                 "CleanBufferCount:             63\n"
                                 "DirtyBufferCount:             71\n"
                                 "FreeBufferCount:              65\n"
                                 "StreamHits:                   50  25.00 % \n"
                                 "ZR_InitConfigFlushDone:       17      \n"
                                 "ZR_ConfigRescanOn:            33      \n"
                                 "ZR_LogMemoryIsNV:             19      \n"
                                 "ZR_DoSmart:                   21\n"
                                 "ZR_SmartPollInterval:         60\n";

const char* const kLevel1Lines = "BusIocActiveMax:              59\n"
                                 "CoreIocActiveMax:             9\n"
                                 "MemMoveActive:                23\n"
                                 "MemMoveActiveMax:             29\n"
                                 "MemXorActive:                 37\n"
                                 "MemXorActiveMax:              51\n"
                                 "DirectIoActive:               55      \n"
                                 "SimpleIoActive:               6       \n";

// Level 2 prints the words at 72, 80, 88 and 96 in lowercase hex without 0x.
const char* const kLevel2Lines = "pLockWaitingQueueHead:        deadbeef\n"
                                 "pLockWaitingQueueTail:        1000    \n"
                                 "pDataMemoryWaitingQueueHead:  2000    \n"
                                 "pIocWaitingQueueHeadReserved: ffffffff\n"
                                 "ZR_ReservedIocCount:          69      \n"
                                 "ZR_BuffersInProgress:         2       \n"
                                 "BootDirtyBuffers:             67\n";

const char* const kLevel3Lines = "BusIocTotalSectorsRead:       3000\n"
                                 "BusIocTotalSectorsWrite:      5192\n"
                                 "CoreTotalSectorsRead:         10000\n"
                                 "CoreTotalSectorsWrite:        6384\n"
                                 "MergeTotal:                   75\n"
                                 "MergeBlocked:                 5\n"
                                 "TouchedRegionMapWrites:       77\n"
                                 "BootTimeLogEntryCount:        12\n"
                                 "ZR_BuffersInProgressLimit:    73      \n"
                                 "ZR_ActiveBuffersLimitUpper:   79      \n"
                                 "PagePromoteCount:             39      \n";

// Each hit is a percentage of its access count: 125, 500 and 10 of the 1000 read accesses; 100,
// 300 and 4 of the 400 write accesses; 20 of 80, 16 of 64, 8 of 32, 3 of 30, and StreamDataHit 250
// of 1000. Latencies print in tenths: 25 at 312 is 2.5, while 57, 123 and 83 are 5.7, 12.3 and
// 8.3.
const char* const kLevel4Lines = "ReadCacheAccess:              1000\n"
                                 "StreamReadLookups:            200\n"
                                 "StreamPrefetches:             41\n"
                                 "StreamDataHit:                250  25.00 % \n"
                                 "StripeWrites:                 42\n"
                                 "StripeWritesPartial:          43\n"
                                 "NonStripeWrites:              44\n"
                                 "WriteCacheAccess:             400\n"
                                 "ReadGhostCacheHit:            125  12.50 %\n"
                                 "ReadCacheHit:                 500  50.00%\n"
                                 "WriteGhostCacheHit:           100  25.00%\n"
                                 "WriteCacheHit:                300  75.00%\n"
                                 "ReadDataBlocked:              10  1.00%\n"
                                 "WriteDataBlocked:             4  1.00%\n"
                                 "ParityReadAccess:             80\n"
                                 "ParityReadHit:                20  25.00%\n"
                                 "RMWCacheAccess:               64\n"
                                 "RMWCacheHit:                  16  25.00%\n"
                                 "OldDataReadAccess:            32\n"
                                 "OldDataReadHit:               8  25.00%\n"
                                 "FlushAccessed:                30\n"
                                 "FlushResourcePoolAccessed:    3  10.00%\n"
                                 "WorstLatency:                 2.5\n"
                                 "WorstLatencyRoute:            31\n"
                                 "WorstLatencyDevice:           7\n"
                                 "WorstLatencyLower[ 0]:        100.3\n"
                                 "WorstLatencyLower[ 1]:        101.3\n"
                                 "WorstLatencyLower[ 2]:        102.3\n"
                                 "WorstLatencyLower[ 3]:        103.3\n"
                                 "WorstLatencyLower[ 4]:        104.3\n"
                                 "WorstLatencyLower[ 5]:        105.3\n"
                                 "WorstLatencyLower[ 6]:        106.3\n"
                                 "WorstLatencyLower[ 7]:        107.3\n"
                                 "WorstLatencyLower[ 8]:        108.3\n"
                                 "WorstLatencyLower[ 9]:        109.3\n"
                                 "WorstLatencyLower[10]:        110.3\n"
                                 "WorstLatencyLower[11]:        111.3\n"
                                 "WorstLatencyLower[12]:        112.3\n"
                                 "WorstLatencyLower[13]:        113.3\n"
                                 "WorstLatencyLower[14]:        114.3\n"
                                 "WorstLatencyLower[15]:        115.3\n"
                                 "WorstLatencyLower[16]:        116.3\n"
                                 "WorstLatencyLower[17]:        117.3\n"
                                 "WorstLatencyLower[18]:        118.3\n"
                                 "WorstLatencyLower[19]:        119.3\n"
                                 "WorstLatencyLower[20]:        120.3\n"
                                 "WorstLatencyLower[21]:        121.3\n"
                                 "WorstLatencyLower[22]:        122.3\n"
                                 "WorstLatencyLower[23]:        123.3\n"
                                 "WorstLatencyLower[24]:        124.3\n"
                                 "WorstLatencyLower[25]:        125.3\n"
                                 "WorstLatencyLower[26]:        126.3\n"
                                 "WorstLatencyLower[27]:        127.3\n"
                                 "WorstLatencyLower[28]:        128.3\n"
                                 "WorstLatencyLower[29]:        129.3\n"
                                 "WorstLatencyLower[30]:        130.3\n"
                                 "WorstLatencyLower[31]:        131.3\n"
                                 "WorstSimpleIoLatency:         5.7\n"
                                 "WorstDirectIoLatency:         12.3\n"
                                 "WorstFileIoLatency:           8.3\n"
                                 "TwoTripWriteRate:             45\n"
                                 "OneTripWriteRate:             46\n"
                                 "DoWriteBypass:                85\n"
                                 "WriteBypassThreshold:         81\n"
                                 "ActiveRaid5FlushesLimit:      61\n"
                                 "UnbufferedStrategy:           27\n"
                                 "BufferedStrategy:             35\n"
                                 "WriteCacheStrategy:           49\n"
                                 "ReadCacheStrategy:            53\n";

// k < 5 caps the levels, so 5, 9 and 0xFFFFFFFF all give the level 4 text, and the loop ends
// before k could wrap at level 0xFFFFFFFF.
std::string lines_up_to(uint32_t level)
{
    const char* const kLevels[] = {kLevel0Lines, kLevel1Lines, kLevel2Lines, kLevel3Lines,
                                   kLevel4Lines};
    std::string text;
    for (uint32_t k = 0; k <= level && k < 5; ++k)
        text += kLevels[k];
    return text;
}

// Each line keeps its '\n'; a text that does not end in '\n' fails the check and loses its last
// piece.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end + 1 - start));
    EXPECT_EQ(start, text.size()) << "the report ends with a line feed";
    return lines;
}

// The labels end in ':', so WorstLatency: does not match the WorstLatencyLower lines; a missing
// label gives a marker that no expected line equals.
std::string line_of(const std::string& report, const std::string& label)
{
    for (const std::string& line : split_lines(report))
        if (line.compare(0, label.size(), label) == 0)
            return line;
    return "(no line " + label + ")";
}

TEST(StatsReport, KnownRecordPrintsEveryLevelAsTheReportReads)
{
    const StatsRecordBuilder record = known_record();
    EXPECT_EQ(record.report(0), kLevel0Lines);
    EXPECT_EQ(record.report(3), lines_up_to(3));
    // Each level adds its own lines after those of the levels below.
    const std::pair<uint32_t, size_t> kLevels[] = {{0, 26},  {1, 34},  {2, 41},  {3, 52},
                                                   {4, 121}, {5, 121}, {9, 121}, {0xFFFFFFFF, 121}};
    for (const auto& [level, count] : kLevels) {
        const std::string report = record.report(level);
        EXPECT_EQ(report, lines_up_to(level)) << level;
        EXPECT_EQ(split_lines(report).size(), count) << level;
    }
}

TEST(StatsReport, LevelFourCountsTheWorstLatencyLowerLinesFromZeroToThirtyOne)
{
    const std::vector<std::string> lines = split_lines(known_record().report(4));
    std::vector<std::string> lower;
    for (const std::string& line : lines)
        if (line.compare(0, 17, "WorstLatencyLower") == 0)
            lower.push_back(line);
    // Thirty-two lines, with indexes padded to two places.
    ASSERT_EQ(lower.size(), 32u);
    EXPECT_EQ(lower.front(), "WorstLatencyLower[ 0]:        100.3\n");
    EXPECT_EQ(lower[9], "WorstLatencyLower[ 9]:        109.3\n");
    EXPECT_EQ(lower.back(), "WorstLatencyLower[31]:        131.3\n");
    EXPECT_EQ(known_record().report(4), lines_up_to(4));
}

TEST(StatsReport, AllZeroRecordPrintsZerosAndNeverInfinityOrNotANumber)
{
    // In a zero record at level 4, every quotient and percentage has a zero divisor.
    const std::string report = StatsRecordBuilder().report(4);
    EXPECT_EQ(report.find("inf"), std::string::npos);
    EXPECT_EQ(report.find("nan"), std::string::npos);
    const std::vector<std::string> lines = split_lines(report);
    ASSERT_EQ(lines.size(), 121u);
    // The empty BUILD text and RunMode PCI both come from zeros, the latter from the word at 496.
    EXPECT_EQ(lines[0], "BUILD:                        \n");
    EXPECT_EQ(lines[2], "RunMode:                      PCI\n");
    EXPECT_EQ(lines[3], "DebugMode:                    OFF     \n");
    EXPECT_EQ(lines[4], "HostTotalMB:                  0       \n");
    EXPECT_EQ(lines[6], "TotalBusR/W:                  0.00 MB\n");
    EXPECT_EQ(lines[7], "TotalCoreR/W:                 0.00 MB\n");
    EXPECT_EQ(lines[8], "BusMB/CoreMB:                 0.00\n");
    EXPECT_EQ(lines[9], "BusIoSize/CoreIoSize:         0.00\n");
    EXPECT_EQ(lines[10], "BusRequests/CoreRequests:     0.00\n");
    // StreamHits and ReadGhostCacheHit print their zero percentage with two blanks before %,
    // ReadCacheHit with none.
    EXPECT_EQ(lines[20], "StreamHits:                   0  0.00  % \n");
    EXPECT_EQ(line_of(report, "ReadGhostCacheHit:"), "ReadGhostCacheHit:            0  0.00  %\n");
    EXPECT_EQ(line_of(report, "ReadCacheHit:"), "ReadCacheHit:                 0  0.00%\n");
    EXPECT_EQ(line_of(report, "pLockWaitingQueueHead:"),
              "pLockWaitingQueueHead:        0       \n");
    EXPECT_EQ(line_of(report, "WorstLatency:"), "WorstLatency:                 0.0\n");
}

// The derived values at their edges, one field set and the line it gives.
TEST(StatsReport, DerivedValuesAtTheirEdges)
{
    struct Case {
        std::vector<std::pair<size_t, uint32_t>> words;
        const char* line;
    };
    // One sector is 512 bytes and prints as 0.00 MB, while 2048 + 2048 sectors make 2 MB; two
    // words of 0xFFFFFFFF make 8589934590 sectors, about 4194304 MB. 4096 bus sectors over 4
    // requests against 4096 core sectors over 1 request give 1024 / 4096 = 0.25, and
    // ReadGhostCacheHit of 3 against 1 read access is 300.00%.
    const Case kCases[] = {
        {{{140, 1}}, "TotalBusR/W:                  0.00 MB\n"},
        {{{144, 1}}, "TotalBusR/W:                  0.00 MB\n"},
        {{{140, 2048}, {144, 2048}}, "TotalBusR/W:                  2.00 MB\n"},
        {{{140, 3}}, "TotalBusR/W:                  0.00 MB\n"},  // one whole kilobyte
        {{{164, 4096}}, "TotalCoreR/W:                 2.00 MB\n"},
        // Counters near 2^32 add up without wrapping.
        {{{140, 0xFFFFFFFF}, {144, 0xFFFFFFFF}}, "TotalBusR/W:                  4194304.00 MB\n"},
        {{{312, 25}}, "WorstLatency:                 2.5\n"},
        {{{452, 1}}, "WorstSimpleIoLatency:         0.1\n"},
        {{{236, 50}, {232, 200}}, "StreamHits:                   50  25.00 % \n"},
        {{{236, 50}}, "StreamHits:                   50  0.00  % \n"},
        {{{232, 200}}, "StreamHits:                   0  0.00  % \n"},
        {{{184, 3}, {176, 1}}, "ReadGhostCacheHit:            3  300.00%\n"},
        // A quotient whose divisor is zero prints 0.00.
        {{{140, 4096}}, "BusMB/CoreMB:                 0.00\n"},
        {{{140, 4096}, {136, 1}}, "BusIoSize/CoreIoSize:         0.00\n"},
        {{{136, 7}}, "BusRequests/CoreRequests:     0.00\n"},
        {{{140, 4096}, {160, 2048}}, "BusMB/CoreMB:                 2.00\n"},
        {{{140, 4096}, {136, 4}, {160, 4096}, {156, 1}}, "BusIoSize/CoreIoSize:         0.25\n"},
        {{{136, 3}, {156, 4}}, "BusRequests/CoreRequests:     0.75\n"},
        // Words are unsigned.
        {{{148, 0xFFFFFFFF}}, "CoreIocActive:                4294967295\n"},
        {{{544, 0x80000000}}, "AvailableMemory:              2147483648\n"},
        {{{96, 0xABCDEF01}}, "pIocWaitingQueueHeadReserved: abcdef01\n"},
        {{{496, 7}}, "RunMode:                      External\n"},
        {{{540, 0x100}}, "DebugMode:                    ON      \n"},
    };
    // Each case starts from a zero record, so only its own words are set.
    for (const Case& c : kCases) {
        StatsRecordBuilder record;
        for (const auto& [offset, value] : c.words)
            record.word(offset, value);
        const std::string line = c.line;
        // The label is the line up to its colon, searched for in the whole level 4 report.
        EXPECT_EQ(line_of(record.report(4), line.substr(0, line.find(':') + 1)), line);
    }
}

TEST(StatsReport, SixtyFourBitTotalsUseTheirWholeWidth)
{
    StatsRecordBuilder record;
    // 1953 × 0x123456789 + 1952 gives HostTotalMB 0x123456789 = 4886718345: the quotient needs
    // more than 32 bits, and the largest remainder, 1952, is dropped. DiskTotalMB is the largest
    // quad divided by 1953.
    record.quad(104, 1953ull * 0x123456789 + 1952).quad(112, ~0ull);
    const std::string report = record.report(0);
    EXPECT_EQ(line_of(report, "HostTotalMB:"), "HostTotalMB:                  4886718345\n");
    EXPECT_EQ(line_of(report, "DiskTotalMB:"), "DiskTotalMB:                  9445337467337200\n");
}

TEST(StatsReport, DriverTextsAreBoundedDataNeverFormats)
{
    StatsRecordBuilder record;
    const std::string full(32, 'B');
    // 32 'B' bytes fill the BUILD field with no terminator, and the Hardware field at 32 follows
    // directly; a nonzero word at 64 sits right after Hardware.
    record.text(0, full).text(32, "%s%n%x%%").word(64, 0x41414141);
    const std::string report = record.report(0);
    // BUILD shows exactly the 32 bytes, so reading stops at the end of the field even without a
    // terminator.
    EXPECT_EQ(line_of(report, "BUILD:"), "BUILD:                        " + full + "\n");
    // The format directives come out exactly as written.
    EXPECT_EQ(line_of(report, "Hardware:"), "Hardware:                     %s%n%x%%\n");

    // A full 32-byte Hardware text prints alone, without the word at 64 that follows it.
    record.text(32, std::string(32, 'H'));
    EXPECT_EQ(line_of(record.report(0), "Hardware:"),
              "Hardware:                     " + std::string(32, 'H') + "\n");
}

TEST(StatsReport, ShortRecordReadsAsOnePaddedWithZeros)
{
    StatsRecordBuilder record;
    record.word(148, 0x01020304).word(656, 0x0A0B0C0D);
    // CoreIocActive (148) keeps the two bytes a 150-byte record has of it.
    std::vector<char> text(ZR_STATS_REPORT_SIZE);
    // A 150-byte record keeps bytes 0x04 and 0x03 of the word at 148, read low first as 0x0304 =
    // 772; PagePromoteCount at 656 lies wholly outside and reads as zero.
    ZR_PrintStatsRecord(record.data(), 150, 3, text.data(), text.size());
    EXPECT_EQ(line_of(text.data(), "CoreIocActive:"), "CoreIocActive:                772\n");
    EXPECT_EQ(line_of(text.data(), "PagePromoteCount:"),
              "PagePromoteCount:             0       \n");
    // Nothing past the record's 660 bytes is read.
    ZR_PrintStatsRecord(record.data(), 659, 3, text.data(), text.size());
    // At 659 bytes the word at 656 keeps 0x0D, 0x0C and 0x0B, which read as 0x0B0C0D = 723981.
    EXPECT_EQ(line_of(text.data(), "PagePromoteCount:"),
              "PagePromoteCount:             723981  \n");
    // A null record of size 0 prints the zero record's report.
    EXPECT_EQ(ZR_PrintStatsRecord(nullptr, 0, 0, text.data(), text.size()),
              StatsRecordBuilder().report(0).size());
    EXPECT_EQ(std::string(text.data()), StatsRecordBuilder().report(0));
}

// Fills the text with guard bytes past text_size and prints into it.
struct GuardedReport {
    std::vector<char> bytes;
    size_t length;
};

GuardedReport print_guarded(const StatsRecordBuilder& record, size_t text_size)
{
    constexpr size_t kGuard = 64;
    // text_size bytes of room, then 64 guard bytes of 0x5A.
    GuardedReport out{std::vector<char>(text_size + kGuard, '\x5a'), 0};
    out.length =
        ZR_PrintStatsRecord(record.data(), ZR_STATS_RECORD_SIZE, 4, out.bytes.data(), text_size);
    return out;
}

TEST(StatsReport, SmallBufferCutsTheReportAndNeverWritesPastIt)
{
    const StatsRecordBuilder record = known_record();
    const std::string whole = record.report(4);
    // Sizes 0, 1 and 2, then 30 and 31 around the end of the padded BUILD: label, then the exact
    // fit and larger.
    for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{30}, size_t{31}, size_t{100},
                        whole.size(), whole.size() + 1, whole.size() + 2}) {
        const GuardedReport out = print_guarded(record, size);
        EXPECT_EQ(out.length, whole.size()) << size;
        // With size 0 nothing is written, so there is no text to compare.
        if (size > 0) {
            // At most size - 1 characters are kept, and never more than the whole report.
            const size_t kept = std::min(size - 1, whole.size());
            EXPECT_EQ(std::string(out.bytes.data()), whole.substr(0, kept)) << size;
        }
        // From the first byte the call may not touch (the room's end, or one past the terminator
        // when the room is larger), every byte keeps its guard value.
        for (size_t i = std::min(size, whole.size() + 1); i < out.bytes.size(); ++i)
            ASSERT_EQ(out.bytes[i], '\x5a') << "byte " << i << " of a " << size << "-byte text";
    }
    // No text at all is only counted.
    EXPECT_EQ(ZR_PrintStatsRecord(record.data(), ZR_STATS_RECORD_SIZE, 4, nullptr, 0),
              whole.size());
}

TEST(StatsReport, ReportSizeHoldsTheWidestRecords)
{
    // Widest values at once: texts without a terminator, every word at its
    // top, and records whose percentages and quotients have the smallest
    // divisors.
    StatsRecordBuilder top;
    top.fill(0xFF);
    StatsRecordBuilder percentages;
    percentages.fill(0xFF);
    // The access counts behind each percentage are set to 1, making every percentage as large as
    // the words allow.
    for (size_t divisor : {176, 180, 232, 248, 256, 288, 304})
        percentages.word(divisor, 1);
    StatsRecordBuilder quotients;
    // One core sector with no core write sectors, against the largest bus read count over a single
    // request, widens the MB and size quotients.
    quotients.fill(0xFF).word(160, 1).word(164, 0).word(140, 0xFFFFFFFF).word(136, 1);
    StatsRecordBuilder mb_quotient;
    // Two core sectors for the MB quotient.
    mb_quotient.fill(0xFF).word(160, 2).word(164, 0);
    for (const StatsRecordBuilder* record : {&top, &percentages, &quotients, &mb_quotient}) {
        const std::string report = record->report(4);
        // Each report fits ZR_STATS_REPORT_SIZE with room for the terminator, and no line,
        // counting its '\n', is longer than 63 characters.
        EXPECT_LT(report.size(), size_t{ZR_STATS_REPORT_SIZE});
        EXPECT_EQ(report.find("inf"), std::string::npos);
        for (const std::string& line : split_lines(report))
            EXPECT_LE(line.size(), 63u) << line;
    }
    // 4294967295 hits over one access print as a twelve-digit percentage.
    EXPECT_EQ(line_of(percentages.report(4), "ReadCacheHit:"),
              "ReadCacheHit:                 4294967295  429496729600.00%\n");
}

// The read behind the report, against the simulated driver.
class StatsReportRead : public SimMachineTest {
protected:
    std::vector<uint32_t> stats_reads() const
    {
        // Lists the statistics reads sent to the driver, in order, from the journal's write
        // entries.
        std::vector<uint32_t> subs;
        for (const zrsim::JournalEntry& e : journal())
            if (e.direction == zrsim::JournalDirection::Write && e.function == ZR_FN_READ &&
                (e.sub_function == ZR_CFG_READ_STATS || e.sub_function == ZR_CFG_READ_STATS_RESET))
                subs.push_back(e.sub_function);
        return subs;
    }
};

TEST_F(StatsReportRead, AlternateFlagAsksForTheReadThatStartsTheCountersAgain)
{
    // The journal must be on before the calls, or stats_reads sees nothing.
    enable_journal();
    std::vector<char> text(ZR_STATS_REPORT_SIZE);
    // Each read is answered with a status of the test's own: the status
    // comes back only when that read was the one sent.
    answer_next(ZR_FN_READ, ZR_CFG_READ_STATS, ZR_STS_IO_ERROR);
    // Flag 0 sends the plain statistics read.
    EXPECT_EQ(ZR_BufferPrintApiGetStats(&kCore, text.data(), text.size(), 0, 0, 0),
              uint32_t{ZR_STS_IO_ERROR});
    answer_next(ZR_FN_READ, ZR_CFG_READ_STATS_RESET, ZR_STS_DEVICE_NOT_FOUND);
    // Flags 1 and 0x80000000 both send the read that resets the counters.
    EXPECT_EQ(ZR_BufferPrintApiGetStats(&kCore, text.data(), text.size(), 0, 1, 0),
              uint32_t{ZR_STS_DEVICE_NOT_FOUND});
    answer_next(ZR_FN_READ, ZR_CFG_READ_STATS_RESET, ZR_STS_IO_ERROR);
    EXPECT_EQ(ZR_BufferPrintApiGetStats(&kCore, text.data(), text.size(), 0, 0x80000000, 0),
              uint32_t{ZR_STS_IO_ERROR});
    // Exactly three reads, in call order.
    EXPECT_EQ(stats_reads(), (std::vector<uint32_t>{ZR_CFG_READ_STATS, ZR_CFG_READ_STATS_RESET,
                                                    ZR_CFG_READ_STATS_RESET}));
}

TEST_F(StatsReportRead, RefusedReadStillPrintsTheReportOfAZeroRecord)
{
    answer_next(ZR_FN_READ, ZR_CFG_READ_STATS, ZR_STS_IO_ERROR);
    std::vector<char> text(ZR_STATS_REPORT_SIZE, '\x7f');
    // A refused read still fills the text at level 4 with the zero record's report, and the read's
    // status comes back.
    EXPECT_EQ(ZR_BufferPrintApiGetStats(&kCore, text.data(), text.size(), 4, 0, 0),
              uint32_t{ZR_STS_IO_ERROR});
    EXPECT_EQ(std::string(text.data()), StatsRecordBuilder().report(4));
}

TEST_F(StatsReportRead, SmallTextIsCutAtItsSize)
{
    answer_next(ZR_FN_READ, ZR_CFG_READ_STATS, ZR_STS_IO_ERROR);
    std::vector<char> text(40, '\x5a');
    // A room of 8 holds the seven characters "BUILD: " and the terminator, and the bytes from 8 on
    // keep their 0x5A.
    EXPECT_EQ(ZR_BufferPrintApiGetStats(&kCore, text.data(), 8, 4, 0, 0),
              uint32_t{ZR_STS_IO_ERROR});
    EXPECT_EQ(std::string(text.data()), "BUILD: ");
    for (size_t i = 8; i < text.size(); ++i)
        ASSERT_EQ(text[i], '\x5a') << i;
}

TEST_F(StatsReportRead, CoreThatCannotBeOpenedOrNoCoreAtAll)
{
    char text[64];
    std::memset(text, 'x', sizeof text);
    use_preset("nodriver");
    // With no driver the core cannot be opened: the status says so, and the text is made empty.
    EXPECT_EQ(ZR_BufferPrintApiGetStats(&kCore, text, sizeof text, 4, 0, 0),
              uint32_t{ZR_STS_INVALID_CORE_HANDLE});
    EXPECT_EQ(text[0], '\0');
    // A null core, or a null text with a nonzero size, is refused as a bad parameter.
    EXPECT_EQ(ZR_BufferPrintApiGetStats(nullptr, text, sizeof text, 4, 0, 0),
              uint32_t{ZRTL_STS_INVALID_PARAMETER});
    EXPECT_EQ(ZR_BufferPrintApiGetStats(&kCore, nullptr, 16, 4, 0, 0),
              uint32_t{ZRTL_STS_INVALID_PARAMETER});
}

TEST_F(StatsReportRead, ReadBufferIsFreedWhateverTheReadGave)
{
    // The allocation count must be unchanged after one read with the simulator's own answer and
    // one refused read.
    const uint32_t before = ZRTL_AllocationCount();
    std::vector<char> text(ZR_STATS_REPORT_SIZE);
    ZR_BufferPrintApiGetStats(&kCore, text.data(), text.size(), 4, 0, 0);
    answer_next(ZR_FN_READ, ZR_CFG_READ_STATS, ZR_STS_IO_ERROR);
    ZR_BufferPrintApiGetStats(&kCore, text.data(), text.size(), 4, 0, 0);
    EXPECT_EQ(ZRTL_AllocationCount(), before);
}

}  // namespace
