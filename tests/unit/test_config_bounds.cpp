// The edges of the configuration's fixed sizes: the largest element table a
// record may carry, texts longer than their snapshot field, the element form
// written into a buffer that is almost full, and controllers whose own
// number is not their place in the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/zr_api.h"
#include "config/zr_config_text.h"
#include "packet_builder.h"
#include "transport/zrtl.h"

namespace {

class ConfigBounds : public testing::Test {
protected:
    void SetUp() override { allocations_ = ZRTL_AllocationCount(); }
    void TearDown() override { EXPECT_EQ(ZRTL_AllocationCount(), allocations_) << "leaked blocks"; }
    uint32_t allocations_ = 0;
};

// ---- element tables ---------------------------------------------------------

// A record of F x S elements between two other records, each element's ID
// showing its place.
PacketBuilder packet_with_table(uint32_t first, uint32_t second)
{
    // The packet runs physical, logical with the table, physical, logical, so a record that ends
    // the walk shows in the counts: whatever follows it is lost.
    PacketBuilder p;
    p.physical(1, 0x10, true);
    size_t at = p.logical(7, 0xA7, first, second);
    // The table size at offset 104 is always first times second, so the shape alone decides the
    // count; {3, 11} writes 33.
    p.put32(at + 104, first * second);
    for (uint32_t e = 0; e < first * second; ++e)
        p.put64(at + 512 + 64 * e, 0x100 + e);
    p.physical(2, 0x20, true);
    p.logical(8, 0xA8, 1, 2);
    p.end();
    return p;
}

// Four shapes whose product is 32 all give a table of exactly 32 entries, so the limit applies to
// first times second and not to either factor.
TEST_F(ConfigBounds, ThirtyTwoElementsAreReadAndTheWalkGoesOn)
{
    const uint32_t shapes[][2] = {{1, 32}, {32, 1}, {4, 8}, {2, 16}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape[0]) + "x" + std::to_string(shape[1]));
        PacketBuilder p = packet_with_table(shape[0], shape[1]);
        ZR_Core core(p.bytes().data(), p.size());
        ASSERT_EQ(core.LogicalCount, 2u);
        EXPECT_EQ(core.PhysicalCount, 2u);
        const ZR_C_LogicalDevice& a = *core.LogicalDevices[0];
        ASSERT_EQ(a.ElementTableSize, 32u);
        EXPECT_EQ(a.Element(0)->ID, 0x100u);
        EXPECT_EQ(a.Element(31)->ID, 0x11Fu);
        // An index equal to ElementTableSize gives nullptr rather than a read past the table.
        EXPECT_EQ(a.Element(32), nullptr);
        EXPECT_EQ(core.LogicalDevices[1]->ID, 0xA8u);
        EXPECT_EQ(core.PhysicalDevices[1]->ID, 0x20u);
    }
}

TEST_F(ConfigBounds, ThirtyThreeElementsEndTheWalk)
{
    // Each of these shapes multiplies to 33, one more than the largest table accepted above.
    const uint32_t shapes[][2] = {{1, 33}, {33, 1}, {3, 11}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape[0]) + "x" + std::to_string(shape[1]));
        PacketBuilder p = packet_with_table(shape[0], shape[1]);
        ZR_Core core(p.bytes().data(), p.size());
        // The oversized record is not kept, and nothing after it is read, so the second logical
        // and physical records are missing too.
        EXPECT_EQ(core.LogicalCount, 0u);
        EXPECT_EQ(core.PhysicalCount, 1u) << "only the records before the table";
    }
}

