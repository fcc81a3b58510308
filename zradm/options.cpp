/*
 * Implements the option engine's non-template half: the table lookup with its per-process
 * duplicate flags, the decimal, hexadecimal and word-choice readers, the size and priority
 * conversions, and read_value, which apply_rule calls to take and test one option's value word.
 * g_duplicate_flags is shared by every lookup in a table that does not allow repeats;
 * parse_options clears it before its loop, and lookup_option marks each identifier it returns, so
 * a second use of either form of an option is refused. Value tests run in listed order:
 * passes_test handles the kinds that need the snapshot or replace the value, and hands the rest to
 * passes_plain_test, which list items also use.
 */
#include "zradm/options.h"

#include <cstdio>
#include <cstring>

#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/help.h"

namespace {

// Nonzero once lookup_option has returned that identifier since the last clear_duplicate_flags;
// identifiers outside 0 to ZRADM_OPTION_FLAGS - 1 are never flagged, so they may repeat.
int g_duplicate_flags[ZRADM_OPTION_FLAGS];

// The same six characters the C-locale isspace accepts, tested directly.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A return of -1 ends a hex reading; the terminating null also gives -1.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Linear, case-sensitive search of a table ended by a null Word. Example: "wr" in kCacheWords
// matches the fifth row and gives ZRADM_CACHE_DEFAULT.
const WordChoice* find_choice(const WordChoice* choices, const char* word)
{
    for (; choices->Word; ++choices)
        if (std::strcmp(word, choices->Word) == 0)
            return choices;
    return nullptr;
}

// The "0x%llx" reading: optional blanks, "0x" and at least one hex digit.
bool read_prefixed_hex(const char* word, uint64_t* value)
{
    const char* p = word;
    while (*p == ' ' || *p == '\t')
        ++p;
    // A valid hexadecimal word without the prefix fails here, e.g. "1f".
    if (p[0] != '0' || (p[1] != 'x' && p[1] != 'X'))
        return false;
    bool prefixed = false;
    // read_hex takes "0x" as a prefix only when a hex digit follows; for "0xg" it reads the lone 0
    // unprefixed, so checking prefixed turns that case into a failure.
    return read_hex(p, value, &prefixed) && prefixed;
}

// The tests that need neither the snapshot nor a new value.
bool passes_plain_test(const WordTest& test, const char* word, int64_t number)
{
    // Kinds that need the snapshot, a choice table or the hexadecimal reading fall to default and
    // pass; passes_test handles them first, while list items reach only this function.
    switch (test.Kind) {
    case Test::Nonempty: return word[0] != '\0';
    case Test::Decimal: return read_decimal(word, nullptr);
    // For this kind High holds the digit limit; ZRADM_ANY_DIGITS lifts it.
    case Test::Digits: return digits_only(word, static_cast<size_t>(test.High));
    // number is the caller's decimal reading; a word that does not read as a number arrives as 0,
    // so the range then tests 0.
    case Test::Range: return number >= test.Low && number <= test.High;
    default: return true;
    }
}

// value is both input and output: Choice and PrefixedHex replace it, so later tests of the same
// rule, such as Range or ArrayExists, see the chosen or hexadecimal value instead of the decimal
// reading.
bool passes_test(const ParseState& s, const WordTest& test, const char* word, int64_t* value)
{
    switch (test.Kind) {
    // The number is taken as an array number and looked up in the parse's configuration snapshot.
    case Test::ArrayExists: return find_array(*s.Config, *value) != nullptr;
    case Test::Choice: {
        const WordChoice* found = find_choice(test.Choices, word);
        if (found)
            *value = found->Value;
        return found != nullptr;
    }
    case Test::PrefixedHex: {
        uint64_t hex = 0;
        if (!read_prefixed_hex(word, &hex))
            return false;
        *value = static_cast<int64_t>(hex);
        return true;
    }
    case Test::ArrayName: return check_array_name(*s.Config, word);
    default: return passes_plain_test(test, word, *value);
    }
}

// Whether the value word is there for the way the option takes it.
ValueRead value_word_present(const WordCursor& w, Take taking)
{
    // peek is only used when any is true, so a missing word never reaches read_decimal or the '-'
    // check.
    const bool any = w.has_next();
    const bool number = any && read_decimal(w.peek(), nullptr);
    switch (taking) {
    // Refused makes read_value print the rule's Missing message; Absent skips the option's Apply.
    // Example: NumberIfAny with the next word "-v" gives Absent, and "-v" is then read as the next
    // option.
    case Take::Word: return any ? ValueRead::Read : ValueRead::Refused;
    case Take::Number: return number ? ValueRead::Read : ValueRead::Refused;
    case Take::WordIfAny: return any ? ValueRead::Read : ValueRead::Absent;
    case Take::NumberIfAny: return number ? ValueRead::Read : ValueRead::Absent;
    case Take::NotAnOption: return any && w.peek()[0] != '-' ? ValueRead::Read : ValueRead::Refused;
    default: return ValueRead::Read;
    }
}

}  // namespace

