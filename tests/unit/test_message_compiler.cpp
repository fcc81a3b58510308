// The message catalogue's compiler (tools/message_gen/): reading gettext
// files as translators' editors write them, the rules every message text
// keeps, the merge that falls back to English with a warning and refuses
// with an error, and the literals of the generated table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "message_gen/catalogue.h"
#include "message_gen/message_text.h"
#include "message_gen/po_reader.h"
#include "message_gen/table_writer.h"

namespace {

using zr_messages::PoEntry;

// The header entry every built file starts with: an empty msgid whose msgstr declares UTF-8, which
// the catalogue demands of a translation. It spans four lines, the last one blank, so the first
// entry after it begins on the fifth line. That is why the expected errors below name lines such
// as 6 and 7.
constexpr char kHeader[] = "msgid \"\"\n"
                           "msgstr \"\"\n"
                           "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

// What one read entry must hold. An empty context stands for an entry without msgctxt, since
// has_context is checked against the context being non-empty. The comments are the "#." lines with
// their keyword and outer blanks removed.
struct Expected {
    std::string context;
    std::string id;
    std::string text;
    bool fuzzy = false;
    std::vector<std::string> comments = {};
};

struct ReadCase {
    const char* name;
    std::string po;
    std::vector<Expected> entries;
};

TEST(MessageCompilerReader, ReadsEntriesAsGettextWritesThem)
{
    // Each case is a whole file text, and it must read into exactly the listed entries in file
    // order. In the obsolete case the "#, fuzzy" before the "#~" lines goes with the skipped
    // entry, so entry 6 comes out not fuzzy. In the next case the last entry has neither msgctxt
    // nor a closing newline. In the last case "#.   kind 3  " yields "kind 3".
    const ReadCase kCases[] = {
        {"one entry with its kind",
         "#. kind 4\nmsgctxt \"1013\"\nmsgid \"Drive failed.\"\nmsgstr \"Laufwerk defekt.\"\n",
         {{"1013", "Drive failed.", "Laufwerk defekt.", false, {"kind 4"}}}},
        {"pieces on several lines join",
         "msgctxt \"1\"\nmsgid \"\"\n\"Array \"\n\"%1!d!.\"\nmsgstr \"\"\n\"A \"\n\"%1!d!.\"\n",
         {{"1", "Array %1!d!.", "A %1!d!."}}},
        {"the four escapes",
         R"(msgctxt "2"
msgid "a\"b\\c\nd\te"
msgstr "x"
)",
         {{"2", "a\"b\\c\nd\te", "x"}}},
        {"CRLF lines, a byte order mark and blanks around keywords",
         "\xEF\xBB\xBFmsgctxt  \"3\"  \r\n  msgid\t\"a\"\r\nmsgstr \"b\" \r\n",
         {{"3", "a", "b"}}},
        {"fuzzy among other flags",
         "#, c-format, fuzzy\nmsgctxt \"4\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         {{"4", "a", "b", true}}},
        {"an obsolete entry and its flags are skipped",
         "#, fuzzy\n#~ msgctxt \"5\"\n#~ msgid \"old\"\n#~ msgstr \"alt\"\n\n"
         "msgctxt \"6\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         {{"6", "a", "b"}}},
        {"entries need no blank line between them",
         "msgctxt \"7\"\nmsgid \"a\"\nmsgstr \"b\"\n#. kind 2\nmsgctxt \"8\"\nmsgid \"c\"\n"
         "msgstr \"d\"\nmsgid \"e\"\nmsgstr \"f\"",
         {{"7", "a", "b"}, {"8", "c", "d", false, {"kind 2"}}, {"", "e", "f"}}},
        {"translator and reference comments are not extracted ones",
         "# translator\n#: file.c:1\n#| msgid \"older\"\n#.   kind 3  \nmsgctxt \"9\"\n"
         "msgid \"a\"\nmsgstr \"\"\n",
         {{"9", "a", "", false, {"kind 3"}}}},
    };
    for (const ReadCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<PoEntry> entries;
        zr_messages::PoError error;
        // ASSERT rather than EXPECT, so a refused case stops before its entries are indexed and
        // prints where the reader stopped.
        ASSERT_TRUE(zr_messages::read_po(c.po, entries, error))
            << "line " << error.line << ": " << error.message;
        // The sizes must agree before the loop indexes both vectors with the same i.
        ASSERT_EQ(entries.size(), c.entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].context, c.entries[i].context);
            EXPECT_EQ(entries[i].has_context, !c.entries[i].context.empty());
            EXPECT_EQ(entries[i].id, c.entries[i].id);
            EXPECT_EQ(entries[i].text, c.entries[i].text);
            EXPECT_EQ(entries[i].fuzzy, c.entries[i].fuzzy);
            EXPECT_EQ(entries[i].extracted_comments, c.entries[i].comments);
        }
    }
}

