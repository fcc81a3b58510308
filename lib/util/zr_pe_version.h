// Reads the version resource of a Windows PE image (a driver file): the
// texts of its string tables and its translation table. Every offset in the
// file is checked against the bytes there, so a malformed or hostile file
// yields no version rather than a crash or a read outside the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/zr_bytes.h"

class ZR_VersionResource {
public:
    // Finds the version resource in a PE image; false when there is none.
    bool Load(const ZR_ByteView& image);

    // The text of a key in the string table that the translation table names
    // (or, without one, "040904E4" and then "040904B0"); false when absent.
    bool Query(const char* key, char* out, size_t size) const;

    // The first translation entry as its block name ("040904b0"); false when
    // the resource has no translation table.
    bool TranslationBlock(char* block, size_t size) const;

    // The text of a key in a named string table.
    bool QueryBlock(const char* block, const char* key, char* out, size_t size) const;

private:
    ZR_ByteView info_;  // the VS_VERSIONINFO block
};