TEST_F(ConfigBounds, ThirtyTwoElementsSurviveTheTextRoundTrip)
{
    PacketBuilder p = packet_with_table(4, 8);
    // 0x80000 bytes is far above the 32768 below which the text is left empty, so the whole
    // configuration is written.
    std::vector<char> out(0x80000);
    ASSERT_EQ(ZR_ApiGetCoreConfigStringFromConfigPacket(p.bytes().data(), p.size(), out.data(),
                                                        static_cast<uint32_t>(out.size()), 0),
              1u);
    auto info = std::make_unique<ZR_ConfigInfo>();
    // The snapshot starts zeroed, so nothing left over from earlier memory can pass for a parsed
    // value.
    std::memset(info.get(), 0, sizeof *info);
    ASSERT_EQ(ZR_ParseConfigText(out.data(), info.get()), 1u);
    // Routes 7 and 8 differ, so the two logical records become two array entries and not two parts
    // of one entry.
    ASSERT_EQ(info->ArrayCount, 2);
    const ZR_ElementInfo& last = info->Arrays[0].Parts[0].Elements[31];
    // The ID is copied to a local before the comparison because the snapshot fields are packed and
    // EXPECT_EQ takes its arguments by reference.
    const uint64_t last_id = last.ID;
    EXPECT_EQ(last_id, 0x11Fu);
    EXPECT_STREQ(last.Error, "NoError");
}

// ---- texts longer than their snapshot field -----------------------------------

// "abc...xyz0123..." repeated: the characters show where a text was cut.
std::string long_text(size_t length)
{
    // There are thirty-six distinct characters, so position i holds kAlphabet[i % 36]. For
    // example, long_text(40) is the full alphabet followed by "abcd", and the last character kept
    // shows where a cut fell.
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (size_t i = 0; i < length; ++i)
        s += kAlphabet[i % (sizeof kAlphabet - 1)];
    return s;
}

// The template with <FIELD> replaced by value and every other <...> by "v".
std::string with_field(std::string line, const std::string& field, const std::string& value)
{
    // Placeholders are replaced from left to right; for example, with_field("ST: <ST> NM: <NM>",
    // "NM", "abc") gives "ST: v NM: abc".
    for (size_t at = line.find('<'); at != std::string::npos; at = line.find('<', at)) {
        size_t end = line.find('>', at);
        const std::string name = line.substr(at + 1, end - at - 1);
        const std::string with = name == field ? value : "v";
        line.replace(at, end - at + 1, with);
        // The scan resumes after the inserted text, so a value that holds '<' is never taken for
        // another placeholder.
        at += with.size();
    }
    return line;
}

// One line per kind of object with a <FIELD> for each text. A text that ran
// past its field would land in the next field, or in the next entry: the
// array's name follows the reference count it would overwrite, and entry 1
// of the elements and enclosures is filled before entry 0, so such a spill
// shows even where the next field is written later.
const char kCoreLine[] = "CO: 1 GE: 1 NM: x BN: <BN> \n";
const char kControllerLine[] =
    "CD: 0 CN: <CN> CSN: 0x5 BB: <BB> MX: 0x6 NP: 7 VI: 0x1 DI: 0x2 SVI: 0x3 SDI: 0x4 ID: 0x8 "
    "OVI: 0x9 ODI: 0xa LOC: 0xb \n";
const char kDiskLine[] = "PD: 0 TY: Disk ST: <ST> ID: 0x1 NM: <NM> CD: 0 CH: 0 RT: 0 HD: 1 FE: 0x0 "
                         "GS: N SI: 0x1 LS: 0x0 "
                         "TS: 0x0 MO: <MO> SN: <SN> FW: <FW> PT: 0x0 VI: <VI> \n";
const char kArrayLine[] =
    "LD: 0 ST: <ST> ID: 0x10 NM: <NM> OSN: <OSN> RT: 0 HD: 4 SI: 0x100 1ST: 1 2ND: 2 CA: <CA> CTS: "
    "3 "
    "TY: <TY> GE: 0x1 TPST: 0x0 TPSI: 0 TPC: 0.0000 TP: 50 TTY: <TTY> TST: <TST> DS: 0 PRE: 0 "
    "AT: 0x0000 RC: 7 CF: 0x0 CT: 0x0 DP: <DP> \n";
