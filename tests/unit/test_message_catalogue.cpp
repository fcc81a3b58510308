// The compiled message table as the library ships it: every message number
// the driver logs, with its kind, in ascending order, and in every language
// a text that is valid UTF-16 on one line and keeps exactly the English
// inserts. The lists below are written from the driver's numbering, not
// read from the catalogue, so a lost or re-kinded entry shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/zr_api.h"
#include "api/zr_message_render.h"
#include "api/zr_message_table.h"
#include "message_gen/message_languages.h"

namespace {

struct KindNumbers {
    uint8_t kind;
    std::vector<std::pair<uint16_t, uint16_t>> ranges;  // inclusive
};

const KindNumbers kExpectedNumbers[] = {
    {ZR_MSG_KIND_VERBOSE, {{1001, 1001}, {1029, 1030}, {1181, 1181}}},
    {ZR_MSG_KIND_INFO,
     {{1002, 1002}, {1012, 1012}, {1014, 1014}, {1020, 1021}, {1023, 1024}, {1026, 1027},
      {1031, 1031}, {1034, 1038}, {1042, 1042}, {1052, 1054}, {1057, 1057}, {1067, 1067},
      {1097, 1112}, {1114, 1117}, {1128, 1130}, {1132, 1133}, {1135, 1136}, {1138, 1145},
      {1150, 1152}, {1154, 1158}, {1165, 1166}, {1168, 1171}, {1175, 1180}, {1182, 1192}}},
    {ZR_MSG_KIND_WARNING,
     {{1017, 1018},
      {1039, 1041},
      {1043, 1043},
      {1047, 1047},
      {1049, 1051},
      {1068, 1069},
      {1134, 1134},
      {1147, 1149},
      {1153, 1153},
      {1159, 1160},
      {1172, 1173}}},
    {ZR_MSG_KIND_CRITICAL,
     {{1003, 1006},
      {1008, 1008},
      {1011, 1011},
      {1013, 1013},
      {1015, 1016},
      {1019, 1019},
      {1022, 1022},
      {1025, 1025},
      {1028, 1028},
      {1048, 1048},
      {1055, 1056},
      {1060, 1061},
      {1137, 1137},
      {1167, 1167},
      {1174, 1174}}},
};

constexpr size_t kEnglish = 0;
constexpr size_t kRussian = 10;
constexpr size_t kSecondCyrillic = 35;

std::map<uint16_t, uint8_t> expected_kinds()
{
    std::map<uint16_t, uint8_t> kinds;
    for (const KindNumbers& k : kExpectedNumbers) {
        for (auto [first, last] : k.ranges) {
            for (int n = first; n <= last; ++n)
                kinds[static_cast<uint16_t>(n)] = k.kind;
        }
    }
    return kinds;
}

const ZR_MessageRow* find_row(uint16_t number)
{
    for (size_t i = 0; i < ZR_MessageTableSize; ++i) {
        if (ZR_MessageTable[i].Number == number)
            return &ZR_MessageTable[i];
    }
    return nullptr;
}

std::u16string_view text(const ZR_MessageRow& row, size_t language)
{
    return row.Text[language] ? std::u16string_view(row.Text[language]) : std::u16string_view();
}

// Why a text is not one line of valid UTF-16; empty when it is.
std::string utf16_defect(std::u16string_view s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return "control character at " + std::to_string(i);
        bool high = c >= 0xD800 && c <= 0xDBFF;
        bool low = c >= 0xDC00 && c <= 0xDFFF;
        if (low || (high && (i + 1 == s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)))
            return "lone surrogate at " + std::to_string(i);
        if (high)
            ++i;
    }
    return {};
}

