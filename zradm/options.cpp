#include "zradm/options.h"

#include <cstring>

#include "zradm/cli_print.h"

namespace {

int g_duplicate_flags[ZRADM_OPTION_FLAGS];

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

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

}  // namespace

void clear_duplicate_flags()
{
    std::memset(g_duplicate_flags, 0, sizeof g_duplicate_flags);
}

bool duplicate_flag(int32_t id)
{
    return id >= 0 && id < ZRADM_OPTION_FLAGS && g_duplicate_flags[id] != 0;
}

int32_t lookup_option(const OptionTable& table, const char* word)
{
    if (!word)
        return table.UnknownId;
    for (size_t i = 0; i < table.Count; ++i) {
        const OptionEntry& row = table.Rows[i];
        if (std::strcmp(word, row.ShortForm) != 0 && std::strcmp(word, row.LongForm) != 0)
            continue;
        if (row.Id >= 0 && row.Id < ZRADM_OPTION_FLAGS) {
            if (g_duplicate_flags[row.Id]) {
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
    if (*p < '0' || *p > '9')
        return false;
    constexpr int64_t kMax = INT64_MAX;
    int64_t v = 0;
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int d = *p - '0';
        if (!saturated && v > (kMax - d) / 10)
            saturated = true;
        if (!saturated)
            v = v * 10 + d;
    }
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
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0) {
        has_prefix = true;
        p += 2;
    }
    if (hex_digit(*p) < 0)
        return false;
    uint64_t v = 0;
    bool saturated = false;
    for (int d; (d = hex_digit(*p)) >= 0; ++p) {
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

bool parse_cache_word(const char* word, uint32_t* cache)
{
    uint32_t value;
    if (std::strcmp(word, "nc") == 0)
        value = 0;
    else if (std::strcmp(word, "r") == 0)
        value = ZRADM_CACHE_READ;
    else if (std::strcmp(word, "w") == 0)
        value = ZRADM_CACHE_WRITE;
    else if (std::strcmp(word, "rw") == 0 || std::strcmp(word, "wr") == 0)
        value = ZRADM_CACHE_DEFAULT;
    else
        return false;
    *cache = value;
    return true;
}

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
    const float product = static_cast<float>(megabytes) * 1000000.0f;
    const double mib = static_cast<double>(product) * (1.0 / 1048576.0) + 0.5;
    if (!(mib > 0.0))
        return 0;
    if (mib >= 18446744073709551615.0)
        return UINT64_MAX;
    return static_cast<uint64_t>(mib);
}

int bit_count(uint64_t value)
{
    int n = 0;
    for (; value; value &= value - 1)
        ++n;
    return n;
}

bool is_help_request(int count, char** args)
{
    return count < 1 || std::strcmp(args[0], "-?") == 0 || std::strcmp(args[0], "--help") == 0;
}

bool parse_priority_word(WordCursor& c, const char* missing, const char* bad, uint32_t* priority)
{
    if (!c.has_next()) {
        cli_print("%s", missing);
        return false;
    }
    const char* word = c.take();
    int64_t value;
    if (!read_decimal(word, &value)) {
        cli_print("priority missing\n");
        return false;
    }
    if (!digits_only(word, 3)) {
        cli_print(bad, word);
        return false;
    }
    if (value < 1 || value > 10) {
        cli_print("Priority must be between 1 and 10, with 10 being the highest\n");
        return false;
    }
    *priority = priority_to_driver(value);
    return true;
}
