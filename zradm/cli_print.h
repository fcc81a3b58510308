// The one printer of zradm. Every message of the tool goes
// through cli_print: printf-style, to the platform's console (line buffered
// from start-up on), with a copy to the log stream while one is open and the
// log-copy switch is on. This build opens no log; the firmware-shell build
// opens one with cli_set_log_stream.
#pragma once

#include <cstdio>

#if defined(__GNUC__)
#define ZRADM_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define ZRADM_PRINTF_LIKE(f, a)
#endif

// Sets the console to line buffering, before the first text.
void cli_init();

// Writes the formatted text to the console (while the console switch is
// on) and to the log stream (while one is open and the log-copy switch is on).
// Returns the length of the formatted text, or a negative value when the
// format could not be applied.
int cli_print(const char* format, ...) ZRADM_PRINTF_LIKE(1, 2);

// One line on the console's error output: "zradm: ", the formatted text and
// a line break. It says why a run failed beside what cli_print wrote, so it
// is neither switched off with the console nor copied to the log.
void cli_print_error(const char* format, ...) ZRADM_PRINTF_LIKE(1, 2);

// Flushes and closes the console at the end of the run; false when any of
// its text was lost (a full disk, a closed output).
bool cli_close_console();

// A library message sink (ZRTL_SetMessageSink) that prints each message as
// it is, so the library's texts reach the same outputs as the tool's own.
void cli_message_sink(void* context, const char* text);

// Console switch, initially on.
void cli_set_console(bool on);
bool cli_console();

// Log-copy switch, initially on; the flash command turns it off around its
// progress lines.
void cli_set_log_copy(bool on);
bool cli_log_copy();

// The log stream: none in this build. Setting one does not take ownership
// until cli_close_log, which closes it.
void cli_set_log_stream(std::FILE* stream);
std::FILE* cli_log_stream();
void cli_close_log();

// Sticky: set when a write to the log stream failed; only cli_reset clears it.
bool cli_log_error();

// Back to the start-up state (console and log copy on, no log, no error);
// for tests.
void cli_reset();
