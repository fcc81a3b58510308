/*
 * Builds the top-level option rows and the general help page at compile time from the one
 * kCommands table, and dispatches a chosen entry through run_command. Each entry's Execute is a
 * parse_and_run instance: it takes the shared snapshot, parses the words into the entry's request
 * type and hands the request to its run function. Commands without a finished action run
 * not_available instead. run_command chooses the words the parse sees, reads the configuration
 * first when the entry needs it and the words are not a help request, and turns the outcome into
 * the exit-status source.
 */
#include "zradm/commands.h"

#include <array>
#include <string_view>

#include "zradm/array_requests.h"
#include "zradm/cli_print.h"
#include "zradm/create.h"
#include "zradm/create_copy.h"
#include "zradm/create_request.h"
#include "zradm/delete.h"
#include "zradm/follow_request.h"
#include "zradm/help.h"
#include "zradm/manage/handlers.h"
#include "zradm/manage_request.h"
#include "zradm/option_tables.h"
#include "zradm/split.h"
#include "zradm/state.h"
#include "zradm/transform.h"

namespace {

template <typename Request>
using ParseFunction = bool (*)(int count, char** args, const ZR_ConfigInfo& config,
                               Request* request, bool* help);
template <typename Request>
using RunFunction = int (*)(const ZR_ConfigInfo& config, const Request& request);

// The one path of every command: parse, then run what parsed.
template <typename Request, ParseFunction<Request> Parse, RunFunction<Request> Run>
CommandOutcome parse_and_run(int count, char** args)
{
    const ZR_ConfigInfo& config = *zradm_config();
    Request request;
    bool help = false;
    // A refused parse has already printed its message, so the outcome is neither help nor success
    // (Result 0).
    if (!Parse(count, args, config, &request, &help))
        return {false, 0};
    if (help)
        return {true, 0};
    // Only a real run reaches Run; its result, nonzero for success, is passed through unchanged.
    return {false, Run(config, request)};
}

// The commands whose actions come with later work parse their command line
// completely and then say so.
template <typename Request>
int not_available(const ZR_ConfigInfo&, const Request&)
{
    cli_print("zradm: this command is not available yet\n");
    return 0;
}

int run_manage(const ZR_ConfigInfo&, const ManageRequest& request)
{
    return run_manage_command(request);
}

// Follow needs no snapshot.
bool parse_follow_line(int count, char** args, const ZR_ConfigInfo&, FollowRequest* request,
                       bool* help)
{
    // Drops the configuration argument so that parse_follow fits the ParseFunction signature that
    // parse_and_run needs.
    return parse_follow(count, args, request, help);
}

// Listed in the order of the general help page.
constexpr CommandEntry kCommands[] = {
    {{"-?", "--help", TOP_HELP, "help"}, false, false, nullptr, 1, "Displays this help page.\n"},
    {{"-C", "--create", TOP_CREATE, "create"},
     true,
     false,
     parse_and_run<CreateRequest, parse_create, run_create>,
     0,
     "Creates an array from a list of disks: zradm -C -?\n"},
    {{"-D", "--delete", TOP_DELETE, "delete"},
     true,
     false,
     parse_and_run<DeleteRequest, parse_delete, run_delete>,
     1,
     "Deletes one or more arrays: zradm -D -?\n"},
    {{"-F", "--follow", TOP_FOLLOW, "follow"},
     false,
     false,
     parse_and_run<FollowRequest, parse_follow_line, not_available<FollowRequest>>,
     1,
     "Follows the driver's event log and reports new events on the\n"
     "console, by starting a program or by mail: zradm -F -?\n"
     "Do not run more than one follow instance at a time: each instance\n"
     "would capture only some of the events.\n"},
    {{"-M", "--manage", TOP_MANAGE, "manage"},
     true,
     true,
     parse_and_run<ManageRequest, parse_manage, run_manage>,
     0,
     "Lists controllers, disks and arrays, and manages spares, caches,\n"
     "tasks, checks, names and disks: zradm -M -?\n"},
    {{"-T", "--transform", TOP_TRANSFORM, "transform"},
     true,
     false,
     parse_and_run<TransformRequest, parse_transform, run_transform>,
     1,
     "Changes the layout or the size of an array: zradm -T -?\n"},
    {{"-S", "--split", TOP_SPLIT, "split"},
     true,
     false,
     parse_and_run<SplitRequest, parse_split, run_split>,
     1,
     nullptr},
    {{"-CC", "--create-copy", TOP_CREATE_COPY, "create copy"},
     true,
     false,
     parse_and_run<CreateRequest, parse_create_copy, run_create_copy>,
     0,
     nullptr},
    {{"-CP", "--copy", TOP_COPY, "copy"}, false, false, nullptr, 1, nullptr},
};

constexpr size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

// Copies each entry's Words in table order, so the rows of the top-level option table keep the
// order of kCommands.
constexpr std::array<OptionEntry, kCommandCount> command_words()
{
    std::array<OptionEntry, kCommandCount> words{};
    for (size_t i = 0; i < kCommandCount; ++i)
        words[i] = kCommands[i].Words;
    return words;
}

constexpr std::array<OptionEntry, kCommandCount> kTopLevelRows = command_words();

// ---- the general help page ------------------------------------------------------

constexpr std::string_view kGeneralHelpLead = R"TXT(zradm -?

ZRADM - RAID MANAGEMENT COMMAND LINE UTILITY

Long form:  zradm <command> [options]
Short form: zradm <)TXT";