// The array line is fixed, with every text set to "v", because this template is used only for the
// element's ER field.
const char kElementLines[] =
    "LD: 0 ST: v ID: 0x10 NM: v OSN: v RT: 0 HD: 4 SI: 0x100 1ST: 1 2ND: 2 CA: v CTS: 3 TY: v GE: "
    "0x1 "
    "TPST: 0x0 TPSI: 0 TPC: 0.0000 TP: 50 TTY: v TST: v DS: 0 PRE: 0 AT: 0x0000 RC: 7 CF: 0x0 CT: "
    "0x0 "
    "DP: v \n"
    "LE: 1 RT: 0 HD: 2 ID: 0x2 SO: 0x0 SS: 0x10 DO: 0x0 DS: 0x10 ER: NoError \n"
    "LE: 0 RT: 0 HD: 1 ID: 0x1 SO: 0x0 SS: 0x10 DO: 0x0 DS: 0x10 ER: <ER> \n";
const char kSepLines[] = "SEP: 1 ID: 0x2 NM: y VID: V PID: P REV: R SN: S \n"
                         "SEP: 0 ID: 0x1 NM: <NM> VID: <VID> PID: <PID> REV: <REV> SN: <SN> \n";

// One case holds the template, the placeholder that receives the long text, and the width of the
// snapshot field it lands in.
struct LongTextCase {
    const char* line;
    const char* field;
    size_t width;  // of the snapshot field, terminator included
};

// Parses into a snapshot that first holds a pattern, so a byte written
// outside the fields a text fills shows.
void parse_over_pattern(const std::string& text, ZR_ConfigInfo& info)
{
    // Both snapshots of a case start as the same 0x5A bytes. A byte the parser leaves untouched
    // compares equal, and any byte written beyond the expected cut compares different.
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(ZR_ParseConfigText(text.c_str(), &info), 1u) << text;
}

std::unique_ptr<ZR_ConfigInfo> parsed(const std::string& text)
{
    auto info = std::make_unique<ZR_ConfigInfo>();
    parse_over_pattern(text, *info);
    return info;
}

// Returns the offset of the first byte where the snapshots differ, or sizeof a when they are
// equal; memcmp answers the common equal case before the byte loop runs.
size_t first_difference(const ZR_ConfigInfo& a, const ZR_ConfigInfo& b)
{
    const auto* x = reinterpret_cast<const uint8_t*>(&a);
    const auto* y = reinterpret_cast<const uint8_t*>(&b);
    if (std::memcmp(x, y, sizeof a) == 0)
        return sizeof a;
    for (size_t i = 0; i < sizeof a; ++i)
        if (x[i] != y[i])
            return i;
    return sizeof a;
}

