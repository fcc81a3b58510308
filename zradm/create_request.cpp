/*
 * Parses the words of zradm -C and zradm -CC into a CreateRequest through table-driven grammars.
 * Each Rule ties an option to how its value is read and checked, an optional precheck that may
 * pass, refuse or finish the option itself, and a setter. List options name an OptionList with
 * per-item and end-of-list checks. The two grammars share the level, sub-member and spare rules.
 * Only create checks that the disks exist and asks the disk warnings, so create reads its words
 * twice: once silently to learn whether only the largest size is wanted, then for real. Both entry
 * points reset the request and return early for a help request or when no more arrays are allowed.
 */
#include "zradm/create_request.h"

#include <algorithm>
#include <cstring>

#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/disk_warnings.h"
#include "zradm/help.h"
#include "zradm/option_tables.h"
#include "zradm/options.h"
#include "zradm/state.h"

namespace {

using Rule = OptionRule<CreateRequest>;
using List = OptionList<CreateRequest>;

// A linear search, since the lists are bounded by the small disk and spare limits.
bool contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Accepts ASCII digits and letters a to f in either case.
bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Goes through every disk rather than stopping at the first missing one, so each missing disk is
// printed.
bool all_found(const ZR_ConfigInfo& config, const std::vector<int>& disks)
{
    bool found = true;
    for (int disk : disks)
        if (!find_disk(config, disk)) {
            cli_print("disk %d not found\n", disk);
            found = false;
        }
    return found;
}

// ---- the rules that tie options together ------------------------------------

bool room_for_an_array(const ZR_ConfigInfo& config)
{
    // The limit is checked before parsing, so a full configuration refuses even a request that is
    // otherwise valid.
    if (config_array_count(config) < ZRADM_MAX_ARRAYS)
        return true;
    cli_print("error, maximum of %d arrays allowed\n", ZRADM_MAX_ARRAYS);
    return false;
}

// Runs before set_level, so a second level word finds Level already set and is refused.
Precheck one_level(CreateRequest& r, ParseState&)
{
    if (r.Level == LEVEL_NONE)
        return Precheck::Go;
    cli_print("multiple raid levels specified\n");
    return Precheck::Refuse;
}

// A RAIDAble array takes all the room there is: its size word is skipped.
Precheck no_size_for_raidable(CreateRequest& r, ParseState& s)
{
    // Applies only when the level came earlier in the words. The size word is taken here so it is
    // not read as the next option, and Done means this option is finished.
    if (r.Level != LEVEL_RAIDABLE)
        return Precheck::Go;
    cli_print("Size ignored, RAIDAble will use max size available\n");
    s.Words.take();
    return Precheck::Done;
}

// Percent after max size is refused. Max size after percent is instead ignored by set_max_size.
Precheck no_percent_after_max_size(CreateRequest& r, ParseState&)
{
    if (!r.MaxSize)
        return Precheck::Go;
    cli_print("cannot specify both max size and percent size\n");
    return Precheck::Refuse;
}

// A percent size outweighs a size and the largest size, before or after it.
bool percent_size_given(const CreateRequest& r)
{
    // Prints the notice each time a later size or max size is overridden by the percent.
    if (r.Percent != 0)
        cli_print("Size ignored, using percent size\n");
    return r.Percent != 0;
}

// ---- where values go ----------------------------------------------------------

bool set_level(CreateRequest& r, ParseState&, const OptionValue& v)
{
    r.Level = v.Id;
    return true;
}

// Keeps both the megabytes as typed and the MiB that megabytes_to_mib derives from them.
bool set_size(CreateRequest& r, ParseState&, const OptionValue& v)
{
    if (!percent_size_given(r)) {
        r.SizeMegabytes = v.Number;
        r.SizeMib = megabytes_to_mib(v.Number);
    }
    return true;
}

// The copy grammar has no percent option, so the size is always taken.
bool set_copy_size(CreateRequest& r, ParseState&, const OptionValue& v)
{
    r.SizeMegabytes = v.Number;
    r.SizeMib = megabytes_to_mib(v.Number);
    return true;
}

bool set_percent(CreateRequest& r, ParseState&, const OptionValue& v)
{
    // Clearing both sizes lets a percent win over a size given before it, and set_size keeps it
    // winning over one given after.
    r.Percent = v.Number;
    r.SizeMib = 0;
    r.SizeMegabytes = 0;
    return true;
}

// A sub-member count is an option given, even a count of 0: the levels that
// take none refuse it.
bool set_sub_member(CreateRequest& r, ParseState&, const OptionValue& v)
{
    // SubMemberGiven records that the option was present, even with a count of 0.
    r.SubMember = v.Number;
    r.SubMemberGiven = true;
    return true;
}

bool set_max_size(CreateRequest& r, ParseState&, const OptionValue&)
{
    // Ignored when a percent came first, matching set_size.
    if (!percent_size_given(r))
        r.MaxSize = true;
    return true;
}

// A 64-bit array id: hexadecimal, not in use, with at least 8 bits set and
// not all of them.
bool set_preferred_id(CreateRequest& r, ParseState& s, const OptionValue& v)
{
    uint64_t id = 0;
    bool prefixed = false;
    // A 0x prefix followed by a value of 0 counts as a missing ID.
    if (!read_hex(v.Word, &id, &prefixed) || (prefixed && id == 0)) {
        cli_print("id missing, id is a 64bit hex number, exp (0xabcdef9871234748)\n");
        return false;
    }
    // Every character from the third on must be a hex digit.
    for (size_t i = 2; i < std::strlen(v.Word); ++i)
        if (!is_hex_digit(v.Word[i])) {
            cli_print("invalid hex number %s\n", v.Word);
            return false;
        }
    const unsigned long long shown = id;
    if (array_id_in_use(*s.Config, id)) {
        cli_print("Id 0x%0llx is already in use\n", shown);
        return false;
    }
    // For example, 0xff has 8 bits set and passes, while 0x7f has 7 and is refused.
    if (bit_count(id) < 8) {
        cli_print("--preferred-id 0x%0llx not unique enough\n", shown);
        return false;
    }
    // All 64 bits set would pass the bit count, so it is refused on its own.
    if (id == UINT64_MAX) {
        cli_print("--preferred-id 0x%0llx can not be -1\n", shown);
        return false;
    }
    r.PreferredId = id;
    return true;
}

// ---- the lists -----------------------------------------------------------------

// A spare given twice is reported and the parse goes on; a spare among the
// disks ends it.
ListItem add_spare(CreateRequest& r, int disk)
{
    // A disk already among the spares is only skipped. The check against the disks catches only
    // disks listed earlier, while add_disk catches the reverse order.
    if (contains(r.Spares, disk)) {
        cli_print("error, duplicate disk %d\n", disk);
        return ListItem::Skip;
    }
    if (contains(r.Disks, disk)) {
        cli_print("error, duplicate disk %d\n", disk);
        return ListItem::Refuse;
    }
    r.Spares.push_back(disk);
    return ListItem::Keep;
}

ListItem add_disk(CreateRequest& r, int disk)
{
    // Unlike spares, a repeated disk ends the parse.
    if (contains(r.Disks, disk)) {
        cli_print("duplicate disk %d\n", disk);
        return ListItem::Refuse;
    }
    if (contains(r.Spares, disk)) {
        cli_print("error, duplicate disk %d\n", disk);
        return ListItem::Refuse;
    }
    r.Disks.push_back(disk);
    return ListItem::Keep;
}

void all_disks(CreateRequest& r, const ZR_ConfigInfo& config)
{
    // Every disk number that all_disk_numbers gives, cut to the create limit of
    // ZRADM_MAX_CREATE_DISKS.
    r.Disks = all_disk_numbers(config, false);
    if (r.Disks.size() > static_cast<size_t>(ZRADM_MAX_CREATE_DISKS))
        r.Disks.resize(ZRADM_MAX_CREATE_DISKS);
}

bool some_disks(CreateRequest& r, const ZR_ConfigInfo&)
{
    if (!r.Disks.empty())
        return true;
    cli_print("missing disk list\n");
    return false;
}

// Create also checks that the disks and spares exist and asks the two
// warning questions.
bool disks_to_create_on(CreateRequest& r, const ZR_ConfigInfo& config)
{
    if (!some_disks(r, config))
        return false;
    // The disk result is stored first, so both lists are always checked and every missing disk is
    // printed before failing.
    const bool disks_found = all_found(config, r.Disks);
    if (!all_found(config, r.Spares) || !disks_found)
        return false;
    // No question is asked when AskAboutDisks is off, as in the silent trial parse and for a
    // max-size request.
    return !r.AskAboutDisks ||
           confirm_disk_choice(config, r.Disks, "create", "\nArray not created. \n");
}

// At most ZRADM_MAX_SPARES spares. Each item goes through add_spare, and there is no end-of-list
// check.
constexpr List kSpareList = {
    "no spare disk argument\n",
    "missing spare drives\n",
    {digits(2, "spare disk, bad argument <%s>\n")},
    ZRADM_MAX_SPARES,
    nullptr,
    nullptr,
    add_spare,
    nullptr,
};

// The create disk list ends with disks_to_create_on, which checks existence and asks the warning
// questions.
constexpr List kCreateDiskList = {
    "no disk argument\n",
    "parse error <%s>\n",
    {digits(2, "disk, bad argument <%s>\n")},
    ZRADM_MAX_CREATE_DISKS,
    nullptr,
    all_disks,
    add_disk,
    disks_to_create_on,
};

// No existence check and no questions for the create-copy disk list.
constexpr List kCopyDiskList = {
    "no disk argument\n",
    "parse error <%s>\n",
    {digits(2, "disk, bad argument <%s>\n")},
    ZRADM_MAX_CREATE_DISKS,
    nullptr,
    all_disks,
    add_disk,
    some_disks,
};

// ---- the options ---------------------------------------------------------------

constexpr Rule kLevels = {LEVEL_LINEAR, LEVEL_RAID60, flag(), one_level, set_level, nullptr};
// Shared by both grammars, which the static_assert above allows by matching their option numbers.
constexpr Rule kSubMember = {
    CREATE_SUB_MEMBER,
    CREATE_SUB_MEMBER,
    value(Take::Word, "missing submember\n", decimal("sub memeber, bad argument <%s>\n")),
    nullptr,
    set_sub_member,
    nullptr};
constexpr Rule kSpares = {CREATE_SPARE, CREATE_SPARE, value(Take::List, nullptr),
                          nullptr,      nullptr,      &kSpareList};
// The cache word must be one of kCacheWords, and set_number stores the resulting value.
constexpr ValueRule kCacheValue =
    value(Take::Word, "missing cache options <nc,r,w,rw>\n",
          choice(kCacheWords, "cache option not one of <nc,r,w,rw>\n"));
constexpr const char* kPriorityBad = "priority, bad argument <%s>\n";
constexpr ValueRule kNameValue = value(Take::Word, "missing array name\n", array_name());
constexpr const char* kCacheTagBad = "cache tag size, bad argument <%s>\n";

// The create and create-copy tables number their shared options alike.
static_assert(int32_t{CREATE_SUB_MEMBER} == int32_t{CC_SUB_MEMBER} &&
              int32_t{CREATE_SPARE} == int32_t{CC_SPARE});

// Create's size must be at least 100MB, and its percent must lie between 1 and 100.
constexpr Rule kCreateRules[] = {
    kLevels,
    kSubMember,
    kSpares,
    {CREATE_DISK, CREATE_DISK, value(Take::List, nullptr), nullptr, nullptr, &kCreateDiskList},
    {CREATE_SIZE, CREATE_SIZE,
     value(Take::Word, "no size argument\n", digits(ZRADM_ANY_DIGITS, "invalid size argument\n"),
           range(100, INT64_MAX, "size must be at least 100MB\n"),
           digits(10, "array size, bad argument <%s>\n")),
     no_size_for_raidable, set_size, nullptr},
    {CREATE_PERCENT, CREATE_PERCENT,
     value(Take::Word, "missing percent size <1,2...100\n",
           digits(ZRADM_ANY_DIGITS, "invalid size argument\n"),
           range(1, 100, "invalid size argument\n")),
     no_percent_after_max_size, set_percent, nullptr},
    {CREATE_NO_SYNC, CREATE_NO_SYNC, flag(), nullptr, set_true<&CreateRequest::NoSync>, nullptr},
    {CREATE_LEAVE_DATA, CREATE_LEAVE_DATA, flag(), nullptr,
     set_true<&CreateRequest::LeaveExistingData>, nullptr},
    {CREATE_ZERO, CREATE_ZERO, flag(), nullptr, set_true<&CreateRequest::Zero>, nullptr},
    {CREATE_SCAN_ARRAY, CREATE_SCAN_ARRAY, flag(), nullptr, set_true<&CreateRequest::ScanArray>,
     nullptr},
    {CREATE_CACHE, CREATE_CACHE, kCacheValue, nullptr, set_number<&CreateRequest::Cache>, nullptr},
    {CREATE_MAX_SIZE, CREATE_MAX_SIZE, flag(), nullptr, set_max_size, nullptr},
    {CREATE_NAME, CREATE_NAME, kNameValue, nullptr, set_text<&CreateRequest::Name>, nullptr},
    {CREATE_PRIORITY, CREATE_PRIORITY, priority_value("missing task priority\n", kPriorityBad),
     nullptr, set_priority<&CreateRequest::Priority>, nullptr},
    {CREATE_PREFERRED_ID, CREATE_PREFERRED_ID, value(Take::Word, "missing preferred id\n"), nullptr,
     set_preferred_id, nullptr},
    // An unreadable value is named rather than failing silently, and so is
    // one the library's 32-bit chunk size would cut to another value.
    {CREATE_CACHE_TAG, CREATE_CACHE_TAG,
     value(Take::Word, "missing cache tag size\n", decimal(kCacheTagBad),
           range(INT32_MIN, INT32_MAX, kCacheTagBad)),
     nullptr, set_number<&CreateRequest::CacheTagSize>, nullptr},
};

// Create-copy starts with the source array, numbered from 1 to ZRADM_HIGHEST_ARRAY_NUMBER. Its
// size need only be positive, and max size is set directly, since this grammar has no percent.
constexpr Rule kCreateCopyRules[] = {
    {CC_ARRAY, CC_ARRAY,
     value(Take::Number, "array number missing\n", digits(2, "invalid array number\n"),
           range(1, ZRADM_HIGHEST_ARRAY_NUMBER, "invalid array number\n")),
     nullptr, set_number<&CreateRequest::SourceArray>, nullptr},
    kLevels,
    kSubMember,
    kSpares,
    {CC_DISK, CC_DISK, value(Take::List, nullptr), nullptr, nullptr, &kCopyDiskList},
    {CC_SIZE, CC_SIZE,
     value(Take::Word, "no size argument\n", digits(ZRADM_ANY_DIGITS, "invalid size argument\n"),
           range(1, INT64_MAX, "size cannot be 0 or negative\n"),
           digits(10, "array size, bad argument <%s>\n")),
     nullptr, set_copy_size, nullptr},
    {CC_CACHE, CC_CACHE, kCacheValue, nullptr, set_number<&CreateRequest::Cache>, nullptr},
    {CC_MAX_SIZE, CC_MAX_SIZE, flag(), nullptr, set_true<&CreateRequest::MaxSize>, nullptr},
    {CC_NAME, CC_NAME, kNameValue, nullptr, set_text<&CreateRequest::Name>, nullptr},
    {CC_PRIORITY, CC_PRIORITY, priority_value("no priority argument\n", kPriorityBad), nullptr,
     set_priority<&CreateRequest::Priority>, nullptr},
    {CC_PREFERRED_ID, CC_PREFERRED_ID, value(Take::Word, "no preferred id argument\n"), nullptr,
     set_preferred_id, nullptr},
    {CC_UNLINK, CC_UNLINK, flag(), nullptr, set_true<&CreateRequest::Unlink>, nullptr},
    {CC_SCAN_ARRAY, CC_SCAN_ARRAY, flag(), nullptr, set_true<&CreateRequest::ScanArray>, nullptr},
};

constexpr Grammar<CreateRequest> kCreateGrammar =
    grammar(kCreateTable, kCreateRules, print_parse_error);
constexpr Grammar<CreateRequest> kCreateCopyGrammar =
    grammar(kCreateCopyTable, kCreateCopyRules, print_parse_error);

// Help is answered before the array limit is checked. The parse starts at word 0 with the
// configuration that set_preferred_id consults.
bool parse_new_array(const Grammar<CreateRequest>& g, const char* help_page, int count, char** args,
                     const ZR_ConfigInfo& config, CreateRequest* r, bool* help)
{
    if (answer_help_request(count, args, help_page, help))
        return true;
    if (!room_for_an_array(config))
        return false;
    ParseState s{{count, args, 0}, &config};
    return parse_options(g, s, *r);
}

// Whether the words ask only for the largest size. The max-size option may
// follow the disk list, whose warnings are asked as the list is read, so the
// words are read once beforehand: silently, without the warnings, as far as
// they read.
bool only_reports_largest_size(int count, char** args, const ZR_ConfigInfo& config)
{
    // A separate request, so nothing from the trial reaches the real one except the max-size
    // answer.
    CreateRequest trial;
    trial.AskAboutDisks = false;
    const bool console = cli_console();
    const bool log_copy = cli_log_copy();
    cli_set_console(false);
    cli_set_log_copy(false);
    ParseState s{{count, args, 0}, &config};
    // Its result is ignored, so a bad word is reported only by the real parse that follows, with
    // the console and log copy restored.
    parse_options(kCreateGrammar, s, trial);
    cli_set_console(console);
    cli_set_log_copy(log_copy);
    return trial.MaxSize;
}

}  // namespace

bool parse_create(int count, char** args, const ZR_ConfigInfo& config, CreateRequest* r, bool* help)
{
    *r = CreateRequest{};
    // Disk questions are asked only when the request does more than report the largest size.
    r->AskAboutDisks = !only_reports_largest_size(count, args, config);
    return parse_new_array(kCreateGrammar, kCreateHelp, count, args, config, r, help);
}

bool parse_create_copy(int count, char** args, const ZR_ConfigInfo& config, CreateRequest* r,
                       bool* help)
{
    *r = CreateRequest{};
    // No trial parse is needed here, since the create-copy disk list asks no questions.
    return parse_new_array(kCreateCopyGrammar, kCreateCopyHelp, count, args, config, r, help);
}
