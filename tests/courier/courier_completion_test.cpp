#include "courier/courier_completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vesk {
void PrintTo(const Completion& completion, std::ostream* out) {
    *out << '"' << completion.text << "\" from byte " << completion.added_from;
}
}  // namespace vesk

namespace {

TEST(CourierCompletion, TypedTextCompletesToTheFirstEntryItBeginsWithCaseIgnored) {
    // "strasa|a" sorts before "strasbourg|sb" but comes after it in the list.
    const std::vector<std::string> entries = {"申通|shentong",  "顺丰|shunfeng",
                                              "EMS|ems",        "ems2|x",
                                              "Straße|strasse", "Ärger|aerger",
                                              "strasbourg|sb",  "STRASSEN|s2",
                                              "中通|zhongtong", "中通快运|zhongtongkuaiyun",
                                              "韵达|YunDa",     "strasa|a"};
    struct Case {
        const char* typed;
        std::optional<vesk::Completion> completed;
    };
    const Case cases[] = {
        {"申", {{"申通|shentong", 3}}},
        {"顺丰|", {{"顺丰|shunfeng", 7}}},
        {"e", {{"eMS|ems", 1}}},
        {"Em", {{"EmS|ems", 2}}},
        {"EMS|E", {{"EMS|Ems", 5}}},
        {"ems2", {{"ems2|x", 4}}},
        {"EMS|ems", {{"EMS|ems", 7}}},
        {"ä", {{"ärger|aerger", 2}}},
        {"STRASS", {{"STRASSe|strasse", 6}}},
        // Would end inside "ß" of the first entry that folds alike: the next one in the list
        // counts.
        {"STRAS", {{"STRASbourg|sb", 5}}},
        // No name begins with it: the first entry whose code does, the typed part as typed.
        {"zh", {{"中通|zhongtong", 9}}},
        {"ZhongtongK", {{"中通快运|ZhongtongKuaiyun", 23}}},
        {"zhongtong", {{"中通|zhongtong", 16}}},
        {"yun", {{"韵达|yunDa", 10}}},
        {"x", {{"ems2|x", 6}}},
        // A name that begins with it wins over a code earlier in the list (申通's shentong).
        {"s", {{"straße|strasse", 1}}},
        {"q", std::nullopt},
        {"EMS|emsx", std::nullopt},
        {"", std::nullopt},
        {"\xFF", std::nullopt},
    };
    const vesk::CompletionIndex index(entries);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(vesk::complete_entry(entries, c.typed), c.completed);
        EXPECT_EQ(index.complete(c.typed), c.completed);
    }
    // The name cannot complete "stras" (it would end inside "ß"); the code can.
    const vesk::Completion by_code{"Straße|strasse", 13};
    EXPECT_EQ(vesk::complete_entry({"Straße|strasse"}, "stras"), by_code);
    EXPECT_EQ(vesk::CompletionIndex({"Straße|strasse"}).complete("stras"), by_code);
    EXPECT_EQ(vesk::complete_entry({"Straße|x"}, "stras"), std::nullopt);
    EXPECT_EQ(vesk::CompletionIndex({"Straße|x"}).complete("stras"), std::nullopt);
}

// The index must pick the first entry in list order, which is not the first in sorted order,
// among many that begin alike, duplicates and invalid bytes included.
TEST(CourierCompletion, IndexAgreesWithTheListOrderOverALargeList) {
    std::mt19937 random(15);
    const std::string letters[] = {"a", "B", "c", "ß", "SS", "ä", "Ä", "|", "申"};
    std::vector<std::string> entries;
    for (int i = 0; i < 5000; ++i) {
        std::string entry;
        const int length = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < length; ++k) entry += letters[random() % std::size(letters)];
        if (i % 997 == 0) entry += "\xC3";  // cut off: not UTF-8, never offered
        entries.push_back(entry);
    }
    const vesk::CompletionIndex index(entries);
    for (int i = 0; i < 3000; ++i) {
        std::string typed;
        const int length = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < length; ++k) typed += letters[random() % std::size(letters)];
        ASSERT_EQ(index.complete(typed), vesk::complete_entry(entries, typed)) << typed;
    }
    // An entry's text is found at its first place in the list, whatever its duplicates.
    for (std::size_t i = 0; i < entries.size(); i += 7) {
        const auto first = std::find(entries.begin(), entries.end(), entries[i]) - entries.begin();
        const bool valid = entries[i].back() != '\xC3';
        ASSERT_EQ(index.find(entries[i]), valid ? std::optional<std::size_t>(first) : std::nullopt)
            << entries[i];
    }
}

// OK sends the bytes of the entry whose text the box holds: found by the index, exactly as
// shown, letter case included.
TEST(CourierCompletion, IndexFindsTheFirstEntryThatIsExactlyTheText) {
    const vesk::CompletionIndex index(
        std::vector<std::string>{"EMS|ems", "申通|shentong", "ems|ems", "EMS|ems", "Straße|s"});
    struct Case {
        const char* text;
        std::optional<std::size_t> position;
    };
    const Case cases[] = {
        {"EMS|ems", 0},
        {"ems|ems", 2},
        {"申通|shentong", 1},
        {"STRASSE|s", std::nullopt},
        {"Straße|s", 4},
        {"EMS", std::nullopt},
        {"EMS|emsx", std::nullopt},
        {"", std::nullopt},
        {"\xFF", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(index.find(c.text), c.position) << c.text;
}

}  // namespace
