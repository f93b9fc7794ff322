/*
 * Runs a table of messages through error_box_text and compares each result with the text the box
 * should show.
 */
#include "dialogs/error_text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* message;
    const char* shown;
};

// The last character decides by its code: '/' (0x2F) and ':' (0x3A) lie past '.' (0x2E) and gain a
// stop, '-' (0x2D) does not, and an empty message stays empty.
TEST(ErrorBoxText, AddsFullStopOnlyAfterCharactersPastTheFullStop) {
    const Case cases[] = {
        {"Read Timeout", "Read Timeout."},
        {"I/O error 5", "I/O error 5."},
        {"HTTP/1.1 302 Found", "HTTP/1.1 302 Found."},
        {"ends in a slash/", "ends in a slash/."},
        {"ends in a colon:", "ends in a colon:."},
        {"无法连接", "无法连接."},
        {"Host not found.", "Host not found."},
        {"Socket Error # 99\n", "Socket Error # 99\n"},
        {"dash-", "dash-"},
        {"comma,", "comma,"},
        {"(paren)", "(paren)"},
        {"bang!", "bang!"},
        {"blank ", "blank "},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vesk::error_box_text(c.message), c.shown) << "message: " << c.message;
    }
}

}  // namespace
