// zr_message_gen TEMPLATE PO_DIR OUTPUT: compiles the English template and
// every PO_DIR/*.po into the message table's source. Warnings (languages
// still shown in English) go to standard error and the table is written;
// any error is printed with its file and line and nothing is written.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "message_gen/catalogue.h"
#include "message_gen/table_writer.h"

namespace fs = std::filesystem;

namespace {

bool read_whole(const fs::path& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

// Rewrites the output only when it changes, so the library recompiles only
// for a real change of the catalogue.
bool write_if_changed(const fs::path& path, const std::string& text)
{
    std::string old;
    if (read_whole(path, old) && old == text)
        return true;
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!(out << text))
            return false;
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: zr_message_gen TEMPLATE PO_DIR OUTPUT\n");
        return 2;
    }
    zr_messages::SourceFile pot{argv[1], {}};
    if (!read_whole(pot.name, pot.text)) {
        std::fprintf(stderr, "zr_message_gen: error: cannot read %s\n", argv[1]);
        return 1;
    }
    std::map<std::string, zr_messages::SourceFile> translations;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(argv[2], error)) {
        const fs::path& path = entry.path();
        if (path.extension() != ".po")
            continue;
        zr_messages::SourceFile& file = translations[path.stem().string()];
        file.name = path.string();
        if (!read_whole(path, file.text)) {
            std::fprintf(stderr, "zr_message_gen: error: cannot read %s\n", file.name.c_str());
            return 1;
        }
    }

    zr_messages::Catalogue catalogue = zr_messages::build_catalogue(pot, translations);
    for (const std::string& warning : catalogue.warnings)
        std::fprintf(stderr, "zr_message_gen: warning: %s\n", warning.c_str());
    for (const std::string& message : catalogue.errors)
        std::fprintf(stderr, "zr_message_gen: error: %s\n", message.c_str());
    if (!catalogue.errors.empty())
        return 1;
    if (!write_if_changed(argv[3], zr_messages::write_table_source(catalogue.rows))) {
        std::fprintf(stderr, "zr_message_gen: error: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
