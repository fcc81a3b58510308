// Where the library's messages go. The library never writes to an output
// itself: each front end decides, and a caller that decides nothing gets
// standard output, as a command-line program expects.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/zr_platform.h"
#include "transport/zrtl.h"

namespace {

// Every message of the library is one short line or two.
constexpr size_t kMessageSize = 512;

void write_standard_output(void*, const char* text)
{
    ZRPF_ConsoleWrite(text, std::strlen(text));
}

ZRTL_MessageSink g_sink = write_standard_output;
void* g_context = nullptr;

}  // namespace

void ZRTL_SetMessageSink(ZRTL_MessageSink sink, void* context)
{
    ZRTL_LockGuard guard;
    g_sink = sink ? sink : write_standard_output;
    g_context = sink ? context : nullptr;
}

// Every message ends its line, one cut to the buffer included: a message
// printed in the middle of a listing never runs into the row after it.
void ZRTL_Message(const char* format, ...)
{
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    int formatted = std::vsnprintf(text, sizeof text - 1, format, args);
    va_end(args);
    if (formatted <= 0)
        return;
    size_t length = std::strlen(text);
    if (text[length - 1] != '\n') {
        text[length] = '\n';
        text[length + 1] = '\0';
    }
    ZRTL_LockGuard guard;
    g_sink(g_context, text);
}
