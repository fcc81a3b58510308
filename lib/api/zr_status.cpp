// The ZR_STS_ name table. The row index is the status value.
#include "api/zr_status.h"

#include <cstring>

#include "protocol/zr_wire.h"

namespace {

// The shared text for every value without a row of its own, used by the unassigned rows 12 to 19
// and returned by both lookups for values of 83 and above; row 0 spells the same name in a
// separate literal.
constexpr char kUnknown[] = "ZR_STS_UNKNOWN";

// 83 rows, 0 to 82; 12 to 19 are unassigned and read "ZR_STS_UNKNOWN".
constexpr const char* kStatusNames[ZR_STATUS_NAME_ROWS] = {
    "ZR_STS_UNKNOWN",                       // 0
    "ZR_STS_SUCCESS",                       // 1
    "ZR_STS_EOF",                           // 2
    "ZR_STS_FAILURE",                       // 3
    "ZR_STS_ARRAY_TOO_SMALL",               // 4
    "ZR_STS_SPACE_NOT_ALLOCATED",           // 5
    "ZRTL_STS_INVALID_BUFFER",              // 6
    "ZRTL_STS_INVALID_PARAMETER",           // 7
    "ZR_STS_INVALID_CORE_HANDLE",           // 8
    "ZR_STS_TRANSFORM_FAILURE",             // 9
    "ZR_STS_LOGICAL_DEVICE_NOT_FOUND",      // 10
    "ZR_STS_PHYSICAL_DEVICE_NOT_FOUND",     // 11
    kUnknown,                               // 12
    kUnknown,                               // 13
    kUnknown,                               // 14
    kUnknown,                               // 15
    kUnknown,                               // 16
    kUnknown,                               // 17
    kUnknown,                               // 18
    kUnknown,                               // 19
    "ZR_STS_BAD_FUNCTION",                  // 20
    "ZR_STS_INVALID_BUFFER",                // 21
    "ZR_STS_BAD_CONFIG_FUNCTION",           // 22
    "ZR_STS_READ_COMMAND_PENDING",          // 23
    "ZR_STS_NO_CFG_READ_CMD_FOUND",         // 24
    "ZR_STS_IO_ERROR",                      // 25
    "ZR_STS_BUFFER_TOO_SMALL",              // 26
    "ZR_STS_OUT_OF_BOUNDS",                 // 27
    "ZR_STS_DRIVER_SPECIFIC",               // 28
    "ZR_STS_DEVICE_NOT_FOUND",              // 29
    "ZR_STS_NOT_IMPLEMENTED",               // 30
    "ZR_STS_CONNECTION_ABORTED",            // 31
    "ZR_STS_XOR_RESULT_NOT_ZERO",           // 32
    "ZR_STS_COMPARE_NO_MATCH",              // 33
    "ZR_STS_INJECTED_ERROR",                // 34
    "ZR_STS_TIMER_FAILED",                  // 35
    "ZR_STS_INVALID_ROUTING_PATH",          // 36
    "ZR_STS_MEDIA_ERROR",                   // 37
    "ZR_STS_INVALID_GENERATION_NUMBER",     // 38
    "ZR_STS_ACCEPT_CONFIG_CHANGE_PENDING",  // 39
    "ZR_STS_DEVICE_IS_BUSY",                // 40
    "ZR_STS_DEVICE_IS_CRITICAL",            // 41
    "ZR_STS_DEVICE_OFFLINE",                // 42
    "ZR_STS_NOT_SUPPORT",                   // 43
    "ZR_STS_DUPLICATE_DEVICES",             // 44
    "ZR_STS_NO_SPACE_AVAILABLE",            // 45
    "ZR_STS_NO_RESOURCE_AVAILABLE",         // 46
    "ZR_STS_NO_SPARE_AVAILABLE",            // 47
    "ZR_STS_NO_MEMORY_AVAILABLE",           // 48
    "ZR_STS_ARRAY_IDENTICAL",               // 49
    "ZR_STS_DEVICE_RESERVED",               // 50
    "ZR_STS_CHECK_DEVICE_DATA",             // 51
    "ZR_STS_DEVICE_ID_MISMATCH",            // 52
    "ZR_STS_VALID_USER_MESSAGE",            // 53
    "ZR_STS_NO_USER_MESSAGE",               // 54
    "ZR_STS_DEVICE_NOT_INITIALIZE",         // 55
    "ZR_STS_UNSUPPORT_FEATURE_SET",         // 56
    "ZR_STS_MEMORY_ERROR",                  // 57
    "ZR_STS_MEMORY_ERROR_DELAYED",          // 58
    "ZR_STS_CORE_STOPPED",                  // 59
    "ZR_STS_UNSUPPORTED_API_VERSION",       // 60
    "ZR_STS_DEVICE_LIST_SPAN_MULTI_CORE",   // 61
    "ZR_STS_INVALID_LOGICAL_DEVICE",        // 62
    "ZR_STS_INVALID_DEVICE_LIST",           // 63
    "ZR_STS_CONTROLLER_DEVICE_NOT_FOUND",   // 64
    "ZR_STS_CRC_ERROR",                     // 65
    "ZR_STS_INVALID_SEQUENCE_NUMBER",       // 66
    "ZR_STS_UNALIGN_OFFSET",                // 67
    "ZR_STS_INVALID_SECTOR_SIZE",           // 68
    "ZR_STS_READ_SECTOR_ERROR",             // 69
    "ZR_STS_WRITE_SECTOR_ERROR",            // 70
    "ZR_STS_IO_SIZE_TOO_LARGE",             // 71
    "ZR_STS_INVALID_CHECKSUM",              // 72
    "ZR_STS_INVALID_PCI_ID",                // 73
    "ZR_STS_UNKNOWN_DEVICE",                // 74
    "ZR_STS_DEVICE_SMART_ERROR",            // 75
    "ZR_STS_UNALIGN_SECTOR_SIZE",           // 76
    "ZR_STS_LOGICAL_DEVICE_IN_USE",         // 77
    "ZR_STS_UNUSED",                        // 78
    "ZR_STS_DOUBLE_MEDIA_ERROR",            // 79
    "ZR_STS_RETRY_MEDIA_ERROR",             // 80
    "ZR_STS_RESERVED",                      // 81
    "ZR_STS_LAST_ERROR",                    // 82
};

// Ties the table to the status values: if ZR_STS_LAST_ERROR moves without the row count following
// it, the build stops here instead of indexing past the table.
static_assert(ZR_STS_LAST_ERROR + 1 == ZR_STATUS_NAME_ROWS, "one row per status value");

// A strlen that can run at compile time, so names_fit can measure every row inside a
// static_assert; it counts characters up to the first zero.
constexpr size_t const_length(const char* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Fails on a null row or on a name of 64 or more characters, so a copy of any row into a field of
// at least ZR_STATUS_NAME_SIZE bytes always ends with a zero byte.
constexpr bool names_fit()
{
    for (const char* name : kStatusNames)
        if (!name || const_length(name) >= ZR_STATUS_NAME_SIZE)
            return false;
    return true;
}
static_assert(names_fit(), "every name fits its 64-byte field");

// strncpy semantics within the limit, without relying on strncpy's
// warnings-prone signature: copy up to limit bytes, then pad with zeros.
void fixed_copy(char* out, uint32_t limit, const char* name)
{
    // Writes every one of the limit bytes. For example, "ZR_STS_EOF" with limit 64 gives 10
    // characters and then 54 zeros; with limit 4 only "ZR_S" is written, and, as with strncpy, no
    // terminator follows.
    uint32_t i = 0;
    for (; i < limit && name[i]; ++i)
        out[i] = name[i];
    for (; i < limit; ++i)
        out[i] = '\0';
}

}  // namespace

// Touches at most min(size, 64) bytes of buffer and fills all of them. Returns 1 for any value 0
// to 82, including 0 and the unassigned 12 to 19, which still read "ZR_STS_UNKNOWN", and 0 for
// every other value.
uint32_t ZR_ApiZRTLStatusToString(int32_t status, char* buffer, uint32_t size)
{
    // Caps the copy at the field size, so a caller passing a larger buffer still has only its
    // first 64 bytes written.
    const uint32_t limit = size < ZR_STATUS_NAME_SIZE ? size : ZR_STATUS_NAME_SIZE;
    const bool has_row = status >= 0 && static_cast<uint32_t>(status) < ZR_STATUS_NAME_ROWS;
    // With a null buffer nothing is written, but the return value still tells whether the status
    // has a row.
    if (buffer)
        fixed_copy(buffer, limit, has_row ? kStatusNames[status] : kUnknown);
    return has_row ? 1 : 0;
}

const char* ZR_ApiGetStatusString(uint32_t status)
{
    // Unsigned input needs only the upper bound; the returned pointer is to static text and stays
    // valid for the whole run.
    return status < ZR_STATUS_NAME_ROWS ? kStatusNames[status] : kUnknown;
}
