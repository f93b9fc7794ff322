// What the desktop notification of a changed state says.
#include "following/following.h"

#include <gtest/gtest.h>

namespace {

TEST(StateChangeText, NamesTheParcelAsItsUserKnowsItThenItsCourierAndNumber) {
    const struct {
        const char* name;
        const char* courier_name;
        const char* before;
        const char* text;
    } cases[] = {
        {"", "圆通速递", "揽收", "圆通速递 YT7707406318813：揽收 → 在途"},
        {"妈妈的鞋", "圆通速递", "揽收", "妈妈的鞋 — 圆通速递 YT7707406318813：揽收 → 在途"},
        {"妈妈的鞋", "", "", "妈妈的鞋 — yuantong YT7707406318813：在途"},
        // A name is outside text like the rest: it cannot reorder the line around it.
        {"\u202E鞋子", "圆通速递", "揽收", "鞋子 — 圆通速递 YT7707406318813：揽收 → 在途"},
    };
    for (const auto& c : cases) {
        vesk::store::Parcel before, after;
        before.outcome.state_words = c.before;
        after.key = {"current", "yuantong", "YT7707406318813"};
        after.courier_name = c.courier_name;
        after.name = c.name;
        after.outcome.state_words = "在途";
        EXPECT_EQ(vesk::state_change_text(before, after), c.text) << c.name;
    }
}

}  // namespace
