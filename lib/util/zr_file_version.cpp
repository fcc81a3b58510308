/*
 * Builds one text per matching file, its full path then "|Name=value" fields for attributes,
 * times, size and version-resource strings, and picks a product version out of those texts.
 * ZR_DescribeFiles joins folder and pattern, walks the matches and has describe fill one slot
 * each; version_fields reads the whole file into memory and queries each key of kVersionKeys.
 * ZR_GetProductVersion then scans the texts for an exact version field, and
 * ZR_GetDriverFileVersion points it at the system directory's drivers folder.
 */
#include "util/zr_file_version.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/zr_platform.h"
#include "util/zr_pe_version.h"
#include "util/zr_text_writer.h"

namespace {

// Version resources live in small files; a larger file is not read whole.
constexpr uint64_t kMaxImageSize = 64u * 1024 * 1024;
constexpr char kUnknown[] = "Unknown";
constexpr uint32_t kSystemDirectoryRoom = 256;

constexpr const char* kVersionKeys[] = {
    "FileDescription",  "FileVersion", "InternalName",   "CompanyName",     "LegalCopyright",
    "OriginalFilename", "ProductName", "ProductVersion", "Product Version",
};

bool ends_with_separator(const char* folder)
{
    size_t n = std::strlen(folder);
    return n > 0 && folder[n - 1] == '\\';
}

// A folder already ending in a backslash gets none added: "C:\d\" with "x" gives "C:\d\x", as
// "C:\d" with "x" does.
void join(char* out, size_t size, const char* folder, const char* name)
{
    std::snprintf(out, size, ends_with_separator(folder) ? "%s%s" : "%s\\%s", folder, name);
}

// The file's bytes, or null; the caller frees them with delete[].
uint8_t* read_file(const char* path, uint64_t size)
{
    // Empty files and files above 64 MiB are not read; the cap also keeps size within the 32-bit
    // transfer length.
    if (size == 0 || size > kMaxImageSize)
        return nullptr;
    ZRPF_HANDLE file =
        ZRPF_Open(path, ZRPF_SHARE_READ_WRITE, ZRPF_OPEN_EXISTING, ZRPF_FLAG_NONE, nullptr);
    if (!file)
        return nullptr;
    auto* bytes = new (std::nothrow) uint8_t[size];
    uint32_t completion = 0;
    // A non-zero status or a non-zero completion both count as failure and drop the bytes.
    if (bytes && (ZRPF_Transfer(file, 1, bytes, 0, static_cast<uint32_t>(size), &completion) != 0 ||
                  completion != 0)) {
        delete[] bytes;
        bytes = nullptr;
    }
    ZRPF_Close(file);
    return bytes;
}

void field(ZR_TextWriter& w, const char* name, const char* value)
{
    w.character('|');
    w.text(name);
    w.character('=');
    w.text(value);
}

void time_field(ZR_TextWriter& w, const char* name, uint64_t file_time)
{
    char text[40];
    ZR_FormatFileTime(file_time, text, sizeof text);
    field(w, name, text);
}

void version_fields(ZR_TextWriter& w, const char* path, uint64_t size)
{
    uint8_t* image = read_file(path, size);
    if (!image)
        return;
    ZR_VersionResource resource;
    // Keys the resource lacks are left out of the text, not written empty.
    if (resource.Load(ZR_ByteView(image, size))) {
        char value[ZR_FILE_DESCRIPTION_SIZE];
        for (const char* key : kVersionKeys)
            if (resource.Query(key, value, sizeof value))
                field(w, key, value);
    }
    delete[] image;
}

void describe(const char* folder, const ZRPF_FileInfo& found, ZR_FileDescription& out)
{
    char path[ZR_FILE_DESCRIPTION_SIZE];
    join(path, sizeof path, folder, found.Name);
    // out is a reference to the array, so sizeof out is the full ZR_FILE_DESCRIPTION_SIZE, not a
    // pointer's size.
    ZR_TextWriter w(out, sizeof out);
    w.text(path);
    ZRPF_FileInfo info;
    // When attributes cannot be read the description is the path alone.
    if (ZRPF_GetFileAttributes(path, &info)) {
        char number[24];
        std::snprintf(number, sizeof number, "%u", info.Attributes);
        field(w, "Attributes", number);
        time_field(w, "CreationTime", info.CreationTime);
        time_field(w, "LastAccessTime", info.LastAccessTime);
        time_field(w, "LastWriteTime", info.LastWriteTime);
        std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(info.Size));
        field(w, "FileSize", number);
        version_fields(w, path, info.Size);
    }
    w.finish();
}

