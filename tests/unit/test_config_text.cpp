// The configuration text: what the writer produces in both forms, and what
// the parser makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/zr_api.h"
#include "config/zr_config_text.h"
#include "config/zr_names.h"
#include "packet_builder.h"
#include "support/sim_fixture.h"

namespace {

// This is the full-size buffer for texts that are not meant to be cut.
constexpr uint32_t kBuffer = 0x80000;

// Snapshot fields are packed: read them by value, never bind a reference.
template <class T>
T packed(T value)
{
    // Taking the argument by value makes a copy, which EXPECT_EQ can then bind by reference.
    return value;
}

// The configuration text quotes texts between carets, so a caret inside a
// text comes back as "_".
std::string carets_replaced(std::string text)
{
    // Used where a core's text may hold carets, so the snapshot's text is compared with what the
    // writer turns it into.
    std::replace(text.begin(), text.end(), '^', '_');
    return text;
}

// Every parse in this file starts from a zeroed heap snapshot, so a stale value shows only where a
// test put one on purpose.
std::unique_ptr<ZR_ConfigInfo> new_info()
{
    auto info = std::make_unique<ZR_ConfigInfo>();
    std::memset(info.get(), 0, sizeof *info);
    return info;
}

// Returns the text up to its first NUL, after checking that the call returned 1 for a full-size
// buffer.
std::string text_of_packet(PacketBuilder& p, int compact = 0)
{
    std::vector<char> out(kBuffer);
    EXPECT_EQ(ZR_ApiGetCoreConfigStringFromConfigPacket(p.bytes().data(), p.size(), out.data(),
                                                        kBuffer, compact),
              1u);
    return out.data();
}

// Only size is passed to the writer. The byte just past it must still be the guard '#', and the
// returned length must equal the text's length.
std::string dump_of_core(const ZR_Core& core, int compact, int element_form, uint32_t size)
{
    std::vector<char> out(size + 64, '#');
    uint32_t length = ZR_DumpConfig(core, out.data(), size, 0, compact, element_form);
    EXPECT_EQ(out[size], '#') << "wrote past the buffer";
    EXPECT_EQ(std::strlen(out.data()), length);
    return out.data();
}

// Builds a fresh core from the packet for each dump and destroys it before returning.
std::string dump_of_packet(PacketBuilder& p, int compact, int element_form, uint32_t size = kBuffer)
{
    ZR_Core core(p.bytes().data(), p.size());
    return dump_of_core(core, compact, element_form, size);
}

// A logical-device line with every token, for hand-made texts.
std::string array_line(int index, int route, const char* extra_before_cts = "")
{
    // HD takes route, which decides whether consecutive lines share an array entry.
    // extra_before_cts lets a test insert tokens before CTS, and tests that erase "CTS: 3 " rely
    // on its exact text.
    return "LD: " + std::to_string(index) +
           " ST: NORMAL ID: 0x10 NM: /Route0/Device1 OSN: NONE RT: 0 HD: " + std::to_string(route) +
           " SI: 0x100 1ST: 1 2ND: 2 CA: RW " + extra_before_cts +
           "CTS: 3 TY: RAID1 GE: 0x00000001 TPST: 0x0 TPSI: 0 TPC: 12.5000 TP: 50 TTY: NOT_ACTIVE "
           "TST: NOT_ACTIVE DS: 0 PRE: 0 AT: 0x0000 RC: 0 CF: 0x0 CT: 0x0 DP: NONE \n";
}

TEST(ConfigText, AnEmptyConfigurationIsTheLengthAndCoreLines)
{
    PacketBuilder p;
    p.end();
    std::string text = text_of_packet(p);
    // The first line gives the whole text's length: 21 bytes for that line plus 42 for the core
    // line make 63, with the number padded by blanks to six characters.
    EXPECT_EQ(text, "BufferSize: 63      \n"
                    "CO: 0 GE: 0 NM: /Route0/Device0 BN: NONE \n");
    EXPECT_EQ(text.size(), 63u);

    auto info = new_info();
    // A stale Build must be replaced by "NONE", so the parser writes the build word even when it
    // is NONE.
    std::strcpy(info->Controllers[0].Build, "stale");
    EXPECT_EQ(ZR_ParseConfigText(text.c_str(), info.get()), 1u);
    // With no object lines, every count stays zero.
    EXPECT_EQ(info->ControllerCount + info->DiskCount + info->ArrayCount + info->SepCount, 0);
    EXPECT_STREQ(info->Controllers[0].Build, "NONE");
}

TEST(ConfigText, CompactElementFormOfAnEmptyConfiguration)
{
    PacketBuilder p(7);
    p.end();
    // The generation given to the builder shows as 7. The compact form has no blanks or newlines
    // between elements, while the other form indents by two blanks and ends each element with a
    // newline.
    EXPECT_EQ(dump_of_packet(p, 1, 1),
              "<Core><Number>0</Number><Generation>7</Generation><Name>/Route0/Device0</Name>"
              "<Build>NONE</Build></Core>");
    EXPECT_EQ(dump_of_packet(p, 0, 1),
              "<Core>\n  <Number>0</Number>\n  <Generation>7</Generation>\n"
              "  <Name>/Route0/Device0</Name>\n  <Build>NONE</Build>\n</Core>\n");
}

TEST(ConfigText, BuffersOfLessThan32KiBReceiveAnEmptyText)
{
    PacketBuilder p;
    p.end();
    // Filling with 'x' makes any written byte show.
    std::vector<char> out(40000, 'x');
    EXPECT_EQ(
        ZR_ApiGetCoreConfigStringFromConfigPacket(p.bytes().data(), p.size(), out.data(), 32767, 0),
        1u);
    // Below 32768 bytes only a terminator is written: out[1] keeps its 'x', and the call still
    // returns 1.
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'x');
    EXPECT_EQ(
        ZR_ApiGetCoreConfigStringFromConfigPacket(p.bytes().data(), p.size(), out.data(), 32768, 0),
        1u);
    // At exactly 32768 bytes the full text is written, length line first.
    EXPECT_EQ(std::string(out.data()).rfind("BufferSize: 63      \nCO: 0", 0), 0u);
}

