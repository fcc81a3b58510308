/*
 * Turns catalogue rows into the text of a C++ source file that defines ZR_MessageTable and
 * ZR_MessageTableSize. Each row becomes one brace group, with one u"" literal per language on its
 * own line.
 */
#include "message_gen/table_writer.h"

#include <cstdio>

namespace zr_messages {

std::string utf16_literal(const std::u16string& text)
{
    std::string out = "u\"";
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        char name[16];
        if (c == '"' || c == '\\' || c == '?') {
            // "?" too: two of them could start a trigraph under older rules.
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c <= 0xFFFF) {
            std::snprintf(name, sizeof name, "\\u%04X", static_cast<unsigned>(c));
            out += name;
        } else {
            std::snprintf(name, sizeof name, "\\U%08X", static_cast<unsigned>(c));
            out += name;
        }
    }
    return out + "\"";
}

std::string write_table_source(const std::vector<CatalogueRow>& rows)
{
    std::string out =
        "// Made at build time by zr_message_gen from lib/messages/zr_messages.pot and\n"
        "// lib/messages/po/*.po: edit those, not this file.\n"
        "#include \"api/zr_message_table.h\"\n"
        "\n"
        "const ZR_MessageRow ZR_MessageTable[] = {\n";
    for (const CatalogueRow& row : rows) {
        // Each row is number, kind and 0, then the texts in language-index order; the first text
        // follows an opening brace and the last is closed with "}},".
        out += "    {" + std::to_string(row.number) + ", " + std::to_string(row.kind) + ", 0,\n";
        for (size_t i = 0; i < row.texts.size(); ++i) {
            out += i == 0 ? "     {" : "      ";
            out += utf16_literal(row.texts[i]);
            out += i + 1 == row.texts.size() ? "}},\n" : ",\n";
        }
    }
    out += "};\n"
           "\n"
           "const size_t ZR_MessageTableSize = sizeof(ZR_MessageTable) / "
           "sizeof(ZR_MessageTable[0]);\n";
    return out;
}

}  // namespace zr_messages
