/*
 * Checks that vesk::clipboard_tracking_number returns a tracking number freed of blanks, hyphens
 * and full-width forms, and std::nullopt for other text.
 */
#include "shell/clipboard_number.h"

#include <gtest/gtest.h>

namespace {

TEST(ClipboardNumber, OffersATrackingNumberOnceCleanedAndNothingElse) {
    struct Case {
        std::string text;
        std::optional<std::string> number;
    };
    // The last two cases hold the same 12 digits: 240 + 12 = 252 characters still give the number,
    // 250 + 12 = 262 do not. The \xFF literal is split because the hex escape would otherwise
    // swallow the digits after it.
    const Case cases[] = {
        {"SF1402857369145", "SF1402857369145"},
        {" SF 1402-8573-69145\n", "SF1402857369145"},
        {"ＳＦ１４０２８５７３６９１４５", "SF1402857369145"},
        {"773248605012", "773248605012"},
        {"13812345621", std::nullopt},  // a phone number
        {"138 1234 5621", std::nullopt},
        {"单号 SF1402857369145", std::nullopt},
        {"https://example.com/t?n=1", std::nullopt},
        {"12345", std::nullopt},
        {std::string(33, '7'), std::nullopt},
        {"SF14028\xFF"
         "57369145",
         std::nullopt},  // not text
        {"", std::nullopt},
        // Blanks around a number, but longer than any way of writing one.
        {std::string(250, ' ') + "773248605012", std::nullopt},
        {std::string(240, ' ') + "773248605012", "773248605012"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vesk::clipboard_tracking_number(c.text), c.number);
    }
}

}  // namespace