TEST(ConfigText, ACoreTypeDiskEndsItsLineAfterItsName)
{
    PacketBuilder p;
    size_t at = p.physical(0, 0xC0DE, true);
    // The value at offset 36 makes the first record read as a Core-type disk, whose line stops
    // after its name. The second record, which lacks it, has type Unknown.
    p.put32(at + 36, 0x1201);
    p.physical(5, 0xD5, true);
    p.end();
    std::string text = text_of_packet(p);
    EXPECT_NE(text.find("PD: 0 TY: Core ST: Unknown ID: 0x000000000000c0de NM: /Route0/Device0  \n"
                        "PD: 1 TY: Unknown"),
              std::string::npos)
        << text;
    std::string elements = dump_of_packet(p, 1, 1);
    EXPECT_NE(
        elements.find("<PhysicalDevice><Number>0</Number><Type>Core</Type><State>Unknown</State>"
                      "<ID>0x000000000000c0de</ID><Name>/Route0/Device0 </Name></PhysicalDevice>"),
        std::string::npos)
        << elements;

    auto info = new_info();
    // Controller and DeviceRoute are set to 77 beforehand; a Core disk's line carries no such
    // tokens, so the parser must leave them unchanged.
    info->Disks[0].Controller = 77;
    info->Disks[0].DeviceRoute = 77;
    ASSERT_EQ(ZR_ParseConfigText(text.c_str(), info.get()), 1u);
    EXPECT_EQ(info->DiskCount, 2);
    EXPECT_STREQ(info->Disks[0].Type, "Core");
    EXPECT_EQ(packed(info->Disks[0].ID), 0xC0DEu);
    EXPECT_EQ(info->Disks[0].Controller, 77);
    EXPECT_EQ(info->Disks[0].DeviceRoute, 77);
    // The following disk's line is still read in full, including route 5.
    EXPECT_EQ(info->Disks[1].DeviceRoute, 5);
}

TEST(ConfigText, QuotedTextsKeepTheirBlanksAndLoseTheirCarets)
{
    PacketBuilder p;
    size_t at = p.logical(3, 0xA, 1, 2);
    p.text(at + 176, "My ^big^ A&B <array>");
    p.end();
    std::string text = text_of_packet(p);
    // In the token form, carets inside the name become '_' while '&' and '<' stay as they are. In
    // the element form, the carets stay and '&', '<' and '>' are escaped.
    EXPECT_NE(text.find("DP: ^My _big_ A&B <array>^  \n"), std::string::npos) << text;
    std::string elements = dump_of_packet(p, 1, 1);
    EXPECT_NE(elements.find("<DeviceName>My ^big^ A&amp;B &lt;array&gt;</DeviceName>"),
              std::string::npos);

    auto info = new_info();
    ASSERT_EQ(ZR_ParseConfigText(text.c_str(), info.get()), 1u);
    ASSERT_EQ(info->ArrayCount, 1);
    EXPECT_STREQ(info->Arrays[0].Parts[0].DeviceName, "My _big_ A&B <array>");
}

