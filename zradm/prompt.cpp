/*
 * Holds the reader ask_yes_no takes answers from: the console by default, or one installed with
 * set_answer_reader, where null restores the console. The question is flushed before the read so
 * it shows first.
 */
#include "zradm/prompt.h"

#include <cstring>

#include "platform/zr_platform.h"
#include "zradm/cli_print.h"

namespace {

AnswerReader g_reader = ZRPF_ConsoleReadLine;

}  // namespace

void set_answer_reader(AnswerReader reader)
{
    g_reader = reader ? reader : ZRPF_ConsoleReadLine;
}

bool ask_yes_no(const char* question)
{
    cli_print("%s", question);
    ZRPF_ConsoleFlush();
    char line[81 + 1];
    std::memset(line, 0, sizeof line);
    if (!g_reader(line, 81))
        return false;
    line[sizeof line - 1] = '\0';
    const size_t n = std::strlen(line);
    if (n > 0)
        line[n - 1] = '\0';
    return std::strcmp(line, "yes") == 0 || std::strcmp(line, "YES") == 0;
}
