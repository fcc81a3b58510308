// cli_print formats into a buffer of its own before writing; text of any
// length must come out whole, with its length returned.
#include <gtest/gtest.h>

#include <string>

#include "cli_capture.h"
#include "zradm/cli_print.h"

namespace {

class CliPrintLength : public testing::TestWithParam<size_t> {};

TEST_P(CliPrintLength, TextComesOutWhole)
{
    std::string text;
    for (size_t i = 0; i < GetParam(); ++i)
        text += static_cast<char>('a' + i % 26);
    Capture capture;
    EXPECT_EQ(cli_print("%s", text.c_str()), static_cast<int>(text.size()));
    EXPECT_EQ(cli_print("<%d>", 42), 4);
    EXPECT_EQ(capture.text(), text + "<42>");
    EXPECT_FALSE(cli_log_error());
}

// Around the size of the printer's own buffer, and far beyond it.
INSTANTIATE_TEST_SUITE_P(AroundTheBuffer, CliPrintLength,
                         testing::Values(size_t{0}, size_t{511}, size_t{512}, size_t{513},
                                         size_t{20000}),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return "Length" + std::to_string(info.param);
                         });

}  // namespace
