#include "zradm/prompt.h"

#include <cstdio>
#include <cstring>

#include "zradm/cli_print.h"

namespace {

bool read_standard_input(char* buffer, int size)
{
    return std::fgets(buffer, size, stdin) != nullptr;
}

AnswerReader g_reader = read_standard_input;

}  // namespace

void set_answer_reader(AnswerReader reader)
{
    g_reader = reader ? reader : read_standard_input;
}

bool ask_yes_no(const char* question)
{
    cli_print("%s", question);
    std::fflush(stdout);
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