TEST(ConfigText, ConsecutiveLinesOfOneArrayFillItsTwoParts)
{
    // Three lines with route 4 are followed by one with route 5. The first entry holds two parts,
    // and the route-5 line still starts the second entry.
    std::string text = array_line(0, 4) + array_line(1, 4) + array_line(2, 4) + array_line(3, 5);
    auto info = new_info();
    ASSERT_EQ(ZR_ParseConfigText(text.c_str(), info.get()), 1u);
    EXPECT_EQ(info->ArrayCount, 2);
    EXPECT_EQ(info->Arrays[0].PartCount, 2);
    EXPECT_EQ(info->Arrays[1].PartCount, 1);
    EXPECT_EQ(info->Arrays[1].Parts[0].DeviceRoute, 5);
    // TPC: 12.5000 is read as a float into every part, including the second.
    EXPECT_FLOAT_EQ(info->Arrays[0].Parts[1].TransformPercentComplete, 12.5f);
}

TEST(ConfigText, AnArrayLineWithoutTheCacheTagSizeFails)
{
    std::string text = array_line(0, 4);
    text.erase(text.find("CTS: 3 "), 7);
    auto info = new_info();
    testing::internal::CaptureStdout();
    // A missing token fails the whole parse and prints that token's name to stdout.
    EXPECT_EQ(ZR_ParseConfigText(text.c_str(), info.get()), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to find CTS token\n");
}

TEST(ConfigText, AnElementLineWithoutItsErrorWord)
{
    // Element 0 lacks ER, element 1 has it, and an SP line follows. The parse continues past the
    // incomplete element and adds the spare to the same part.
    std::string text = array_line(0, 4) +
                       "LE: 0 RT: 0 HD: 7 ID: 0x7 SO: 0x0 SS: 0x10 DO: 0x0 DS: 0x10 \n"
                       "LE: 1 RT: 0 HD: 8 ID: 0x8 SO: 0x0 SS: 0x10 DO: 0x0 DS: 0x10 ER: Fail \n"
                       "SP: 0 RT: 0 HD: 9 ID: 0x9 \n";
    auto info = new_info();
    std::strcpy(info->Arrays[0].Parts[0].Elements[0].Error, "stale");
    ASSERT_EQ(ZR_ParseConfigText(text.c_str(), info.get()), 1u);
    const ZR_ArrayPart& part = info->Arrays[0].Parts[0];
    // A missing error word clears the stale text rather than keeping it.
    EXPECT_STREQ(part.Elements[0].Error, "");
    EXPECT_EQ(part.Elements[1].DeviceRoute, 8);
    EXPECT_STREQ(part.Elements[1].Error, "Fail");
    ASSERT_EQ(part.SpareCount, 1);
    EXPECT_EQ(part.Spares[0].DeviceRoute, 9);
}

TEST(ConfigText, IndexLimits)
{
    const std::string disk_tail =
        " TY: Disk ST: Online ID: 0x1 NM: /Route0/Device1 CD: 0 CH: 0 RT: 0 HD: 1 FE: 0x0 GS: N "
        "SI: 0x1 LS: 0x0 TS: 0x0 MO: NONE SN: NONE FW: NONE PT: 0x0 VI: NONE \n";
    const std::string sep_tail = " ID: 0x1 NM: x VID: NONE PID: NONE REV: NONE SN: NONE \n";
    const std::string element_tail =
        " RT: 0 HD: 1 ID: 0x1 SO: 0x0 SS: 0x0 DO: 0x0 DS: 0x0 ER: NoError \n";
    // Each text is paired with the result its parse must return. The cases are the last accepted
    // and first refused index of disks (303, 304), arrays (383, 384), elements (31, 32) and
    // enclosure processors (75, 76). Also: a negative index, a disk line cut short after "GS:
    // maybe", an unknown disk type that is skipped with success, and a core line with NM before
    // GE.
    const struct {
        std::string text;
        uint32_t result;
    } cases[] = {
        {"PD: 303" + disk_tail, 1},
        {"PD: 304" + disk_tail, 0},
        {"PD: -1" + disk_tail, 0},
        {array_line(383, 1), 1},
        {array_line(384, 1), 0},
        {array_line(0, 1) + "LE: 31" + element_tail, 1},
        {array_line(0, 1) + "LE: 32" + element_tail, 0},
        {"SEP: 75" + sep_tail, 1},
        {"SEP: 76" + sep_tail, 0},
        {"PD: 1" +
             std::string(
                 " TY: Disk ST: Online ID: 0x1 NM: x CD: 0 CH: 0 RT: 0 HD: 1 FE: 0x0 GS: maybe "),
         0},
        {"PD: 1 TY: Floppy ST: Online \n", 1},
        {"CO: 1 NM: x GE: 1 BN: NONE \n", 0},
    };
    for (const auto& c : cases) {
        auto info = new_info();
        EXPECT_EQ(ZR_ParseConfigText(c.text.c_str(), info.get()), c.result) << c.text;
    }
}

TEST(ConfigText, AnUnknownDiskTypeSkipsTheDiskAndGoesOn)
{
    std::string text = "PD: 0 TY: Floppy ST: Online ID: 0x1 \n"
                       "SEP: 0 ID: 0x5 NM: x VID: ^V^ PID: NONE REV: NONE SN: NONE \n";
    auto info = new_info();
    ASSERT_EQ(ZR_ParseConfigText(text.c_str(), info.get()), 1u);
    EXPECT_EQ(info->DiskCount, 0);
    EXPECT_EQ(info->SepCount, 1);
    EXPECT_STREQ(info->Seps[0].Vendor, "V");
}

TEST(ConfigText, TablesNeverOverflow)
{
    std::string text;
    const std::string controller =
        "CD: 0 CN: NONE CSN: 0x0 BB: NONE MX: 0x0 NP: 0 VI: 0x0 DI: 0x0 SVI: 0x0 SDI: 0x0 ID: 0x0 "
        "OVI: 0x0 ODI: 0x0 LOC: 0x0 \n";
    // The text holds 25 controllers, 310 spares of one part and 400 arrays, at least as many as
    // each table holds.
    for (int i = 0; i < 25; ++i)
        text += controller;
    text += array_line(0, 1);
    for (int i = 0; i < 310; ++i)
        text += "SP: " + std::to_string(i) + " RT: 0 HD: " + std::to_string(i) + " ID: 0x1 \n";
    for (int i = 0; i < 400; ++i)
        text += array_line(i % 384, i);

    auto info = new_info();
    EXPECT_EQ(ZR_ParseConfigText(text.c_str(), info.get()), 0u);  // the 385th array
    EXPECT_EQ(info->ControllerCount, ZR_MAX_CONTROLLERS);
    EXPECT_EQ(info->Arrays[0].Parts[0].SpareCount, ZR_MAX_ARRAY_SPARES);
    // Spare 302 holds the route its line gave it, so the spares were stored in order up to the
    // limit.
    EXPECT_EQ(info->Arrays[0].Parts[0].Spares[302].DeviceRoute, 302);
    EXPECT_EQ(info->ArrayCount, ZR_MAX_ARRAYS);
}

TEST(ConfigText, TheTokenizerHandlesCaretsAnywhere)
{
    // An unclosed caret runs to the end of the text and still yields the disk. A caret inside a
    // word, or a brace before the line, does not stop the disk from being read.
    const struct {
        const char* text;
        int disks;
    } cases[] = {
        {"^", 0},
        {"^^ ^^", 0},
        {"PD: 0 TY: Core ST: ^Online^ ID: 0x1 NM: ^a b c", 1},
        {"PD: 0 TY: Core ST: On^line now^ ID: 0x1 NM: x", 1},
        {"{PD: 0 TY: Core ST: x ID: 0x1 NM: x", 1},
    };
    for (const auto& c : cases) {
        auto info = new_info();
        EXPECT_EQ(ZR_ParseConfigText(c.text, info.get()), 1u) << c.text;
        EXPECT_EQ(info->DiskCount, c.disks) << c.text;
    }
    auto info = new_info();
    ZR_ParseConfigText("PD: 0 TY: Core ST: On^line now^ ID: 0x1 NM: x", info.get());
    // A caret inside a word is kept and joins the word through the blank up to the next caret,
    // which is dropped.
    EXPECT_STREQ(info->Disks[0].State, "On^line now");
}

// Room left decides what is written: objects that do not fit are left out
// whole, and nothing is written past the buffer.
TEST(ConfigText, SmallBuffersHoldWholeObjectsOnly)
{
    PacketBuilder p;
    // 200 arrays each carry a 32-letter device name, so every size tried cuts into them.
    for (int i = 0; i < 200; ++i) {
        size_t at = p.logical(static_cast<uint16_t>(i), 0x1000 + i, 4, 2);
        p.text(at + 176, std::string(32, 'a' + i % 26));
    }
    p.end();
    for (int form = 0; form < 2; ++form) {
        for (uint32_t size : {32768u, 40000u, 50001u}) {
            // The line form is used throughout; form picks tokens (0) or elements (1).
            std::string text = dump_of_packet(p, 0, form, size);
            ASSERT_LT(text.size(), size);
            if (form == 0) {
                // The six characters after "BufferSize: " hold the length, and it must be the cut
                // text's own length, not the full text's.
                EXPECT_EQ(std::stoul(text.substr(12, 6)), text.size());
                EXPECT_EQ(text.back(), '\n');
                auto info = new_info();
                EXPECT_EQ(ZR_ParseConfigText(text.c_str(), info.get()), 1u);
                EXPECT_GT(info->ArrayCount, 5);
            } else {
                EXPECT_EQ(text.substr(text.size() - 8), "</Core>\n");
                // No LogicalDevice opens after the last one closes, so no array was left half
                // written.
                EXPECT_EQ(text.find("<LogicalDevice>", text.rfind("</LogicalDevice>")),
                          std::string::npos);
            }
        }
    }
}

class ConfigTextOnSim : public SimMachineTest {};

// Compares each snapshot field with the core it came from, using the writer's name functions for
// the fields written as words.
void expect_snapshot_matches(const ZR_Core& core, const ZR_ConfigInfo& info)
{
    ASSERT_EQ(info.ControllerCount, static_cast<int>(core.ControllerCount));
    for (uint32_t i = 0; i < core.ControllerCount; ++i) {
        const ZR_C_ControllerDevice& k = *core.Controllers[i];
        const ZR_ControllerInfo& c = info.Controllers[i];
        EXPECT_EQ(c.Number, static_cast<int>(i));
        EXPECT_STREQ(c.Name, k.Name);
        EXPECT_STREQ(c.BiosBuild, k.BiosBuild);
        EXPECT_EQ(packed(c.SerialNumber), k.SerialNumber);
        EXPECT_EQ(packed(c.MaxArraySize), k.MaxArraySize);
        EXPECT_EQ(c.NumberOfPorts, static_cast<int>(k.NumberOfPorts));
        EXPECT_EQ(packed(c.PciVendorID), k.PciVendorID);
        EXPECT_EQ(packed(c.PciSubDeviceID), k.PciSubDeviceID);
        EXPECT_EQ(packed(c.ID), k.ID);
        EXPECT_EQ(packed(c.PCILocation), k.PCILocation);
    }
    ASSERT_EQ(info.DiskCount, static_cast<int>(core.PhysicalCount));
    for (uint32_t i = 0; i < core.PhysicalCount; ++i) {
        const ZR_C_PhysicalDevice& p = *core.PhysicalDevices[i];
        const ZR_DiskInfo& d = info.Disks[i];
        SCOPED_TRACE("disk " + std::to_string(i));
        EXPECT_STREQ(d.State, ZR_PhysicalStateName(p.State));
        EXPECT_EQ(packed(d.ID), p.ID);
        // The snapshot's name must be the start of the core's name, up to the length the snapshot
        // kept.
        EXPECT_EQ(std::string(d.Name) + " ",
                  std::string(p.Name).substr(0, std::strlen(d.Name)) + " ");
        // A Core-type disk's line ends after its name, so no later field is compared.
        if (p.Type == ZR_PD_TYPE_CORE)
            continue;
        EXPECT_EQ(d.DeviceRoute, p.DeviceRoute);
        EXPECT_EQ(packed(d.Capacity), p.Capacity);
        EXPECT_EQ(packed(d.LargestFreeSpace), p.LargestFreeSpace);
        EXPECT_EQ(packed(d.TotalFreeSpace), p.TotalFreeSpace);
        EXPECT_EQ(packed(d.Features), p.Features);
        EXPECT_EQ(packed(d.PortType), p.PortType);
        // GlobalSpare is 1 exactly when the core's value is ZR_PD_GLOBAL_SPARE.
        EXPECT_EQ(d.GlobalSpare, p.GlobalSpare == ZR_PD_GLOBAL_SPARE ? 1 : 0);
        EXPECT_EQ(d.Controller, p.Controller);
        EXPECT_EQ(d.Channel, p.Channel);
        EXPECT_EQ(d.Model, carets_replaced(p.Model));
        EXPECT_STREQ(d.SerialNumber, p.SerialNumber);
        EXPECT_STREQ(d.FirmwareRevision, p.FirmwareRevision);
        EXPECT_STREQ(d.VendorID, p.VendorID);
    }
    // Array entries: consecutive records of one DeviceRoute share an entry.
    uint32_t record = 0;
    for (int entry = 0; entry < info.ArrayCount; ++entry) {
        // record walks the core's logical devices across every part of every entry. Ending at
        // LogicalCount shows that each record landed in exactly one part, in order.
        for (int part = 0; part < info.Arrays[entry].PartCount; ++part, ++record) {
            ASSERT_LT(record, core.LogicalCount);
            const ZR_C_LogicalDevice& l = *core.LogicalDevices[record];
            const ZR_ArrayPart& a = info.Arrays[entry].Parts[part];
            SCOPED_TRACE("array record " + std::to_string(record));
            EXPECT_EQ(packed(a.ID), l.ID);
            EXPECT_EQ(a.DeviceRoute, l.DeviceRoute);
            EXPECT_EQ(packed(a.Capacity), l.Capacity);
            EXPECT_EQ(a.FirstCount, static_cast<int>(l.FirstCount));
            EXPECT_EQ(a.SecondCount, static_cast<int>(l.SecondCount));
            EXPECT_STREQ(a.Cache, ZR_CacheName(l.Cache));
            EXPECT_STREQ(a.Type, ZR_LogicalTypeName(l.Type, l.FirstCount, l.SecondCount));
            EXPECT_STREQ(a.State, ZR_LogicalStateName(l.State));
            EXPECT_STREQ(a.TransformType, ZR_TransformTypeName(l.TransformType));
            EXPECT_EQ(packed(a.Generation), l.Generation);
            EXPECT_EQ(packed(a.Attributes), l.Attributes);
            EXPECT_EQ(a.TaskPriority, static_cast<int>(l.TaskPriority));
            EXPECT_EQ(a.ReferenceCount, static_cast<int>(l.ReferenceCount));
            EXPECT_FLOAT_EQ(a.TransformPercentComplete, ZR_TransformPercentComplete(l.Progress));
            EXPECT_STREQ(a.DeviceName, l.DeviceName);
            // Only elements inside both the table size and the element count are compared.
            for (uint32_t e = 0; e < l.ElementTableSize && e < l.ElementCount; ++e) {
                EXPECT_EQ(packed(a.Elements[e].ID), l.Element(e)->ID);
                EXPECT_EQ(a.Elements[e].DeviceRoute, l.Element(e)->DeviceRoute);
                EXPECT_EQ(packed(a.Elements[e].Offset), l.Element(e)->Offset);
                EXPECT_EQ(packed(a.Elements[e].Size), l.Element(e)->Size);
                EXPECT_STREQ(a.Elements[e].Error, ZR_ElementErrorName(l.Element(e)->ErrorFlags));
            }
            ASSERT_EQ(a.SpareCount, static_cast<int>(l.DedicatedSpareCount));
            for (uint32_t s = 0; s < l.DedicatedSpareCount; ++s)
                EXPECT_EQ(packed(a.Spares[s].ID), l.DedicatedSpares[s].ID);
        }
    }
    EXPECT_EQ(record, core.LogicalCount);
    ASSERT_EQ(info.SepCount, static_cast<int>(core.SEPCount));
    for (uint32_t i = 0; i < core.SEPCount; ++i) {
        EXPECT_EQ(packed(info.Seps[i].ID), core.SEPDevices[i]->ID);
        EXPECT_STREQ(info.Seps[i].Vendor, core.SEPDevices[i]->Vendor);
        EXPECT_STREQ(info.Seps[i].Product, core.SEPDevices[i]->Product);
        EXPECT_STREQ(info.Seps[i].SerialNumber, core.SEPDevices[i]->SerialNumber);
    }
}

TEST_F(ConfigTextOnSim, EveryPresetSurvivesTheRoundTrip)
{
    const ZR_CoreInstance record = {1, ".", "Core1"};
    for (const std::string& preset : zrsim::preset_names()) {
        SCOPED_TRACE(preset);
        use_preset(preset);
        auto info = new_info();
        uint32_t allocations = ZRTL_AllocationCount();
        // The parse must return every block it allocates. With no driver it returns 0 and nothing
        // is compared.
        uint32_t parsed = ZR_ApiParseCoreConfig(&record, info.get(), 0, 1);
        EXPECT_EQ(ZRTL_AllocationCount(), allocations);
        if (preset == "nodriver") {
            EXPECT_EQ(parsed, 0u);
            continue;
        }
        ASSERT_EQ(parsed, 1u);
        // A core read straight from the driver is the reference for the snapshot.
        ZR_Core core(".", "Core1", 0);
        expect_snapshot_matches(core, *info);
    }
}

TEST_F(ConfigTextOnSim, ArraysNameTheirOperatingSystemDisk)
{
    const ZR_CoreInstance record = {1, ".", "Core1"};
    auto info = new_info();
    ASSERT_EQ(ZR_ApiParseCoreConfig(&record, info.get(), 0, 1), 1u);
    zrsim::Machine machine = zrsim::load_machine();
    // With the last argument 1, each array's OSName is the simulated machine's OS drive number, or
    // NONE for an array without one.
    for (int i = 0; i < info->ArrayCount; ++i) {
        const ZR_ArrayPart& part = info->Arrays[i].Parts[0];
        const zrsim::Array* array =
            zrsim::find_array(machine.current, static_cast<uint16_t>(part.DeviceRoute));
        ASSERT_NE(array, nullptr);
        std::string expected =
            array->os_drive == zrsim::kNoDrive ? "NONE" : std::to_string(array->os_drive);
        EXPECT_EQ(part.OSName, expected);
    }
    // With the last argument 0, OSName comes back as NONE.
    ASSERT_EQ(ZR_ApiParseCoreConfig(&record, info.get(), 0, 0), 1u);
    EXPECT_STREQ(info->Arrays[0].Parts[0].OSName, "NONE");
}

TEST_F(ConfigTextOnSim, CoreStringsOfTheDriver)
{
    const ZR_CoreInstance record = {1, ".", "Core1"};
    std::vector<char> out(kBuffer);
    // This is the element form with lines, taken from the driver and starting with the core's
    // number 1. A null record with the fifth argument 1 must give the same text.
    ASSERT_EQ(ZR_ApiGetCoreConfigString(&record, out.data(), kBuffer, 0, 0, 0, 1), 1u);
    std::string elements = out.data();
    EXPECT_EQ(elements.rfind("<Core>\n  <Number>1</Number>\n", 0), 0u);
    EXPECT_EQ(ZR_ApiGetCoreConfigString(nullptr, out.data(), kBuffer, 0, 1, 0, 1), 1u);
    EXPECT_EQ(std::string(out.data()), elements);

    // The previous configuration's token text holds NONE for a disk's model, serial number and
    // firmware.
    ASSERT_EQ(ZR_ApiGetCorePreviousConfigString(&record, out.data(), kBuffer, 1, 1, 0), 1u);
    EXPECT_NE(std::string(out.data()).find("MO: NONE SN: NONE FW: NONE"), std::string::npos);

    use_preset("nodriver");
    // With no driver, the calls given a record return 8, while a null record with the fifth
    // argument 1 still succeeds with an empty text.
    EXPECT_EQ(ZR_ApiGetCoreConfigString(&record, out.data(), kBuffer, 0, 0, 0, 0), 8u);
    EXPECT_EQ(ZR_ApiGetCorePreviousConfigString(&record, out.data(), kBuffer, 0, 0, 0), 8u);
    EXPECT_EQ(ZR_ApiGetCoreConfigString(nullptr, out.data(), kBuffer, 0, 1, 0, 0), 1u);
    EXPECT_STREQ(out.data(), "");
}

// The objects of a dump, in order: everything before the first object is
// its header, and an object runs from the line that opens it up to the next
// one. Consecutive logical devices of one array (its parts) are one object,
// as they are one entry of the snapshot.
struct DumpObjects {
    std::string header;
    std::vector<std::string> objects;
    // trailer is filled only in the element form, from the line "</Core>\n" onward.
    std::string trailer;
};

// The DeviceRoute of a logical device's first line, or "" for any other object.
std::string array_route(const std::string& object, bool elements)
{
    // The result includes the tag, as in " HD: 4" or "<DeviceRoute>4"; it is only compared, never
    // parsed.
    const std::string tag = elements ? "<DeviceRoute>" : " HD: ";
    // Logical devices open at offset 0 in the token form and after two blanks of indentation in
    // the element form.
    if (object.find(elements ? "<LogicalDevice>" : "LD: ") != (elements ? 2u : 0u))
        return "";
    size_t at = object.find(tag);
    return object.substr(at, object.find_first_of(elements ? "<" : " ", at + tag.size()) - at);
}

DumpObjects dump_objects(const std::string& text, bool elements)
{
    static const char* const kOpeners[] = {"CD: ", "PD: ", "LD: ", "SEP: "};
    static const char* const kGroups[] = {"  <Controller>\n", "  <PhysicalDevice>\n",
                                          "  <LogicalDevice>\n", "  <SCSIEnclosureProcessor>\n"};
    // Only the line form can be split: an element opener must be a whole indented line, which the
    // compact form never produces.
    auto opens = [&](const std::string& line) {
        for (int i = 0; i < 4; ++i)
            if (elements ? line == kGroups[i] : line.rfind(kOpeners[i], 0) == 0)
                return true;
        return false;
    };
    DumpObjects d;
    std::string* current = &d.header;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (opens(line)) {
            d.objects.emplace_back();
            current = &d.objects.back();
        } else if (elements && line == "</Core>\n") {
            current = &d.trailer;
        }
        *current += line;
        at = end;
    }
    // Consecutive objects with the same non-empty route are joined, so an array's parts become one
    // object, just as they form one snapshot entry. Controllers, disks and enclosures give an
    // empty route and are never joined.
    std::vector<std::string> merged;
    for (const std::string& o : d.objects) {
        const std::string route = array_route(o, elements);
        if (!merged.empty() && !route.empty() && route == array_route(merged.back(), elements))
            merged.back() += o;
        else
            merged.push_back(o);
    }
    d.objects = merged;
    return d;
}

