#include "zradm/cli_print.h"

#include <cstdarg>

namespace {

bool g_console = true;
bool g_log_copy = true;
std::FILE* g_log = nullptr;
bool g_log_error = false;

}  // namespace

void cli_init()
{
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

int cli_print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int length = 0;
    if (g_console) {
        va_list copy;
        va_copy(copy, args);
        length = std::vprintf(format, copy);
        va_end(copy);
    }
    if (g_log && g_log_copy) {
        const int written = std::vfprintf(g_log, format, args);
        if (written < 0)
            g_log_error = true;
        else
            length = written;
    }
    va_end(args);
    return length;
}

void cli_message_sink(void*, const char* text)
{
    cli_print("%s", text);
}

void cli_set_console(bool on) { g_console = on; }
bool cli_console() { return g_console; }

void cli_set_log_copy(bool on) { g_log_copy = on; }
bool cli_log_copy() { return g_log_copy; }

void cli_set_log_stream(std::FILE* stream) { g_log = stream; }
std::FILE* cli_log_stream() { return g_log; }

void cli_close_log()
{
    if (!g_log)
        return;
    if (std::fclose(g_log) != 0)
        g_log_error = true;
    g_log = nullptr;
}

bool cli_log_error() { return g_log_error; }

void cli_reset()
{
    g_console = true;
    g_log_copy = true;
    g_log = nullptr;
    g_log_error = false;
}
