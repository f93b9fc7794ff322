#include "query/result_json.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <string>

namespace {

// The answer kept with a parcel comes back as it was written; what is not such an answer
// (damaged, cut short, of another kind) gives none, so that the kept summary is printed
// instead of a crash or an answer made up of nothing.
TEST(KeptAnswer, ComesBackAsWrittenAndADamagedOneGivesNone) {
    vesk::CurrentResult result;
    result.number = "YT7459236018824";
    result.courier = {"圆通速递", "yuantong", true};
    result.other_couriers = {{"申通快递", "shentong", true}};
    result.answer.number = result.number;
    result.answer.courier = "yuantong";
    result.answer.state = "1002";
    result.answer.state_name = "干线";
    result.answer.events = {
        {"2024-05-10 02:16:57", "【广州市】已离开", "广东,广州市", "干线", "1002"},
        {"2024-05-09 15:03:22", "已揽收", "", "", ""}};
    result.answer.events_left_out = 3;
    result.answer.route = {"广东,广州市", "", "四川,成都市"};
    result.answer.fields_left_out = {"ftime"};
    const std::string kept = boost::json::serialize(vesk::current_result_object(result));

    const auto back = vesk::current_result_from_json(kept);
    ASSERT_TRUE(back);
    EXPECT_EQ(boost::json::serialize(vesk::current_result_object(*back)), kept);
    EXPECT_EQ(back->courier.name, "圆通速递");
    EXPECT_TRUE(back->courier.recognised);
    EXPECT_EQ(back->answer.events.size(), 2u);
    EXPECT_EQ(back->answer.events_left_out, 3u);
    EXPECT_EQ(back->answer.route.to, "四川,成都市");

    const char* const damaged[] = {
        "",
        R"({"number":"1")",
        "[]",
        "{}",
        R"({"courier":"yuantong","events":[],"state":"0"})",
        R"({"courier":{},"events":{},"state":"0"})",
        R"({"courier":{},"events":[]})",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(vesk::current_result_from_json(text));
    }
    // Keys of another kind inside a whole answer count as not given.
    const auto odd = vesk::current_result_from_json(
        R"({"courier":{"code":7},"events":[1,{"time":2,"context":"c"}],"state":"3",)"
        R"("route":[],"other_couriers":{},"events_left_out":-1})");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->courier.code, "");
    ASSERT_EQ(odd->answer.events.size(), 1u);
    EXPECT_EQ(odd->answer.events[0].context, "c");
    EXPECT_EQ(odd->answer.events_left_out, 0u);
}

}  // namespace