// A text longer than its field leaves the snapshot exactly as the same text
// cut to the field's width less its terminator: cut, terminated, and never
// running into the next field.
TEST_F(ConfigBounds, TextsLongerThanTheirFieldAreCutAndTerminated)
{
    // Width counts the terminator, so width - 1 characters are the most a field keeps. The build
    // field holds its whole size with no terminator, and the +1 makes width - 1 equal that size.
    const LongTextCase cases[] = {
        // The build text fills its field with no terminator.
        {kCoreLine, "BN", sizeof(ZR_ControllerInfo::Build) + 1},
        {kControllerLine, "CN", sizeof(ZR_ControllerInfo::Name)},
        {kControllerLine, "BB", sizeof(ZR_ControllerInfo::BiosBuild)},
        {kDiskLine, "ST", sizeof(ZR_DiskInfo::State)},
        {kDiskLine, "NM", sizeof(ZR_DiskInfo::Name)},
        {kDiskLine, "MO", sizeof(ZR_DiskInfo::Model)},
        {kDiskLine, "SN", sizeof(ZR_DiskInfo::SerialNumber)},
        {kDiskLine, "FW", sizeof(ZR_DiskInfo::FirmwareRevision)},
        {kDiskLine, "VI", sizeof(ZR_DiskInfo::VendorID)},
        {kArrayLine, "ST", sizeof(ZR_ArrayPart::State)},
        {kArrayLine, "NM", sizeof(ZR_ArrayPart::Name)},
        {kArrayLine, "OSN", sizeof(ZR_ArrayPart::OSName)},
        {kArrayLine, "CA", sizeof(ZR_ArrayPart::Cache)},
        {kArrayLine, "TY", sizeof(ZR_ArrayPart::Type)},
        {kArrayLine, "TTY", sizeof(ZR_ArrayPart::TransformType)},
        {kArrayLine, "TST", sizeof(ZR_ArrayPart::TransformState)},
        {kArrayLine, "DP", sizeof(ZR_ArrayPart::DeviceName)},
        {kElementLines, "ER", sizeof(ZR_ElementInfo::Error)},
        {kSepLines, "NM", sizeof(ZR_SepInfo::Name)},
        {kSepLines, "VID", sizeof(ZR_SepInfo::Vendor)},
        {kSepLines, "PID", sizeof(ZR_SepInfo::Product)},
        {kSepLines, "REV", sizeof(ZR_SepInfo::Revision)},
        {kSepLines, "SN", sizeof(ZR_SepInfo::SerialNumber)},
    };
    auto expected = std::make_unique<ZR_ConfigInfo>();
    auto actual = std::make_unique<ZR_ConfigInfo>();
    for (const LongTextCase& c : cases) {
        // The expected snapshot comes from a text of exactly width - 1 characters, the longest
        // that fits; for example, a 16-byte field would take 15.
        parse_over_pattern(with_field(c.line, c.field, long_text(c.width - 1)), *expected);
        // Texts one character over and forty characters over must both be cut to the same bytes as
        // the text that just fits.
        for (size_t extra : {1u, 40u}) {
            const std::string longer = with_field(c.line, c.field, long_text(c.width - 1 + extra));
            SCOPED_TRACE(longer);
            parse_over_pattern(longer, *actual);
            // Equal snapshots show that the text was cut at the same place and that no byte beyond
            // the field was touched.
            EXPECT_EQ(first_difference(*expected, *actual), sizeof(ZR_ConfigInfo))
                << c.field << " changed the snapshot at that byte";
        }
    }
}

TEST_F(ConfigBounds, TheBuildTextTakesAllThirtyTwoBytes)
{
    // With the 32-byte build field the test's name gives, lengths 31, 32 and 33 keep 31, 32 and 32
    // characters; the last two leave no terminator inside the field.
    constexpr size_t kWidth = sizeof(ZR_ControllerInfo::Build);
    for (size_t length : {kWidth - 1, kWidth, kWidth + 1}) {
        auto info = parsed(with_field(kCoreLine, "BN", long_text(length)));
        const char* build = info->Controllers[0].Build;
        // The terminator is searched for only inside the field, since a full build text leaves
        // none there; without that bound the read would run into the next field.
        const std::string kept(build, std::find(build, build + kWidth, '\0'));
        EXPECT_EQ(kept, long_text(length < kWidth ? length : kWidth)) << length;
    }
}

TEST_F(ConfigBounds, QuotedTextsAreCutLikeWords)
{
    const std::string quoted =
        "PD: 0 TY: Disk ST: Online ID: 0x1 NM: x CD: 0 CH: 0 RT: 0 HD: 1 FE: 0x0 GS: N "
        "SI: 0x1 LS: 0x0 TS: 0x0 MO: ^" +
        long_text(70) + "^ SN: ^a b^ FW: NONE PT: 0x0 VI: ^vendor 123^ \n";
    // The model is 70 characters between carets and comes back as 63. The serial number keeps its
    // inner blank, and "vendor 123" is cut to eight characters just as a bare word of that length
    // would be.
    auto info = parsed(quoted);
    ASSERT_EQ(info->DiskCount, 1);
    EXPECT_EQ(std::string(info->Disks[0].Model), long_text(63));
    EXPECT_STREQ(info->Disks[0].SerialNumber, "a b");
    EXPECT_STREQ(info->Disks[0].VendorID, "vendor 1");
}