void clear_duplicate_flags()
{
    // Must run before each parse: the flags outlive a parse, and stale ones would refuse options
    // used in an earlier one.
    std::memset(g_duplicate_flags, 0, sizeof g_duplicate_flags);
}

bool duplicate_flag(int32_t id)
{
    // The bounds check lets any identifier, such as UnknownId or ZRADM_DUPLICATE_ID (100), be
    // asked about without indexing outside the array.
    return id >= 0 && id < ZRADM_OPTION_FLAGS && g_duplicate_flags[id] != 0;
}

int32_t lookup_option(const OptionTable& table, const char* word)
{
    if (!word)
        return table.UnknownId;
    // Rows are tried in table order, and the first row whose short or long form matches wins.
    for (size_t i = 0; i < table.Count; ++i) {
        const OptionEntry& row = table.Rows[i];
        if (std::strcmp(word, row.ShortForm) != 0 && std::strcmp(word, row.LongForm) != 0)
            continue;
        // Flags are kept per identifier, not per word, so "-M" followed by "--manage" is a
        // duplicate.
        if (!table.RepeatsAllowed && row.Id >= 0 && row.Id < ZRADM_OPTION_FLAGS) {
            if (g_duplicate_flags[row.Id]) {
                // The refusal is printed here; parse_options only returns false when it sees
                // ZRADM_DUPLICATE_ID.
                cli_print("duplicate argument <%s>\n", word);
                return ZRADM_DUPLICATE_ID;
            }
            g_duplicate_flags[row.Id] = 1;
        }
        return row.Id;
    }
    return table.UnknownId;
}

const OptionEntry* find_option(const OptionTable& table, int32_t id)
{
    for (size_t i = 0; i < table.Count; ++i)
        if (table.Rows[i].Id == id)
            return &table.Rows[i];
    return nullptr;
}

bool digits_only(const char* word, size_t max_digits)
{
    // Null and empty words fail, and a sign or blank counts as a non-digit, so "+5" fails.
    // Example: "007" passes with max_digits 3, "0007" does not.
    if (!word || !*word)
        return false;
    size_t n = 0;
    for (; word[n]; ++n)
        if (word[n] < '0' || word[n] > '9')
            return false;
    return n <= max_digits;
}

bool read_decimal(const char* word, int64_t* value)
{
    if (!word)
        return false;
    const char* p = word;
    while (is_blank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // At least one digit must follow the blanks and sign, so "-" or "x1" fails; text after the
    // digits is left unread, so "12abc" reads as 12.
    if (*p < '0' || *p > '9')
        return false;
    constexpr int64_t kMax = INT64_MAX;
    int64_t v = 0;
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int d = *p - '0';
        // v > (kMax - d) / 10 holds exactly when v * 10 + d would exceed INT64_MAX, so the test
        // runs before multiplying; later digits are still consumed but ignored.
        if (!saturated && v > (kMax - d) / 10)
            saturated = true;
        if (!saturated)
            v = v * 10 + d;
    }
    // A negative overflow gives INT64_MIN, so "-9223372036854775808" still reads exactly.
    if (saturated)
        v = negative ? INT64_MIN : kMax;
    else if (negative)
        v = -v;
    if (value)
        *value = v;
    return true;
}

bool read_hex(const char* word, uint64_t* value, bool* prefixed)
{
    if (!word)
        return false;
    const char* p = word;
    while (is_blank(*p))
        ++p;
    bool has_prefix = false;
    // Without a hex digit after "0x", the '0' is read as the only digit and the reading stops at
    // the 'x'.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0) {
        has_prefix = true;
        p += 2;
    }
    if (hex_digit(*p) < 0)
        return false;
    uint64_t v = 0;
    bool saturated = false;
    for (int d; (d = hex_digit(*p)) >= 0; ++p) {
        // Above UINT64_MAX >> 4 the shift would drop top bits. Example: sixteen 'f' digits give
        // UINT64_MAX exactly, and a seventeenth sets saturated.
        if (v > (UINT64_MAX >> 4))
            saturated = true;
        if (!saturated)
            v = (v << 4) | static_cast<uint64_t>(d);
    }
    if (value)
        *value = saturated ? UINT64_MAX : v;
    if (prefixed)
        *prefixed = has_prefix;
    return true;
}

// The null row ends the table for find_choice; "rw" and "wr" are two spellings of the same value.
const WordChoice kCacheWords[] = {
    {"nc", 0},
    {"r", ZRADM_CACHE_READ},
    {"w", ZRADM_CACHE_WRITE},
    {"rw", ZRADM_CACHE_DEFAULT},
    {"wr", ZRADM_CACHE_DEFAULT},
    {nullptr, 0},
};

// A choice test over this table sets the value to 1 or 0.
const WordChoice kOnOffWords[] = {
    {"on", 1},
    {"off", 0},
    {nullptr, 0},
};

