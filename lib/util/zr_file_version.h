// Descriptions of files (attributes, times, size, version-resource texts)
// and the product version of the driver's files.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t ZR_FILE_DESCRIPTION_SIZE = 2048;
constexpr uint32_t ZR_FILE_DESCRIPTION_ROOM = 200;
constexpr size_t ZR_VERSION_TEXT_SIZE = 32;

typedef char ZR_FileDescription[ZR_FILE_DESCRIPTION_SIZE];

// Describes each file of folder matching pattern ("zr*.sys"): its full path,
// then "|Name=value" fields. Returns how many descriptions were written.
uint32_t ZR_DescribeFiles(const char* folder, const char* pattern, ZR_FileDescription* out,
                          uint32_t room);

// The product version of the first matching file that has one; 1 when found,
// else 0 with "Unknown". version holds ZR_VERSION_TEXT_SIZE characters.
uint32_t ZR_GetProductVersion(const char* folder, const char* pattern, char* version);

// The product version of a file in the system's "drivers" folder.
uint32_t ZR_GetDriverFileVersion(const char* file, char* version);

// "%02d/%02d/%04d %02d:%02d:%02d.%03d" (month, day, year, time) of a FILETIME.
void ZR_FormatFileTime(uint64_t file_time, char* out, size_t size);
