// The disk data page encoder: each page kind built by hand against its exact
// text, the guards that make a page empty, the rules on status and state
// bytes, and the bounds: short and oversized pages, small output buffers and
// the room the longest text needs.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "util/zr_smart_text.h"

namespace {

// Checks the text ZR_EncodeSmartPage makes from disk data pages of each code, with the NVMe flag
// off and on. Page writes little-endian values at fixed offsets into a zeroed 8192-byte vector,
// and each builder fills the fields that one layout reads. encode runs the encoder into one shared
// buffer of ZR_SMART_TEXT_SIZE bytes and checks that the returned length matches the terminated
// text. Table tests compare whole texts; the later tests probe status and state bytes, where the
// error logs stop, pages shorter or longer than 8192 bytes, the longest text, small output buffers
// and codes outside the range.
constexpr uint32_t kStatus = 0x400E;
constexpr uint32_t kSummaryLog = 0x400F;
constexpr uint32_t kSelfTestLog = 0x4010;
constexpr uint32_t kComprehensiveLog = 0x4011;
constexpr uint32_t kExtendedErrorLog = 0x4012;
constexpr uint32_t kExtendedSelfTestLog = 0x4013;
// The codes run from kStatus to kAttributes without a gap, and TheLongestTextFillsTheRoomExactly
// counts through them one by one, so a code added in between would be swept in too.
constexpr uint32_t kAttributes = 0x4014;

// A zeroed page of the driver's size, written at explicit offsets.
struct Page {
    // Starts as 8192 zero bytes, so every field a builder leaves alone reads as zero; the expected
    // texts for empty entries and descriptors rely on this.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8192, 0);