// ---- the element form near a full buffer ---------------------------------------

void add_controller(PacketBuilder& p, uint16_t route, uint32_t number)
{
    // A controller record of type 9662 and 136 bytes. Its 64-bit ID is 0xC000 + route, its name
    // holds '&' and '<' that the element form must escape, and its number is stored apart from its
    // place. The 64-bit field at offset 120 is 0x5000000000000000 + route, which the token form
    // reads back as the controller's ID.
    size_t at = p.record(9662, 136);
    p.put64(at + 4, 0xC000 + route);
    p.put16(at + 12, route);
    p.text(at + 36, "R&D <ctl> " + std::to_string(route));
    p.text(at + 56, long_text(32));
    p.put32(at + 112, number);
    p.put64(at + 120, 0x5000000000000000ull + route);
}

void add_disk(PacketBuilder& p, uint16_t route)
{
    // A disk whose texts are full of '&', '<' and '>', which grow when the element form escapes
    // them, so a few dozen disks already give a long text.
    size_t at = p.physical(route, 0xD000 + route);
    p.put32(at + 36, 0x1200);
    p.put32(at + 44, 0x3000);
    p.put64(at + 28, 1953525168);
    p.text(at + 128, "FW&<>\"'x");
    p.text(at + 136, std::string(40, '&') + long_text(20) + "12");
    p.text(at + 216, "<VENDOR>");
}

void add_sep(PacketBuilder& p, uint16_t route)
{
    // An enclosure processor record of type 9663 and 64 bytes, with ID 0xE000 + route and short
    // texts made mostly of '&', '<' and '>'.
    size_t at = p.record(9663, 64);
    p.put64(at + 4, 0xE000 + route);
    p.put16(at + 12, route);
    p.text(at + 20, "A&M<I>V ");
    p.text(at + 28, "Back&plane<>\"x'y");
    p.text(at + 44, "&&&&");
    p.text(at + 48, "<<>>&&''");
}

void add_array(PacketBuilder& p, uint16_t route)
{
    // The four-element table matches the 2 x 2 shape. The 32 '&' of the device name become 160
    // bytes in the element form, five bytes for each "&amp;".
    size_t at = p.logical(route, 0xA000 + route, 2, 2, 1, 1);
    p.put32(at + 104, 4);
    p.text(at + 176, std::string(32, '&'));
}

// Whether every element opened is closed, innermost first, and the text
// ends with the core's closing tag.
::testing::AssertionResult well_formed(const std::string& text, bool compact)
{
    // Each tag is pushed when it opens and must match the top of the stack when it closes. An
    // unescaped '<' in a text, or an object cut in the middle, therefore fails the check.
    const std::string ending = compact ? "</Core>" : "</Core>\n";
    if (text.size() < ending.size() ||
        text.compare(text.size() - ending.size(), ending.size(), ending) != 0)
        return ::testing::AssertionFailure() << "does not end with the core's closing tag";
    std::vector<std::string> open;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        size_t end = text.find('>', at);
        if (end == std::string::npos)
            return ::testing::AssertionFailure() << "unterminated tag at " << at;
        std::string name = text.substr(at + 1, end - at - 1);
        // A tag name holding '<', '&', a quote, a blank or a newline means text content was read
        // as a tag.
        if (name.empty() || name.find_first_of("<&\"' \n") != std::string::npos)
            return ::testing::AssertionFailure() << "bad tag <" << name << "> at " << at;
        if (name[0] != '/') {
            open.push_back(name);
        } else if (open.empty() || open.back() != name.substr(1)) {
            return ::testing::AssertionFailure() << "<" << name << "> at " << at << " closes "
                                                 << (open.empty() ? "nothing" : open.back());
        } else {
            open.pop_back();
        }
    }
    if (!open.empty())
        return ::testing::AssertionFailure() << "<" << open.back() << "> is never closed";
    return ::testing::AssertionSuccess();
}