// Between them, the short forms of the listed commands.
constexpr std::string_view kGeneralHelpOptions = R"TXT(> [options]

Each command has its own help page: zradm <command> -?

OPTIONS
)TXT";

// Each listed command: an empty line, its two forms, then its summary with
// every line indented.
constexpr std::string_view kSummaryIndent = "      ";

// Writes the page into out when out is not null; returns its length.
constexpr size_t write_general_help(char* out)
{
    // Runs twice. With out null it only counts, which gives kGeneralHelpLength. It then writes
    // into an array one char longer, whose value-initialized last char stays zero, so kGeneralHelp
    // is a terminated string.
    size_t n = 0;
    auto put = [&](std::string_view text) {
        for (char c : text) {
            if (out)
                out[n] = c;
            ++n;
        }
    };
    put(kGeneralHelpLead);
    std::string_view separator = "";
    // Only entries with both a summary and an Execute join the short-form list. With this table
    // the list reads <-C|-D|-F|-M|-T>: help has no Execute, and -S, -CC and -CP have no summary.
    for (const CommandEntry& command : kCommands) {
        if (command.Summary && command.Execute) {
            put(separator);
            put(command.Words.ShortForm);
            separator = "|";
        }
    }
    put(kGeneralHelpOptions);
    // Here every entry with a summary gets a paragraph, help included, although help is left out
    // of the short-form list above.
    for (const CommandEntry& command : kCommands) {
        if (!command.Summary)
            continue;
        put("\n");
        put(command.Words.ShortForm);
        put("\n");
        put(command.Words.LongForm);
        put("\n");
        // Cuts the summary after each line break, keeping the break, and indents each piece. A
        // last piece without a break is written as it is. "Displays this help page.\n" becomes six
        // spaces, the text and its break.
        for (std::string_view rest = command.Summary; !rest.empty();) {
            const size_t line_end = rest.find('\n');
            const size_t end = line_end == std::string_view::npos ? rest.size() : line_end + 1;
            put(kSummaryIndent);
            put(rest.substr(0, end));
            rest.remove_prefix(end);
        }
    }
    return n;
}

// The length and the page are both computed at compile time, so a changed summary resizes the page
// with no size kept by hand.
constexpr size_t kGeneralHelpLength = write_general_help(nullptr);

constexpr std::array<char, kGeneralHelpLength + 1> general_help()
{
    std::array<char, kGeneralHelpLength + 1> page{};
    write_general_help(page.data());
    return page;
}

constexpr std::array<char, kGeneralHelpLength + 1> kGeneralHelpPage = general_help();

}  // namespace

constinit const OptionTable kTopLevelTable = {kTopLevelRows.data(), kTopLevelRows.size(),
                                              TOP_UNKNOWN};
constinit const char* const kGeneralHelp = kGeneralHelpPage.data();

const CommandEntry* find_command(int32_t id)
{
    // Returns the first entry with the id; an id not in the table, such as TOP_UNKNOWN, gives
    // null.
    for (const CommandEntry& command : kCommands)
        if (command.Words.Id == id)
            return &command;
    return nullptr;
}

int run_command(const CommandEntry& command, int argc, char** args)
{
    // The command word itself is not among the parse's words, except for
    // the manage parse, which also names it when it lists a bad line.
    const int skipped = command.FromCommandWord ? 1 : 2;
    // The word before the command word is always dropped: skipping 1 keeps the command word for
    // parses that take it, and skipping 2 leaves only the options.
    const int count = argc - skipped;
    char** words = args + skipped;
    // own drops the command word again for the help test only, so is_help_request sees just the
    // options in both cases.
    const int own = command.FromCommandWord ? 1 : 0;
    // Help needs no configuration.
    if (command.ReadsConfig && !is_help_request(count - own, words + own))
        zradm_read_config_for_command();
    // Execute is called without a null check, so run_command needs an entry that has one; help and
    // copy have none.
    const CommandOutcome outcome = command.Execute(count, words);
    if (outcome.Help)
        return command.HelpExitStatus == 0 ? 1 : 0;
    return outcome.Result;
}
