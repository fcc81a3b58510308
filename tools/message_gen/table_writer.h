// Writes the C++ source of the message table (api/zr_message_table.h) from
// the catalogue's rows: one row per message, its texts as char16_t
// literals in which every character outside printable ASCII is a universal
// character name, so the source reads the same under any compiler's idea
// of the source character set.
#pragma once

#include <string>
#include <vector>

#include "message_gen/catalogue.h"

namespace zr_messages {

std::string write_table_source(const std::vector<CatalogueRow>& rows);

// One text as a u"" literal.
std::string utf16_literal(const std::u16string& text);

}  // namespace zr_messages