// Dumps into a buffer of exactly size bytes followed by a guard area.
std::string element_dump(const ZR_Core& core, uint32_t size, bool compact)
{
    // Only size is passed to the writer. The 64 '#' bytes after it catch any write beyond that
    // limit, and the returned length must equal the length of the terminated text.
    std::vector<char> out(size + 64, '#');
    uint32_t length = ZR_DumpConfig(core, out.data(), size, 0, compact ? 1 : 0, 1);
    EXPECT_EQ(std::string(out.data() + size, 64), std::string(64, '#')) << "wrote past " << size;
    EXPECT_EQ(std::strlen(out.data()), length);
    return std::string(out.data());
}

struct FullBufferCase {
    const char* what;
    int controllers, disks, arrays, seps;
    uint32_t step;  // between the sizes tried over the last few objects
};

TEST_F(ConfigBounds, TheElementFormNearAFullBufferEndsWellFormed)
{
    // Each case is built to give a full text of more than 34768 bytes. The step spaces the sizes
    // tried over the last 4000 bytes, using 13 for the mixed case.
    const FullBufferCase cases[] = {
        {"controllers", 90, 0, 0, 0, 23},           {"physical devices", 0, 60, 0, 0, 23},
        {"enclosure processors", 0, 0, 0, 140, 23}, {"arrays", 0, 0, 24, 0, 23},
        {"every kind", 19, 30, 8, 30, 13},
    };
    for (const FullBufferCase& c : cases) {
        PacketBuilder p;
        for (int i = 0; i < c.controllers; ++i)
            add_controller(p, static_cast<uint16_t>(i), static_cast<uint32_t>(c.controllers - i));
        for (int i = 0; i < c.disks; ++i)
            add_disk(p, static_cast<uint16_t>(i));
        for (int i = 0; i < c.arrays; ++i)
            add_array(p, static_cast<uint16_t>(i + 1));
        for (int i = 0; i < c.seps; ++i)
            add_sep(p, static_cast<uint16_t>(i));
        p.end();
        // The core starts empty and is filled by ZR_BuildConfig from the packet.
        ZR_Core core(nullptr, 0);
        core.ZR_BuildConfig(p.bytes().data(), p.size(), false);
        // Every record added must be read, or the sizes tried below would not reach the objects
        // they are meant to cut.
        ASSERT_EQ(core.ControllerCount + core.PhysicalCount + core.LogicalCount + core.SEPCount,
                  static_cast<uint32_t>(c.controllers + c.disks + c.arrays + c.seps));

        for (bool compact : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (compact ? ", compact" : ""));
            const std::string whole = element_dump(core, 0x80000, compact);
            ASSERT_TRUE(well_formed(whole, compact));
            const uint32_t whole_size = static_cast<uint32_t>(whole.size());
            // Sizes run from max(32768, whole - 4000) up to whole + 1. A 36000-byte text is tried
            // from 32768 and a 50000-byte one from 46000; whole + 1 is the first size that holds
            // the text and its terminator.
            ASSERT_GT(whole_size, 32768u + 2000) << "the sizes tried must cut into the objects";
            const uint32_t first = std::max(32768u, whole_size - 4000);
            for (uint32_t size = first; size <= whole_size + 1; size += c.step) {
                const std::string text = element_dump(core, size, compact);
                // The text must leave room for its terminator inside the buffer.
                ASSERT_LT(text.size(), size);
                // A cut at any size must still close every open element and end with the core's
                // closing tag.
                ASSERT_TRUE(well_formed(text, compact)) << "size " << size;
            }
        }
    }
}

