#include "store/parcel_rules.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>

#include "base/parcel_state.h"

using namespace vesk::store;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

// 2026-12-24 14:05:00 in Beijing (06:05 UTC).
const Seconds kFetched{seconds(1798092300)};

// Local time as Beijing's while it lives.
class BeijingTime : public testing::Test {
  protected:
    // The C library takes up a changed TZ reliably only after tzset(), so it is called after the
    // change here and again after the old value is restored.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
    }
    void TearDown() override {
        if (saved_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", saved_.c_str(), 1);
        tzset();
    }
    // Stays empty when TZ was not set, and TearDown then removes the variable.
    std::string saved_;
};

TEST(HalfHourRule, HoldsForThirtyMinutesEitherWayOfNow) {
    struct Case {
        seconds since_check;
        bool recent;
    } cases[] = {
        {seconds(0), true},
        {minutes(12), true},
        {minutes(30) - seconds(1), true},
        {minutes(30), false},
        {hours(5), false},
        // The clock was set back: a check "in the future" holds only as long.
        {-minutes(10), true},
        {-minutes(30), false},
        {-hours(48), false},
    };
    // The second argument plays the part of now. Exactly 30 minutes is already outside the rule,
    // in either direction.
    for (const Case& c : cases)
        EXPECT_EQ(checked_recently(kFetched, kFetched + c.since_check), c.recent)
            << c.since_check.count() << " s";
}