// Errors in a translation point at its msgstr, others at the msgid.
TEST(MessageCompilerReader, RecordsTheLinesOfMsgidAndMsgstr)
{
    std::vector<PoEntry> entries;
    zr_messages::PoError error;
    ASSERT_TRUE(zr_messages::read_po("# c\nmsgctxt \"1\"\nmsgid \"\"\n\"a\"\nmsgstr \"\"\n\"b\"\n\n"
                                     "msgid \"c\"\nmsgstr \"d\"\n",
                                     entries, error));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].line, 3);
    EXPECT_EQ(entries[0].text_line, 5);
    EXPECT_EQ(entries[1].line, 8);
    EXPECT_EQ(entries[1].text_line, 9);
}

TEST(MessageCompilerReader, RefusesWhatTheCatalogueDoesNotUseWithItsLine)
{
    // Each case gives the line the reader must blame and a part of its message. An unclosed quote
    // blames its own line, a second msgstr blames the second one, and an entry cut off by the end
    // of the text blames its msgid. An escape message quotes only the backslash and the character
    // after it, so "\101" reports "\1".
    const struct {
        std::string po;
        int line;
        const char* message;
    } kCases[] = {
        {"msgid \"a\"\nmsgstr \"b\\rc\"\n", 2, "unknown escape \\r"},
        {"msgid \"a\"\nmsgstr \"b\\101\"\n", 2, "unknown escape \\1"},
        {"msgid \"a\nmsgstr \"b\"\n", 1, "missing closing quote"},
        {"msgid \"a\\\"\nmsgstr \"b\"\n", 1, "missing closing quote"},
        {"msgid \"a\" x\nmsgstr \"b\"\n", 1, "text after the closing quote"},
        {"msgid a\nmsgstr \"b\"\n", 1, "expected a quoted text"},
        {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"b\"\n", 2, "plural forms"},
        {"msgid \"a\"\nmsgstr[0] \"b\"\n", 2, "plural forms"},
        {"msgstr \"b\"\n", 1, "msgstr must come once, after msgid"},
        {"msgid \"a\"\nmsgstr \"b\"\nmsgstr \"c\"\n", 3, "msgstr must come once"},
        {"msgid \"a\"\nmsgid \"b\"\nmsgstr \"c\"\n", 2, "msgid without msgstr"},
        {"msgid \"a\"\nmsgctxt \"1\"\nmsgstr \"c\"\n", 2, "msgctxt must come once, before msgid"},
        {"msgctxt \"1\"\nmsgid \"a\"\n", 2, "entry without msgstr"},
        {"\"a\"\nmsgid \"a\"\nmsgstr \"b\"\n", 1, "quoted text without"},
        {"msgid \"a\"\nmsgstr \"b\"\nmsgfoo \"c\"\n", 3, "unexpected line"},
        {"msgid \"a\"\n# note\nmsgstr \"b\"\n", 2, "comment inside an entry"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.po);
        std::vector<PoEntry> entries;
        zr_messages::PoError error;
        // After a refusal only the result, the line and the message are checked, not the entries
        // vector.
        EXPECT_FALSE(zr_messages::read_po(c.po, entries, error));
        EXPECT_EQ(error.line, c.line);
        // Matched as a substring, so the reader's message may carry more words around the expected
        // part.
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    }
}

