// Turns a disk data page (the reply of one of the data-returning disk
// commands 0x400E to 0x4014) into a compact line-oriented text of tagged
// tokens, so that a caller can store or parse disk health data without
// knowing the binary layouts. Every text ends with " Done: \n".
//
// Page kinds, by command code:
//   0x400E  SMART status; the SCSI Informational Exceptions log page when its
//           first byte is 0x2F
//   0x400F  summary SMART error log
//   0x4010  SMART self-test log; on an NVMe disk the NVMe SMART / Health
//           Information page (below)
//   0x4011  comprehensive SMART error log, 16 sectors of five entries
//   0x4012  extended comprehensive SMART error log, 16 pages of four entries
//   0x4013  extended SMART self-test log
//   0x4014  SMART attribute data
// On an NVMe disk every code but 0x4010 still reads its bytes as the ATA page.
//
// Reading rules. The page is read only inside the bytes given (and no
// further than 8192 of them): every byte beyond them reads as zero, so a
// short page reads as one whose tail is zero; a log entry is read only
// within its own bytes; an Informational Exceptions parameter that does not
// lie wholly inside the page ends the list. The logs of several sectors
// keep their entries per 512 bytes: five 90-byte entries from byte 2 of each
// sector of the comprehensive log, four 124-byte entries from byte 4 of each
// page of the extended one. Error log entries are numbered by sector (or
// page) and position: the running number of an entry is 5 x (sector - 1) +
// position in the comprehensive log and 4 x (page - 1) + position in the
// extended one, and the list ends after the entry whose running number
// reaches the log's index. Self-test status texts come from the upper four
// bits of the status byte (the lower four hold the percent of the test
// remaining). In an extended command block "ECD" is the block's position (0
// for an empty block) and "CDS" its device control byte.
//
// The NVMe health page (512 bytes, little-endian) is one line:
//   NCW  critical warning (byte 0)
//   TMP  composite temperature in Celsius (kelvin word at byte 1, - 273)
//   ASP  available spare, percent (byte 3)
//   AST  available spare threshold, percent (byte 4)
//   PU   percentage used (byte 5)
//   DUR  data units read (byte 32)           DUW  data units written (48)
//   HRC  host read commands (64)             HWC  host write commands (80)
//   CBT  controller busy time, minutes (96)  PC   power cycles (112)
//   POH  power-on hours (128)                US   unsafe shutdowns (144)
//   ME   media and data integrity errors (160)
//   NEL  error information log entries (176)
//   WCT  warning composite temperature time, minutes (32 bits at 192)
//   CCT  critical composite temperature time, minutes (32 bits at 196)
// The 128-bit counters are shown by their low 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the longest text any page can give, with its terminator (pages
// are read no further than ZR_DISK_DATA_PAGE_SIZE bytes, 8192). The densest
// Informational Exceptions page gives it: 1,636 parameters of one byte (107
// characters of text for every 5 bytes of page) and one of four bytes (149)
// fill its 8,188 bytes of parameters, and with the header line (21) and
// " Done: \n" (8) the text is 175,230 characters. The other kinds stay far
// below: the comprehensive log at most 45,672, the extended one 40,122, the
// rest under 3,000.
constexpr size_t ZR_SMART_TEXT_SIZE = 175231;

// Writes the text of a page of page_size bytes into out (out_size bytes; never
// written past, and terminated whenever out_size is not 0) and returns the
// length of the whole text without its terminator: when that is out_size or
// more the text did not fit and out holds its first out_size - 1 characters.
// A code outside 0x400E-0x4014 gives an empty text and 0.
size_t ZR_EncodeSmartPage(uint32_t code, bool nvme, const uint8_t* page, size_t page_size,
                          char* out, size_t out_size);
