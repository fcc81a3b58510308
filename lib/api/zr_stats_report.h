// The driver's statistics record as the report reads it, and the printer
// that turns one record into the report's text. ZR_BufferPrintApiGetStats
// reads the record from the driver and hands it to the printer; tests and
// the fuzz target hand it records of their own.
#pragma once

#include <cstddef>
#include <cstdint>

// The report reads the first this many bytes of the driver's reply.
constexpr size_t ZR_STATS_RECORD_SIZE = 660;

// Prints the report of record (its first record_size bytes; bytes beyond
// them and beyond ZR_STATS_RECORD_SIZE read as zero) at the given level of
// detail into text with snprintf's rules: at most text_size - 1 characters
// and a terminator, nothing at all when text_size is 0. Returns the length
// of the whole report, as snprintf does.
size_t ZR_PrintStatsRecord(const uint8_t* record, size_t record_size, uint32_t level, char* text,
                           size_t text_size);