TEST(MessageCompilerText, ListsTheInsertsOfAText)
{
    // The inserts come back ordered by their number, not by where they stand in the text, as the
    // second and fourth cases show. An insert number used twice appears twice, here in text order.
    // Flags, width and the case of the conversion letter stay part of each insert, and non-ASCII
    // text around the inserts is accepted.
    const struct {
        std::string text;
        std::vector<std::string> inserts;
    } kCases[] = {
        {"Config Change.", {}},
        {"Array %3!d! spare %1!d! channel %2!d!.", {"%1!d!", "%2!d!", "%3!d!"}},
        {"ID %1!d! (0x%1!x!)", {"%1!d!", "%1!x!"}},
        {"%8!u! %1!08X! %2!-4x! %3!+ #0d! %4!s!",
         {"%1!08X!", "%2!-4x!", "%3!+ #0d!", "%4!s!", "%8!u!"}},
        {"Ärger %1!d! 阵列 𝄞", {"%1!d!"}},
    };
    for (const auto& c : kCases) {
        zr_messages::MessageText text;
        std::string message;
        // ASSERT with the checker's message, so a refused text says why before its inserts are
        // compared.
        ASSERT_TRUE(zr_messages::check_message_text(c.text, text, message))
            << c.text << ": " << message;
        EXPECT_EQ(text.inserts, c.inserts) << c.text;
    }
}

TEST(MessageCompilerText, RefusesTextsThatBreakTheRules)
{
    // After a percent sign the checker wants a whole %N!spec! insert; 0 and 9 are refused as
    // insert numbers, and "%%" is no escape. A length modifier, a three-digit width and a width on
    // %s are refused too. Newline, tab and the C1 control U+0085 count as control characters. The
    // 256-byte case passes the limit by one.
    const struct {
        std::string text;
        const char* message;
    } kCases[] = {
        {"100% done", "is not an insert"},
        {"%", "is not an insert"},
        {"%9!d!", "is not an insert"},
        {"%0!d!", "is not an insert"},
        {"%1d", "is not an insert"},
        {"%1!d", "is not an insert"},
        {"%1!!", "is not an insert"},
        {"%1!q!", "is not an insert"},
        {"%1!ld!", "is not an insert"},
        {"%1!123d!", "is not an insert"},
        {"%1!5s!", "is not an insert"},
        {"%1!d! %%", "is not an insert"},
        {"two\nlines", "control character"},
        {"tab\there", "control character"},
        {"c1 \xC2\x85 control", "control character"},
        {"bad \xC3(", "not valid UTF-8"},
        {std::string(256, 'a'), "longer than the 255"},
    };
    for (const auto& c : kCases) {
        zr_messages::MessageText text;
        std::string message;
        EXPECT_FALSE(zr_messages::check_message_text(c.text, text, message)) << c.text;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.text << ": " << message;
    }
    zr_messages::MessageText text;
    std::string message;
    // 255 ASCII bytes are 255 UTF-16 units, exactly at the limit, so they pass.
    EXPECT_TRUE(zr_messages::check_message_text(std::string(255, 'a'), text, message));
    // The limit counts UTF-16 units: a character beyond U+FFFF takes two.
    std::string accents, clefs;
    // 255 copies of é are 510 bytes but only 255 UTF-16 units, so they pass. 128 copies of U+1D11E
    // are 512 bytes and 256 units, one unit over, so they fail. A byte limit would refuse the
    // first text as well.
    for (int i = 0; i < 255; ++i)
        accents += "\xC3\xA9";
    for (int i = 0; i < 128; ++i)
        clefs += "\xF0\x9D\x84\x9E";
    EXPECT_TRUE(zr_messages::check_message_text(accents, text, message));
    // The same text and message objects are reused, and only the result is checked.
    EXPECT_FALSE(zr_messages::check_message_text(clefs, text, message));
}