// Each "%" with what follows it up to the second "!", sorted; a "%" that
// does not open "%N!conv!" keeps the rest of the text, so it can never
// match a well-formed English insert.
std::vector<std::u16string> inserts(std::u16string_view s)
{
    std::vector<std::u16string> found;
    for (size_t at = s.find(u'%'); at != std::u16string_view::npos; at = s.find(u'%', at + 1)) {
        size_t first = s.find(u'!', at);
        size_t second = first == std::u16string_view::npos ? first : s.find(u'!', first + 1);
        bool numbered = first == at + 2 && s[at + 1] >= u'1' && s[at + 1] <= u'8';
        found.emplace_back(numbered && second != std::u16string_view::npos
                               ? s.substr(at, second + 1 - at)
                               : s.substr(at));
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string utf8(std::u16string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TEST(MessageCatalogue, NumbersAscendWithoutRepeats)
{
    ASSERT_GT(ZR_MessageTableSize, 0u);
    for (size_t i = 1; i < ZR_MessageTableSize; ++i)
        EXPECT_LT(ZR_MessageTable[i - 1].Number, ZR_MessageTable[i].Number) << "row " << i;
}

TEST(MessageCatalogue, HoldsExactlyTheDriversNumbersWithTheirKinds)
{
    std::map<uint16_t, uint8_t> expected = expected_kinds();
    for (const auto& [number, kind] : expected) {
        const ZR_MessageRow* row = find_row(number);
        ASSERT_NE(row, nullptr) << "message " << number << " is missing";
        EXPECT_EQ(row->Kind, kind) << "message " << number;
        EXPECT_EQ(row->Unused, 0) << "message " << number;
    }
    for (size_t i = 0; i < ZR_MessageTableSize; ++i)
        EXPECT_TRUE(expected.count(ZR_MessageTable[i].Number))
            << "message " << ZR_MessageTable[i].Number << " is not one the driver logs";
}

TEST(MessageCatalogue, EveryTextIsOneLineOfValidUtf16)
{
    for (size_t i = 0; i < ZR_MessageTableSize; ++i) {
        const ZR_MessageRow& row = ZR_MessageTable[i];
        for (size_t language = 0; language < ZR_LANGUAGE_COUNT; ++language) {
            SCOPED_TRACE("message " + std::to_string(row.Number) + ", language " +
                         std::to_string(language));
            ASSERT_NE(row.Text[language], nullptr);
            std::u16string_view s = text(row, language);
            EXPECT_FALSE(s.empty());
            EXPECT_LE(s.size(), 255u);
            EXPECT_EQ(utf16_defect(s), "");
        }
    }
}

TEST(MessageCatalogue, EveryLanguageKeepsExactlyTheEnglishInserts)
{
    for (size_t i = 0; i < ZR_MessageTableSize; ++i) {
        const ZR_MessageRow& row = ZR_MessageTable[i];
        std::vector<std::u16string> english = inserts(text(row, kEnglish));
        for (size_t language = 1; language < ZR_LANGUAGE_COUNT; ++language) {
            EXPECT_EQ(inserts(text(row, language)), english)
                << "message " << row.Number << ", language " << language << ": "
                << utf8(text(row, language));
        }
    }
}

TEST(MessageCatalogue, TheSecondCyrillicSlotServesTheRussianTexts)
{
    for (size_t i = 0; i < ZR_MessageTableSize; ++i) {
        const ZR_MessageRow& row = ZR_MessageTable[i];
        EXPECT_EQ(text(row, kSecondCyrillic), text(row, kRussian)) << "message " << row.Number;
    }
}

// The English texts the driver's users and the front ends know word for word.
TEST(MessageCatalogue, KnownEnglishTextsAreKeptExactly)
{
    const std::pair<uint16_t, std::u16string_view> kKnown[] = {
        {1001, u"Initialized messages space, starting message logging."},
        {1011, u"Could not find message ID %1!d! (0x%1!x!) for translation, p1=0x%2!x!, "
               u"p2=0x%3!x!, p3=0x%4!x!, p4=0x%5!x!."},
        {1013, u"Drive failed on controller %1!d! channel %2!d!."},
        {1015, u"Array %1!d! has gone critical."},
        {1031, u"Array %1!d! Split, New Array %2!d!."},
        {1068, u"System is being remotely managed by %1!d!.%2!d!.%3!d!.%4!d!."},
        {1128, u"Downloading flash image to controller %1!x!, percent complete %2!d!."},
        {1129, u"Downloading flash image to IOC completed to controller %1!x!."},
        {1154, u"Array %3!d! assigned dedicated spare on controller %1!d! channel %2!d!."},
        {1192, u"A user request has restored led LED state for controller %1!d!, slot %2!d!."},
    };
    for (const auto& [number, english] : kKnown) {
        const ZR_MessageRow* row = find_row(number);
        ASSERT_NE(row, nullptr) << "message " << number;
        EXPECT_EQ(text(*row, kEnglish), english) << "message " << number;
    }
}

// A message's text in one language as its translator wrote it: the msgstr
// of its entry in the language's file (the template's msgid for English).
std::string catalogue_text(const std::string& file, uint32_t number)
{
    std::ifstream in(std::string(ZR_MESSAGES_DIR) + "/" + file);
    const std::string context = "msgctxt \"" + std::to_string(number) + "\"";
    const std::string field = file == "zr_messages.pot" ? "msgid \"" : "msgstr \"";
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        if (line == context)
            found = true;
        else if (found && line.rfind(field, 0) == 0)
            return line.substr(field.size(), line.size() - field.size() - 1);
    }
    return "no entry " + std::to_string(number) + " in " + file;
}

// The text with each insert replaced by its parameter, as the renderer
// formats "d" and "x".
std::string filled(std::string text, const std::vector<uint32_t>& parameters)
{
    for (size_t i = 0; i < parameters.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", parameters[i]);
        for (const auto& [insert, value] :
             {std::pair{"%" + n + "!d!", std::to_string(parameters[i])},
              std::pair{"%" + n + "!x!", std::string(hex)}}) {
            for (size_t at; (at = text.find(insert)) != std::string::npos;)
                text.replace(at, insert.size(), value);
        }
    }
    return text;
}

// Telling messages rendered from the compiled table read as their
// translators wrote them, with the parameters in place, in scripts of every
// direction and width.
TEST(MessageCatalogue, RenderedMessagesReadAsTheCatalogueWroteThem)
{
    const struct {
        uint32_t language;
        const char* file;
    } languages[] = {{0, "zr_messages.pot"}, {5, "po/de.po"}, {8, "po/ja.po"}, {13, "po/ar.po"}};
    const struct {
        uint32_t number;
        std::vector<uint32_t> parameters;
    } messages[] = {
        {1015, {3}}, {1013, {2, 5}}, {1031, {4, 7}}, {1154, {1, 2, 9}}, {1128, {0x1f, 40}},
    };
    for (const auto& l : languages) {
        for (const auto& m : messages) {
            SCOPED_TRACE(std::string(l.file) + " " + std::to_string(m.number));
            ZR_MessageEvent event = {m.number, {}, l.language};
            std::copy(m.parameters.begin(), m.parameters.end(), event.Parameters);
            ZR_RenderedMessage rendered;
            ZR_RenderMessage(event, rendered);
            char text[1024];
            ZR_ApiUtf16ToUtf8(rendered.Text, text, sizeof text);
            EXPECT_EQ(text, filled(catalogue_text(l.file, m.number), m.parameters));
        }
    }
}

// Every language whose file is in lib/messages/po/ translates nearly every
// message rather than falling back to English; once all the files are in,
// this covers every language. A few texts may rightly read as in English
// (names and numbers only), so most, not all, must differ.
TEST(MessageCatalogue, EveryLanguageWithItsFileHasARealTranslation)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(ZR_MESSAGES_DIR) / "po", error)) {
        if (entry.path().extension() != ".po")
            continue;
        std::string name = entry.path().stem().string();
        for (size_t language = 1; language < ZR_LANGUAGE_COUNT; ++language) {
            if (name != zr_messages::kLanguageFiles[language])
                continue;
            size_t translated = 0;
            for (size_t i = 0; i < ZR_MessageTableSize; ++i) {
                const ZR_MessageRow& row = ZR_MessageTable[i];
                translated += text(row, language) != text(row, kEnglish);
            }
            EXPECT_GE(translated * 10, ZR_MessageTableSize * 9)
                << name << ".po (language " << language << ") translates only " << translated
                << " of " << ZR_MessageTableSize << " messages";
        }
    }
}

}  // namespace
