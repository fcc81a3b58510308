// The driver's statistics report: one read of the driver's run-time record
// and its report, a fixed list of lines (a label padded to 30 characters,
// then the value) in levels of detail. Every line is a row of the table
// below; the values derived from several fields are computed in single
// precision.
#include "api/zr_stats_report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "api/zr_api.h"
#include "config/zr_core.h"
#include "transport/zr_bytes.h"

namespace {

// The block is one read request plus one page, but only the first ZR_READ_REQUEST_SIZE bytes are
// cleared, read into and printed.
constexpr uint32_t kReadBlockSize = ZR_READ_REQUEST_SIZE + ZRTL_PAGE_SIZE;
// The build and hardware texts are 32 bytes each, at offsets 0 and 32.
constexpr size_t kTextWidth = 32;  // the build and hardware texts
constexpr size_t kLabelWidth = 30;
// A decimal megabyte is 1000000 / 512 = 1953.125 sectors; total_mb divides by 1953, so 3906
// sectors print as 2.
constexpr uint64_t kSectorsPerMb = 1953;  // 512-byte sectors in a decimal megabyte
// The WorstLatencyLower row expands into 32 lines at offsets 324, 328, ..., 448, which ends just
// before WorstSimpleIoLatency at 452.
constexpr uint32_t kLatencyLowerCount = 32;

// Fields the derived values read (byte offsets into the record).
constexpr size_t kBusIocTotalRequests = 136;
constexpr size_t kBusIocTotalSectorsRead = 140;
constexpr size_t kBusIocTotalSectorsWrite = 144;
constexpr size_t kCoreIocTotalRequests = 156;
constexpr size_t kCoreTotalSectorsRead = 160;
constexpr size_t kCoreTotalSectorsWrite = 164;

// Appends to the caller's text as one snprintf over the whole report would:
// what does not fit is counted but not written, and the text stays
// terminated.
class ReportWriter {
public:
    // A null text gets size 0, so the writer only counts and never writes.
    ReportWriter(char* text, size_t size) : text_(text), size_(text ? size : 0)
    {
        if (size_)
            text_[0] = '\0';
    }

#if defined(__GNUC__)
    // The format string is argument 2 because the implicit this pointer counts as argument 1.
    __attribute__((format(printf, 2, 3)))
#endif
    void
    print(const char* format, ...)
    {
        char* at = nullptr;
        size_t room = 0;
        // Once the text is full, vsnprintf gets a null pointer and 0 room, so it writes nothing
        // but still returns the would-be length, and length() keeps growing like one snprintf over
        // the whole report.
        if (length_ < size_) {
            at = text_ + length_;
            room = size_ - length_;
        }
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(at, room, format, args);
        va_end(args);
        // A negative result (an encoding error) adds nothing to the length.
        if (written > 0)
            length_ += static_cast<size_t>(written);
    }

    size_t length() const
    {
        return length_;
    }

private:
    char* text_;
    size_t size_;
    size_t length_ = 0;
};

// The record and the values derived from more than one of its fields.
struct StatsRecord {
    explicit StatsRecord(ZR_ByteView view);

