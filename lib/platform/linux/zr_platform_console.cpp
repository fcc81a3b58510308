// Linux platform: the console is the process's standard output and input.
#include "platform/zr_platform.h"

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
