/*
 * Checks complete_entry against one fixed list of entries: the result keeps the typed characters
 * as they are and adds the rest of the first entry that matches.
 */
#include "shell/courier_completion.h"

#include <gtest/gtest.h>

namespace {

TEST(CourierCompletion, TypedTextCompletesToTheFirstEntryItBeginsWithCaseIgnored) {
    const std::vector<std::string> entries = {"申通|shentong", "顺丰|shunfeng",  "EMS|ems",
                                              "ems2|x",        "Straße|strasse", "Ärger|aerger"};
    struct Case {
        const char* typed;
        std::optional<std::string> completed;
    };
    // "e" fits both EMS entries and the earlier one wins, giving "e" + "MS|ems". "STRASS" matches
    // "Straß", since ß folds to "ss", so only "e|strasse" is added. "x" begins no entry, though
    // one ends in it.
    const Case cases[] = {
        {"申", "申通|shentong"}, {"顺丰|", "顺丰|shunfeng"}, {"e", "eMS|ems"},
        {"Em", "EmS|ems"},       {"EMS|E", "EMS|Ems"},       {"ems2", "ems2|x"},
        {"EMS|ems", "EMS|ems"},  {"ä", "ärger|aerger"},      {"STRASS", "STRASSe|strasse"},
        {"STRAS", std::nullopt},  // would end inside "ß"
        {"x", std::nullopt},     {"EMS|emsx", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(vesk::complete_entry(entries, c.typed), c.completed);
    }
}

}  // namespace
