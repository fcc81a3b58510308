// Linux platform: the console is the process's standard output and input,
// its error output standard error.
#include "platform/zr_platform.h"

#include <stdio_ext.h>

#include <cerrno>

void ZRPF_ConsoleInit()
{
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

bool ZRPF_ConsoleWrite(const char* text, size_t length)
{
    return ZRPF_StreamWrite(stdout, text, length);
}

void ZRPF_ConsoleFlush()
{
    std::fflush(stdout);
}

bool ZRPF_ConsoleErrorWrite(const char* text, size_t length)
{
    return ZRPF_StreamWrite(stderr, text, length);
}

bool ZRPF_ConsoleClose()
{
    // A write that failed earlier shows only in the stream's error flag; a
    // full disk or a closed output may show only at the close. A closed
    // output that was never written to lost nothing.
    const bool pending = __fpending(stdout) != 0;
    const bool failed_before = std::ferror(stdout) != 0;
    const bool closed = std::fclose(stdout) == 0;
    return !failed_before && (closed || (!pending && errno == EBADF));
}

bool ZRPF_ConsoleReadLine(char* buffer, int size)
{
    return std::fgets(buffer, size, stdin) != nullptr;
}

bool ZRPF_StreamWrite(std::FILE* stream, const char* text, size_t length)
{
    return std::fwrite(text, 1, length, stream) == length;
}

bool ZRPF_StreamClose(std::FILE* stream)
{
    return std::fclose(stream) == 0;
}
