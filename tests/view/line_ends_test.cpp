/*
 * Checks that crlf_lines ends each line with CR LF, whether the input used LF, CR or CR LF,
 * completes an unfinished last line and leaves other bytes alone. Each table row becomes one test
 * comparing the whole output.
 */
#include "view/line_ends.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct LineEndCase {
    const char* name;
    // A std::string keeps the bytes after an embedded NUL, provided the literal has the s suffix.
    std::string page;
    std::string expected;
};

void PrintTo(const LineEndCase& row, std::ostream* out) {
    *out << row.name;
}

class CrlfLines : public testing::TestWithParam<LineEndCase> {};

TEST_P(CrlfLines, WritesEveryLineWithCrLf) {
    EXPECT_EQ(vesk::crlf_lines(GetParam().page), GetParam().expected);
}

// Pairs are matched from the left: "\n\n\r\r\n" reads as LF, LF, CR and CR LF, which makes four
// line ends.
const LineEndCase kLineEndCases[] = {
    {"EmptyPageHasNoLines", "", ""},
    {"LastLineGetsALineEnd", "abc", "abc\r\n"},
    {"LoneLf", "<p>a</p>\n<p>b</p>\n", "<p>a</p>\r\n<p>b</p>\r\n"},
    {"LoneCr", "a\rb", "a\r\nb\r\n"},
    {"CrLfStaysOneLineEnd", "a\r\nb\r\n", "a\r\nb\r\n"},
    {"LfCrIsTwoLineEnds", "a\n\rb", "a\r\n\r\nb\r\n"},
    {"EmptyLinesKept", "\n\n\r\r\n", "\r\n\r\n\r\n\r\n"},
    {"CrAtTheEnd", "a\r", "a\r\n"},
    {"MixedLineEnds", "<html>\r\n<body>\n<p>x</p>\r</body></html>",
     "<html>\r\n<body>\r\n<p>x</p>\r\n</body></html>\r\n"},
    {"NulAndWhatFollowsItKept", "<p>a\0b</p>\n</body></html>"s,
     "<p>a\0b</p>\r\n</body></html>\r\n"s},
    {"Utf8AndGbkBytesUnchanged", "\xe5\xbf\xab\xe9\x80\x92\n\xbf\xec\xb5\xdd",
     "\xe5\xbf\xab\xe9\x80\x92\r\n\xbf\xec\xb5\xdd\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CrlfLines, testing::ValuesIn(kLineEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