// Whether every object of part is one of full's, in full's order.
::testing::AssertionResult whole_objects_of(const DumpObjects& part, const DumpObjects& full)
{
    // A subsequence check: each object of part must equal, byte for byte, an object of full that
    // comes after the one matched before it.
    size_t next = 0;
    for (const std::string& o : part.objects) {
        while (next < full.objects.size() && full.objects[next] != o)
            ++next;
        if (next == full.objects.size())
            return ::testing::AssertionFailure() << "not an object of the full text:\n" << o;
        ++next;
    }
    return ::testing::AssertionSuccess();
}

// Every array the snapshot of a cut text holds is the full snapshot's array,
// elements and spares included.
::testing::AssertionResult whole_arrays_of(const ZR_ConfigInfo& part, const ZR_ConfigInfo& full)
{
    for (int i = 0; i < part.ArrayCount; ++i) {
        const ZR_ArrayInfo* same = nullptr;
        // Entries are matched by the ID of their first part, then compared as raw bytes, elements
        // and spares included.
        for (int j = 0; j < full.ArrayCount && !same; ++j)
            if (packed(full.Arrays[j].Parts[0].ID) == packed(part.Arrays[i].Parts[0].ID))
                same = &full.Arrays[j];
        if (!same || std::memcmp(same, &part.Arrays[i], sizeof *same) != 0)
            return ::testing::AssertionFailure()
                   << "array " << part.Arrays[i].Parts[0].DeviceRoute << " is not whole";
    }
    return ::testing::AssertionSuccess();
}