// The value of the first field named exactly `key` in any description.
bool find_field(const ZR_FileDescription* descriptions, uint32_t count, const char* key,
                char* version)
{
    size_t key_length = std::strlen(key);
    for (uint32_t i = 0; i < count; ++i) {
        // Each '|' starts a field. Comparing the key and then requiring '=' right after it keeps
        // "ProductVersion" from matching a longer name that begins the same. The value ends at the
        // next '|' and is cut to ZR_VERSION_TEXT_SIZE - 1 characters.
        for (const char* f = std::strchr(descriptions[i], '|'); f; f = std::strchr(f + 1, '|')) {
            if (std::strncmp(f + 1, key, key_length) != 0 || f[1 + key_length] != '=')
                continue;
            const char* value = f + 2 + key_length;
            size_t n = std::strcspn(value, "|");
            if (n > ZR_VERSION_TEXT_SIZE - 1)
                n = ZR_VERSION_TEXT_SIZE - 1;
            std::memcpy(version, value, n);
            version[n] = '\0';
            return true;
        }
    }
    return false;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t days, int& year, int& month, int& day)
{
    // The shift counts from 0000-03-01 (days = -719468 gives doe 0, month 3, day 1, year 0), so
    // each computed year ends with February and its leap day. Trace days = 0: era 4, doe 135080,
    // yoe 369, doy 306, mp 10, giving day 1, month 1, year 369 + 1600 + 1 = 1970.
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

}  // namespace

void ZR_FormatFileTime(uint64_t file_time, char* out, size_t size)
{
    constexpr uint64_t kTicksPerMillisecond = 10000;
    constexpr int64_t kDaysFrom1601To1970 = 134774;
    // file_time counts 100 ns ticks from 1601, hence 10000 per millisecond. Example:
    // 116444736000000000 ticks is exactly 134774 days, so days is 0 and the text is "01/01/1970
    // 00:00:00.000".
    uint64_t ms = file_time / kTicksPerMillisecond;
    int64_t days = static_cast<int64_t>(ms / 86400000) - kDaysFrom1601To1970;
    uint64_t in_day = ms % 86400000;
    int year = 0, month = 0, day = 0;
    civil_from_days(days, year, month, day);
    std::snprintf(out, size, "%02d/%02d/%04d %02d:%02d:%02d.%03d", month, day, year,
                  static_cast<int>(in_day / 3600000), static_cast<int>(in_day / 60000 % 60),
                  static_cast<int>(in_day / 1000 % 60), static_cast<int>(in_day % 1000));
}

uint32_t ZR_DescribeFiles(const char* folder, const char* pattern, ZR_FileDescription* out,
                          uint32_t room)
{
    if (!folder || !pattern || !out)
        return 0;
    char search[ZR_FILE_DESCRIPTION_SIZE];
    join(search, sizeof search, folder, pattern);
    // Redirection is off only around the search and the describe calls, and is turned back on
    // however the search ends.
    ZRPF_DisableRedirection();
    uint32_t written = 0;
    ZRPF_FileInfo found;
    ZRPF_Find* find = ZRPF_FindFirstFile(search, &found);
    // Matches beyond room are not described; the return value says how many slots were filled.
    for (bool more = find != nullptr; more && written < room;
         more = ZRPF_FindNextFile(find, &found))
        describe(folder, found, out[written++]);
    if (find)
        ZRPF_FindClose(find);
    ZRPF_RevertRedirection();
    return written;
}

uint32_t ZR_GetProductVersion(const char* folder, const char* pattern, char* version)
{
    std::snprintf(version, ZR_VERSION_TEXT_SIZE, "%s", kUnknown);
    // The descriptions come from the heap; when they cannot be had, "Unknown" stays and 0 is
    // returned.
    auto* descriptions = new (std::nothrow) ZR_FileDescription[ZR_FILE_DESCRIPTION_ROOM];
    if (!descriptions)
        return 0;
    // The two field names are searched over all texts in turn, so a "ProductVersion" in any file
    // wins over a "Product Version" in an earlier one.
    uint32_t count = ZR_DescribeFiles(folder, pattern, descriptions, ZR_FILE_DESCRIPTION_ROOM);
    // Only the field named exactly so counts: a text that merely contains
    // the name (a description, a path) is no version.
    bool found = find_field(descriptions, count, "ProductVersion", version) ||
                 find_field(descriptions, count, "Product Version", version);
    delete[] descriptions;
    return found ? 1 : 0;
}

uint32_t ZR_GetDriverFileVersion(const char* file, char* version)
{
    std::snprintf(version, ZR_VERSION_TEXT_SIZE, "%s", kUnknown);
    // The 16 extra bytes leave room to append "\drivers" and its terminator after a directory of
    // up to 255 characters.
    char folder[kSystemDirectoryRoom + 16];
    uint32_t length = ZRPF_GetSystemDirectory(folder, kSystemDirectoryRoom);
    // Without a system directory there is no drivers folder to look in; a
    // folder relative to wherever the tool runs would name other files.
    if (length == 0 || length >= kSystemDirectoryRoom)
        return 0;
    std::snprintf(folder + length, sizeof folder - length, "\\drivers");
    return ZR_GetProductVersion(folder, file, version);
}
