/*
 * Runs a table of copied texts through clipboard_tracking_numbers and compares each result with
 * the list expected, where an empty list means that the text offers no number.
 */
#include "shell/clipboard_number.h"

#include <gtest/gtest.h>

namespace {

using Numbers = std::vector<std::string>;

TEST(ClipboardNumber, FindsTheTrackingNumbersOfATextCleanedAndNothingElse) {
    struct Case {
        std::string text;
        // Compared as a whole vector, so the order in the text and the count matter: a number
        // found twice must come back once.
        Numbers numbers;
    };
    // The last two rows sit on either side of the limit: 1012 spaces and 12 digits make 1024 bytes
    // and still give the number, one space more gives nothing. The \xFF literal is split in two
    // because a hex escape would otherwise take the digits after it as its own.
    const Case cases[] = {
        {"SF1402857369145", {"SF1402857369145"}},
        {" SF 1402-8573-69145\n", {"SF1402857369145"}},
        {"ＳＦ１４０２８５７３６９１４５", {"SF1402857369145"}},
        {"773248605012", {"773248605012"}},
        {"13812345621", {}},  // a phone number
        {"138 1234 5621", {}},
        {"https://example.com/t?n=1", {}},
        {"12345", {}},
        {std::string(33, '7'), {}},
        {"SF14028\xFF"
         "57369145",
         {}},  // not text
        {"", {}},
        // Numbers inside a sentence.
        {"单号 SF1402857369145", {"SF1402857369145"}},
        {"快递单号：SF 1402-8573-69145 请查收", {"SF1402857369145"}},
        {"Your parcel SF1402857369145 has shipped", {"SF1402857369145"}},
        {"【中通快递】您的快递78631405927361已到驿站，派件员电话 13912345678", {"78631405927361"}},
        {"预计 2024-05-17 送达，单号 773248605012", {"773248605012"}},
        {"您有两件：圆通 YT7459236018824，京东 JDV004185296370。",
         {"YT7459236018824", "JDV004185296370"}},
        {"EMS EB730591846CN", {"EB730591846CN"}},
        {"773248605012 与 773248605012", {"773248605012"}},  // the same one twice
        {"订单号 20240517-1234", {"202405171234"}},
        {"hello world and shipping", {}},
        // A message, but longer than any text a number is copied in.
        {std::string(1013, ' ') + "773248605012", {}},
        {std::string(1012, ' ') + "773248605012", {"773248605012"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vesk::clipboard_tracking_numbers(c.text), c.numbers);
    }
}

}  // namespace
