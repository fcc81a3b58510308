// Captures what zradm prints, for tests of its printing code.
#pragma once

#include <cstdio>
#include <string>

#include "zradm/cli_print.h"

// Captures cli_print's text through the log stream, with the console off.
class Capture {
public:
    Capture()
    {
        file_ = std::tmpfile();
        cli_reset();
        cli_set_console(false);
        cli_set_log_stream(file_);
    }
    ~Capture()
    {
        cli_set_log_stream(nullptr);
        std::fclose(file_);
        cli_reset();
    }
    std::string text()
    {
        std::fflush(file_);
        std::string out;
        std::rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            out.append(buf, n);
        return out;
    }

private:
    std::FILE* file_;
};
