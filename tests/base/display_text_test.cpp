/*
 * Feeds vesk::display_text bytes in UTF-8, in GBK and in neither, and compares the result with the
 * exact text expected. One test runs a table of decoding and control-character cases; the other
 * checks where a long text is cut, by characters and by lines. Both call the function directly and
 * share no state.
 */
#include "base/display_text.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct Case {
    const char* name;
    // A std::string rather than a pointer, so that the row written with the s suffix keeps its NUL
    // instead of ending there.
    std::string bytes;
    std::string shown;
};

TEST(DisplayText, DecodesOutsideBytesToValidUtf8WithoutControlsThatMoveOrHideText) {
    const Case cases[] = {
        {"ascii", "HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found"},
        {"utf8", "HTTP/1.1 500 服务器错误", "HTTP/1.1 500 服务器错误"},
        {"gbk", "HTTP/1.1 500 \xB7\xFE\xCE\xF1\xC6\xF7\xB4\xED\xCE\xF3", "HTTP/1.1 500 服务器错误"},
        {"gbk path", "/home/u/\xC9\xE8\xD6\xC3/settings.ini", "/home/u/设置/settings.ini"},
        {"neither", "bad \xFF\xFE end", "bad \xEF\xBF\xBD\xEF\xBF\xBD end"},
        {"cut gbk character", "x \xB7", "x \xEF\xBF\xBD"},
        {"bidi override", "OK \xE2\x80\xAEgnirts\xE2\x80\xAC.", "OK gnirts."},
        {"every embedding and override", "a\u202Ab\u202Bc\u202Cd\u202De\u202Ef", "abcdef"},
        {"bidi isolates and marks", "a\u2066b\u2067c\u2068d\u2069e\u200Ef\u200Fg\u061Ch",
         "abcdefgh"},
        {"their neighbours stay", "\u200D\u2010\u202F\u2065\u061B",
         "\u200D\u2010\u202F\u2065\u061B"},
        {"bidi isolates and marks in a status line",
         "a\xE2\x81\xA6"
         "b\xE2\x81\xA9"
         "c\xE2\x80\x8F"
         "d\xD8\x9C",
         "abcd"},
        {"nul and escape", "a\0b\x1B[31m"s,
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD[31m"},
        {"c1 control",
         "a\xC2\x85"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"tab and line feed stay", "Socket Error # 99\n\tx", "Socket Error # 99\n\tx"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        const std::string shown = vesk::display_text(c.bytes);
        EXPECT_EQ(shown, c.shown) << c.name;
        // With a length given, g_utf8_validate also rejects a NUL, so one left in the text fails
        // here.
        EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr))
            << c.name;
    }
}

TEST(DisplayText, CutsLongTextsWithAnEllipsis) {
    // The start is 13 characters long, so 487 of the x's fit before the ellipsis.
    const std::string line = "HTTP/1.1 500 " + std::string(16000, 'x');
    EXPECT_EQ(vesk::display_text(line), line.substr(0, 500) + "…");
    EXPECT_EQ(vesk::display_text(std::string(500, 'y')), std::string(500, 'y'));
    // Counted in characters, not bytes: 500 Chinese characters fit.
    std::string chinese;
    for (int i = 0; i < 501; ++i) chinese += "错";
    // Each character takes three bytes, so the 500 that are kept end at byte 1500.
    EXPECT_EQ(vesk::display_text(chinese), chinese.substr(0, 1500) + "…");

    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line\n";
    std::string twelve;
    for (int i = 0; i < 11; ++i) twelve += "line\n";
    // Of 30 lines twelve remain: eleven whole ones, then the twelfth with the ellipsis in place of
    // its line break.
    EXPECT_EQ(vesk::display_text(lines), twelve + "line…");
}

}  // namespace
