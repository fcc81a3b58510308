// Merges the English template and the translators' files into the rows of
// the message table. A language whose file is missing, or whose entry for a
// message is missing, empty, fuzzy or made for another English text, shows
// English for it, with a warning, so the tree builds while translations
// arrive. Everything else that is wrong is an error: a message the template
// lacks, a translation whose inserts differ from the English ones, a text
// that breaks the rules of message_text.h, a file that is not UTF-8 or not a
// language of the table.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/zr_message_table.h"

namespace zr_messages {

struct SourceFile {
    std::string name;  // as messages show it
    std::string text;
};

struct CatalogueRow {
    uint16_t number = 0;
    uint8_t kind = 0;
    std::array<std::u16string, ZR_LANGUAGE_COUNT> texts;
};

struct Catalogue {
    std::vector<CatalogueRow> rows;  // ascending numbers
    std::vector<std::string> warnings;
    std::vector<std::string> errors;  // any error: the rows are not to be used
};

// translations: by language file name without ".po" (message_languages.h).
Catalogue build_catalogue(const SourceFile& pot,
                          const std::map<std::string, SourceFile>& translations);

}  // namespace zr_messages