// *cache is left unchanged when the word is not a cache word.
bool parse_cache_word(const char* word, uint32_t* cache)
{
    const WordChoice* found = find_choice(kCacheWords, word);
    if (!found)
        return false;
    *cache = static_cast<uint32_t>(found->Value);
    return true;
}

// Example: 5 gives 110 - 50 = 60. The ends are special-cased because the formula would give 10 for
// 10 and 100 for 1.
uint32_t priority_to_driver(int64_t p)
{
    if (p < 1 || p > 10)
        return 0;
    if (p == 10)
        return 1;
    if (p == 1)
        return 99;
    return static_cast<uint32_t>(110 - 10 * p);
}

uint64_t megabytes_to_mib(int64_t megabytes)
{
    // Example: 1000 gives 1e9 bytes, 953.67 MiB, plus 0.5 reads as 954.
    const float product = static_cast<float>(megabytes) * 1000000.0f;
    const double mib = static_cast<double>(product) * (1.0 / 1048576.0) + 0.5;
    // The negated test also sends NaN to 0, along with zero and negative sizes.
    if (!(mib > 0.0))
        return 0;
    // The literal rounds to 2^64 as a double, so every value uint64_t cannot hold is clamped
    // first.
    if (mib >= 18446744073709551615.0)
        return UINT64_MAX;
    return static_cast<uint64_t>(mib);
}

int64_t mib_to_megabytes(uint64_t mib)
{
    const float bytes = static_cast<float>(mib) * 1048576.0f;
    // Example: 954 MiB is 1000341504 bytes; divided by 1e6 plus 0.5 that reads as 1000.
    return static_cast<int64_t>(static_cast<double>(bytes) / 1000000.0 + 0.5);
}

bool size_within_largest(int64_t megabytes, uint64_t largest_mib, uint64_t* mib)
{
    // Example: a largest of 954 MiB shows as 1000, so a typed 1000 passes and asks for 954.
    if (megabytes > mib_to_megabytes(largest_mib))
        return false;
    const uint64_t asked = megabytes_to_mib(megabytes);
    *mib = asked < largest_mib ? asked : largest_mib;
    return true;
}

int bit_count(uint64_t value)
{
    int n = 0;
    // Each pass clears the lowest set bit, so the loop runs once per set bit.
    for (; value; value &= value - 1)
        ++n;
    return n;
}

bool is_help_request(int count, char** args)
{
    // count is tested first, so args[0] is read only when there is a word; an empty command line
    // is a help request.
    return count < 1 || std::strcmp(args[0], "-?") == 0 || std::strcmp(args[0], "--help") == 0;
}

bool answer_help_request(int count, char** args, const char* page, bool* help)
{
    *help = is_help_request(count, args);
    if (*help)
        print_help_page(page);
    return *help;
}

void copy_text(char* out, size_t size, const char* text)
{
    // Passing text through "%s" keeps a '%' in it from being read as a conversion.
    std::snprintf(out, size, "%s", text);
}

void print_option_message(const char* message, const char* word, int64_t value)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // A message containing "%d" gets the value as an int, any other gets the word, so a message
    // with no conversion ignores both.
    if (std::strstr(message, "%d"))
        cli_print(message, static_cast<int>(value));
    else
        cli_print(message, word);
#pragma GCC diagnostic pop
}

void print_parse_error(const ParseState&, const char* word)
{
    cli_print("parse error <%s>\n", word);
}

void print_unknown_option(const ParseState&, const char* word)
{
    cli_print("unknown option <%s>\n", word);
}

bool passes_item_tests(const WordTest* tests, int count, const char* word, int64_t number)
{
    // The first failing test prints its message and stops the list; End entries pass.
    for (int i = 0; i < count; ++i)
        if (!passes_plain_test(tests[i], word, number)) {
            print_option_message(tests[i].Message, word, number);
            return false;
        }
    return true;
}

ValueRead read_value(ParseState& s, const ValueRule& rule, const char** word, int64_t* value)
{
    // Flags take no word and read_list reads lists, so neither consumes a word here.
    if (rule.Taking == Take::Nothing || rule.Taking == Take::List)
        return ValueRead::Read;
    const ValueRead taken = value_word_present(s.Words, rule.Taking);
    // Absent returns without printing and leaves *word and *value as the caller set them.
    if (taken == ValueRead::Refused)
        print_option_message(rule.Missing, "", 0);
    if (taken != ValueRead::Read)
        return taken;
    *word = s.Words.take();
    *value = 0;
    // Every value word gets its decimal reading, so a non-numeric word leaves 0; the result is
    // ignored because a Decimal test checks it where a rule needs one.
    read_decimal(*word, value);
    // All ZRADM_WORD_TESTS slots are run; unfilled ones default to End and pass. A test with no
    // Message refuses without printing here.
    for (const WordTest& test : rule.Tests)
        if (!passes_test(s, test, *word, value)) {
            if (test.Message)
                print_option_message(test.Message, *word, *value);
            return ValueRead::Refused;
        }
    return ValueRead::Read;
}