    ZR_ByteView Fields;
    float BusMb;
    float CoreMb;
    float BusIoSize;
    float CoreIoSize;
};

// A zero divisor gives 0, never an infinity or a not-a-number.
float quotient(float dividend, float divisor)
{
    return divisor != 0.0f ? dividend / divisor : 0.0f;
}

float ratio(uint32_t part, uint32_t whole)
{
    // For example, ratio(25, 200) is 25 / 200 * 100 = 12.5.
    if (part == 0 || whole == 0)
        return 0.0f;
    return static_cast<float>(part) / static_cast<float>(whole) * 100.0f;
}

// Two 32-bit counters add up without wrapping.
float sectors(const ZR_ByteView& fields, size_t read, size_t write)
{
    // The counters are widened to 64 bits before the sum, so 0xFFFFFFFF + 1 gives 4294967296
    // instead of 0. The float then keeps only about 24 bits of precision.
    return static_cast<float>(uint64_t{fields.u32(read)} + fields.u32(write));
}

// Whole kilobytes (two sectors each) in MB.
float megabytes(float sector_count)
{
    // Fewer than two sectors is less than one kilobyte, so the result is 0 MB.
    if (sector_count < 2.0f)
        return 0.0f;
    // Truncates to whole kilobytes before dividing: 3001 sectors give 1500 KB, which is 1500 /
    // 1024 = 1.46 MB.
    return static_cast<float>(static_cast<uint64_t>(sector_count / 2.0f)) / 1024.0f;
}

// Kilobytes per request.
float io_size(float sector_count, uint32_t requests)
{
    if (sector_count == 0.0f || requests == 0)
        return 0.0f;
    // For example, 1000 sectors over 10 requests give 1000 / 20 = 50 KB per request.
    return sector_count / (2.0f * static_cast<float>(requests));
}

StatsRecord::StatsRecord(ZR_ByteView view) : Fields(view)
{
    // The derived values are computed once per record, and the bus, core and quotient rows read
    // them from here.
    const float bus = sectors(view, kBusIocTotalSectorsRead, kBusIocTotalSectorsWrite);
    const float core = sectors(view, kCoreTotalSectorsRead, kCoreTotalSectorsWrite);
    BusMb = megabytes(bus);
    CoreMb = megabytes(core);
    BusIoSize = io_size(bus, view.u32(kBusIocTotalRequests));
    CoreIoSize = io_size(core, view.u32(kCoreIocTotalRequests));
}

struct ReportRow;
using ValuePrinter = void (*)(ReportWriter& out, const StatsRecord& record, const ReportRow& row,
                              size_t offset);

// One line of the report, or Count lines of consecutive words whose labels
// carry their index.
struct ReportRow {
    uint32_t Level;
    const char* Label;
    ValuePrinter Print;
    size_t Offset;
    // An offset into the record, not a value: the hits printers read the word at this offset as
    // the whole that the percentage is taken of.
    size_t Divisor = 0;  // the field a percentage is taken of
    uint32_t Count = 1;
};

// Word values are unsigned: a word above 2^31 is not shown negative.

void text(ReportWriter& out, const StatsRecord& record, const ReportRow&, size_t offset)
{
    char value[kTextWidth + 1];
    // value has room for the 32 text bytes plus one byte for a terminator.
    record.Fields.text(offset, kTextWidth, value);
    out.print("%s\n", value);
}

void run_mode(ReportWriter& out, const StatsRecord& record, const ReportRow&, size_t offset)
{
    // Any nonzero word shows "External"; zero shows "PCI".
    out.print("%s\n", record.Fields.u32(offset) ? "External" : "PCI");
}

void on_off(ReportWriter& out, const StatsRecord& record, const ReportRow&, size_t offset)
{
    out.print("%-8s\n", record.Fields.u32(offset) ? "ON" : "OFF");
}

void total_mb(ReportWriter& out, const StatsRecord& record, const ReportRow&, size_t offset)
{
    // A 64-bit sector count, divided by 1953 with integer division.
    out.print("%-8" PRIu64 "\n", record.Fields.u64(offset) / kSectorsPerMb);
}

void bus_mb(ReportWriter& out, const StatsRecord& record, const ReportRow&, size_t)
{
    out.print("%-4.2f MB\n", record.BusMb);
}

void core_mb(ReportWriter& out, const StatsRecord& record, const ReportRow&, size_t)
{
    out.print("%-4.2f MB\n", record.CoreMb);
}

void mb_quotient(ReportWriter& out, const StatsRecord& record, const ReportRow&, size_t)
{
    out.print("%-4.2f\n", quotient(record.BusMb, record.CoreMb));
}

void io_size_quotient(ReportWriter& out, const StatsRecord& record, const ReportRow&, size_t)
{
    out.print("%-4.2f\n", quotient(record.BusIoSize, record.CoreIoSize));
}

void request_quotient(ReportWriter& out, const StatsRecord& record, const ReportRow&, size_t)
{
    out.print("%-4.2f\n", quotient(static_cast<float>(record.Fields.u32(kBusIocTotalRequests)),
                                   static_cast<float>(record.Fields.u32(kCoreIocTotalRequests))));
}

void word(ReportWriter& out, const StatsRecord& record, const ReportRow&, size_t offset)
{
    out.print("%u\n", record.Fields.u32(offset));
}

void word8(ReportWriter& out, const StatsRecord& record, const ReportRow&, size_t offset)
{
    out.print("%-8u\n", record.Fields.u32(offset));
}

void hex8(ReportWriter& out, const StatsRecord& record, const ReportRow&, size_t offset)
{
    out.print("%-8x\n", record.Fields.u32(offset));
}

// Three spellings of "count and its percentage", each kept as the report
// has always shown it.
void hits_wide_blank(ReportWriter& out, const StatsRecord& record, const ReportRow& row,
                     size_t offset)
{
    const uint32_t part = record.Fields.u32(offset);
    // Same as hits_wide, with one extra space before the newline.
    out.print("%u  %-6.2f%% \n", part, ratio(part, record.Fields.u32(row.Divisor)));
}

void hits_wide(ReportWriter& out, const StatsRecord& record, const ReportRow& row, size_t offset)
{
    const uint32_t part = record.Fields.u32(offset);
    out.print("%u  %-6.2f%%\n", part, ratio(part, record.Fields.u32(row.Divisor)));
}

void hits(ReportWriter& out, const StatsRecord& record, const ReportRow& row, size_t offset)
{
    const uint32_t part = record.Fields.u32(offset);
    out.print("%u  %-4.2f%%\n", part, ratio(part, record.Fields.u32(row.Divisor)));
}

// The driver counts latencies in tenths.
void latency(ReportWriter& out, const StatsRecord& record, const ReportRow&, size_t offset)
{
    // A stored 123 prints as 12.3.
    out.print("%1.1f\n", static_cast<float>(record.Fields.u32(offset)) * 0.1f);
}

// clang-format off
constexpr ReportRow kRows[] = {
    {0, "BUILD:", text, 0},
    {0, "Hardware:", text, 32},
    {0, "RunMode:", run_mode, 496},
    {0, "DebugMode:", on_off, 540},
    {0, "HostTotalMB:", total_mb, 104},
    {0, "DiskTotalMB:", total_mb, 112},
    {0, "TotalBusR/W:", bus_mb, 0},
    {0, "TotalCoreR/W:", core_mb, 0},
    {0, "BusMB/CoreMB:", mb_quotient, 0},
    {0, "BusIoSize/CoreIoSize:", io_size_quotient, 0},
    {0, "BusRequests/CoreRequests:", request_quotient, 0},
    {0, "BusIocTotalRequests:", word, kBusIocTotalRequests},
    {0, "BusIocActive:", word, 128},
    {0, "CoreIocActive:", word, 148},
    {0, "CoreIocTotalRequests:", word, kCoreIocTotalRequests},
    {0, "AvailableMemory:", word8, 544},
    {0, "IocCount:", word, 244},
    {0, "CleanBufferCount:", word, 276},
    {0, "DirtyBufferCount:", word, 280},
    {0, "FreeBufferCount:", word, 284},
    {0, "StreamHits:", hits_wide_blank, 236, 232},
    {0, "ZR_InitConfigFlushDone:", word8, 528},
    {0, "ZR_ConfigRescanOn:", word8, 532},
    {0, "ZR_LogMemoryIsNV:", word8, 536},
    {0, "ZR_DoSmart:", word, 120},
    {0, "ZR_SmartPollInterval:", word, 124},
    {1, "BusIocActiveMax:", word, 132},
    {1, "CoreIocActiveMax:", word, 152},
    {1, "MemMoveActive:", word, 208},
    {1, "MemMoveActiveMax:", word, 212},
    {1, "MemXorActive:", word, 216},
    {1, "MemXorActiveMax:", word, 220},
    {1, "DirectIoActive:", word8, 500},
    {1, "SimpleIoActive:", word8, 504},
    {2, "pLockWaitingQueueHead:", hex8, 72},
    {2, "pLockWaitingQueueTail:", hex8, 80},
    {2, "pDataMemoryWaitingQueueHead:", hex8, 88},
    {2, "pIocWaitingQueueHeadReserved:", hex8, 96},
    {2, "ZR_ReservedIocCount:", word8, 512},
    {2, "ZR_BuffersInProgress:", word8, 516},
    {2, "BootDirtyBuffers:", word, 480},
    {3, "BusIocTotalSectorsRead:", word, kBusIocTotalSectorsRead},
    {3, "BusIocTotalSectorsWrite:", word, kBusIocTotalSectorsWrite},
    {3, "CoreTotalSectorsRead:", word, kCoreTotalSectorsRead},
    {3, "CoreTotalSectorsWrite:", word, kCoreTotalSectorsWrite},
    {3, "MergeTotal:", word, 224},
    {3, "MergeBlocked:", word, 228},
    {3, "TouchedRegionMapWrites:", word, 296},
    {3, "BootTimeLogEntryCount:", word, 484},
    {3, "ZR_BuffersInProgressLimit:", word8, 520},
    {3, "ZR_ActiveBuffersLimitUpper:", word8, 524},
    {3, "PagePromoteCount:", word8, 656},
    {4, "ReadCacheAccess:", word, 176},
    {4, "StreamReadLookups:", word, 232},
    {4, "StreamPrefetches:", word, 240},
    {4, "StreamDataHit:", hits_wide_blank, 308, 176},
    {4, "StripeWrites:", word, 264},
    {4, "StripeWritesPartial:", word, 268},
    {4, "NonStripeWrites:", word, 272},
    {4, "WriteCacheAccess:", word, 180},
    {4, "ReadGhostCacheHit:", hits_wide, 184, 176},
    {4, "ReadCacheHit:", hits, 192, 176},
    {4, "WriteGhostCacheHit:", hits, 188, 180},
    {4, "WriteCacheHit:", hits, 196, 180},
    {4, "ReadDataBlocked:", hits, 200, 176},
    {4, "WriteDataBlocked:", hits, 204, 180},
    {4, "ParityReadAccess:", word, 248},
    {4, "ParityReadHit:", hits, 252, 248},
    {4, "RMWCacheAccess:", word, 304},
    {4, "RMWCacheHit:", hits, 300, 304},
    {4, "OldDataReadAccess:", word, 256},
    {4, "OldDataReadHit:", hits, 260, 256},
    {4, "FlushAccessed:", word, 288},
    {4, "FlushResourcePoolAccessed:", hits, 292, 288},
    {4, "WorstLatency:", latency, 312},
    {4, "WorstLatencyRoute:", word, 316},
    {4, "WorstLatencyDevice:", word, 320},
    {4, "WorstLatencyLower", latency, 324, 0, kLatencyLowerCount},
    {4, "WorstSimpleIoLatency:", latency, 452},
    {4, "WorstDirectIoLatency:", latency, 456},
    {4, "WorstFileIoLatency:", latency, 460},
    {4, "TwoTripWriteRate:", word, 616},
    {4, "OneTripWriteRate:", word, 640},
    {4, "DoWriteBypass:", word, 648},
    {4, "WriteBypassThreshold:", word, 652},
    {4, "ActiveRaid5FlushesLimit:", word, 592},
    {4, "UnbufferedStrategy:", word, 464},
    {4, "BufferedStrategy:", word, 468},
    {4, "WriteCacheStrategy:", word, 472},
    {4, "ReadCacheStrategy:", word, 476},
};
// clang-format on

constexpr uint32_t report_line_count()
{
    // Adds up Count over all rows: 89 rows with a Count of 1 plus the one 32-line row give 121.
    uint32_t lines = 0;
    for (const ReportRow& row : kRows)
        lines += row.Count;
    return lines;
}

static_assert(report_line_count() == 121, "ZR_STATS_REPORT_SIZE counts 121 lines");
// The report buffer allows 63 bytes for each of the 121 lines plus a terminator, so adding a row
// means changing both asserts and ZR_STATS_REPORT_SIZE.
static_assert(ZR_STATS_REPORT_SIZE == 121 * 63 + 1);

void print_label(ReportWriter& out, const ReportRow& row, uint32_t index)
{
    if (row.Count == 1) {
        out.print("%-30s", row.Label);
        return;
    }
    char label[kLabelWidth + 1];
    // For example, index 5 gives "WorstLatencyLower[ 5]:", which is then padded to 30 columns.
    std::snprintf(label, sizeof label, "%s[%2u]:", row.Label, index);
    out.print("%-30s", label);
}

// Only a reply the driver gave as a record (whole, or cut short at its
// end) is a record; after a refusal the buffer holds the refusal.
bool holds_record(uint32_t read_status)
{
    // ZR_STS_EOF counts as a record, because the reply is a record cut short at its end.
    return read_status == ZR_STS_SUCCESS || read_status == ZR_STS_EOF;
}

}  // namespace