// The sizes worth a dump: a spread over the whole range, and each object's
// end with the bytes around it, where an object just fits or just misses.
std::vector<uint32_t> sizes_to_try(const std::string& full, const DumpObjects& objects)
{
    std::vector<uint32_t> sizes;
    // A spread every 97 bytes, from the smallest size that is written at all up to full + 1.
    for (uint32_t size = ZR_DUMP_MINIMUM_SIZE; size <= full.size() + 1; size += 97)
        sizes.push_back(size);
    size_t end = objects.header.size();
    for (const std::string& o : objects.objects) {
        end += o.size();
        // Sizes around each object's end: one short, exact, one over, and 511 and 512 over, where
        // a 512-byte reserve for starting the next object just misses or just fits. For a 400-byte
        // header and a 300-byte first object these are 699, 700, 701, 1211 and 1212, all dropped
        // as below the minimum.
        for (size_t around : {end - 1, end, end + 1, end + 511, end + 512}) {
            if (around >= ZR_DUMP_MINIMUM_SIZE && around <= full.size() + 1)
                sizes.push_back(static_cast<uint32_t>(around));
        }
    }
    // full + 1 holds the whole text and its terminator, and it closes the list even when the
    // spread stops short of it.
    sizes.push_back(static_cast<uint32_t>(full.size() + 1));
    return sizes;
}