    Page& u8(size_t at, uint8_t v)
    {
        // at() throws std::out_of_range for an offset past the 8192 bytes, so a builder offset
        // outside the page fails the test instead of writing past the vector.
        bytes.at(at) = v;
        return *this;
    }
    // Low byte first: u16(452, 0x123) stores 0x23 at 452 and 0x01 at 453.
    Page& u16(size_t at, uint16_t v) { return u8(at, v & 0xFF).u8(at + 1, v >> 8); }
    // Writes the listed bytes at consecutive offsets, so run(2, {a, b, c}) covers bytes 2, 3 and
    // 4.
    Page& run(size_t at, std::initializer_list<uint8_t> values)
    {
        for (uint8_t v : values)
            u8(at++, v);
        return *this;
    }
};

std::string encode(uint32_t code, const uint8_t* page, size_t size, bool nvme = false)
{
    // One buffer serves every call; the returned std::string is a copy, so a later call cannot
    // change a text that an earlier call returned.
    static std::vector<char> out(ZR_SMART_TEXT_SIZE);
    size_t length = ZR_EncodeSmartPage(code, nvme, page, size, out.data(), out.size());
    // A length equal to the buffer size would mean the text was cut, and the strlen check makes
    // sure the returned length is that of the terminated text actually written.
    EXPECT_LT(length, out.size());
    EXPECT_EQ(std::strlen(out.data()), length);
    return out.data();
}

std::string encode(uint32_t code, const Page& page, bool nvme = false)
{
    return encode(code, page.bytes.data(), page.bytes.size(), nvme);
}

// Concatenates n copies of s; an n of zero or less gives an empty string.
std::string times(int n, const std::string& s)
{
    std::string all;
    for (int i = 0; i < n; ++i)
        all += s;
    return all;
}

// Two hex digits per byte, so zeros(19) stands for nineteen zero bytes in a dump such as EI.
std::string zeros(int bytes)
{
    return times(bytes, "00");
}

// ---- one page of each kind ---------------------------------------------------

Page status_page()
{
    // Six little-endian words, which the text lists out of offset order: SLD from 0, SM1 from 2,
    // SM2 from 12 (0x1234 = 4660), SM3 from 4, SM4 from 6 and SM5 from 14.
    return Page().u16(0, 2).u16(2, 258).u16(4, 3).u16(6, 4).u16(12, 0x1234).u16(14, 5);
}

// One parameter of length 8: ASC, ASCQ, temperature and five vendor bytes.
Page exceptions_page()
{
    // Byte 0 is 0x2F and bytes 2-3 read high byte first as the page length 0x0010 = 16. The
    // parameter at 4 has code 0x0000, control 0x03 (LP and LBIN set) and length 8, so ASC 0x5D,
    // ASCQ 0x10 and TEMP 0x26 = 38 are followed by five vendor bytes.
    return Page().u8(0, 0x2F).u16(2, 0x1000).run(
        4, {0x00, 0x00, 0x03, 0x08, 0x5D, 0x10, 0x26, 0x01, 0x02, 0x03, 0x04, 0x05});
}

// Entry 1 holds one command and its error; the other entries are empty.
Page summary_log_page()
{
    Page p;
    // Byte 0 is ELV, byte 1 is ELI and the word at 452 is EC, 0x123, which the comprehensive form
    // prints in decimal as 291.
    p.u8(0, 1).u8(1, 2).u16(452, 0x123);
    // First command block of entry 1 at offset 2: bytes 0x10, 0x20, 0x30 give LBA 0x302010 read
    // low byte first, and the last four bytes give TIM 0x12345678.
    p.run(2, {0x00, 0x01, 0x08, 0x10, 0x20, 0x30, 0xE0, 0xC8, 0x78, 0x56, 0x34, 0x12});
    // Error block of entry 1 at 2 + 60: 0x40 is ERR, 0x51 is ST, and 0xAB opens the nineteen bytes
    // that EI prints, up to 0xCD at 62 + 26.
    p.run(62, {0x00, 0x40, 0x08, 0x10, 0x20, 0x30, 0xE0, 0x51, 0xAB});
    // State 3 at 62 + 27 gives ACTIVE/IDLE, and bytes 62 + 28 and 62 + 29 give LIF 0x1234.
    p.u8(62 + 26, 0xCD).u8(62 + 27, 3).u8(62 + 28, 0x34).u8(62 + 29, 0x12);
    return p;
}

// The same command line appears in both the summary form and the comprehensive form of these
// bytes.
const std::string kSummaryCommand =
    "CDS: 1 DCR: 0x00 FR: 0x01 SCR: 0x08 LBA: 0x302010 DR: 0xE0 CMD: 0xC8 TIM: 0x12345678\n";
// EI is the nineteen bytes AB, seventeen zeros and CD, printed as hex without 0x.
const std::string kSummaryError = "EDS: 1 ERR: 0x40 SCR: 0x08 LBA: 0x302010 DR: 0xE0 ST: 0x51  "
                                  "STA: ^ACTIVE/IDLE, BSY 0^ LIF: 0x1234 EI: AB" +
                                  times(17, "00") + "CD \n";

// Descriptors 1, 2, 4, 5 and 6 used, 3 and the rest empty.
Page self_test_page()
{
    // Version word 1 at 0 and index 2 at 508; descriptors are 24 bytes long from offset 2,
    // twenty-one in all.
    Page p;
    p.u16(0, 1).u8(508, 2);
    // Descriptor 1: LLR 0x01, status 0x48, LIF 0x0010 from 0x10 0x00, CPB 0x05 and FLB 0x11223344
    // read low byte first.
    p.run(2, {0x01, 0x48, 0x10, 0x00, 0x05, 0x44, 0x33, 0x22, 0x11});
    // Descriptor 2 sets only LLR and status 0x80; descriptor 3 at 2 + 48 stays zero and prints its
    // number alone.
    p.run(2 + 24, {0x02, 0x80});
    // Descriptor 4 has LLR 0 but status 0xF3, with LIF bytes 0x01 0x02 giving 0x0201; a nonzero
    // status alone is enough for the full line.
    p.run(2 + 72, {0x00, 0xF3, 0x01, 0x02});
    // Descriptor 5 has status 0 but LLR 1, which alone is also enough for the full line.
    p.run(2 + 96, {0x01, 0x00});
    // Descriptor 6 has status 0x9F, whose upper four bits, 9, have no name and print UNKNOWN.
    p.run(2 + 120, {0x00, 0x9F});
    return p;
}

// Error index 7: the five entries of sector 1 and two of sector 2 are
// listed; entry 2 of sector 2 (the seventh) holds a command in its third
// block and an error, and entry 3 of sector 2 is past the index.
Page comprehensive_log_page()
{
    Page p;
    // ELV 1 and ELI 7 go in bytes 0 and 1, and EC 9 in the word at 452.
    p.u8(0, 1).u8(1, 7).u16(452, 9);
    // Sector 2 starts at 512 and its entries are 90 bytes long from offset 2, so entry 2 of that
    // sector starts at 512 + 2 + 90.
    size_t seventh = 512 + 2 + 90;
    // Third command block, 24 bytes into the entry with blocks of 12: SCR 0x01, LBA 0x0000FF, DR
    // 0x40, CMD 0x25 and TIM 0x00000001.
    p.run(seventh + 24, {0x00, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x40, 0x25, 0x01, 0x00, 0x00, 0x00});
    // The error block 60 bytes into the entry gives ERR 0x04 and ST 0x51, with the same SCR, LBA
    // and DR.
    p.run(seventh + 60, {0x00, 0x04, 0x01, 0xFF, 0x00, 0x00, 0x40, 0x51});
    // State 4 gives EXECUTING SMART TEST and byte +88 gives LIF 0x0002; the nineteen EI bytes stay
    // zero.
    p.u8(seventh + 60 + 27, 4).u8(seventh + 60 + 28, 0x02);
    // Entry 3 of sector 2 gets a nonzero error byte, yet the expected text shows nothing of it:
    // the walk stops at the seventh entry.
    p.u8(seventh + 90 + 60 + 1, 0x04);
    return p;
}

// Error index 5: the four entries of page 1 and the first of page 2, which
// holds one command and its error.
Page extended_error_log_page()
{
    Page p;
    // Version 1 in byte 0, index word 5 at 2, and DEC 12 in the word at 500, just past four
    // 124-byte entries from offset 4 (4 + 4 × 124 = 500).
    p.u8(0, 1).u16(2, 5).u16(500, 12);
    // Page 2 starts at 512, so its first entry, the fifth overall, begins at 512 + 4.
    size_t fifth = 512 + 4;
    // First 18-byte command block: CDS 2, FR 0x1234, SCR 0x0108, LBA 0x060504030201 from six bytes
    // read low first, DR 0x40, CR 0x60, and LIF 0x12345678 from the last four bytes.
    p.run(fifth, {0x02, 0x34, 0x12, 0x08, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x40, 0x60,
                  0x00, 0x78, 0x56, 0x34, 0x12});
    // The error block follows five 18-byte command blocks, at +90: ER 0x04, SCR 0x0010, LBA
    // 0xa6a5a4a3a2a1, DR 0x40, SR 0x51, and 0xEE as the first of nineteen EEI bytes.
    p.run(fifth + 90,
          {0x00, 0x04, 0x10, 0x00, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0x40, 0x51, 0xEE});
    // State 3 sits at +31 and LIF 0x000a at +32 of the error block.
    p.u8(fifth + 90 + 31, 3).u8(fifth + 90 + 32, 0x0A);
    // The second entry of page 2 gets a nonzero error byte past the index, and the expected text
    // shows nothing of it.
    p.u8(fifth + 124 + 90 + 1, 0x04);
    return p;
}

Page extended_self_test_page()
{
    // Version 1, index word 1, and descriptor 1 at 4: LBAL 0x01, status 0x25, LIF 0x0120 from 0x20
    // 0x01, CPB 0 and FLBA 0x060504030201; the other eighteen descriptors print as ESTL: 0.
    return Page().u8(0, 1).u16(2, 1).run(
        4, {0x01, 0x25, 0x20, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
}

// A plain attribute, an entry without ID, two temperatures (one of them
// negative) and a value past 127 that is not a temperature.
Page attributes_page()
{
    Page p;
    // ELV 16 goes in the word at 0; entries are 12 bytes long from offset 2, with ID, flag word
    // and value in bytes 0-3 and ATT in byte 11.
    p.u16(0, 16);
    p.run(2, {1, 0x0F, 0x00, 100}).u8(2 + 11, 6);
    // An entry with ID 0 prints no line, even though its value and ATT are set.
    p.run(2 + 12, {0, 0x0F, 0x00, 99}).u8(2 + 12 + 11, 1);
    // Two 0xC2 entries with value bytes 0xF0 and 0x24, which the expected text prints as 16 and
    // 36, each with ATT 0.
    p.run(2 + 24, {194, 0x22, 0x00, 0xF0});
    p.run(2 + 36, {194, 0x22, 0x00, 0x24});
    // ID 5 with value 0xC8 prints in full as 200, with ATT 36.
    p.run(2 + 48, {5, 0x33, 0x00, 0xC8}).u8(2 + 48 + 11, 36);
    return p;
}

Page nvme_health_page()
{
    Page p;
    // NCW 2 goes at 0, the temperature word 310 at 1 (printed as 310 - 273 = 37), then ASP 100,
    // AST 10 and PU 3.
    p.u8(0, 2).u16(1, 310).u8(3, 100).u8(4, 10).u8(5, 3);
    // Counters are 16 bytes long from offset 32 and only their low eight bytes print: DUR reads
    // 0x0123456789 = 4886718345, and the 1 at byte 40, in its upper half, leaves the text
    // unchanged.
    p.run(32, {0x89, 0x67, 0x45, 0x23, 0x01}).u8(40, 1);
    // DUW through NEL: nine counters at 48 + 16 × i.
    const uint16_t counters[] = {1000, 5, 6, 7, 8, 9, 10, 11, 12};
    for (size_t i = 0; i < 9; ++i)
        p.u16(48 + 16 * i, counters[i]);
    // WCT and CCT are the words at 192 and 196.
    p.u16(192, 13).u16(196, 14);
    return p;
}

// The last two cases read the NVMe bytes in ATA layouts: bytes 0-1 (0x02 and 310's low byte 0x36)
// give 0x3602 = 13826 for STV and SLD, bytes 2-3 (0x01 and 100) give SM1 0x6401 = 25601, and bytes
// 4-5 (10 and 3) give SM3 0x030A = 778. Byte 508 is zero, so the self-test form lists no
// descriptors.
TEST(SmartText, EveryPageKindGivesItsText)
{
    const struct {
        const char* name;
        uint32_t code;
        bool nvme;
        Page page;
        std::string text;
    } cases[] = {
        {"status", kStatus, false, status_page(),
         "SLD: 2 SM1: 258 SM2: 4660 SM3: 3 SM4: 4 SM5: 5 \n Done: \n"},
        {"informational exceptions", kStatus, false, exceptions_page(),
         "PC: 0x2f LE: 0x0010 \n"
         "DLPD: 0x000003085d10260102030405 \n"
         "PARC: 0x0000\n "
         "LP: 1 LBIN: 1, TMC: 0, ETC: 0, TSD: 0, DS: 0, DU: 0 \n"
         "PLEN: 8 \n"
         "ASC: 0x5d ASCQ: 0x10 TEMP: 38(C) \n"
         "VSPEC: 0x0102030405\n"
         " Done: \n"},
        {"summary error log", kSummaryLog, false, summary_log_page(),
         "ELV: 0x1 ELI: 0x2 EC: 0x123\nSSL: 1\n" + kSummaryCommand + times(4, "CDS: EMPTY\n") +
             kSummaryError + "SSL: 2\n" + times(5, "CDS: EMPTY\n") + "EDS: EMPTY\n" + "SSL: 3\n" +
             times(5, "CDS: EMPTY\n") + "EDS: EMPTY\n" + "SSL: 4\n" + times(5, "CDS: EMPTY\n") +
             "EDS: EMPTY\n" + "SSL: 5\n" + times(5, "CDS: EMPTY\n") + "EDS: EMPTY\n" + " Done: \n"},
        {"comprehensive log of the same bytes", kComprehensiveLog, false, summary_log_page(),
         "ELV: 1 ELI: 2 EC: 291 \nSEC: 1 ELES: 1 \n" + kSummaryCommand + kSummaryError +
             "SEC: 1 ELES: 2 \nEDS: EMPTY\n Done: \n"},
        {"self-test log", kSelfTestLog, false, self_test_page(),
         "STV: 1 STI: 2\n"
         "STD: 1 LLR: 0x01 ST: ^TEST COMPLETED, FAILURE, ELEMENT UNKNOWN^ LIF: 0x0010 CPB: 0x05 "
         "FLB: 0x11223344\n"
         "STD: 2 LLR: 0x02 ST: ^TEST COMPLETED, FAILURE, HANDLING DAMAGE^ LIF: 0x0000 CPB: 0x00 "
         "FLB: 0x00000000\n"
         "STD: 3\n"
         "STD: 4 LLR: 0x00 ST: ^TEST IN PROGRESS^ LIF: 0x0201 CPB: 0x00 FLB: 0x00000000\n"
         "STD: 5 LLR: 0x01 ST: ^NO ERROR OR NOT RUN^ LIF: 0x0000 CPB: 0x00 FLB: 0x00000000\n"
         "STD: 6 LLR: 0x00 ST: ^UNKNOWN^ LIF: 0x0000 CPB: 0x00 FLB: 0x00000000\n" +
             [] {
                 // Descriptors 7 to 21 are zero and print their numbers alone.
                 std::string rest;
                 for (int i = 7; i <= 21; ++i)
                     rest += "STD: " + std::to_string(i) + "\n";
                 return rest;
             }() +
             " Done: \n"},
        {"comprehensive log", kComprehensiveLog, false, comprehensive_log_page(),
         "ELV: 1 ELI: 7 EC: 9 \n"
         "SEC: 1 ELES: 1 \nEDS: EMPTY\nSEC: 1 ELES: 2 \nEDS: EMPTY\nSEC: 1 ELES: 3 \nEDS: EMPTY\n"
         "SEC: 1 ELES: 4 \nEDS: EMPTY\nSEC: 1 ELES: 5 \nEDS: EMPTY\nSEC: 2 ELES: 1 \nEDS: EMPTY\n"
         "SEC: 2 ELES: 2 \n"
         "CDS: 3 DCR: 0x00 FR: 0x00 SCR: 0x01 LBA: 0x0000FF DR: 0x40 CMD: 0x25 TIM: 0x00000001\n"
         "EDS: 2 ERR: 0x04 SCR: 0x01 LBA: 0x0000FF DR: 0x40 ST: 0x51  STA: ^EXECUTING SMART "
         "TEST^ LIF: 0x0002 EI: " +
             zeros(19) + " \n Done: \n"},
        {"extended comprehensive log", kExtendedErrorLog, false, extended_error_log_page(),
         "ELV: 1 ELI: 5 DEC: 12\n" +
             [] {
                 // Entries 1 to 4 of page 1 are zero, so each prints five empty command blocks and
                 // EEDS: 0.
                 std::string empty;
                 for (int k = 1; k <= 4; ++k)
                     empty += "SCT: 1 EEL: " + std::to_string(k) + " \n" + times(5, "ECD: 0 \n") +
                              "EEDS: 0 \n";
                 return empty;
             }() +
             "SCT: 2 EEL: 1 \n"
             "ECD: 1 CDS: 2 FR: 0x1234 SCR: 0x0108 LBA: 0x060504030201 DR: 0x40 CR: 0x60 "
             "LIF: 0x12345678 \n" +
             times(4, "ECD: 0 \n") +
             "EEDS: 5 \n"
             "ER: 0x04 SCR: 0x0010 LBA: 0xa6a5a4a3a2a1 DR: 0x40 SR: 0x51EEI: 0xee" +
             zeros(18) + "\nDS: ^ACTIVE/IDEL, BUSY 0^ LIF: 0x000a \n Done: \n"},
        {"extended self-test log", kExtendedSelfTestLog, false, extended_self_test_page(),
         "ELV: 1 ELI: 1 \n"
         "ESTL: 1 LBAL: 0x01 STS: ^INTERRUPTED BY HOST RESET^ LIF: 0x0120 CPB: 0x00 "
         "FLBA: 0x060504030201 \n" +
             times(18, "ESTL: 0 \n") + " Done: \n"},
        {"attributes", kAttributes, false, attributes_page(),
         "ELV: 16 \n"
         "AID: 0x01 AFL: 0x000F ATV: 100 ATT: 6\n"
         "AID: 0xC2 AFL: 0x0022 ATV: 16 ATT: 0\n"
         "AID: 0xC2 AFL: 0x0022 ATV: 36 ATT: 0\n"
         "AID: 0x05 AFL: 0x0033 ATV: 200 ATT: 36\n"
         " Done: \n"},
        {"NVMe health", kSelfTestLog, true, nvme_health_page(),
         "NCW: 2 TMP: 37 ASP: 100 AST: 10 PU: 3 DUR: 4886718345 DUW: 1000 HRC: 5 HWC: 6 CBT: 7 "
         "PC: 8 POH: 9 US: 10 ME: 11 NEL: 12 WCT: 13 CCT: 14 \n Done: \n"},
        {"NVMe health bytes read as an ATA self-test log", kSelfTestLog, false, nvme_health_page(),
         "STV: 13826 STI: 0 Done: \n"},
        {"NVMe disk, another code: the ATA form", kStatus, true, nvme_health_page(),
         "SLD: 13826 SM1: 25601 SM2: 0 SM3: 778 SM4: 0 SM5: 0 \n Done: \n"},
    };
    // The case name goes into the failure message, so a wrong text points to its case.
    for (const auto& c : cases)
        EXPECT_EQ(encode(c.code, c.page, c.nvme), c.text) << c.name;
}

// Every counter at its largest: each shows all its twenty digits.
TEST(SmartText, NvmeCountersShowWhole)
{
    // Sets the low eight bytes of ten 16-byte counters from offset 32 (DUR at i = 0 through NEL at
    // i = 9). The temperature stays zero and prints 0 - 273 = -273, while WCT and CCT at 192 and
    // 196 stay zero.
    Page p;
    for (size_t i = 0; i < 10; ++i)
        for (size_t b = 0; b < 8; ++b)
            p.u8(32 + 16 * i + b, 0xFF);
    // 2^64 - 1, which has twenty digits.
    const std::string max = "18446744073709551615";
    EXPECT_EQ(encode(kSelfTestLog, p, true),
              "NCW: 0 TMP: -273 ASP: 0 AST: 0 PU: 0 DUR: " + max + " DUW: " + max + " HRC: " + max +
                  " HWC: " + max + " CBT: " + max + " PC: " + max + " POH: " + max + " US: " + max +
                  " ME: " + max + " NEL: " + max + " WCT: 0 CCT: 0 \n Done: \n");
}

TEST(SmartText, InformationalExceptionsParameters)
{
    // In the first case the control byte 0xB4 = 1011 0100 gives DU 1, DS 0, TSD 1, ETC 1, TMC 1
    // from bits 3-2, LBIN 0 and LP 0. In the last case LE is 10: the first parameter takes 5 bytes
    // and leaves 5, more than four, so the 7-byte second parameter is still read.
    const struct {
        const char* name;
        Page page;
        std::string text;
    } cases[] = {
        // Every bit of the control byte, no temperature, then a parameter
        // without ASC that ends the list after its dump.
        {"control bits and an ASC of zero",
         Page().u8(0, 0x2F).u16(2, 0x2000).run(
             4, {0x12, 0x34, 0xB4, 0x02, 0x0B, 0x01, 0x00, 0x01, 0x00, 0x03, 0x00, 0x11, 0x22}),
         "PC: 0x2f LE: 0x0020 \n"
         "DLPD: 0x1234b4020b01 \n"
         "PARC: 0x1234\n "
         "LP: 0 LBIN: 0, TMC: 1, ETC: 1, TSD: 1, DS: 0, DU: 1 \n"
         "PLEN: 2 \n"
         "ASC: 0x0b ASCQ: 0x01 \n"
         "DLPD: 0x00010003001122 \n"
         " Done: \n"},
        // Eight vendor bytes: a blank after the eighth.
        {"eight vendor bytes",
         Page().u8(0, 0x2F).u16(2, 0x0F00).run(
             4, {0x00, 0x01, 0x00, 0x0B, 0x5D, 0x00, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}),
         "PC: 0x2f LE: 0x000f \n"
         "DLPD: 0x0001000b5d00ff0102030405060708 \n"
         "PARC: 0x0001\n "
         "LP: 0 LBIN: 0, TMC: 0, ETC: 0, TSD: 0, DS: 0, DU: 0 \n"
         "PLEN: 11 \n"
         "ASC: 0x5d ASCQ: 0x00 TEMP: 255(C) \n"
         "VSPEC: 0x0102030405060708 \n"
         " Done: \n"},
        {"an all-zero parameter", Page().u8(0, 0x2F).u16(2, 0x0800),
         "PC: 0x2f LE: 0x0008 \nDLPD: 0x00000000 \n Done: \n"},
        // Four bytes of page length left: no parameter is read.
        {"a page length of four", Page().u8(0, 0x2F).u16(2, 0x0400).run(4, {0, 0, 0, 1, 0x5D}),
         "PC: 0x2f LE: 0x0004 \n Done: \n"},
        // The second parameter runs past the page length: the walk only
        // asks that more than four bytes of the length remain.
        {"a parameter past the page length",
         Page().u8(0, 0x2F).u16(2, 0x0A00).run(
             4, {0x00, 0x00, 0x00, 0x01, 0x5D, 0x00, 0x01, 0x00, 0x03, 0x0B, 0x02, 0x1E}),
         "PC: 0x2f LE: 0x000a \n"
         "DLPD: 0x000000015d \n"
         "PARC: 0x0000\n "
         "LP: 0 LBIN: 0, TMC: 0, ETC: 0, TSD: 0, DS: 0, DU: 0 \n"
         "PLEN: 1 \n"
         "ASC: 0x5d \n"
         "DLPD: 0x000100030b021e \n"
         "PARC: 0x0001\n "
         "LP: 0 LBIN: 0, TMC: 0, ETC: 0, TSD: 0, DS: 0, DU: 0 \n"
         "PLEN: 3 \n"
         "ASC: 0x0b ASCQ: 0x02 TEMP: 30(C) \n\n"
         " Done: \n"},
    };
    // Every page here starts with 0x2F, as exceptions_page does, and is encoded under kStatus.
    for (const auto& c : cases)
        EXPECT_EQ(encode(kStatus, c.page), c.text) << c.name;
}

TEST(SmartText, GuardsThatMakeAPageEmpty)
{
    // Each case sets a version or index the encoder refuses. The summary and self-test forms still
    // print the bytes they read, while the status form prints SLD: 0 and the comprehensive,
    // extended and attribute forms print zeros.
    const struct {
        uint32_t code;
        Page page;
        const char* text;
    } cases[] = {
        {kStatus, Page(), " SLD: 0 Done: \n"},
        {kStatus, Page().u16(0, 0x01FF).u16(2, 7), " SLD: 0 Done: \n"},
        {kSummaryLog, Page().u8(1, 3), "ELV: 0x0 ELI: 0x3 Done: \n"},
        {kSummaryLog, Page().u8(0, 1), "ELV: 0x1 ELI: 0x0 Done: \n"},
        {kSummaryLog, Page().u8(0, 0x2F).u8(1, 0xA5), "ELV: 0x2F ELI: 0xA5 Done: \n"},
        {kSelfTestLog, Page().u16(0, 0x012F).u8(508, 1), "STV: 303 STI: 1 Done: \n"},
        {kSelfTestLog, Page().u8(508, 3), "STV: 0 STI: 3 Done: \n"},
        {kSelfTestLog, Page().u16(0, 1).run(2, {1, 0x10}), "STV: 1 STI: 0 Done: \n"},
        {kComprehensiveLog, Page().u8(0, 0xFF).u8(1, 1), "ELV: 0 ELI: 0 Done: \n"},
        {kComprehensiveLog, Page().u8(0, 0x2F).u8(1, 1), "ELV: 0 ELI: 0 Done: \n"},
        {kComprehensiveLog, Page().u8(0, 1).u8(2, 1), "ELV: 0 ELI: 0 Done: \n"},
        {kExtendedErrorLog, Page().u8(0, 0).u16(2, 1), "ELV: 0 ELI: 0 Done: \n"},
        {kExtendedErrorLog, Page().u8(0, 1).u8(1, 9), "ELV: 0 ELI: 0 Done: \n"},
        {kExtendedSelfTestLog, Page().u8(0, 0xFF).u16(2, 1), "ELV: 0 ELI: 0 Done: \n"},
        {kExtendedSelfTestLog, Page().u8(0, 1), "ELV: 0 ELI: 0 Done: \n"},
        {kAttributes, Page().run(2, {1, 0, 0, 100}), "ELV: 0 Done: \n"},
        {kAttributes, Page().u16(0, 0x00FF).run(2, {1, 0, 0, 100}), "ELV: 0 Done: \n"},
        {kAttributes, Page().u16(0, 0x002F).run(2, {1, 0, 0, 100}), "ELV: 0 Done: \n"},
    };
    // The code, in hex, goes into the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(encode(c.code, c.page), c.text) << std::hex << c.code;
}

TEST(SmartText, VersionOneIndexTwoInBothErrorLogForms)
{
    // Only bytes 0 and 1 are set: the summary form prints them in hex and the comprehensive form
    // in decimal, and both read EC as zero from the word at 452.
    Page page = Page().u8(0, 1).u8(1, 2);
    EXPECT_EQ(encode(kSummaryLog, page).substr(0, 23), "ELV: 0x1 ELI: 0x2 EC: 0");
    EXPECT_EQ(encode(kComprehensiveLog, page).substr(0, 21), "ELV: 1 ELI: 2 EC: 0 \n");
}

// The status is the upper four bits; the lower four (percent remaining) never
// change the text, in either self-test log.
TEST(SmartText, SelfTestStatusComesFromTheUpperFourBits)
{
    const struct {
        uint8_t status;
        const char* text;
    } cases[] = {
        {0x00, "NO ERROR OR NOT RUN"},
        {0x1F, "ABORTED BY HOST"},
        {0x25, "INTERRUPTED BY HOST RESET"},
        {0x30, "TEST NOT COMPLETED, FATAL ERROR"},
        {0x48, "TEST COMPLETED, FAILURE, ELEMENT UNKNOWN"},
        {0x5A, "TEST COMPLETED, FAILURE, ELECTRICAL ELEMENT"},
        {0x60, "TEST COMPLETED, FAILURE, SERVO ELEMENT"},
        {0x71, "TEST COMPLETED, FAILURE, READ ELEMENT"},
        {0x80, "TEST COMPLETED, FAILURE, HANDLING DAMAGE"},
        {0x9F, "UNKNOWN"},
        {0xE0, "UNKNOWN"},
        {0xF3, "TEST IN PROGRESS"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        // Version word 1, index 1 at 508, and descriptor 1 at offset 2 with LLR 1 and the status
        // byte; 0x5A gives 5, and 0x9F gives 9, which has no name.
        Page log = Page().u16(0, 1).u8(508, 1).run(2, {0x01, c.status});
        EXPECT_NE(encode(kSelfTestLog, log).find("STD: 1 LLR: 0x01 ST: ^" + text + "^ LIF: 0x0000"),
                  std::string::npos)
            << int(c.status);
        // In the extended log, version 1, index word 1 at 2 and descriptor 1 at offset 4 are read
        // with the same status table.
        Page extended = Page().u8(0, 1).u16(2, 1).run(4, {0x01, c.status});
        EXPECT_NE(encode(kExtendedSelfTestLog, extended)
                      .find("ESTL: 1 LBAL: 0x01 STS: ^" + text + "^ LIF: 0x0000"),
                  std::string::npos)
            << int(c.status);
    }
}

// The whole state byte picks the text; vendor bits make it unknown.
TEST(SmartText, DeviceStatesOfErrorBlocks)
{
    const struct {
        uint8_t state;
        const char* summary;
        const char* extended;
    } cases[] = {
        {0, " STA: UNKNOWN", "UNKNOWN"},
        {1, " STA: SLEEP", "SLEEP"},
        {2, " STA: STANDBY", "STANDBY"},
        {3, " STA: ^ACTIVE/IDLE, BSY 0^", "ACTIVE/IDEL, BUSY 0"},
        {4, " STA: ^EXECUTING SMART TEST^", "EXECUTING SMART TEST"},
        {5, " STA: UNKNOWN", "UNKNOWN"},
        {0x83, " STA: UNKNOWN", "UNKNOWN"},
    };
    for (const auto& c : cases) {
        // Version 1, index 1, error byte 0x04 at 2 + 60 + 1 so entry 1 is not empty, and the state
        // at 2 + 60 + 27; the ST byte stays zero, hence ST: 0x00.
        Page summary = Page().u8(0, 1).u8(1, 1).u8(2 + 60 + 1, 0x04).u8(2 + 60 + 27, c.state);
        EXPECT_NE(encode(kSummaryLog, summary).find(std::string("ST: 0x00 ") + c.summary + " LIF:"),
                  std::string::npos)
            << int(c.state);
        // The extended log works the same way, with the error byte at 4 + 90 + 1 and the state at
        // 4 + 90 + 31; 0x83 gives UNKNOWN, not the text of 3, so the whole byte is compared.
        Page extended = Page().u8(0, 1).u16(2, 1).u8(4 + 90 + 1, 0x04).u8(4 + 90 + 31, c.state);
        EXPECT_NE(encode(kExtendedErrorLog, extended)
                      .find(std::string("\nDS: ^") + c.extended + "^ LIF: 0x0000 \n"),
                  std::string::npos)
            << int(c.state);
    }
}

// Entries are numbered by sector (or page) and position; the list ends after
// the entry whose running number reaches the index, empty or not, or after
// all 16 sectors.
TEST(SmartText, ErrorLogsEndAtTheirIndex)
{
    // Restarts the search one past each match, so overlapping matches would count too.
    auto count = [](const std::string& text, const std::string& token) {
        size_t n = 0;
        for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1))
            ++n;
        return n;
    };
    const struct {
        uint32_t code;
        uint16_t index;
        size_t entries;
        const char* last;
    } cases[] = {
        {kComprehensiveLog, 1, 1, "SEC: 1 ELES: 1 \n"},
        {kComprehensiveLog, 5, 5, "SEC: 1 ELES: 5 \n"},
        {kComprehensiveLog, 6, 6, "SEC: 2 ELES: 1 \n"},
        {kComprehensiveLog, 80, 80, "SEC: 16 ELES: 5 \n"},
        {kComprehensiveLog, 255, 80, "SEC: 16 ELES: 5 \n"},
        {kExtendedErrorLog, 1, 1, "SCT: 1 EEL: 1 \n"},
        {kExtendedErrorLog, 4, 4, "SCT: 1 EEL: 4 \n"},
        {kExtendedErrorLog, 5, 5, "SCT: 2 EEL: 1 \n"},
        {kExtendedErrorLog, 64, 64, "SCT: 16 EEL: 4 \n"},
        {kExtendedErrorLog, 1000, 64, "SCT: 16 EEL: 4 \n"},
    };
    for (const auto& c : cases) {
        // Only version and index are set, so every listed entry is empty.
        Page page = Page().u8(0, 1);
        // The comprehensive index is one byte at 1, so its largest value, 255, is past the 16 × 5
        // = 80 entries; the extended index is a word at 2, and 1000 is past 16 × 4 = 64.
        if (c.code == kComprehensiveLog)
            page.u8(1, static_cast<uint8_t>(c.index));
        else
            page.u16(2, c.index);
        std::string text = encode(c.code, page);
        // Each listed entry has one heading, so counting headings counts entries.
        const char* group = c.code == kComprehensiveLog ? "ELES: " : "EEL: ";
        EXPECT_EQ(count(text, group), c.entries)
            << std::hex << c.code << " " << std::dec << c.index;
        // How an empty entry ends in each form; here the last listed entry is always empty.
        std::string tail = c.code == kComprehensiveLog
                               ? "EDS: EMPTY\n Done: \n"
                               : times(5, "ECD: 0 \n") + "EEDS: 0 \n Done: \n";
        // The text must end with the last entry's heading and its empty body, then Done.
        EXPECT_EQ(text.substr(text.size() - std::strlen(c.last) - tail.size()), c.last + tail)
            << std::hex << c.code << " " << std::dec << c.index;
    }
}

// The error of the extended log's sixth entry (page 2, position 2) carries
// running number 6, both in its text and in the end test.
TEST(SmartText, ExtendedErrorsAreNumberedInGroupsOfFour)
{
    // Index 6, with only entry 6, at page 2 position 2, holding an error.
    Page page = Page().u8(0, 1).u16(2, 6);
    // Page 2 starts at 512 with entries from offset 4, and this is one 124-byte entry in.
    size_t sixth = 512 + 4 + 124;
    // Error byte 0x04 and SR 0x51 at +11 of the error block, which follows five 18-byte command
    // blocks.
    page.u8(sixth + 90 + 1, 0x04).u8(sixth + 90 + 11, 0x51);
    std::string text = encode(kExtendedErrorLog, page);
    EXPECT_NE(text.find("SCT: 2 EEL: 2 \n" + times(5, "ECD: 0 \n") + "EEDS: 6 \nER: 0x04 "),
              std::string::npos);
    // Entry 7 is not listed, and no error carries running number 7.
    EXPECT_EQ(text.find("SCT: 2 EEL: 3"), std::string::npos);
    EXPECT_EQ(text.find("EEDS: 7"), std::string::npos);
}

// ---- bounds ------------------------------------------------------------------

// A page that gives a non-empty text of every kind, nonzero wherever the
// layouts read.
std::vector<uint8_t> busy_page(uint32_t code)
{
    std::vector<uint8_t> page(8192);
    // Every byte is odd and so never zero, since | binds after +: (i × 37 + 11) | 1.
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i * 37 + 11) | 1;
    // Byte 0 = 1, byte 1 = 200, bytes 2-3 read low first as 32 (0 under the status code), and byte
    // 508 = 3; every other byte keeps its odd value.
    page[0] = 1;
    page[1] = 200;
    page[2] = code == kStatus ? 0 : 0x20;
    page[3] = 0;
    page[508] = 3;
    return page;
}

// A page shorter than its layout reads as if the rest were zero, and nothing
// past its size (the bytes there are not zero) changes the text.
TEST(SmartText, AShortPageIsNeverReadPastItsSize)
{
    // All seven codes, each with the NVMe flag off and on.
    const uint32_t codes[] = {kStatus,           kSummaryLog,       kSelfTestLog,
                              kComprehensiveLog, kExtendedErrorLog, kExtendedSelfTestLog,
                              kAttributes};
    // Sizes run from empty, through the offsets the layouts use (453 is just past the word at 452,
    // 509 just past byte 508), to one byte short of 8192.
    const size_t sizes[] = {0, 1, 2, 3, 4, 13, 100, 453, 509, 600, 1000, 4097, 8191};
    for (uint32_t code : codes) {
        for (bool nvme : {false, true}) {
            std::vector<uint8_t> page = busy_page(code);
            for (size_t size : sizes) {
                // Same first size bytes, with the rest zero up to 8192; equal texts show that the
                // nonzero bytes past size were never read.
                std::vector<uint8_t> zero_filled(page.begin(), page.begin() + size);
                zero_filled.resize(8192, 0);
                EXPECT_EQ(encode(code, page.data(), size, nvme),
                          encode(code, zero_filled.data(), zero_filled.size(), nvme))
                    << std::hex << code << std::dec << " nvme " << nvme << " size " << size;
            }
        }
    }
    // A null page with a nonzero size gives the same text as an all-zero attribute page, with no
    // entries.
    EXPECT_EQ(encode(kAttributes, nullptr, 8192), "ELV: 0 Done: \n");
}

// A parameter that does not lie wholly inside the page ends the list, though
// the page length goes on; a page longer than the driver's is read no
// further than 8192 bytes.
TEST(SmartText, InformationalExceptionsStayInsideThePage)
{
    // Page length 0x0040 = 64, but only 16 bytes. The first parameter, at 4, has length 1 and ends
    // at 9; the second, at 9, has length 4 and would end at 17, one past the page, so only the
    // first prints.
    std::vector<uint8_t> page = {0x2F, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x01,
                                 0x5D, 0x00, 0x01, 0x00, 0x04, 0x5D, 0x01, 0x02};
    std::string first = "PC: 0x2f LE: 0x0040 \nDLPD: 0x000000015d \nPARC: 0x0000\n "
                        "LP: 0 LBIN: 0, TMC: 0, ETC: 0, TSD: 0, DS: 0, DU: 0 \n"
                        "PLEN: 1 \nASC: 0x5d \n";
    EXPECT_EQ(encode(kStatus, page.data(), page.size()), first + " Done: \n");
    // Two more bytes: the second parameter now ends at 17 inside the 18-byte page and prints TEMP
    // 2 and VSPEC 0x26, while the lone 0x07 at 17 is too short for a header.
    page.push_back(0x26);
    page.push_back(0x07);
    EXPECT_EQ(encode(kStatus, page.data(), page.size()),
              first + "DLPD: 0x000100045d010226 \nPARC: 0x0001\n "
                      "LP: 0 LBIN: 0, TMC: 0, ETC: 0, TSD: 0, DS: 0, DU: 0 \n"
                      "PLEN: 4 \nASC: 0x5d ASCQ: 0x01 TEMP: 2(C) \nVSPEC: 0x26\n Done: \n");

    // 24576 bytes with page length 0xFFFF, holding parameters of length 1 every 5 bytes from
    // offset 4.
    std::vector<uint8_t> large(3 * 8192);
    large[0] = 0x2F;
    large[2] = 0xFF;
    large[3] = 0xFF;
    for (size_t at = 4; at + 5 <= large.size(); at += 5) {
        large[at + 3] = 1;
        large[at + 4] = 0x5D;
    }
    std::string whole = encode(kStatus, large.data(), large.size());
    // Encoding the whole vector gives the same text as encoding its first 8192 bytes.
    EXPECT_EQ(whole, encode(kStatus, large.data(), 8192));
    size_t parameters = 0;
    for (size_t at = whole.find("DLPD: "); at != std::string::npos;
         at = whole.find("DLPD: ", at + 1))
        ++parameters;
    // Parameters fit while 4 + 5k ≤ 8192: (8192 - 4) / 5 = 1637, the last ending at 8189, and the
    // next would end at 8194.
    EXPECT_EQ(parameters, (8192u - 4) / 5);
}

// The densest page gives the longest text, exactly the room the header
// promises; every other kind stays inside it.
TEST(SmartText, TheLongestTextFillsTheRoomExactly)
{
    // All 0xFF, so the page length is 0xFFFF, every control byte has all its bits set, and every
    // ASC, ASCQ, temperature and vendor byte is 0xFF.
    std::vector<uint8_t> densest(8192, 0xFF);
    densest[0] = 0x2F;
    size_t at = 4;
    // Adds parameters of length 1 every 5 bytes while at least 13 bytes remain, so the loop stops
    // at offset 8184.
    for (; at + 5 + 8 <= densest.size(); at += 5)
        densest[at + 3] = 1;
    // The final parameter, of length 4, spans 8184 to 8191 and ends exactly at the end of the
    // page.
    densest[at + 3] = 4;
    std::vector<char> out(ZR_SMART_TEXT_SIZE);
    // The returned length is the room less one, the byte left for the terminator.
    EXPECT_EQ(
        ZR_EncodeSmartPage(kStatus, false, densest.data(), densest.size(), out.data(), out.size()),
        ZR_SMART_TEXT_SIZE - 1);

    // Every code from kStatus to kAttributes, under four fills, with byte 0 = 1; each text must
    // stay under a third of the room.
    for (uint32_t code = kStatus; code <= kAttributes; ++code) {
        for (uint8_t fill : {0x11, 0x88, 0xFE, 0xFF}) {
            std::vector<uint8_t> page(8192, fill);
            page[0] = 1;
            for (bool nvme : {false, true})
                EXPECT_LT(ZR_EncodeSmartPage(code, nvme, page.data(), page.size(), out.data(),
                                             out.size()),
                          ZR_SMART_TEXT_SIZE / 3)
                    << std::hex << code;
        }
    }
}

// Whatever the room, nothing past it is written, the text is cut at the room
// and terminated, and the length of the whole text comes back.
TEST(SmartText, ASmallBufferIsNeverOverrunAndTheNeedIsReported)
{
    const struct {
        uint32_t code;
        Page page;
    } pages[] = {{kSummaryLog, summary_log_page()},
                 {kExtendedErrorLog, extended_error_log_page()},
                 {kStatus, exceptions_page()}};
    for (const auto& p : pages) {
        std::string whole = encode(p.code, p.page);
        // Rooms range from a single byte, which holds only the terminator, through half the text,
        // to exactly enough room and one byte more.
        const size_t rooms[] = {1, 2, 9, whole.size() / 2, whole.size(), whole.size() + 1};
        for (size_t room : rooms) {
            // Sixteen 'x' guard bytes follow the room.
            std::vector<char> out(room + 16, 'x');
            size_t length = ZR_EncodeSmartPage(p.code, false, p.page.bytes.data(),
                                               p.page.bytes.size(), out.data(), room);
            EXPECT_EQ(length, whole.size()) << room;
            // The text is cut at room - 1 characters and terminated inside the room.
            EXPECT_EQ(std::string(out.data()), whole.substr(0, room - 1)) << room;
            EXPECT_EQ(std::string(out.begin() + room, out.end()), std::string(16, 'x')) << room;
        }
        // With a room of 0 nothing at all is written, yet the full length still comes back.
        char untouched = 'x';
        EXPECT_EQ(ZR_EncodeSmartPage(p.code, false, p.page.bytes.data(), p.page.bytes.size(),
                                     &untouched, 0),
                  whole.size());
        EXPECT_EQ(untouched, 'x');
    }
}

TEST(SmartText, CodesOutsideThePagesGiveNoText)
{
    Page page = status_page();
    // Zero, one below kStatus, one past kAttributes, a higher code, and kStatus plus 0x10000,
    // whose low 16 bits equal kStatus.
    for (uint32_t code : {0u, 0x400Du, 0x4015u, 0x401Bu, 0x1400Eu}) {
        char out[16] = "previous";
        EXPECT_EQ(
            ZR_EncodeSmartPage(code, false, page.bytes.data(), page.bytes.size(), out, sizeof out),
            0u)
            << std::hex << code;
        // The buffer's old text is replaced by an empty one.
        EXPECT_STREQ(out, "");
    }
}

}  // namespace