size_t ZR_PrintStatsRecord(const uint8_t* record, size_t record_size, uint32_t level, char* text,
                           size_t text_size)
{
    // A field cut by the end of a short record keeps the bytes it has.
    uint8_t padded[ZR_STATS_RECORD_SIZE] = {};
    // A null record leaves every byte zero, so the numbers print as 0. A record longer than
    // ZR_STATS_RECORD_SIZE is cut, and bytes past a shorter record_size stay zero.
    if (record)
        std::memcpy(padded, record, record_size < sizeof padded ? record_size : sizeof padded);
    const StatsRecord stats(ZR_ByteView(padded, sizeof padded));
    ReportWriter out(text, text_size);
    for (const ReportRow& row : kRows) {
        // Levels add up: level 2 prints the rows of levels 0, 1 and 2.
        if (row.Level > level)
            continue;
        for (uint32_t i = 0; i < row.Count; ++i) {
            print_label(out, row, i);
            // Each index of a multi-line row reads the next 32-bit word.
            row.Print(out, stats, row, row.Offset + 4 * i);
        }
    }
    // This is the length the whole report needs, which can exceed text_size - 1 when the text was
    // cut.
    return out.length();
}

uint32_t ZR_BufferPrintApiGetStats(const ZR_CoreInstance* core, char* text, uint32_t text_size,
                                   uint32_t level, uint32_t alternate, uint32_t)
{
    // A null text is accepted only together with a text_size of 0.
    if (!core || (text_size && !text))
        return ZRTL_STS_INVALID_PARAMETER;
    // Clearing first means the caller sees an empty text on every early return below.
    if (text_size)
        text[0] = '\0';
    ZRTL_LockGuard lock;
    ZR_CoreRecordName name(*core);
    ZR_Core opened(name.machine, name.core, 0);
    if (!opened.HasHandle())
        return ZR_STS_INVALID_CORE_HANDLE;
    ZRTL_AlignedBlock block(kReadBlockSize, "ZR_BufferPrintApiGetStats");
    uint8_t* reply = block.data();
    if (!reply)
        return ZR_STS_SPACE_NOT_ALLOCATED;
    // Only the request part of the block is cleared before the read.
    std::memset(reply, 0, ZR_READ_REQUEST_SIZE);
    // A nonzero alternate selects the read-and-reset variant of the statistics read.
    const uint32_t status = opened.ZR_ConfigRead(
        reply, ZR_READ_REQUEST_SIZE, alternate ? ZR_CFG_READ_STATS_RESET : ZR_CFG_READ_STATS, 0);
    const bool record = holds_record(status);
    // After a refusal, a report of zeros is printed instead of the refusal bytes. The status is
    // returned either way, so only the status tells whether the values are real.
    ZR_PrintStatsRecord(record ? reply : nullptr, record ? ZR_READ_REQUEST_SIZE : 0, level, text,
                        text_size);
    return status;
}
