// Option tables and the grammar every zradm command parses with:
// the OptionEntry row, the table lookup with the process-wide duplicate-option
// flags, and the value grammars (numbers, hexadecimal ids, cache and priority
// words).
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/zr_wire.h"

// The words of a command line, walked left to right.
struct WordCursor {
    int count;
    char** args;
    int next;
    bool has_next() const { return next < count; }
    const char* peek() const { return has_next() ? args[next] : nullptr; }
    const char* take() { return has_next() ? args[next++] : nullptr; }
};

// A command's help request: no word, or "-?" / "--help" first.
bool is_help_request(int count, char** args);

// A priority word from 1 to 10 as the driver's value, for the commands that
// read it the same way: missing is printed when no word follows, bad (with
// the word for its %s) when the word is not at most 3 digits.
bool parse_priority_word(WordCursor& c, const char* missing, const char* bad, uint32_t* priority);

struct OptionEntry {
    const char* ShortForm;  // "-M"
    const char* LongForm;   // "--manage"
    int32_t Id;             // the value the parser switches on
    const char* Help;       // a "\n" inside is followed by "%s" (indentation)
};

struct OptionTable {
    const OptionEntry* Rows;
    size_t Count;
    int32_t UnknownId;  // one past the last used identifier
};

// Identifier of a known word that was already given: the parse fails.
constexpr int32_t ZRADM_DUPLICATE_ID = 100;
// Duplicate-option flags: one per identifier.
constexpr int ZRADM_OPTION_FLAGS = 64;

void clear_duplicate_flags();
bool duplicate_flag(int32_t id);

// Looks word up in table order, comparing it case-sensitively with both forms.
// Unknown: the table's UnknownId. Known and already flagged: prints
// "duplicate argument <%s>\n" and returns ZRADM_DUPLICATE_ID. Otherwise sets
// the flag and returns the row's identifier.
int32_t lookup_option(const OptionTable& table, const char* word);

// The row of an identifier, or null.
const OptionEntry* find_option(const OptionTable& table, int32_t id);

// ---- value grammars -------------------------------------------------------

// Nonempty, decimal digits only and at most max_digits characters long.
bool digits_only(const char* word, size_t max_digits);

// "Reads as a decimal number": optional leading blanks, an optional sign and
// at least one digit; what follows the digits is ignored (the scanf "%d"
// reading). The value saturates at the int64 range.
bool read_decimal(const char* word, int64_t* value);

// Hexadecimal reading with an optional "0x"/"0X" prefix after optional
// blanks; at least one hex digit; the value saturates at 2^64-1 (the scanf
// "%llx" reading). *prefixed tells whether the "0x" form was used.
bool read_hex(const char* word, uint64_t* value, bool* prefixed);

// Cache words: "nc" 0, "r" 0x80000000, "w" 0x40000000, "rw"/"wr" 0xc0000000.
bool parse_cache_word(const char* word, uint32_t* cache);
constexpr uint32_t ZRADM_CACHE_READ = ZR_CACHE_READ;
constexpr uint32_t ZRADM_CACHE_WRITE = ZR_CACHE_WRITE;
constexpr uint32_t ZRADM_CACHE_DEFAULT = ZRADM_CACHE_READ | ZRADM_CACHE_WRITE;

// User priority 1-10 (10 highest) to the driver value: 110 - 10p, except
// 10 -> 1 and 1 -> 99. Returns 0 for a value outside 1-10.
uint32_t priority_to_driver(int64_t user_priority);

// The MiB value of a size typed in decimal megabytes: the integer part of
// (single-precision n * 1000000, widened) * 2^-20 + 0.5.
uint64_t megabytes_to_mib(int64_t megabytes);

// Number of set bits.
int bit_count(uint64_t value);
