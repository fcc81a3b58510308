/*
 * Parses the arguments of the delete, transform and split array commands into their request
 * structures. Each command is described by constant tables: rules for its options and for the
 * lists some options take. parse_array_command resets the request, answers a help request or runs
 * parse_options over the command's grammar. Rules that involve more than one value, such as a
 * repeated level, a repeated disk or disks missing from the configuration, are callbacks named in
 * the tables. Only delete checks after parsing that some array was named.
 */
#include "zradm/array_requests.h"

#include <algorithm>

#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/disk_warnings.h"
#include "zradm/help.h"
#include "zradm/option_tables.h"
#include "zradm/options.h"

namespace {

constexpr int kMaxDisks = 64;

// ---- delete -------------------------------------------------------------------

// An unknown word gets the help page after the refusal.
void print_delete_refusal(const ParseState&, const char*)
{
    // Both parameters are unused, so the same text and help page follow any unknown word.
    cli_print("No array argument specified.\n\n");
    print_help_page(kDeleteHelp);
}

// Several lists add up.
constexpr OptionList<DeleteRequest> kDeleteArrays = {
    "-a or --array missing array list\n",
    "no arrays specified\n",
    {digits(2, "invalid array number %s\n")},
    0,
    nullptr,
    [](DeleteRequest& r, const ZR_ConfigInfo& c) {
        // Appends every configured array number to whatever the request already holds.
        const std::vector<int> all = all_array_numbers(c);
        r.Arrays.insert(r.Arrays.end(), all.begin(), all.end());
    },
    [](DeleteRequest& r, int n) {
        r.Arrays.push_back(n);
        return ListItem::Keep;
    },
    nullptr,
};

constexpr OptionRule<DeleteRequest> kDeleteRules[] = {
    {DELETE_ARRAY, DELETE_ARRAY, value(Take::List, nullptr), nullptr, nullptr, &kDeleteArrays},
    {DELETE_NO_ASK, DELETE_NO_ASK, flag(), nullptr, set_false<&DeleteRequest::Ask>, nullptr},
};

constexpr Grammar<DeleteRequest> kDeleteGrammar =
    grammar(kDeleteTable, kDeleteRules, print_delete_refusal);

// ---- transform ----------------------------------------------------------------

Precheck one_level(TransformRequest& r, ParseState&)
{
    // Passes only while Level is still LEVEL_NONE, so once set_level has stored one level, any
    // further level flag is refused.
    if (r.Level == LEVEL_NONE)
        return Precheck::Go;
    cli_print("multiple raid levels specified\n");
    return Precheck::Refuse;
}

// The transform table numbers its levels from TF_LEVEL_FIRST, in the
// create order.
bool set_level(TransformRequest& r, ParseState&, const OptionValue& v)
{
    // The rule spans TF_LEVEL_FIRST to TF_LEVEL_LAST, so the id TF_LEVEL_FIRST + 3 becomes
    // LEVEL_LINEAR + 3; both enumerations must stay in step.
    r.Level = v.Id - TF_LEVEL_FIRST + LEVEL_LINEAR;
    return true;
}

bool set_sub_member(TransformRequest& r, ParseState&, const OptionValue& v)
{
    r.SubMember = v.Number;
    r.SubMemberGiven = true;
    return true;
}

bool set_size(TransformRequest& r, ParseState&, const OptionValue& v)
{
    r.SizeMegabytes = v.Number;
    // The typed megabytes and their MiB conversion are both kept.
    r.SizeMib = megabytes_to_mib(v.Number);
    return true;
}

ListItem add_disk(TransformRequest& r, int disk)
{
    // A disk named twice refuses the whole command rather than being dropped.
    if (std::find(r.Disks.begin(), r.Disks.end(), disk) != r.Disks.end()) {
        cli_print("duplicate disk %d\n", disk);
        return ListItem::Refuse;
    }
    r.Disks.push_back(disk);
    return ListItem::Keep;
}

// The disks must exist; then the two warning questions.
bool disks_to_transform_onto(TransformRequest& r, const ZR_ConfigInfo& config)
{
    if (r.Disks.empty()) {
        cli_print("missing disk list\n");
        return false;
    }
    bool all_found = true;
    // Every missing disk is reported before the answer, not only the first, and the confirmation
    // is asked only when all of them are found.
    for (int disk : r.Disks)
        if (!find_disk(config, disk)) {
            cli_print("disk %d not found\n", disk);
            all_found = false;
        }
    return all_found &&
           confirm_disk_choice(config, r.Disks, "transform", "\nArray not transformed. \n");
}

constexpr OptionList<TransformRequest> kTransformDisks = {
    "missing disk list\n",
    "parse error <%s>\n",
    {digits(2, "disk number, bad argument <%s>\n")},
    kMaxDisks,
    nullptr,
    [](TransformRequest& r, const ZR_ConfigInfo& c) {
        // Takes the configured disks and cuts them to kMaxDisks, the count given to this list.
        r.Disks = all_disk_numbers(c, false);
        if (r.Disks.size() > static_cast<size_t>(kMaxDisks))
            r.Disks.resize(kMaxDisks);
    },
    add_disk,
    disks_to_transform_onto,
};

// A single rule covers every id from TF_LEVEL_FIRST to TF_LEVEL_LAST, with one_level as its
// precheck and set_level mapping the id. The size's range of 1 to INT64_MAX refuses 0.
constexpr OptionRule<TransformRequest> kTransformRules[] = {
    {TF_LEVEL_FIRST, TF_LEVEL_LAST, flag(), one_level, set_level, nullptr},
    {TF_ARRAY, TF_ARRAY,
     value(Take::Number, "array number missing\n", digits(2, "invalid array number\n"),
           range(1, ZRADM_HIGHEST_ARRAY_NUMBER, "array %d not found\n"),
           array_exists("array %d not found\n")),
     nullptr, set_number<&TransformRequest::SourceArray>, nullptr},
    {TF_DISK, TF_DISK, value(Take::List, nullptr), nullptr, nullptr, &kTransformDisks},
    {TF_SUB_MEMBER, TF_SUB_MEMBER,
     value(Take::Word, "missing submember\n", decimal("sub memeber, bad argument <%s>\n")), nullptr,
     set_sub_member, nullptr},
    {TF_SIZE, TF_SIZE,
     value(Take::Word, "missing size argument\n", nonempty("missing size argument\n"),
           digits(ZRADM_ANY_DIGITS, "invalid size argument\n"),
           digits(10, "array size, bad argument <%s>\n"),
           range(1, INT64_MAX, "size cannot be 0 or negative\n")),
     nullptr, set_size, nullptr},
    {TF_MAX_SIZE, TF_MAX_SIZE, flag(), nullptr, set_true<&TransformRequest::MaxSize>, nullptr},
    {TF_SAME_SIZE, TF_SAME_SIZE, flag(), nullptr, set_true<&TransformRequest::SameSize>, nullptr},
    {TF_PRIORITY, TF_PRIORITY,
     priority_value("no priority specified\n", "task priority, bad argument <%s>\n"), nullptr,
     set_priority<&TransformRequest::Priority>, nullptr},
};

constexpr Grammar<TransformRequest> kTransformGrammar =
    grammar(kTransformTable, kTransformRules, print_parse_error);

// ---- split --------------------------------------------------------------------

constexpr OptionList<SplitRequest> kSplitDisks = {
    "missing disk list\n",
    "parse error <%s>\n",
    {digits(2, "disk number, bad argument <%s>\n")},
    kMaxDisks,
    nullptr,
    nullptr,
    [](SplitRequest& r, int n) {
        // Unlike transform's add_disk, this keeps a repeated disk, and the list has no final
        // check.
        r.Disks.push_back(n);
        return ListItem::Keep;
    },
    nullptr,
};

constexpr OptionRule<SplitRequest> kSplitRules[] = {
    {SPLIT_ARRAY, SPLIT_ARRAY,
     value(Take::Word, "missing array argument\n", decimal("array number missing\n"),
           range(1, ZRADM_HIGHEST_ARRAY_NUMBER, "invalid array number\n"),
           array_exists("array %d not found\n"), digits(2, "invalid array number\n")),
     nullptr, set_number<&SplitRequest::Array>, nullptr},
    {SPLIT_DISK, SPLIT_DISK, value(Take::List, nullptr), nullptr, nullptr, &kSplitDisks},
    {SPLIT_NO_HIDE, SPLIT_NO_HIDE, flag(), nullptr, set_false<&SplitRequest::Hide>, nullptr},
    {SPLIT_DEFAULT, SPLIT_DEFAULT, flag(), nullptr, set_true<&SplitRequest::Default>, nullptr},
};

// Split refuses an unknown word with print_unknown_option, transform with print_parse_error and
// delete with its help page.
constexpr Grammar<SplitRequest> kSplitGrammar =
    grammar(kSplitTable, kSplitRules, print_unknown_option);

template <typename Request>
bool parse_array_command(const Grammar<Request>& g, const char* help_page, int count, char** args,
                         const ZR_ConfigInfo& config, Request* r, bool* help)
{
    *r = Request{};
    if (answer_help_request(count, args, help_page, help))
        return true;
    ParseState s{{count, args, 0}, &config};
    return parse_options(g, s, *r);
}

}  // namespace

bool parse_delete(int count, char** args, const ZR_ConfigInfo& config, DeleteRequest* r, bool* help)
{
    if (!parse_array_command(kDeleteGrammar, kDeleteHelp, count, args, config, r, help))
        return false;
    // parse_options can succeed with no array in the request, so an empty list is refused here; a
    // help answer skips this check.
    if (*help || !r->Arrays.empty())
        return true;
    cli_print("missing array argument\n");
    return false;
}

bool parse_transform(int count, char** args, const ZR_ConfigInfo& config, TransformRequest* r,
                     bool* help)
{
    return parse_array_command(kTransformGrammar, kTransformHelp, count, args, config, r, help);
}

bool parse_split(int count, char** args, const ZR_ConfigInfo& config, SplitRequest* r, bool* help)
{
    return parse_array_command(kSplitGrammar, kSplitHelp, count, args, config, r, help);
}
