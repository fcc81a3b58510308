/*
 * Turns the words after the manage command word into one ManageRequest. parse_manage resets the
 * request and the flash-file buffer, answers a help request, then runs parse_options with
 * kManageGrammar, which joins the manage word table to kManageRules. Each rule names a value kind,
 * an optional precheck, an apply function and, for list options, a List descriptor, while
 * one_command keeps at most one command per run. After a successful parse default_flash_controller
 * may add controller 0. The request's SmartSelectors array is shared by --log-number, --attributes
 * and --overview, and g_flash_file is process-wide state read back through zradm_flash_file.
 */
#include "zradm/manage_request.h"

#include <cstring>

#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/help.h"
#include "zradm/option_tables.h"
#include "zradm/options.h"

namespace {

using Rule = OptionRule<ManageRequest>;
using List = OptionList<ManageRequest>;

// Process-wide: parse_manage empties it on every call, --flash and --flashread write it, and
// zradm_flash_file hands out this same buffer, so a later parse overwrites what an earlier caller
// holds.
char g_flash_file[ZRADM_PATH_SIZE];

// The whole line, the offending word marked.
void print_bad_argument(const ParseState& s, const char*)
{
    // The second parameter is unused. Every word is printed, the command word at index 0 included,
    // with the one at OptionPosition wrapped in > <; words {"manage","-zz","-a"} with
    // OptionPosition 1 give "manage >-zz< -a ".
    cli_print("bad argument\n");
    for (int i = 0; i < s.Words.count; ++i) {
        if (i == s.OptionPosition)
            cli_print(">%s< ", s.Words.args[i]);
        else
            cli_print("%s ", s.Words.args[i]);
    }
    cli_print("\n");
}

bool has_selector(const ManageRequest& r, int lo, int hi)
{
    // Bounds are inclusive, and only the first SmartSelectorCount slots are looked at.
    for (int i = 0; i < r.SmartSelectorCount; ++i)
        if (r.SmartSelectors[i] >= lo && r.SmartSelectors[i] <= hi)
            return true;
    return false;
}

// Room for 7 selectors (logs 0-5, attributes, overview); further ones are
// dropped.
ListItem add_selector(ManageRequest& r, int selector)
{
    // Duplicates are not merged, so "-l 1 1" fills two slots. Keep is returned even when the
    // selector is dropped, so the list goes on being read.
    if (r.SmartSelectorCount < ZRADM_MAX_SMART_SELECTORS)
        r.SmartSelectors[r.SmartSelectorCount++] = selector;
    return ListItem::Keep;
}

std::vector<int> all_controllers(const ZR_ConfigInfo& config)
{
    std::vector<int> list;
    // Capped by both the configured count and ZR_MAX_CONTROLLERS; a count of zero or less yields
    // an empty list.
    for (int i = 0; i < config.ControllerCount && i < ZR_MAX_CONTROLLERS; ++i)
        list.push_back(i);
    return list;
}

bool all_disks_found(ManageRequest& r, const ZR_ConfigInfo& config)
{
    // Every disk is checked instead of stopping at the first miss, so each missing number gets its
    // own message before false is returned.
    bool all_found = true;
    for (int disk : r.Disks)
        if (!find_disk(config, disk)) {
            cli_print("disk %d not found\n", disk);
            all_found = false;
        }
    return all_found;
}

// ---- the rules that tie options together ------------------------------------

// At most one command per run. The extended blink records the blink command
// itself, so it may follow --blink.
bool one_command(ManageRequest& r, int32_t id)
{
    if (!is_manage_command(id))
        return true;
    const bool xtend_after_blink = id == M_XTEND && r.Command == M_BLINK;
    // Repeating the same command is refused too, since the first one left Command non-zero: "-q
    // -q" prints the message.
    if (r.Command != M_NONE && !xtend_after_blink) {
        cli_print("only one command at a time please\n");
        return false;
    }
    r.Command = id;
    return true;
}

// --query-all selects everything itself; a controller list before it is
// only warned about.
Precheck no_lists_before_query_all(ManageRequest& r, ParseState&)
{
    // Arrays or disks named before --query-all refuse the run, but controllers are only warned
    // about because select_everything replaces that list anyway.
    if (!r.Arrays.empty()) {
        cli_print("don't supply array numbers with -qa option\n");
        return Precheck::Refuse;
    }
    if (!r.Disks.empty()) {
        cli_print("don't supply disk numbers with -qa option\n");
        return Precheck::Refuse;
    }
    if (!r.Controllers.empty())
        cli_print("don't supply controller numbers with -qa option\n");
    return Precheck::Go;
}

// SMART attributes and log numbers exclude each other.
template <int Low, int High>
Precheck no_smart_selector(ManageRequest& r, ParseState&)
{
    // --log-number passes the attributes selector as both bounds and --attributes passes 0 to 5;
    // the overview selector lies in neither range, so it combines with either.
    if (!has_selector(r, Low, High))
        return Precheck::Go;
    cli_print("can't supply attributes and log number in single SMART command\n");
    return Precheck::Refuse;
}

// ---- where values go ----------------------------------------------------------

bool select_everything(ManageRequest& r, ParseState& s, const OptionValue&)
{
    // All three lists are replaced and the command is recorded as M_QUERY, not M_QUERY_ALL;
    // Verbose is forced off whatever an earlier --verbose set.
    r.Arrays = all_array_numbers(*s.Config);
    r.Disks = all_disk_numbers(*s.Config, false);
    r.Controllers = all_controllers(*s.Config);
    r.Command = M_QUERY;
    r.Verbose = false;
    return true;
}

bool select_attributes(ManageRequest& r, ParseState&, const OptionValue&)
{
    add_selector(r, ZRADM_SMART_ATTRIBUTES);
    return true;
}

bool select_overview(ManageRequest& r, ParseState& s, const OptionValue&)
{
    add_selector(r, ZRADM_SMART_OVERVIEW);
    // Every disk is selected, so narrowing an overview needs a --disk list, whose clear function
    // drops this selection.
    r.Disks = all_disk_numbers(*s.Config, false);
    return true;
}

bool set_flash_file(ManageRequest&, ParseState&, const OptionValue& v)
{
    copy_text(g_flash_file, sizeof g_flash_file, v.Word);
    return true;
}

// The file of --flashread is optional.
bool read_flash_file(ManageRequest& r, ParseState& s, const OptionValue&)
{
    // The next word is taken as the file only when one exists and does not begin with '-': "-fr
    // image.bin" takes the file, while "-fr -ct 0" sets ZRADM_FLASH_READ_NO_FILE and empties the
    // buffer.
    if (s.Words.has_next() && s.Words.peek()[0] != '-') {
        copy_text(g_flash_file, sizeof g_flash_file, s.Words.take());
    } else {
        r.FlashFlags |= ZRADM_FLASH_READ_NO_FILE;
        g_flash_file[0] = '\0';
    }
    return true;
}

// The words after the extended blink value are not parsed.
bool set_xtend(ManageRequest& r, ParseState& s, const OptionValue& v)
{
    // Command becomes M_BLINK, so handlers see a blink carrying a non-zero XtendValue; the rule's
    // range of 1 to 100 keeps the cast lossless. Setting Finished ends the parse at this word.
    r.Command = M_BLINK;
    r.XtendValue = static_cast<int>(v.Number);
    s.Finished = true;
    return true;
}

// ---- the lists -----------------------------------------------------------------

// A list replaces what --query-all or --overview selected.
constexpr List kArrayList = {
    "-a or --array missing array list\n",
    "no arrays specified\n",
    {digits(2, "invalid array number %s\n"),
     range(1, ZRADM_HIGHEST_ARRAY_NUMBER, "invalid array number %s\n")},
    0,
    [](ManageRequest& r) { r.Arrays.clear(); },
    [](ManageRequest& r, const ZR_ConfigInfo& c) { r.Arrays = all_array_numbers(c); },
    [](ManageRequest& r, int n) {
        r.Arrays.push_back(n);
        return ListItem::Keep;
    },
    nullptr,
};

// Controller numbers get only a one-digit check with no range, and the list has neither an empty
// message nor a validator.
constexpr List kControllerList = {
    "-ct or --controller missing controller list\n",
    nullptr,
    {digits(1, "controller number, bad argument <%s>\n")},
    0,
    [](ManageRequest& r) { r.Controllers.clear(); },
    [](ManageRequest& r, const ZR_ConfigInfo& c) { r.Controllers = all_controllers(c); },
    [](ManageRequest& r, int n) {
        r.Controllers.push_back(n);
        return ListItem::Keep;
    },
    nullptr,
};

// The fill-all function passes true to all_disk_numbers, where select_everything and
// select_overview pass false; all_disks_found then checks each listed disk against the
// configuration.
constexpr List kDiskList = {
    "-d or --disk missing disk list\n",
    "no disks specified\n",
    {digits(2, "disk number, bad argument <%s>\n")},
    0,
    [](ManageRequest& r) { r.Disks.clear(); },
    [](ManageRequest& r, const ZR_ConfigInfo& c) { r.Disks = all_disk_numbers(c, true); },
    [](ManageRequest& r, int n) {
        r.Disks.push_back(n);
        return ListItem::Keep;
    },
    all_disks_found,
};

// With no clear function a log list adds to the selectors instead of replacing them, and its
// fill-all adds logs 0 to 5, six of the seven slots. With "-l 0 0 1 2 3 4 5 -o" the logs fill all
// seven slots and the overview selector is dropped.
constexpr List kLogList = {
    "-l or --log-number missing log number\n",
    "no log specified\n",
    {digits(2, "log number, bad argument <%s>\n"),
     range(0, 5, "SMART logs go from 0-5, <%d> is not valid.\n")},
    0,
    nullptr,
    [](ManageRequest& r, const ZR_ConfigInfo&) {
        for (int log = 0; log <= 5; ++log)
            add_selector(r, log);
    },
    add_selector,
    nullptr,
};

constexpr WordChoice kTaskWords[] = {
    {"pause", ZRADM_TASK_PAUSE},
    {"resume", ZRADM_TASK_RESUME},
    {"remove", ZRADM_TASK_REMOVE},
    {nullptr, 0},
};

// Changing ZRADM_MAX_LANGUAGE stops the build until the language rule's range message is brought
// in line.
static_assert(ZRADM_MAX_LANGUAGE == 35, "the language message names the highest index");

// The commands without a value need no rule: the one-command rule records them.
constexpr Rule kManageRules[] = {
    {M_ARRAY, M_ARRAY, value(Take::List, nullptr), nullptr, nullptr, &kArrayList},
    {M_CONTROLLER, M_CONTROLLER, value(Take::List, nullptr), nullptr, nullptr, &kControllerList},
    {M_DISK, M_DISK, value(Take::List, nullptr), nullptr, nullptr, &kDiskList},
    {M_QUERY_ALL, M_QUERY_ALL, flag(), no_lists_before_query_all, select_everything, nullptr},
    {M_VERBOSE, M_VERBOSE, flag(), nullptr, set_true<&ManageRequest::Verbose>, nullptr},
    {M_CACHE_ARRAY, M_CACHE_ARRAY,
     value(Take::Word, "missing cache options <nc,r,w,rw>\n",
           choice(kCacheWords, "cache option not one of <nc,r,w,rw>\n")),
     nullptr, set_number<&ManageRequest::Cache>, nullptr},
    {M_CACHE_DISK, M_CACHE_DISK,
     value(Take::Word, "missing disk cache options <nc,r,w,rw>\n",
           choice(kCacheWords, "disk cache option not one of <nc,r,w,rw>\n")),
     nullptr, set_number<&ManageRequest::Cache>, nullptr},
    {M_PRIORITY, M_PRIORITY,
     value(Take::Number, "missing priority\n", digits(3, "priority, bad argument <%s>\n"),
           range(1, 10, ZRADM_PRIORITY_RANGE)),
     nullptr, set_priority<&ManageRequest::Priority>, nullptr},
    {M_NAME, M_NAME, value(Take::Word, "missing array name\n", array_name()), nullptr,
     set_text<&ManageRequest::Name>, nullptr},
    {M_TASK, M_TASK,
     value(Take::Word, "missing task options <pause,resume,remove>\n",
           choice(kTaskWords, "task option not one of <pause,resume,remove>\n")),
     nullptr, set_number<&ManageRequest::TaskOperation>, nullptr},
    {M_LOG_NUMBER, M_LOG_NUMBER, value(Take::List, nullptr),
     no_smart_selector<ZRADM_SMART_ATTRIBUTES, ZRADM_SMART_ATTRIBUTES>, nullptr, &kLogList},
    {M_ATTRIBUTES, M_ATTRIBUTES, flag(), no_smart_selector<0, 5>, select_attributes, nullptr},
    {M_OVERVIEW, M_OVERVIEW, flag(), nullptr, select_overview, nullptr},
    {M_FLASH, M_FLASH, value(Take::NotAnOption, "missing flash filename\n"), nullptr,
     set_flash_file, nullptr},
    {M_FLASH_READ, M_FLASH_READ, flag(), nullptr, read_flash_file, nullptr},
    {M_FLASH_NUMBER, M_FLASH_NUMBER,
     value(Take::WordIfAny, nullptr, decimal("Flash Type Invalid: <%s>, should be from 0-15\n"),
           range(1, 15, "Flash Type Invalid: <%s>, should be from 0-15\n")),
     nullptr, set_number<&ManageRequest::FlashImageType>, nullptr},
    {M_FLASH_FORCE, M_FLASH_FORCE, flag(), nullptr,
     [](ManageRequest& r, ParseState&, const OptionValue&) {
         // OR-ing keeps ZRADM_FLASH_READ_NO_FILE if --flashread already set it.
         r.FlashFlags |= ZRADM_FLASH_FORCE;
         return true;
     },
     nullptr},
    {M_SCAN_ARRAY, M_SCAN_ARRAY,
     value(Take::Word, "missing scan array option, must be one of <on,off>\n",
           choice(kOnOffWords, "bad scan array option, must be one of <on,off>\n")),
     nullptr, set_number<&ManageRequest::ScanArrayOn>, nullptr},
    {M_SMART_POLL, M_SMART_POLL,
     value(Take::Word, "missing SMART polling option <on,off>\n",
           choice(kOnOffWords, "SMART polling argument must be either <on> or <off>\n")),
     nullptr, set_number<&ManageRequest::SmartPollOn>, nullptr},
    {M_SET_WWID, M_SET_WWID,
     value(Take::Word, "missing wwid\n",
           prefixed_hex("wwid missing, wwid is a 64bit hex number, e.g. 0x5000009871234748\n")),
     nullptr, set_number<&ManageRequest::Wwid>, nullptr},
    {M_GET_EVENT, M_GET_EVENT, value(Take::Number, "missing num\n"), nullptr,
     set_number<&ManageRequest::EventNumber>, nullptr},
    {M_LANGUAGE, M_LANGUAGE,
     value(Take::Number, "missing language index\n",
           range(0, ZRADM_MAX_LANGUAGE, "language index must be from 0 to 35\n")),
     nullptr, set_number<&ManageRequest::Language>, nullptr},
    {M_RESOLUTION, M_RESOLUTION, value(Take::NumberIfAny, nullptr), nullptr,
     set_number<&ManageRequest::TierResolutionGb>, nullptr},
    {M_XTEND, M_XTEND,
     value(Take::Word, "missing xtend value\n", digits(3, "xtend, bad argument <%s>\n"),
           range(1, 100, "xtend, value must be between 1 and 100\n")),
     nullptr, set_xtend, nullptr},
};

// Rules are matched to table rows by identifier. Both cache rows write the same Cache field, so
// after parsing only Command tells --cache-array from --cache-disk.
constexpr Grammar<ManageRequest> kManageGrammar =
    grammar(kManageTable, kManageRules, print_bad_argument, one_command);

// Flashing needs no controller list on a machine with one controller.
void default_flash_controller(ManageRequest& r, const ZR_ConfigInfo& config)
{
    // Only a flash or flash-read command with no controller list on a one-controller machine gets
    // position 0; with two controllers and no --controller the list stays empty.
    if ((r.Command == M_FLASH || r.Command == M_FLASH_READ) && r.Controllers.empty() &&
        config.ControllerCount == 1)
        r.Controllers.push_back(0);
}

}  // namespace

char* zradm_flash_file()
{
    // The caller gets the buffer itself, valid until the next parse_manage clears it.
    return g_flash_file;
}

void print_manage_table()
{
    print_option_table(kManageTable);
}

bool parse_manage(int count, char** args, const ZR_ConfigInfo& config, ManageRequest* r, bool* help)
{
    *r = ManageRequest{};
    // Config points at the caller's snapshot, which must outlive the request.
    r->Config = &config;
    // Emptied before the help check, so even a help request leaves no file name from an earlier
    // run.
    g_flash_file[0] = '\0';
    if (answer_help_request(count - 1, args + 1, kManageHelp, help))
        return true;
    ParseState s{{count, args, 1}, &config};  // from the word after the command word
    if (!parse_options(kManageGrammar, s, *r))
        return false;
    // Reached only after a successful parse; on failure false is returned with the request partly
    // filled.
    default_flash_controller(*r, config);
    return true;
}