TEST(MessageCompilerText, DecodesStrictUtf8IntoUtf16)
{
    // Sequences of one to four bytes. U+FFFD is an ordinary character here, and U+10FFFF, the
    // highest code point, comes out as a surrogate pair.
    const struct {
        std::string utf8;
        std::u16string utf16;
    } kValid[] = {
        {"", u""},
        {"A~", u"A~"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE4\xB8\xAD", u"\u4E2D"},
        {"\xEF\xBF\xBD", u"\uFFFD"},
        {"\xF0\x9D\x84\x9E", u"\U0001D11E"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& c : kValid) {
        std::u16string out;
        EXPECT_TRUE(zr_messages::utf8_to_utf16(c.utf8, out)) << c.utf8;
        EXPECT_EQ(out, c.utf16) << c.utf8;
    }
    // Each must be refused: overlong encodings, encoded surrogates, values above U+10FFFF, bytes
    // that cannot start a sequence, and sequences cut short or broken by a byte that is no
    // continuation.
    const std::string kInvalid[] = {
        "\x80",
        "\xC0\x80",
        "\xC1\xBF",
        "\xE0\x80\x80",
        "\xE0\x9F\xBF",
        "\xED\xA0\x80",
        "\xED\xBF\xBF",
        "\xF0\x80\x80\x80",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xFF",
        "\xE2\x82",
        "a\xC3",
        "\xC3\x28",
        "\xF0\x9D\x84",
    };
    for (const std::string& s : kInvalid) {
        std::u16string out;
        // PrintToString escapes the raw bytes, so a failure prints readably.
        EXPECT_FALSE(zr_messages::utf8_to_utf16(s, out)) << ::testing::PrintToString(s);
    }
}

// A small catalogue: three messages, one with inserts out of order.
const char kTemplate[] =
    "#. kind 2\nmsgctxt \"1154\"\n"
    "msgid \"Array %3!d! spare on controller %1!d! channel %2!d!.\"\n"
    "msgstr \"\"\n\n"
    "#. kind 4\nmsgctxt \"1013\"\n"
    "msgid \"Drive failed on controller %1!d! channel %2!d!.\"\nmsgstr \"\"\n\n"
    "#. kind 2\nmsgctxt \"1037\"\nmsgid \"Config Change.\"\nmsgstr \"\"\n";

// One entry as po_text writes it. Setting fuzzy adds a "#, fuzzy" line before it.
struct PoText {
    std::string context;
    std::string id;
    std::string text;
    bool fuzzy = false;
};

// German for the three template messages, listed by ascending number while the template lists 1154
// first. The 1154 translation moves its inserts around but keeps exactly the inserts English has.
const std::vector<PoText> kGerman = {
    {"1013", "Drive failed on controller %1!d! channel %2!d!.",
     "Laufwerk an Controller %1!d!, Kanal %2!d! ausgefallen."},
    {"1037", "Config Change.", "Konfiguration geändert."},
    {"1154", "Array %3!d! spare on controller %1!d! channel %2!d!.",
     "Controller %1!d!, Kanal %2!d!: Reserve für Array %3!d!."},
};

std::string po_text(const std::vector<PoText>& entries)
{
    std::string text = kHeader;
    for (const PoText& e : entries) {
        text += e.fuzzy ? "#, fuzzy\n" : "";
        text +=
            "msgctxt \"" + e.context + "\"\nmsgid \"" + e.id + "\"\nmsgstr \"" + e.text + "\"\n\n";
    }
    return text;
}

// Every translation is named po/<language>.po and the template zr_messages.pot, the names the
// expected warnings and errors start with. The default template is kHeader followed by kTemplate.
zr_messages::Catalogue build(const std::map<std::string, std::string>& files,
                             const std::string& pot = std::string(kHeader) + kTemplate)
{
    std::map<std::string, zr_messages::SourceFile> translations;
    for (const auto& [language, text] : files)
        translations[language] = {"po/" + language + ".po", text};
    return zr_messages::build_catalogue({"zr_messages.pot", pot}, translations);
}

// Finds the row by its number, not by its position. A missing number yields a marker text, so the
// comparison fails with a readable value. language indexes texts directly, so it must be below
// ZR_LANGUAGE_COUNT.
std::u16string text_of(const zr_messages::Catalogue& catalogue, uint16_t number, size_t language)
{
    for (const auto& row : catalogue.rows) {
        if (row.number == number)
            return row.texts[language];
    }
    return u"(no row)";
}

// True when any line contains part anywhere, so callers pass a distinctive fragment instead of a
// whole message.
bool has_line(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

// Rows come out by ascending number, 1013, 1037, 1154, though the template lists 1154 first. Index
// 0 is English, and the ru file, given German here, fills both index 10 and index 35. Index 4
// belongs to fr, which is absent, so it shows English with a warning.
TEST(MessageCompilerCatalogue, RowsAscendWithTheirKindsAndEachLanguageItsFile)
{
    zr_messages::Catalogue catalogue = build({{"de", po_text(kGerman)}, {"ru", po_text(kGerman)}});
    ASSERT_TRUE(catalogue.errors.empty()) << catalogue.errors.front();
    ASSERT_EQ(catalogue.rows.size(), 3u);
    EXPECT_EQ(catalogue.rows[0].number, 1013);
    EXPECT_EQ(catalogue.rows[0].kind, 4);
    EXPECT_EQ(catalogue.rows[1].number, 1037);
    EXPECT_EQ(catalogue.rows[2].number, 1154);
    EXPECT_EQ(catalogue.rows[2].kind, 2);
    EXPECT_EQ(text_of(catalogue, 1037, 0), u"Config Change.");
    EXPECT_EQ(text_of(catalogue, 1037, 5), u"Konfiguration ge\u00E4ndert.");
    EXPECT_EQ(text_of(catalogue, 1037, 10), u"Konfiguration ge\u00E4ndert.");
    EXPECT_EQ(text_of(catalogue, 1037, 35), u"Konfiguration ge\u00E4ndert.");
    EXPECT_EQ(text_of(catalogue, 1037, 4), u"Config Change.");
    // de.po was supplied, so no warning may name it.
    EXPECT_FALSE(has_line(catalogue.warnings, "de.po"));
    EXPECT_TRUE(has_line(catalogue.warnings, "fr.po is missing: language 4 shows English"));
    EXPECT_TRUE(has_line(catalogue.warnings, "zh_CN.po is missing: language 1 shows English"));
}

TEST(MessageCompilerCatalogue, AMissingFileServesEnglishToEveryIndexItFills)
{
    // With no translations every file is missing. Each missing file gives one warning, and ru
    // covers two indexes in one warning, so 35 indexes give 34 warnings. Every text of every row
    // then equals the English one at index 0.
    zr_messages::Catalogue catalogue = build({});
    ASSERT_TRUE(catalogue.errors.empty());
    EXPECT_TRUE(has_line(catalogue.warnings, "ru.po is missing: languages 10 and 35 show English"));
    EXPECT_EQ(catalogue.warnings.size(), 34u);  // 35 indexes, one file twice
    for (const auto& row : catalogue.rows) {
        for (const std::u16string& text : row.texts)
            EXPECT_EQ(text, row.texts[0]);
    }
}

TEST(MessageCompilerCatalogue, AnEntryWithoutATranslationShowsEnglishWithAWarning)
{
    // Each case changes only entry 1013 of the German file: it is dropped, left empty, marked
    // fuzzy, or made for an older English text. A fuzzy entry is not used, even though its text is
    // well formed. One warning counts the fallbacks out of the three messages and gives the reason
    // in parentheses.
    const struct {
        const char* name;
        PoText change;  // replaces the German entry of the same number
        bool drop;
        const char* reason;
    } kCases[] = {
        {"missing", {"1013", "", ""}, true, "1013 (missing)"},
        {"empty",
         {"1013", "Drive failed on controller %1!d! channel %2!d!.", ""},
         false,
         "1013 (untranslated)"},
        {"fuzzy",
         {"1013", "Drive failed on controller %1!d! channel %2!d!.", "Laufwerk %1!d! %2!d!", true},
         false,
         "1013 (fuzzy)"},
        {"made for an older English text",
         {"1013", "Drive failed on %1!d! %2!d!.", "Laufwerk %1!d! %2!d!"},
         false,
         "1013 (made for another English text)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Copies kGerman, replacing or leaving out the entry whose context matches the case.
        std::vector<PoText> german;
        for (const PoText& e : kGerman) {
            if (e.context != c.change.context)
                german.push_back(e);
            else if (!c.drop)
                german.push_back(c.change);
        }
        zr_messages::Catalogue catalogue = build({{"de", po_text(german)}});
        ASSERT_TRUE(catalogue.errors.empty()) << catalogue.errors.front();
        // 1013 falls back to English at index 5, while 1037 keeps its German, so only the changed
        // entry is affected.
        EXPECT_EQ(text_of(catalogue, 1013, 5), u"Drive failed on controller %1!d! channel %2!d!.");
        EXPECT_EQ(text_of(catalogue, 1037, 5), u"Konfiguration ge\u00E4ndert.");
        EXPECT_TRUE(has_line(catalogue.warnings,
                             std::string("po/de.po: 1 of 3 messages show English: ") + c.reason));
    }
}

TEST(MessageCompilerCatalogue, RefusesATranslationThatCannotServe)
{
    const struct {
        const char* name;
        std::string language;
        std::string po;
        const char* error;
    } kCases[] = {
        {"a message the template lacks", "de",
         po_text({{"1014", "Array %1!d! has been deleted.", "Array %1!d! entfernt."}}),
         "po/de.po:6: message \"1014\" is not in the template zr_messages.pot"},
        {"an entry without a number", "de", po_text({{"", "Config Change.", "Geändert."}}),
         "po/de.po:6: message \"\" is not in the template"},
        {"a conversion changed", "de",
         po_text({{"1013", kGerman[0].id, "Laufwerk %1!d! Kanal %2!x!."}}),
         "po/de.po:7: message 1013: the translation has the inserts %1!d! %2!x! where English "
         "has %1!d! %2!d!"},
        {"an insert dropped", "de", po_text({{"1013", kGerman[0].id, "Laufwerk %1!d!."}}),
         "the translation has the inserts %1!d! where English has %1!d! %2!d!"},
        {"an insert doubled", "de",
         po_text({{"1013", kGerman[0].id, "Laufwerk %1!d! %1!d! %2!d!."}}),
         "the translation has the inserts %1!d! %1!d! %2!d! where"},
        {"an insert added", "de", po_text({{"1037", "Config Change.", "Konfiguration %1!d!."}}),
         "the translation has the inserts %1!d! where English has none"},
        {"a stray percent", "de", po_text({{"1037", "Config Change.", "100% geändert."}}),
         "po/de.po:7: message 1037: \"%\" at byte 3 is not an insert"},
        {"not UTF-8", "de", po_text({{"1037", "Config Change.", "Ge\xE4ndert."}}),
         "message 1037: not valid UTF-8"},
        {"the same message twice", "de",
         po_text({{"1037", "Config Change.", "A."}, {"1037", "Config Change.", "B."}}),
         "po/de.po:10: message 1037: is in the file twice"},
        {"no charset", "de",
         "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n",
         "po/de.po: needs a header entry with \"Content-Type: text/plain; charset=UTF-8\""},
        {"unreadable", "de", po_text(kGerman) + "msgid \"x\n",
         "po/de.po:17: missing closing quote"},
        {"a file of no language of the table", "pt", po_text(kGerman),
         "po/pt.po: not a language of the message table"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        zr_messages::Catalogue catalogue = build({{c.language, c.po}});
        EXPECT_TRUE(has_line(catalogue.errors, c.error))
            << (catalogue.errors.empty() ? "no error" : catalogue.errors.front());
    }
}

TEST(MessageCompilerCatalogue, RefusesATemplateThatCannotServe)
{
    const struct {
        const char* name;
        std::string pot;
        const char* error;
    } kCases[] = {
        {"no kind", "msgctxt \"1013\"\nmsgid \"a\"\nmsgstr \"\"\n",
         "zr_messages.pot:6: message 1013: needs a \"#. kind N\" comment"},
        {"kind out of range", "#. kind 6\nmsgctxt \"1013\"\nmsgid \"a\"\nmsgstr \"\"\n",
         "needs a \"#. kind N\" comment"},
        {"number not a number", "#. kind 2\nmsgctxt \"10x3\"\nmsgid \"a\"\nmsgstr \"\"\n",
         "msgctxt must be the message number"},
        {"number too small", "#. kind 2\nmsgctxt \"999\"\nmsgid \"a\"\nmsgstr \"\"\n",
         "msgctxt must be the message number"},
        {"number too large", "#. kind 2\nmsgctxt \"65536\"\nmsgid \"a\"\nmsgstr \"\"\n",
         "msgctxt must be the message number"},
        {"twice",
         "#. kind 2\nmsgctxt \"1013\"\nmsgid \"a\"\nmsgstr \"\"\n\n"
         "#. kind 2\nmsgctxt \"1013\"\nmsgid \"b\"\nmsgstr \"\"\n",
         "zr_messages.pot:12: message 1013: is in the template twice"},
        {"empty text", "#. kind 2\nmsgctxt \"1013\"\nmsgid \"\"\nmsgstr \"\"\n",
         "zr_messages.pot:7: message 1013: has no English text"},
        {"bad insert", "#. kind 2\nmsgctxt \"1013\"\nmsgid \"a %1!z!\"\nmsgstr \"\"\n",
         "message 1013: \"%\" at byte 2 is not an insert"},
        {"no messages", "", "zr_messages.pot: the template has no messages"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // const char* plus std::string gives the whole template text. A template of the header
        // alone has no messages.
        zr_messages::Catalogue catalogue = build({}, kHeader + c.pot);
        EXPECT_TRUE(has_line(catalogue.errors, c.error))
            << (catalogue.errors.empty() ? "no error" : catalogue.errors.front());
    }
}

TEST(MessageCompilerTable, WritesEveryCharacterAsAPortableLiteral)
{
    const struct {
        std::u16string text;
        const char* literal;
    } kCases[] = {
        {u"Array %1!d!.", "u\"Array %1!d!.\""},
        {u"say \"hi\" \\ ?\?=", "u\"say \\\"hi\\\" \\\\ \\?\\?=\""},
        {u"\u00E9\u4E2D\uFFFD", "u\"\\u00E9\\u4E2D\\uFFFD\""},
        {u"\U0001D11E.", "u\"\\U0001D11E.\""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(zr_messages::utf16_literal(c.text), c.literal);

    // A row whose texts are all "t" except the last language's, so the check can see where the
    // row's literals begin and end.
    zr_messages::CatalogueRow row;
    row.number = 1013;
    row.kind = 4;
    for (std::u16string& text : row.texts)
        text = u"t";
    row.texts[35] = u"last";
    std::string source = zr_messages::write_table_source({row});
    // The row is written as its number, its kind and a 0, then a braced list of its texts. The
    // first text follows on the next line, and the last text closes both braces and then the
    // table.
    EXPECT_NE(source.find("{1013, 4, 0,\n     {u\"t\",\n"), std::string::npos) << source;
    EXPECT_NE(source.find("u\"last\"}},\n};\n"), std::string::npos) << source;
    // Counting the u" openings checks that the source holds one literal per language for the
    // single row, and no other u" anywhere.
    size_t literals = 0;
    for (size_t at = source.find("u\""); at != std::string::npos; at = source.find("u\"", at + 1))
        ++literals;
    EXPECT_EQ(literals, ZR_LANGUAGE_COUNT);
}

}  // namespace
