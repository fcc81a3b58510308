// The message catalogue's compiler over any template and translation: the
// input is the template, a NUL byte, then one translation (served as
// German). It must never crash, and whatever it accepts must keep its
// promises: ascending unique rows, kinds 1 to 5, every text present and no
// longer than a rendered line.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "message_gen/catalogue.h"
#include "message_gen/message_text.h"
#include "message_gen/table_writer.h"

namespace {

void check(const zr_messages::Catalogue& catalogue)
{
    for (size_t i = 0; i < catalogue.rows.size(); ++i) {
        const zr_messages::CatalogueRow& row = catalogue.rows[i];
        if ((i > 0 && catalogue.rows[i - 1].number >= row.number) || row.kind < 1 || row.kind > 5)
            __builtin_trap();
        for (const std::u16string& text : row.texts) {
            if (text.empty() || text.size() > zr_messages::kMaxMessageUnits)
                __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    zr_messages::SourceFile pot{"zr_messages.pot", std::string(input.substr(0, split))};
    std::map<std::string, zr_messages::SourceFile> translations;
    if (split != std::string_view::npos)
        translations["de"] = {"de.po", std::string(input.substr(split + 1))};

    zr_messages::Catalogue catalogue = zr_messages::build_catalogue(pot, translations);
    if (!catalogue.errors.empty())
        return 0;
    check(catalogue);
    std::string source = zr_messages::write_table_source(catalogue.rows);
    if (source.find("ZR_MessageTable[]") == std::string::npos)
        __builtin_trap();
    return 0;
}