TEST(Age, ReadsInTheLargestWholeUnit) {
    struct Case {
        seconds ago;
        const char* words;
    } cases[] = {
        {seconds(0), "刚刚"},       {seconds(59), "刚刚"},
        {-minutes(5), "刚刚"},      {minutes(1), "1 分钟前"},
        {minutes(59), "59 分钟前"}, {minutes(60), "1 小时前"},
        {hours(3), "3 小时前"},     {hours(23) + minutes(59), "23 小时前"},
        {hours(24), "1 天前"},      {hours(24 * 40), "40 天前"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(age_in_words(kFetched, kFetched + c.ago), c.words) << c.ago.count() << " s";
}

TEST_F(BeijingTime, TheKeptPageSaysWhenItWasFetchedAndWhyNothingWasSent) {
    EXPECT_EQ(
        kept_page_notice(kFetched, kFetched + minutes(12)),
        "上次查询 14:05（12 分钟前）。同一单号半小时内再查可能被锁定；再按一次 OK 仍然查询。");
    EXPECT_EQ(kept_page_mark(kFetched, kFetched + hours(3)), "上次查询 14:05（3 小时前）的结果。");
    EXPECT_EQ(kept_page_mark(kFetched, kFetched + hours(30)),
              "上次查询 12-24 14:05（1 天前）的结果。");
}

// The store and the answer reader share one reading of the service's codes: the four-digit
// 1001 to 1003 are stages of 在途, so a parcel on the road is never taken for one in customs.
TEST(States, SignedForAndReturnedAreFinalInEveryForm) {
    struct Case {
        const char* code;
        std::optional<unsigned> main;
        bool final;
    } cases[] = {
        {"0", 0, false},     {"1", 1, false},      {"3", 3, true},     {"301", 3, true},
        {"4", 4, true},      {"401", 4, true},     {"5", 5, false},    {"501", 5, false},
        {"14", 14, false},   {"1002", 0, false},   {"1001", 0, false}, {"13", 13, false},
        {"1101", 11, false}, {"801", {}, false},   {"", {}, false},    {"3x", {}, false},
        {"30", {}, false},   {"99999", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vesk::main_state(c.code), c.main) << c.code;
        EXPECT_EQ(final_state(c.code), c.final) << c.code;
    }
}

TEST(Names, AreKeptAsOneShortLineOfShowableText) {
    const std::string forty(40, 'a');
    struct Case {
        std::string typed;
        std::string kept;
    } cases[] = {
        {"妈妈的鞋", "妈妈的鞋"},
        {"  妈妈的鞋 \n", "妈妈的鞋"},
        {"鞋\n和\t包", "鞋 和 包"},
        // A right-to-left override would reorder the row around it; a control shows as such.
        {"\u202E鞋子\u202C", "鞋子"},
        {"a\x07"
         "b",
         "a\uFFFDb"},
        {forty + "b", forty},
        {std::string(39, 'a') + " 鞋子", std::string(39, 'a')},
        {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十多",
         "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"},
        {"\xc4\xe3\xba\xc3", "你好"},  // GBK, as another program may have put it in
        {"   ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(parcel_name(c.typed), c.kept) << c.typed;
}

// The id also makes the number, so parcel 4 is "SF4" and keys stay distinct.
Parcel parcel(std::int64_t id, const char* interface, const char* state, Seconds checked) {
    Parcel p;
    p.id = id;
    p.key = {interface, "shunfeng", "SF" + std::to_string(id)};
    p.outcome.state_code = state;
    p.last_checked = checked;
    return p;
}

TEST(ListOrder, ParcelsOnTheirWayComeFirstTheMostRecentlyChangedFirst) {
    const Seconds now{seconds(1798092300)};
    auto listed = [&](std::int64_t id, const char* state, hours changed_ago, hours asked_ago) {
        Parcel p = parcel(id, "current", state, now - asked_ago);
        p.changed = now - changed_ago;
        return p;
    };
    std::vector<Parcel> parcels{
        listed(1, "3", hours(1), hours(1)),     listed(2, "0", hours(50), hours(1)),
        listed(3, "301", hours(200), hours(2)), listed(4, "5", hours(2), hours(2)),
        listed(5, "0", hours(2), hours(1)),     listed(6, "", hours(3), hours(3)),
        listed(7, "4", hours(5), hours(5)),
    };
    sort_for_list(parcels);
    std::vector<std::int64_t> order;
    for (const auto& p : parcels) order.push_back(p.id);
    // 5 and 4 changed at the same time: the one asked later first. 退签 is not delivered.
    EXPECT_EQ(order, (std::vector<std::int64_t>{5, 4, 6, 7, 2, 1, 3}));

    struct Case {
        const char* state;
        hours changed_ago;
        bool folded;
    } cases[] = {
        {"3", hours(7 * 24), true},       {"304", hours(30 * 24), true},
        {"3", hours(7 * 24 - 1), false},  {"0", hours(30 * 24), false},
        {"4", hours(30 * 24), false},     {"", hours(30 * 24), false},
        {"3", hours(-7 * 24 - 1), false},  // changed "later" than now: the clock went back
    };
    for (const Case& c : cases)
        EXPECT_EQ(folded_away(listed(1, c.state, c.changed_ago, c.changed_ago), now), c.folded)
            << c.state << " " << c.changed_ago.count();
}

TEST(RefreshAll, AsksTheParcelsOnTheirWayNotAskedWithinTheHalfHour) {
    const Seconds now{seconds(1798092300)};
    const std::vector<Parcel> parcels{
        parcel(1, "current", "0", now - hours(3)),        // 在途
        parcel(2, "current", "5", now - minutes(29)),     // within the half hour: waits
        parcel(3, "current", "3", now - hours(3)),        // 签收
        parcel(4, "current", "401", now - hours(3)),      // 退签
        parcel(5, "classic", "", now - hours(3)),         // no state to compare
        parcel(6, "current", "1002", now - minutes(30)),  // just out of it
        parcel(7, "current", "", now - hours(3)),         // state not known yet
        parcel(8, "current", "14", now + minutes(10)),    // the clock went back a little
        parcel(9, "current", "2", now - hours(40 * 24)),  // 疑难
    };
    EXPECT_EQ(due_for_refresh(parcels, now), (std::vector<std::int64_t>{1, 6, 7, 9}));
}

TEST(Watch, ChecksTheParcelDueFirstAndSkipsFinalAndClassicOnes) {
    const Seconds t = kFetched;
    const Parcel parcels[] = {
        parcel(1, "current", "5", t - minutes(10)),
        parcel(2, "current", "3", t - hours(10)),  // signed for
        parcel(3, "classic", "", t - hours(10)),   // no state to compare
        parcel(4, "current", "0", t - minutes(100)),
        parcel(5, "current", "401", t - hours(20)),  // returned and signed for
        parcel(6, "current", "", t - hours(20)),     // no state known
        parcel(7, "classic", "1", t - hours(30)),    // a state, but not the watch's interface
    };
    auto next = next_due(parcels, 120);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id, 4);
    EXPECT_EQ(next->due, t + minutes(20));
    // The interval never goes below the half-hour rule.
    next = next_due(parcels, 5);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id, 4);
    EXPECT_EQ(next->due, t - minutes(70));
    EXPECT_FALSE(next_due(std::span(parcels + 1, 2), 120));
}

TEST(Watch, OfParcelsDueAtOnceChecksTheOneListedFirst) {
    const Parcel parcels[] = {
        parcel(8, "current", "1", kFetched - hours(3)),
        parcel(9, "current", "0", kFetched - hours(3)),
    };
    const auto next = next_due(parcels, 120);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id, 8);
}

}  // namespace