// An object starts only while 512 bytes are left, even one that would fit
// in less.
TEST_F(ConfigBounds, AnObjectStartsOnlyWhileItsReserveIsLeft)
{
    PacketBuilder p;
    // 150 enclosure processors, each with only a one-letter text, so every object is far shorter
    // than the 512-byte reserve.
    for (int i = 0; i < 150; ++i) {
        size_t at = p.record(9663, 64);
        p.put64(at + 4, 0xE000 + i);
        p.text(at + 20, "V");
    }
    p.end();
    ZR_Core core(p.bytes().data(), p.size());
    for (bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "lines");
        const std::string closing = compact ? "</Core>" : "</Core>\n";
        const std::string whole = element_dump(core, 0x80000, compact);
        // This is the start of the last object; in the line form it is indented by two blanks, so
        // the offset points at the indentation.
        const size_t last =
            whole.rfind(compact ? "<SCSIEnclosureProcessor>" : "  <SCSIEnclosureProcessor>");
        ASSERT_GT(last, 32768u);
        // At under 400 bytes the last object would fit in 511, so only the reserve can leave it
        // out.
        ASSERT_LT(whole.size() - last, 400u) << "the last object is far smaller than its reserve";
        const uint32_t start = static_cast<uint32_t>(last);
        // With exactly 512 bytes left at its start, the last object is written and the text is the
        // whole one.
        EXPECT_EQ(element_dump(core, start + 512, compact), whole);
        // With one byte fewer, the last object is left out, and the text is everything before it
        // followed by the closing tag.
        EXPECT_EQ(element_dump(core, start + 511, compact), whole.substr(0, last) + closing);
    }
}

// ---- controllers numbered apart from their place -------------------------------

TEST_F(ConfigBounds, AControllersOwnNumberIsShownOnlyInTheElementForm)
{
    PacketBuilder p;
    add_controller(p, 40, 7);
    add_controller(p, 41, 3);
    p.end();
    ZR_Core core(p.bytes().data(), p.size());
    // Number holds the record's own number, 7, while FindController looks the controller up by its
    // ID and returns its place, 1.
    ASSERT_EQ(core.ControllerCount, 2u);
    EXPECT_EQ(core.Controllers[0]->Number, 7u);
    EXPECT_EQ(core.FindController(0xC000 + 41), 1u);

    std::vector<char> out(0x80000);
    // This is the compact element form, so the controller's tag and its Number follow each other
    // with nothing between them, and the own numbers keep list order.
    ASSERT_GT(ZR_DumpConfig(core, out.data(), 0x80000, 0, 1, 1), 0u);
    const std::string elements = out.data();
    const size_t first = elements.find("<Controller><Number>7</Number>");
    const size_t second = elements.find("<Controller><Number>3</Number>");
    EXPECT_NE(first, std::string::npos) << elements;
    EXPECT_NE(second, std::string::npos) << elements;
    EXPECT_LT(first, second);

    // In the line form of tokens, CD shows the place, 0 and 1. The name stands between carets with
    // '&' and '<' left as they are.
    ASSERT_GT(ZR_DumpConfig(core, out.data(), 0x80000, 0, 0, 0), 0u);
    const std::string tokens = out.data();
    EXPECT_NE(tokens.find("\nCD: 0 CN: ^R&D <ctl> 40^ "), std::string::npos) << tokens;
    EXPECT_NE(tokens.find("\nCD: 1 CN: ^R&D <ctl> 41^ "), std::string::npos) << tokens;

    auto info = std::make_unique<ZR_ConfigInfo>();
    std::memset(info.get(), 0, sizeof *info);
    // Parsed back, Number is the place taken from CD. ID is the 64-bit value stored at offset 120:
    // 0x5000000000000000 + 41 for the second controller, copied out before the comparison because
    // the snapshot is packed.
    ASSERT_EQ(ZR_ParseConfigText(tokens.c_str(), info.get()), 1u);
    ASSERT_EQ(info->ControllerCount, 2);
    EXPECT_EQ(info->Controllers[0].Number, 0);
    EXPECT_EQ(info->Controllers[1].Number, 1);
    const uint64_t wwid = info->Controllers[1].ID;
    EXPECT_EQ(wwid, 0x5000000000000029ull);
}

}  // namespace
