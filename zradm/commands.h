// The command table: every top-level command with its words, whether it
// reads the configuration, its parse and run, the exit status of its help
// page and its paragraph on the general help page. It is the one source of
// the top-level option table (kTopLevelTable), of dispatch and of the general
// help (kGeneralHelp).
#pragma once

#include <cstdint>

#include "zradm/options.h"

// What a command's parse and run came to: its help page was shown, or the
// run's result (nonzero for success).
struct CommandOutcome {
    bool Help;
    int Result;
};

// Parses the command's words (see CommandEntry::FromCommandWord) against the
// snapshot and runs the request.
using CommandExecute = CommandOutcome (*)(int count, char** args);

struct CommandEntry {
    OptionEntry Words;       // Id: TopLevelId
    bool ReadsConfig;        // read before the parse, unless help is asked for
    bool FromCommandWord;    // the parse receives the command word too
    CommandExecute Execute;  // null: no command of its own (help, copy)
    int HelpExitStatus;      // exit status after the command's help page
    const char* Summary;     // its general-help paragraph; null: not listed
};

// The entry of a top-level identifier, or null.
const CommandEntry* find_command(int32_t id);

// Reads the configuration when the command needs it, parses and runs the
// command line (argc, args: the whole argument copy). Returns the exit
// status's source: nonzero for success.
int run_command(const CommandEntry& command, int argc, char** args);
