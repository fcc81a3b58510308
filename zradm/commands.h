// Top-level dispatch: command identifier -> handler.
//
// Handlers return nonzero for success and 0 for failure. The manage handler
// receives the words from the command word on (count = argc - 1); the others
// the words after it (count = argc - 2). The handlers of later work (query,
// manage actions, create, delete, transform, split, follow, create-copy)
// parse their command line completely and, when it parses, report that the
// command is not available yet and fail.
#pragma once

#include <cstdint>

using CommandHandler = int (*)(int count, char** args);

struct CommandRow {
    int32_t Id;                  // TopLevelId
    CommandHandler Handler;
    bool FromCommandWord;        // the handler receives the command word too
    bool ClearFlagsFirst;        // the dispatcher clears the duplicate flags
};

// The row of a top-level identifier, or null (unknown words and --copy).
const CommandRow* find_command(int32_t id);

int handle_manage(int count, char** args);
int handle_create(int count, char** args);
int handle_delete(int count, char** args);
int handle_transform(int count, char** args);
int handle_split(int count, char** args);
int handle_follow(int count, char** args);
int handle_create_copy(int count, char** args);

// "zradm: this command is not available yet\n"; returns 0.
int command_not_available();
