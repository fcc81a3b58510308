/*
 * Builds a message table from a PO-format template and the per-language translation files. The
 * template is read first into a map keyed by message number, and any error there stops the build
 * before translations are looked at. Each translation file is checked against that map: good texts
 * are stored per language, and messages that are absent, fuzzy, empty or tied to other English are
 * noted as showing English. Every template message then becomes one row with a text for each
 * language index, and English fills each gap. Errors and warnings gather in the returned catalogue
 * instead of stopping at the first.
 */
#include "message_gen/catalogue.h"

#include <algorithm>
#include <cctype>

#include "message_gen/message_languages.h"
#include "message_gen/message_text.h"
#include "message_gen/po_reader.h"

namespace zr_messages {
namespace {

// Holds what the template gives for one message: its kind from 1 to 5, its English msgid, and the
// checked form of that text, whose inserts every translation must match.
struct Template {
    uint8_t kind = 0;
    std::string id;
    MessageText text;
};

// A file's own list of the messages it leaves in English is cut here; the
// count still tells how many there are.
constexpr size_t kListedFallbacks = 12;

// Builds the "name:line: " prefix put before each error tied to a place in a file.
std::string at(const SourceFile& file, int line)
{
    return file.name + ":" + std::to_string(line) + ": ";
}

// The header is the entry with no msgctxt and an empty msgid; its text carries file-wide fields
// such as Content-Type.
bool is_header(const PoEntry& entry)
{
    return !entry.has_context && entry.id.empty();
}

bool declares_utf8(const std::string& header)
{
    // Spaces are dropped and case is folded so any spacing or casing of the field matches; the
    // trailing newline in the search means the charset must end its line.
    std::string lower;
    for (char c : header) {
        if (c != ' ')
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower.find("content-type:text/plain;charset=utf-8\n") != std::string::npos;
}

bool read_file(const SourceFile& file, std::vector<PoEntry>& entries,
               std::vector<std::string>& errors)
{
    PoError error;
    if (!read_po(file.text, entries, error)) {
        errors.push_back(at(file, error.line) + error.message);
        return false;
    }
    // Only the first header entry is checked; a file that fails to parse or lacks the UTF-8
    // declaration adds one error, and none of its entries are used.
    auto header = std::find_if(entries.begin(), entries.end(), is_header);
    if (header == entries.end() || !declares_utf8(header->text)) {
        errors.push_back(file.name +
                         ": needs a header entry with \"Content-Type: text/plain; charset=UTF-8\"");
        return false;
    }
    return true;
}

bool message_number(const PoEntry& entry, uint16_t& number)
{
    const std::string& s = entry.context;
    // Limiting the context to one to five ASCII digits keeps stoul from throwing or overflowing;
    // "00999" parses to 999 and is refused by the range check, as is "65536".
    if (!entry.has_context || s.empty() || s.size() > 5 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    unsigned long value = std::stoul(s);
    if (value < 1000 || value > 0xFFFF)
        return false;
    number = static_cast<uint16_t>(value);
    return true;
}

uint8_t kind_of(const PoEntry& entry)
{
    // The first extracted comment that is exactly "kind N" with N from 1 to 5 wins, so "#. kind 3"
    // gives 3; 0 means none was found.
    for (const std::string& comment : entry.extracted_comments) {
        if (comment.size() == 6 && comment.compare(0, 5, "kind ") == 0 && comment[5] >= '1' &&
            comment[5] <= '5')
            return static_cast<uint8_t>(comment[5] - '0');
    }
    return 0;
}

void read_template(const SourceFile& pot, std::map<uint16_t, Template>& templates,
                   std::vector<std::string>& errors)
{
    std::vector<PoEntry> entries;
    if (!read_file(pot, entries, errors))
        return;
    for (const PoEntry& entry : entries) {
        if (is_header(entry))
            continue;
        uint16_t number = 0;
        if (!message_number(entry, number)) {
            errors.push_back(at(pot, entry.line) +
                             "msgctxt must be the message number, 1000 to 65535");
            continue;
        }
        std::string name = "message " + entry.context + ": ";
        Template t;
        t.kind = kind_of(entry);
        t.id = entry.id;
        std::string message;
        // Only the first failing check is reported, and the entry is stored only when all pass;
        // for a repeated number the first entry is kept.
        if (t.kind == 0)
            errors.push_back(at(pot, entry.line) + name +
                             "needs a \"#. kind N\" comment, N 1 to 5");
        else if (entry.id.empty())
            errors.push_back(at(pot, entry.line) + name + "has no English text");
        else if (templates.count(number))
            errors.push_back(at(pot, entry.line) + name + "is in the template twice");
        else if (!check_message_text(entry.id, t.text, message))
            errors.push_back(at(pot, entry.line) + name + message);
        else
            templates.emplace(number, std::move(t));
    }
    // The empty-template error is added only when nothing else failed, so a template whose entries
    // were all rejected is not also called empty.
    if (templates.empty() && errors.empty())
        errors.push_back(pot.name + ": the template has no messages");
}

// Why a message of a file shows English; null when it is translated.
const char* fallback_reason(const PoEntry& entry, const Template& t)
{
    // Fuzzy is tested first, so a fuzzy entry is reported as fuzzy even if its text is empty or
    // its msgid is out of date.
    if (entry.fuzzy)
        return "fuzzy";
    if (entry.text.empty())
        return "untranslated";
    if (entry.id != t.id)
        return "made for another English text";
    return nullptr;
}

using Translations = std::map<uint16_t, std::u16string>;

void read_translation(const SourceFile& file, const std::map<uint16_t, Template>& templates,
                      const std::string& pot_name, Translations& texts, Catalogue& out)
{
    std::vector<PoEntry> entries;
    if (!read_file(file, entries, out.errors))
        return;
    std::map<uint16_t, std::string> fallbacks;
    for (const PoEntry& entry : entries) {
        if (is_header(entry))
            continue;
        uint16_t number = 0;
        // An entry whose context is not a valid number is reported the same way as a number the
        // template lacks.
        auto t = message_number(entry, number) ? templates.find(number) : templates.end();
        if (t == templates.end()) {
            out.errors.push_back(at(file, entry.line) + "message \"" + entry.context +
                                 "\" is not in the template " + pot_name);
            continue;
        }
        std::string name = "message " + entry.context + ": ";
        // A number already stored or already falling back counts as a repeat, so the first
        // occurrence in the file wins.
        if (texts.count(number) || fallbacks.count(number)) {
            out.errors.push_back(at(file, entry.line) + name + "is in the file twice");
            continue;
        }
        if (const char* reason = fallback_reason(entry, t->second)) {
            fallbacks[number] = reason;
            continue;
        }
        MessageText text;
        std::string message;
        if (!check_message_text(entry.text, text, message)) {
            out.errors.push_back(at(file, entry.text_line) + name + message);
        } else if (text.inserts != t->second.text.inserts) {
            out.errors.push_back(at(file, entry.text_line) + name +
                                 "the translation has the inserts " + join_inserts(text.inserts) +
                                 " where English has " + join_inserts(t->second.text.inserts));
        } else {
            texts[number] = std::move(text.utf16);
        }
    }
    // Messages the file never mentions, and those rejected with an error above, get the reason
    // "missing" here.
    for (const auto& [number, t] : templates) {
        if (!texts.count(number) && !fallbacks.count(number))
            fallbacks[number] = "missing";
    }
    if (fallbacks.empty())
        return;
    std::string list;
    size_t listed = 0;
    for (const auto& [number, reason] : fallbacks) {
        // Fallbacks are listed in number order; with 20 of them, 12 are listed, and the thirteenth
        // pass adds ", ..." and stops, while the count still says 20.
        if (listed++ == kListedFallbacks) {
            list += ", ...";
            break;
        }
        list += (list.empty() ? "" : ", ") + std::to_string(number) + " (" + reason + ")";
    }
    out.warnings.push_back(file.name + ": " + std::to_string(fallbacks.size()) + " of " +
                           std::to_string(templates.size()) + " messages show English: " + list);
}

bool is_language_file(const std::string& name)
{
    // Index 0 is skipped because that column is filled from the template's English text.
    return std::any_of(kLanguageFiles.begin() + 1, kLanguageFiles.end(),
                       [&](const char* file) { return name == file; });
}

void warn_missing_files(const std::map<std::string, SourceFile>& translations, Catalogue& out)
{
    // Several language indexes can share one file name, so each missing file gets one warning
    // naming all its indexes, e.g. "languages 3 and 7 show English".
    std::map<std::string, std::vector<size_t>> missing;  // file -> the indexes it serves
    for (size_t i = 1; i < kLanguageFiles.size(); ++i) {
        if (!translations.count(kLanguageFiles[i]))
            missing[kLanguageFiles[i]].push_back(i);
    }
    for (const auto& [file, indexes] : missing) {
        std::string languages = indexes.size() == 1 ? "language " : "languages ";
        for (size_t k = 0; k < indexes.size(); ++k)
            languages += (k == 0 ? "" : " and ") + std::to_string(indexes[k]);
        out.warnings.push_back(file + ".po is missing: " + languages +
                               (indexes.size() == 1 ? " shows English" : " show English"));
    }
}

}  // namespace

Catalogue build_catalogue(const SourceFile& pot,
                          const std::map<std::string, SourceFile>& translations)
{
    Catalogue out;
    std::map<uint16_t, Template> templates;
    read_template(pot, templates, out.errors);
    // Translations are checked against the template map, so a template with any error ends the
    // build with no rows.
    if (!out.errors.empty())
        return out;

    std::map<std::string, Translations> translated;
    for (const auto& [language, file] : translations) {
        if (!is_language_file(language)) {
            out.errors.push_back(file.name + ": not a language of the message table (the list "
                                             "is in tools/message_gen/message_languages.h)");
            continue;
        }
        // translated[language] creates an entry even when the file fails to read, leaving it empty
        // so all its messages fall back to English.
        read_translation(file, templates, pot.name, translated[language], out);
    }
    warn_missing_files(translations, out);

    for (const auto& [number, t] : templates) {
        CatalogueRow row;
        row.number = number;
        row.kind = t.kind;
        row.texts[0] = t.text.utf16;
        for (size_t i = 1; i < kLanguageFiles.size(); ++i) {
            // operator[] inserts an empty map for a language file never given, so that column gets
            // the English text.
            const Translations& texts = translated[kLanguageFiles[i]];
            auto text = texts.find(number);
            row.texts[i] = text != texts.end() ? text->second : t.text.utf16;
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace zr_messages
