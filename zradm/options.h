// The option engine every zradm command parses with: the OptionEntry row and
// its table lookup with the process-wide duplicate-option flags, the value
// grammars (numbers, hexadecimal ids, cache and priority words), and the one
// parse loop that reads a command's words over its typed option rules.
//
// A command describes itself as data: its OptionTable (the words), one
// OptionRule per identifier (how the value word is taken, the tests it must
// pass with their messages, and where the value goes), the few rules that
// tie options together, and the printer for an unknown word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "api/zr_api.h"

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

// The command's help check: a help request prints page and sets *help.
// Returns *help.
bool answer_help_request(int count, char** args, const char* page, bool* help);

struct OptionEntry {
    const char* ShortForm;  // "-M"
    const char* LongForm;   // "--manage"
    int32_t Id;             // the value the parser switches on
    const char* Help;       // a "\n" inside is followed by "%s" (indentation)
};

struct OptionTable {
    const OptionEntry* Rows;
    size_t Count;
    int32_t UnknownId;            // one past the last used identifier
    bool RepeatsAllowed = false;  // no duplicate-option flags for this table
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

// The decimal megabytes a MiB count is shown as: the integer part of
// (single-precision mib * 1048576, widened) / 1000000 + 0.5.
int64_t mib_to_megabytes(uint64_t mib);

// The MiB count to ask for a size typed in decimal megabytes; false when the
// size is above the largest. The two are compared as the largest is shown,
// so every size shown as possible is taken. The two single-precision
// conversions do not round-trip: a typed size that reads as more MiB than the
// largest asks for the largest.
bool size_within_largest(int64_t megabytes, uint64_t largest_mib, uint64_t* mib);

// Number of set bits.
int bit_count(uint64_t value);

// ---- option rules -----------------------------------------------------------

// Prints an option message: a "%d" in it takes the value, a "%s" the word.
void print_option_message(const char* message, const char* word, int64_t value);

// What one parse works on.
struct ParseState {
    WordCursor Words;
    const ZR_ConfigInfo* Config;
    int OptionPosition = 0;  // where the option word being read stands
    bool Finished = false;   // an option ended the parse early, successfully
};

// How an option takes its value word.
enum class Take : uint8_t {
    Nothing,      // a flag, or an option that reads its words itself
    Word,         // the next word; Missing when there is none
    Number,       // the next word if it reads as a number; Missing otherwise
    WordIfAny,    // the next word if there is one; no value otherwise
    NumberIfAny,  // the next word if it reads as a number; no value otherwise
    NotAnOption,  // the next word unless it starts with '-'; Missing otherwise
    List,         // numbers up to the next word that is none (an OptionList)
};

enum class Test : uint8_t {
    End,          // no further test
    Nonempty,     // the word is not empty
    Decimal,      // reads as a decimal number
    Digits,       // decimal digits only, at most High of them
    Range,        // the number is from Low to High
    ArrayExists,  // the snapshot holds the array the number names
    Choice,       // one of Choices; the value becomes the choice's value
    PrefixedHex,  // "0x" and hexadecimal digits; the value becomes the number
    ArrayName,    // allowed as an array name (the name rules print their message)
};

struct WordChoice {
    const char* Word;
    int64_t Value;
};

// One test of a value word; Message is printed when the word fails it.
struct WordTest {
    Test Kind = Test::End;
    int64_t Low = 0;
    int64_t High = 0;
    const char* Message = nullptr;
    const WordChoice* Choices = nullptr;  // ended by a null word
};

constexpr int ZRADM_WORD_TESTS = 5;

// How a value is taken and what it must pass, in the order the tests are
// listed; the first failing test's message is the parse's last word.
struct ValueRule {
    Take Taking = Take::Nothing;
    const char* Missing = nullptr;
    WordTest Tests[ZRADM_WORD_TESTS] = {};
};

constexpr WordTest nonempty(const char* message)
{
    return {Test::Nonempty, 0, 0, message, nullptr};
}
constexpr WordTest decimal(const char* message)
{
    return {Test::Decimal, 0, 0, message, nullptr};
}
constexpr WordTest digits(int64_t limit, const char* message)
{
    return {Test::Digits, 0, limit, message, nullptr};
}
constexpr WordTest range(int64_t low, int64_t high, const char* message)
{
    return {Test::Range, low, high, message, nullptr};
}
constexpr WordTest array_exists(const char* message)
{
    return {Test::ArrayExists, 0, 0, message, nullptr};
}
constexpr WordTest choice(const WordChoice* choices, const char* message)
{
    return {Test::Choice, 0, 0, message, choices};
}
constexpr WordTest prefixed_hex(const char* message)
{
    return {Test::PrefixedHex, 0, 0, message, nullptr};
}
constexpr WordTest array_name()
{
    return {Test::ArrayName, 0, 0, nullptr, nullptr};
}

// Any count of digits.
constexpr int64_t ZRADM_ANY_DIGITS = INT64_MAX;

template <typename... Tests>
constexpr ValueRule value(Take taking, const char* missing, Tests... tests)
{
    return ValueRule{taking, missing, {tests...}};
}
constexpr ValueRule flag()
{
    return ValueRule{};
}

constexpr const char* ZRADM_PRIORITY_RANGE =
    "Priority must be between 1 and 10, with 10 being the highest\n";

// The priority word of the commands that start a task: a number of at most
// 3 digits from 1 to 10.
constexpr ValueRule priority_value(const char* missing, const char* bad)
{
    return value(Take::Word, missing, decimal("priority missing\n"), digits(3, bad),
                 range(1, 10, ZRADM_PRIORITY_RANGE));
}

// The cache words and the on/off words as choices.
extern const WordChoice kCacheWords[];
extern const WordChoice kOnOffWords[];

enum class ValueRead : uint8_t { Refused, Absent, Read };

// Takes and tests the value of one option; Refused after printing why.
ValueRead read_value(ParseState& s, const ValueRule& rule, const char** word, int64_t* value);

// The value an option's Apply receives.
struct OptionValue {
    int32_t Id;        // the option's identifier
    const char* Word;  // the value word, or null for a flag
    int64_t Number;    // its decimal reading or the tested value, else 0
};

// What happens to an item of a list.
enum class ListItem : uint8_t { Keep, Skip, Refuse };

// A list of numbers: the words after the option while they read as numbers,
// or "*" for everything. The hooks say where the numbers go.
template <typename Request>
struct OptionList {
    const char* Missing;      // no word follows
    const char* NotANumber;   // the first word is no number (%s: it); null: an empty list
    WordTest Item[2];         // each number word's tests (those without the snapshot)
    int MaxWords;             // 0: no limit
    void (*Begin)(Request&);  // null: none
    void (*All)(Request&, const ZR_ConfigInfo&);  // "*"; null: no "*"
    ListItem (*Add)(Request&, int number);
    bool (*End)(Request&, const ZR_ConfigInfo&);  // null: none
};

// What an option checks against the options before it, ahead of its value.
enum class Precheck : uint8_t { Go, Refuse, Done };

template <typename Request>
struct OptionRule {
    int32_t FirstId;  // the identifiers the rule serves, FirstId to LastId
    int32_t LastId;
    ValueRule Value;
    Precheck (*Before)(Request&, ParseState&);                 // null: none
    bool (*Apply)(Request&, ParseState&, const OptionValue&);  // all but lists
    const OptionList<Request>* List;                           // Take::List only
};

// One command's grammar.
template <typename Request>
struct Grammar {
    const OptionTable* Table;
    const OptionRule<Request>* Rules;
    size_t RuleCount;
    void (*Unknown)(const ParseState&, const char* word);  // prints the refusal
    bool (*EachOption)(Request&, int32_t id);              // null: none
};

template <size_t N, typename Request>
constexpr Grammar<Request> grammar(const OptionTable& table, const OptionRule<Request> (&rules)[N],
                                   void (*unknown)(const ParseState&, const char*),
                                   bool (*each_option)(Request&, int32_t) = nullptr)
{
    return Grammar<Request>{&table, rules, N, unknown, each_option};
}

// "parse error <%s>\n" and "unknown option <%s>\n".
void print_parse_error(const ParseState& s, const char* word);
void print_unknown_option(const ParseState& s, const char* word);

// The word tests of one list item; false after printing the message.
bool passes_item_tests(const WordTest* tests, int count, const char* word, int64_t number);

template <typename Request>
bool read_list(const OptionList<Request>& list, ParseState& s, Request& r)
{
    WordCursor& w = s.Words;
    if (!w.has_next()) {
        print_option_message(list.Missing, "", 0);
        return false;
    }
    if (list.Begin)
        list.Begin(r);
    int64_t number = 0;
    if (list.All && w.peek()[0] == '*' && w.peek()[1] == '\0') {
        w.take();
        list.All(r, *s.Config);
    } else {
        if (list.NotANumber && !read_decimal(w.peek(), &number)) {
            print_option_message(list.NotANumber, w.peek(), 0);
            return false;
        }
        for (int taken = 0; (list.MaxWords == 0 || taken < list.MaxWords) && w.has_next() &&
                            read_decimal(w.peek(), &number);
             ++taken) {
            const char* word = w.take();
            if (!passes_item_tests(list.Item, 2, word, number))
                return false;
            if (list.Add(r, static_cast<int>(number)) == ListItem::Refuse)
                return false;
        }
    }
    return !list.End || list.End(r, *s.Config);
}

template <typename Request>
bool apply_rule(const OptionRule<Request>& rule, int32_t id, ParseState& s, Request& r)
{
    if (rule.Before) {
        const Precheck verdict = rule.Before(r, s);
        if (verdict != Precheck::Go)
            return verdict == Precheck::Done;
    }
    if (rule.Value.Taking == Take::List)
        return read_list(*rule.List, s, r);
    OptionValue v{id, nullptr, 0};
    switch (read_value(s, rule.Value, &v.Word, &v.Number)) {
    case ValueRead::Refused: return false;
    case ValueRead::Absent: return true;
    case ValueRead::Read: break;
    }
    return rule.Apply(r, s, v);
}

// The one parse loop: every word from s.Words on is an option of g's table
// followed by its value. False after printing the refusal.
template <typename Request>
bool parse_options(const Grammar<Request>& g, ParseState& s, Request& r)
{
    clear_duplicate_flags();
    while (s.Words.has_next() && !s.Finished) {
        s.OptionPosition = s.Words.next;
        const char* word = s.Words.take();
        const int32_t id = lookup_option(*g.Table, word);
        if (id == ZRADM_DUPLICATE_ID)
            return false;
        if (id == g.Table->UnknownId) {
            g.Unknown(s, word);
            return false;
        }
        if (g.EachOption && !g.EachOption(r, id))
            return false;
        for (size_t i = 0; i < g.RuleCount; ++i) {
            const OptionRule<Request>& rule = g.Rules[i];
            if (id < rule.FirstId || id > rule.LastId)
                continue;
            if (!apply_rule(rule, id, s, r))
                return false;
            break;
        }
    }
    return true;
}

// Copies text into out, cut to size - 1 characters and terminated.
// Copies text into out, cut to size - 1 characters and terminated.
void copy_text(char* out, size_t size, const char* text);

// Setters for the plain cases: the value goes to a member.
template <auto Member>
bool set_true(auto& r, ParseState&, const OptionValue&)
{
    r.*Member = true;
    return true;
}
template <auto Member>
bool set_false(auto& r, ParseState&, const OptionValue&)
{
    r.*Member = false;
    return true;
}
template <auto Member>
bool set_number(auto& r, ParseState&, const OptionValue& v)
{
    using Target = std::remove_reference_t<decltype(r.*Member)>;
    r.*Member = static_cast<Target>(v.Number);
    return true;
}
// Text into a char array member, cut to its size.
template <auto Member>
bool set_text(auto& r, ParseState&, const OptionValue& v)
{
    copy_text(r.*Member, sizeof(r.*Member), v.Word);
    return true;
}
template <auto Member>
bool set_priority(auto& r, ParseState&, const OptionValue& v)
{
    r.*Member = priority_to_driver(v.Number);
    return true;
}
