/*
 * Keeps the output switches, the optional log stream and a sticky log-error flag in file-level
 * globals, and sends every formatted text through cli_print to the platform console and, while a
 * stream is set and the copy switch is on, to the log. The setters and getters only read or flip
 * these globals, and cli_reset restores the start-up values. cli_print_error writes straight to
 * the console's error output and ignores the switches.
 */
#include "zradm/cli_print.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/zr_platform.h"

namespace {

bool g_console = true;
bool g_log_copy = true;
std::FILE* g_log = nullptr;
bool g_log_error = false;

}  // namespace

void cli_init()
{
    ZRPF_ConsoleInit();
}

int cli_print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char small[512];
    char* text = small;
    va_list copy;
    va_copy(copy, args);
    // Formats into the stack buffer first, using a copy of the arguments, because args is needed
    // again for a longer text: a 600-byte text gives length 600, so a 601-byte heap buffer is then
    // formatted from args.
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length >= static_cast<int>(sizeof small)) {
        text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
        if (text)
            std::vsnprintf(text, static_cast<size_t>(length) + 1, format, args);
    }
    va_end(args);
    // A failed format or allocation prints nothing, but it still marks the log as failed when a
    // copy would have gone there.
    if (length < 0 || !text) {
        if (g_log && g_log_copy)
            g_log_error = true;
        return -1;
    }
    int written = 0;
    if (g_console)
        written = ZRPF_ConsoleWrite(text, static_cast<size_t>(length)) ? length : -1;
    // A successful log write makes the result the full length, even when the console write failed.
    if (g_log && g_log_copy) {
        if (ZRPF_StreamWrite(g_log, text, static_cast<size_t>(length)))
            written = length;
        else
            g_log_error = true;
    }
    if (text != small)
        std::free(text);
    return written;
}

void cli_print_error(const char* format, ...)
{
    char text[640];
    constexpr char kPrefix[] = "zradm: ";
    const int prefix = std::snprintf(text, sizeof text, "%s", kPrefix);
    va_list args;
    va_start(args, format);
    const int length =
        std::vsnprintf(text + prefix, sizeof text - static_cast<size_t>(prefix) - 1, format, args);
    va_end(args);
    if (length < 0)
        return;
    // The size passed above holds back one byte, so the line break always fits even in a cut text;
    // no terminator is needed after it because the length is passed.
    size_t end = std::strlen(text);
    text[end++] = '\n';
    ZRPF_ConsoleErrorWrite(text, end);
}

bool cli_close_console()
{
    return ZRPF_ConsoleClose();
}

void cli_message_sink(void*, const char* text)
{
    cli_print("%s", text);
}

void cli_set_console(bool on)
{
    g_console = on;
}
bool cli_console()
{
    return g_console;
}

void cli_set_log_copy(bool on)
{
    g_log_copy = on;
}
bool cli_log_copy()
{
    return g_log_copy;
}

void cli_set_log_stream(std::FILE* stream)
{
    g_log = stream;
}
std::FILE* cli_log_stream()
{
    return g_log;
}

void cli_close_log()
{
    if (!g_log)
        return;
    if (!ZRPF_StreamClose(g_log))
        g_log_error = true;
    g_log = nullptr;
}

bool cli_log_error()
{
    return g_log_error;
}

void cli_reset()
{
    g_console = true;
    g_log_copy = true;
    g_log = nullptr;
    g_log_error = false;
}
