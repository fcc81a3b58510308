// Help pages of zradm and the table help printer.
#pragma once

#include "zradm/options.h"

// Constant texts; each is printed with cli_print("%s", page). The general
// help is built from the command table (commands.cpp).
extern const char* const kGeneralHelp;
extern const char kManageHelp[];
extern const char kCreateHelp[];
extern const char kCreateCopyHelp[];
extern const char kDeleteHelp[];
extern const char kTransformHelp[];
extern const char kSplitHelp[];
extern const char kFollowHelp[];

// Prints a page through cli_print("%s", page).
void print_help_page(const char* page);

// Table help printer: widest short form a and widest long
// form b, rows "%-<a>s %-<b>s - %s\n", each row printed as a format with an
// indentation of a + b + 3 blanks (at most 31) as its argument, so a "\n%s"
// in a help text continues aligned under the help column.
void print_option_table(const OptionTable& table);