// However small the buffer, each object of the largest configurations is
// written whole or left out whole: an array never loses its spares or
// elements to the end of the buffer. (The showcase's token text fits the
// smallest buffer that is written at all.)
TEST_F(ConfigTextOnSim, EveryBufferSizeHoldsWholeObjectsOnly)
{
    const struct {
        const char* preset;
        int element_form;
    } cases[] = {{"max", 0}, {"max", 1}, {"showcase", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + (c.element_form ? " elements" : " tokens"));
        use_preset(c.preset);
        ZR_Core core(".", "Core1", 0);
        // The full dump in the line form is the reference that the cut dumps are split and
        // compared against.
        const std::string full = dump_of_core(core, 0, c.element_form, kBuffer);
        const DumpObjects full_objects = dump_objects(full, c.element_form);
        ASSERT_GT(full.size(), ZR_DUMP_MINIMUM_SIZE);
        auto full_info = new_info();
        auto info = new_info();
        if (!c.element_form) {
            // Only the token text can be parsed, so only it gets a full snapshot to compare arrays
            // with.
            ASSERT_EQ(ZR_ParseConfigText(full.c_str(), full_info.get()), 1u);
        }

        for (uint32_t size : sizes_to_try(full, full_objects)) {
            SCOPED_TRACE("size " + std::to_string(size));
            const std::string text = dump_of_core(core, 0, c.element_form, size);
            const DumpObjects part = dump_objects(text, c.element_form);
            ASSERT_TRUE(whole_objects_of(part, full_objects));
            // The element form is checked by its objects and by ending with the core's closing tag
            // alone.
            if (c.element_form) {
                EXPECT_EQ(part.trailer, "</Core>\n");
                continue;
            }
            // A cut text holds no more arrays than the full one: clearing
            // those entries is enough for the comparison.
            std::memset(info->Arrays, 0, sizeof info->Arrays[0] * full_info->ArrayCount);
            ZR_ResetConfigCounts(*info);
            ASSERT_EQ(ZR_ParseConfigText(text.c_str(), info.get()), 1u);
            // Every array the cut text kept must equal the full text's entry byte for byte.
            ASSERT_TRUE(whole_arrays_of(*info, *full_info));
        }
    }
}

}  // namespace
