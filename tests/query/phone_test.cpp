/*
 * Checks three questions the query code asks about phone numbers and couriers: which digits a
 * typed number stands for, whether a number is a mobile number, and whether a courier code needs a
 * phone. The tests share no state, and each walks a table under a trace or message that names the
 * failing entry.
 */
#include "query/phone.h"

#include <gtest/gtest.h>

namespace {

TEST(Phone, DigitsAsPeopleWriteThemWholeOrTheLastFour) {
    struct Case {
        const char* typed;
        std::optional<std::string> digits;
    };
    // Spaces, hyphens and a leading +86 drop out and full-width digits become ASCII. Lengths
    // matter: 4 digits pass, 3 and 5 do not.
    const Case cases[] = {
        {"5621", "5621"},
        {" 5621 ", "5621"},
        {"１３８１２３４５６２１", "13812345621"},
        {"138 1234 5621", "13812345621"},
        {"138-1234-5621", "13812345621"},
        {"+86 138 1234 5621", "13812345621"},
        {"0755-2345678", "07552345678"},
        {"2345678", "2345678"},
        {"+44 20 7946 0958", std::nullopt},  // only a Chinese mobile number after a +
        {"562", std::nullopt},
        {"56210", std::nullopt},
        {"1234567890123456", std::nullopt},
        {"138x1234", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(vesk::phone_digits(c.typed), c.digits);
    }
}

TEST(Phone, MobileNumbersAreToldFromTrackingNumbers) {
    for (const char* phone : {"13812345621", "19987650476", "8613812345621"}) {
        SCOPED_TRACE(phone);
        EXPECT_TRUE(vesk::looks_like_phone_number(phone));
    }
    // 12345678901 has the right 11 digits but a wrong second one; the last two are one digit short
    // and one too long.
    for (const char* parcel : {"SF1402857369145", "773248605012", "12345678901", "000000000000",
                               "1381234562", "138123456210"}) {
        SCOPED_TRACE(parcel);
        EXPECT_FALSE(vesk::looks_like_phone_number(parcel));
    }
}

TEST(Phone, TheCouriersThatAskForIt) {
    for (const char* code : {"shunfeng", "shunfengkuaiyun", "zhongtong"})
        EXPECT_TRUE(vesk::courier_needs_phone(code)) << code;
    // The whole code must match, including case: zhongtongkuaiyun is refused although zhongtong is
    // accepted.
    for (const char* code : {"shentong", "zhongtongkuaiyun", "", "SHUNFENG"})
        EXPECT_FALSE(vesk::courier_needs_phone(code)) << code;
}

}  // namespace
