// What each kind of JSON answer of the current query becomes: its state in words or one clear
// message, its page, and what a hostile answer may cost.
#include "query/current_answer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/messages.h"
#include "page/result_page.h"
#include "query/current_query.h"

namespace {

constexpr char kDelivered[] =
    R"({"message":"ok","nu":"SF1402857369145","ischeck":"1","com":"shunfeng","status":"200",)"
    R"("state":"3","data":[{"time":"2024-05-17 11:18:27","ftime":"2024-05-17 11:18:27",)"
    R"("context":"【上海市】快件已签收"},{"time":"2024-05-16 17:45:19",)"
    R"("ftime":"2024-05-16 17:45:19","context":"【深圳市】顺丰速运 已收取快件"}]})";

// Each JSON answer and what it becomes: the summary of its page, or the message of the error.
struct AnswerCase {
    const char* name;
    std::string body;
    std::string summary_or_error;
    std::vector<std::string> on_page = {};
};

std::string answer_with_state(const std::string& state) {
    return R"({"message":"ok","nu":"773248605012","com":"shentong","status":"200","state":)" +
           state + R"(,"data":[{"time":"2026-12-20 14:03:11","context":"已到达"}]})";
}

std::vector<AnswerCase> answer_cases() {
    std::vector<AnswerCase> cases;
    const std::pair<const char*, const char*> states[] = {
        {"0", "在途"},          {"1", "揽收"},          {"2", "疑难"},
        {"3", "已签收"},        {"4", "退签"},          {"5", "派件中"},
        {"6", "退回"},          {"7", "转投"},          {"10", "待清关"},
        {"11", "清关中"},       {"12", "已清关"},       {"13", "清关异常"},
        {"14", "拒签"},         {"301", "已签收"},      {"501", "派件中"},
        {"103", "揽收"},        {"1002", "在途"},       {"1401", "拒签"},
        {"9", "未知状态（9）"}, {"8", "未知状态（8）"}, {"1599", "未知状态（1599）"},
    };
    for (const auto& [code, words] : states) {
        cases.push_back({code, answer_with_state(std::string("\"") + code + "\""),
                         std::string(words) + " 2026-12-20 14:03:11"});
    }
    cases.push_back({"state as a number", answer_with_state("14"), "拒签 2026-12-20 14:03:11"});
    cases.push_back(
        {"events sorted newest first, ftime preferred",
         R"({"state":"0","data":[{"time":"x","ftime":"2026-12-19 08:00:00","context":"older"},)"
         R"({"time":"2026-12-21 09:30:00","context":"newer"}]})",
         "在途 2026-12-21 09:30:00",
         {"<tr class=\"latest\"><td class=\"time\"><bdi>2026-12-21 "
          "09:30:00</bdi></td><td><bdi>newer"}});
    cases.push_back({"no events", R"({"state":"1","data":[]})", "揽收", {"暂无跟踪记录"}});
    cases.push_back({"data null", R"({"state":"1","data":null})", "揽收", {"暂无跟踪记录"}});
    cases.push_back({"no data", R"({"state":"3"})", "已签收", {"暂无跟踪记录"}});
    // As the service's published answers have it: not a failure, for it has events.
    cases.push_back({"result false and returnCode null beside the events",
                     R"({"result":false,"returnCode":null,"state":"0",)"
                     R"("data":[{"time":"2026-12-20 14:03:11","context":"运输中"}]})",
                     "在途 2026-12-20 14:03:11"});
    cases.push_back(
        {"markup and a remote image stay text",
         R"({"state":"5","data":[{"time":"2026-12-20 14:03:11","context":)"
         R"("<img src=\"http://127.0.0.1:9/x.png\"><script>alert(1)</script>&amp;'"}]})",
         "派件中 2026-12-20 14:03:11",
         {"&lt;img src=&quot;http://127.0.0.1:9/x.png&quot;&gt;&lt;script&gt;alert(1)"
          "&lt;/script&gt;&amp;amp;&#39;"}});
    cases.push_back({"markup in number and courier",
                     R"({"state":"3","nu":"<b>1</b>","com":"<i>x</i>","data":[]})",
                     "已签收",
                     {"&lt;b&gt;1&lt;/b&gt;", "&lt;i&gt;x&lt;/i&gt;"}});
    cases.push_back(
        {"no result",
         R"({"result":false,"returnCode":"500","message":"查询无结果，请隔段时间再查"})",
         "error: 查询无结果，请隔段时间再查 (returnCode 500)"});
    cases.push_back({"signature", R"({"result":false,"returnCode":503,"message":"验证签名失败"})",
                     "error: 验证签名失败 (returnCode 503)"});
    cases.push_back({"phone", R"({"result":false,"returnCode":"408","message":"手机号码校验失败"})",
                     "error: 手机号码校验失败 (returnCode 408)"});
    cases.push_back(
        {"failure without message", R"({"result":false,"returnCode":"601"})",
         "error: 查询服务拒绝了这次查询 (The service refused the query) (returnCode 601)"});
    cases.push_back({"failure with an empty list",
                     R"({"returnCode":"500","message":"查询无结果","data":[]})",
                     "error: 查询无结果 (returnCode 500)"});
    const std::string unreadable =
        "error: 查询服务的回答无法读取，请稍后再查 (The service's answer cannot be read: ";
    const std::string web_page =
        "error: 查询服务的回答是一个网页而不是查询结果，可能有登录页面或代理挡在中间，请检查网络后"
        "再查 (The service's answer is a web page, not a tracking answer: a login page or a proxy "
        "may be in the way; check the network and try again)";
    cases.push_back({"a proxy's login page", "<html>502 Bad Gateway</html>", web_page});
    cases.push_back(
        {"a page after blank lines", "\r\n\n  <!DOCTYPE html><p>Sign in</p>", web_page});
    cases.push_back({"not JSON", "ok", unreadable + "not valid JSON"});
    cases.push_back(
        {"truncated", std::string(kDelivered).substr(0, 120), unreadable + "not valid JSON"});
    cases.push_back({"empty", "", unreadable + "not valid JSON"});
    cases.push_back({"invalid UTF-8",
                     "{\"state\":\"3\",\"data\":[{\"time\":\"t\",\"context\":\"\xC3\x28\"}]}",
                     unreadable + "not valid JSON"});
    cases.push_back({"nested too deep", std::string(10000, '[') + std::string(10000, ']'),
                     unreadable + "not valid JSON"});
    cases.push_back({"a list", "[1,2]", unreadable + "not a JSON object)"});
    // One answer is one value: a second one, or anything after it, is not the service's.
    cases.push_back({"a second answer after the first",
                     R"({"state":"3","data":[]}{"state":"0","data":[]})",
                     unreadable + "not valid JSON"});
    cases.push_back(
        {"text after the answer", R"({"state":"3","data":[]} ok)", unreadable + "not valid JSON"});
    // Nothing of the parcel's without a state and events; the message names the field and does
    // not send the user to ask again, which would bring the same answer.
    const std::string no_state =
        "error: 查询服务的回答里没有快递的状态，也没有跟踪记录 (The service's answer has no state "
        "of the parcel and no events: ";
    cases.push_back({"no state", R"({"data":[]})", no_state + "no \"state\")"});
    cases.push_back({"state of the wrong type", R"({"state":true,"data":[]})",
                     no_state + "\"state\" is not a code)"});
    cases.push_back({"state not a code", R"({"state":"3<b>","data":[]})",
                     no_state + "\"state\" is not a state code)"});
    // The answer is read as it is parsed: what counts is where a key is, and its last value.
    cases.push_back({"a list given twice, the last empty",
                     R"({"result":false,"returnCode":"500","message":"查询无结果",)"
                     R"("data":[{"time":"t","context":"c"}],"data":[]})",
                     "error: 查询无结果 (returnCode 500)"});
    cases.push_back({"the answer's keys inside another value",
                     R"({"state":"3","x":{"state":"x","data":7,"nu":5},"y":[{"message":1}],)"
                     R"("data":[{"time":"t","context":"\u4e0a\u6d77 \"\u7ad9\""}]})",
                     "已签收 t",
                     {"上海 &quot;站&quot;"}});
    return cases;
}

TEST(CurrentAnswer, EachAnswerGivesItsStateInWordsOrOneClearMessage) {
    const std::string unreadable_prefix = "error: 查询服务的回答无法读取";
    for (const auto& c : answer_cases()) {
        SCOPED_TRACE(c.name);
        std::string got;
        vesk::QueryOutcome outcome;
        try {
            outcome = vesk::render_tracking_answer(vesk::parse_tracking_answer(c.body),
                                                   "773248605012", {"申通", "shentong"});
            got = outcome.summary;
        } catch (const std::runtime_error& e) {
            got = std::string("error: ") + e.what();
        }
        if (c.summary_or_error.starts_with(unreadable_prefix))
            EXPECT_EQ(got.rfind(c.summary_or_error, 0), 0u) << got;
        else
            EXPECT_EQ(got, c.summary_or_error);
        for (const auto& text : c.on_page)
            EXPECT_NE(outcome.page.find(text), std::string::npos) << text << "\n" << outcome.page;
        if (!outcome.page.empty()) {
            // Nothing of the answer became markup: the only tags are the page's own.
            for (const char* tag : {"<img", "<script", "<b>", "<i>"})
                EXPECT_EQ(outcome.page.find(tag), std::string::npos) << tag;
            EXPECT_EQ(outcome.page.rfind("<html", 0), 0u);
            EXPECT_TRUE(outcome.page.ends_with("</body></html>"));
        }
    }
}

TEST(CurrentAnswer, PageShowsNumberCourierStateAndEventsInOrder) {
    const auto outcome = vesk::render_tracking_answer(vesk::parse_tracking_answer(kDelivered),
                                                      "SF1402857369145", {"顺丰", "shunfeng"});
    const std::string& page = outcome.page;
    const auto at = [&](const std::string& text) { return page.find(text); };
    EXPECT_NE(at("<span class=\"num\"><bdi>SF1402857369145</bdi></span>"), std::string::npos);
    EXPECT_NE(at("<span class=\"com\"><bdi>顺丰 shunfeng</bdi></span>"), std::string::npos);
    EXPECT_NE(at("<div class=\"state done\">已签收 <span class=\"time\"><bdi>2024-05-17 11:18:27"),
              std::string::npos);
    EXPECT_NE(at("<th>时间</th><th>地点和跟踪进度</th>"), std::string::npos);
    ASSERT_NE(at("【上海市】快件已签收"), std::string::npos);
    EXPECT_LT(at("【上海市】快件已签收"), at("【深圳市】顺丰速运 已收取快件"));
    EXPECT_EQ(at("自动识别"), std::string::npos) << "the courier was chosen, not recognised";
}

// The state line's colour group: delivered, in trouble, on its way, or not a state at all.
TEST(CurrentAnswer, EachStateHasTheColourGroupOfItsMainState) {
    const struct {
        const char* state;
        const char* group;
    } cases[] = {
        {"0", "moving"},    {"1", "moving"},     {"2", "trouble"},   {"3", "done"},
        {"4", "trouble"},   {"5", "moving"},     {"6", "trouble"},   {"7", "moving"},
        {"10", "moving"},   {"11", "moving"},    {"12", "moving"},   {"13", "trouble"},
        {"14", "trouble"},  {"301", "done"},     {"201", "trouble"}, {"501", "moving"},
        {"1002", "moving"}, {"1301", "trouble"}, {"8", "other"},     {"99", "other"},
        {"", "other"},
    };
    for (const auto& c : cases) {
        vesk::TrackingAnswer answer;
        answer.state = c.state;
        answer.events.push_back({"2026-12-20 14:03:11", "【北京市】快件", "", "", ""});
        const std::string page =
            vesk::render_tracking_answer(answer, "773248605012", {"申通", "shentong"}).page;
        EXPECT_NE(page.find(std::string("<div class=\"state ") + c.group + "\">"),
                  std::string::npos)
            << "state " << c.state << "\n"
            << page;
    }
}

// A finer answer as the service gives it when asked with resultv2=4: each event's state and
// area, the finer state, the route. Fields the service added later are passed over.
constexpr char kFinerAnswer[] =
    R"({"message":"ok","nu":"JT5093817264053","ischeck":"1","com":"jtexpress","status":"200",)"
    R"("state":"301","isLoop":false,"arrivalTime":"2026-12-21 18:00","newField":{"x":[1,2]},)"
    R"("routeInfo":{"from":{"number":"CN3205","name":"江苏,苏州市"},)"
    R"("cur":{"number":"CN1101","name":"北京,北京市"},"to":{"number":"CN1101","name":"北京,北京市"}},)"
    R"("data":[{"time":"2026-12-20 09:00:00","context":"已揽收","areaCode":"CN320506000000",)"
    R"("areaName":"江苏,苏州市,吴中区","status":"揽收","statusCode":"1","areaCenter":"120.6,31.3"},)"
    R"({"time":"2026-12-21 10:00:00","context":"运输中","areaName":null,"status":"干线",)"
    R"("statusCode":1002},)"
    R"({"time":"2026-12-22 12:00:00","context":"本人已签收","areaName":"北京,北京市,朝阳区",)"
    R"("status":"本人签收","statusCode":"301","location":null}]})";

TEST(CurrentAnswer, FinerAnswerGivesTheRouteEachEventsStateAndTheFinerStatesName) {
    const auto answer = vesk::parse_tracking_answer(kFinerAnswer);
    EXPECT_EQ(answer.state, "301");
    EXPECT_EQ(answer.state_name, "本人签收");
    EXPECT_EQ(answer.route.from, "江苏,苏州市");
    EXPECT_EQ(answer.route.current, "北京,北京市");
    EXPECT_EQ(answer.route.to, "北京,北京市");
    ASSERT_EQ(answer.events.size(), 3u);
    // Newest first; a code written as a number reads as the same code; null is not given.
    const std::vector<std::vector<std::string>> events = {
        {"2026-12-22 12:00:00", "本人已签收", "北京,北京市,朝阳区", "本人签收", "301"},
        {"2026-12-21 10:00:00", "运输中", "", "干线", "1002"},
        {"2026-12-20 09:00:00", "已揽收", "江苏,苏州市,吴中区", "揽收", "1"},
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& event = answer.events[i];
        EXPECT_EQ((std::vector<std::string>{event.time, event.context, event.area, event.state_name,
                                            event.state_code}),
                  events[i]);
    }
    EXPECT_EQ(
        vesk::render_tracking_answer(answer, "JT5093817264053", {"极兔速递", "jtexpress"}).summary,
        "已签收（本人签收） 2026-12-22 12:00:00");
}

TEST(CurrentAnswer, FinerFieldsMissingNullOrOfAnotherKindLeaveTheRestOfTheAnswer) {
    struct Case {
        const char* name;
        std::string body;
        std::string state_name;
        std::string route;  // from|current|to
        std::string event;  // area|state name|code of the one event
    };
    const auto with = [](const std::string& top, const std::string& event) {
        return R"({"state":"501",)" + top +
               R"("data":[{"time":"2026-12-20 14:03:11","context":"已放入驿站")" + event + "}]}";
    };
    const Case cases[] = {
        {"none of them", with("", ""), "", "||", "||"},
        {"all null",
         with(R"("routeInfo":null,)", R"(,"areaName":null,"status":null,"statusCode":null)"), "",
         "||", "||"},
        {"route parts null or without a name",
         with(R"("routeInfo":{"from":null,"cur":{"number":"CN1"},"to":{"name":"上海,上海市"}},)",
              ""),
         "", "||上海,上海市", "||"},
        {"of other kinds",
         with(R"("routeInfo":[1],)", R"(,"areaName":7,"status":{"a":1},"statusCode":-3)"), "", "||",
         "||"},
        {"route of other kinds", with(R"("routeInfo":{"from":"苏州","cur":{"name":5}},)", ""), "",
         "||", "||"},
        // Of a route given twice the last counts whole: nothing of the first stays.
        {"route given twice",
         with(R"("routeInfo":{"from":{"name":"江苏,苏州市"},"cur":{"name":"北京,北京市"}},)"
              R"("routeInfo":{"to":{"name":"上海,上海市"}},)",
              ""),
         "", "||上海,上海市", "||"},
        {"the finer state named", with("", R"(,"status":"投柜或驿站","statusCode":"501")"),
         "投柜或驿站", "||", "|投柜或驿站|501"},
        // Only an event in the answer's own state names it.
        {"another event's finer state", with("", R"(,"status":"干线","statusCode":"1002")"), "",
         "||", "|干线|1002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = vesk::parse_tracking_answer(c.body);
        EXPECT_EQ(answer.state_name, c.state_name);
        EXPECT_EQ(answer.route.from + "|" + answer.route.current + "|" + answer.route.to, c.route);
        ASSERT_EQ(answer.events.size(), 1u);
        const auto& event = answer.events[0];
        EXPECT_EQ(event.area + "|" + event.state_name + "|" + event.state_code, c.event);
    }
}

// A field of the wrong kind, or missing where the answer needs it, costs only itself: the
// answer is shown with the rest, the asked number and courier standing in, and its page names
// the fields left out.
TEST(CurrentAnswer, AFieldOfTheWrongKindCostsOnlyItself) {
    struct Case {
        const char* name;
        std::string body;
        std::string summary;
        std::string events;  // "time|context" of each, newest first, ";" between
        std::string left_out;
        std::string head;  // the number and courier as the page's head shows them
    };
    const std::string sf = R"("nu":"SF1","com":"shunfeng",)";
    const std::string event = R"({"time":"2026-12-20 14:03:11","context":"已到达"})";
    const std::string head = "SF1|顺丰 shunfeng";
    const Case cases[] = {
        {"ftime a number beside time",
         R"({"state":"0",)" + sf +
             R"("data":[{"ftime":20261220,"time":"2026-12-20 14:03:11","context":"已到达"}]})",
         "在途 2026-12-20 14:03:11", "2026-12-20 14:03:11|已到达", "ftime", head},
        {"ftime a number alone", R"({"state":"0",)" + sf + R"("data":[{"ftime":1,"context":"c"}]})",
         "在途", "|c", "ftime、time", head},
        {"com a number", R"({"state":"3","nu":"SF1","com":7,"data":[)" + event + "]}",
         "已签收 2026-12-20 14:03:11", "2026-12-20 14:03:11|已到达", "com", head},
        {"nu missing", R"({"state":"3","com":"shunfeng","data":[)" + event + "]}",
         "已签收 2026-12-20 14:03:11", "2026-12-20 14:03:11|已到达", "", "SF9|顺丰 shunfeng"},
        {"nu a list", R"({"state":"3","nu":[1],"com":"shunfeng","data":[)" + event + "]}",
         "已签收 2026-12-20 14:03:11", "2026-12-20 14:03:11|已到达", "nu", "SF9|顺丰 shunfeng"},
        {"state missing", "{" + sf + R"("data":[)" + event + "]}", "未知状态 2026-12-20 14:03:11",
         "2026-12-20 14:03:11|已到达", "state", head},
        {"state not a code", R"({"state":"3<b>",)" + sf + R"("data":[)" + event + "]}",
         "未知状态 2026-12-20 14:03:11", "2026-12-20 14:03:11|已到达", "state", head},
        {"data not a list", R"({"state":"3",)" + sf + R"("data":{"time":"t"}})", "已签收", "",
         "data", head},
        {"event without context", R"({"state":"3",)" + sf + R"("data":[{"time":"t"}]})", "已签收 t",
         "t|", "context", head},
        {"context a number", R"({"state":"3",)" + sf + R"("data":[{"time":"t","context":7}]})",
         "已签收 t", "t|", "context", head},
        {"an event not an object among others",
         R"({"state":"5",)" + sf + R"("data":["t",)" + event + ",null]}",
         "派件中 2026-12-20 14:03:11", "2026-12-20 14:03:11|已到达", "data", head},
        {"an event with neither time nor context",
         R"({"state":"5",)" + sf + R"("data":[{"time":2,"context":[]},)" + event + "]}",
         "派件中 2026-12-20 14:03:11", "2026-12-20 14:03:11|已到达", "time、context", head},
        // Of a list given twice the last counts, and so do only its events' fields.
        {"a broken list given again whole",
         R"({"state":"5",)" + sf + R"("data":[{"ftime":1,"context":"c"}],"data":[)" + event + "]}",
         "派件中 2026-12-20 14:03:11", "2026-12-20 14:03:11|已到达", "", head},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vesk::TrackingAnswer answer;
        try {
            answer = vesk::parse_tracking_answer(c.body);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        std::string events;
        for (const auto& e : answer.events)
            events += (events.empty() ? "" : ";") + e.time + "|" + e.context;
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(vesk::left_out_names(answer), c.left_out);
        const auto outcome = vesk::render_tracking_answer(answer, "SF9", {"顺丰", "shunfeng"});
        EXPECT_EQ(outcome.summary, c.summary);
        const auto bar = c.head.find('|');
        EXPECT_NE(outcome.page.find("<span class=\"num\"><bdi>" + c.head.substr(0, bar) +
                                    "</bdi></span> <span class=\"com\"><bdi>" +
                                    c.head.substr(bar + 1) + "</bdi>"),
                  std::string::npos)
            << outcome.page;
        const auto note = outcome.page.find("<p class=\"note left-out\">");
        if (c.left_out.empty()) {
            EXPECT_EQ(note, std::string::npos);
        } else {
            EXPECT_NE(outcome.page.find("已略去：" + c.left_out +
                                        " (fields of the answer that "
                                        "cannot be read were left out: " +
                                        c.left_out + ")"),
                      std::string::npos);
            EXPECT_EQ(outcome.page.find("再查"), std::string::npos);
        }
    }
}

TEST(CurrentAnswer, StateInWordsNamesFinerStatesByTheAnswersOwnNameAndUnknownOnesAsUnknown) {
    struct Case {
        const char* state;
        const char* finer_name;
        const char* words;
    };
    const Case cases[] = {
        {"301", "本人签收", "已签收（本人签收）"},
        {"501", "投柜或驿站", "派件中（投柜或驿站）"},
        {"1002", "干线", "在途（干线）"},
        {"304", "", "已签收"},
        {"3", "本人签收", "已签收"},  // a main state is named by vesk's own words
        {"301", "已签收", "已签收"},
        {"99", "", "未知状态（99）"},
        {"99", "待补充", "待补充（99）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + c.finer_name);
        EXPECT_EQ(vesk::state_in_words(c.state, c.finer_name), c.words);
    }
}

}  // namespace

namespace {

std::string answer_with_data(const std::string& data, const std::string& number = "SF1") {
    return R"({"message":"ok","nu":")" + number +
           R"(","com":"shunfeng","status":"200","state":"0","data":)" + data + "}";
}

std::string event_at(int minute, const std::string& context) {
    char time[32];
    std::snprintf(time, sizeof time, "2026-12-20 %02d:%02d:00", minute / 60, minute % 60);
    return std::string(R"({"time":")") + time + R"(","context":")" + context + R"("})";
}

}  // namespace

// What an answer of 16 MiB may cost is held to what it shows: "[0,0,…]" in its list, once a
// tree of 636 MB, is refused for what it is; a text past any the service writes is cut; past
// a thousand events the oldest are left out, and the page says how many.
TEST(TrackingAnswerSize, HostileAnswersAreRefusedOrCutBeforeTheyGrow) {
    constexpr std::size_t kSize = 16 * 1024 * 1024 - 1024;
    std::string zeros = "[0";
    while (zeros.size() < kSize - 200) zeros += ",0";
    const auto no_events = vesk::parse_tracking_answer(answer_with_data(zeros + "]"));
    EXPECT_TRUE(no_events.events.empty());
    EXPECT_EQ(no_events.fields_left_out, std::vector<std::string>{"data"});

    const auto long_text = vesk::parse_tracking_answer(answer_with_data(
        "[" + event_at(1, "中" + std::string(kSize - 300, '\'')) + "]", std::string(5000, '7')));
    ASSERT_EQ(long_text.events.size(), 1u);
    EXPECT_EQ(long_text.events[0].context, "中" + std::string(4093, '\'') + "…");
    EXPECT_EQ(long_text.number, std::string(4096, '7') + "…");
    // A character that the limit falls in is left out whole.
    const auto straddling = vesk::parse_tracking_answer(
        answer_with_data("[" + event_at(1, std::string(4094, '\'') + "中中") + "]"));
    ASSERT_EQ(straddling.events.size(), 1u);
    EXPECT_EQ(straddling.events[0].context, std::string(4094, '\'') + "…");

    std::string many = "[" + event_at(0, "e0");
    for (int i = 1; i < 1500; ++i) many += "," + event_at(i, "e" + std::to_string(i));
    const auto kept = vesk::parse_tracking_answer(answer_with_data(many + "]"));
    ASSERT_EQ(kept.events.size(), 1000u);
    EXPECT_EQ(kept.events.front().context, "e1499");
    EXPECT_EQ(kept.events.back().context, "e500");
    EXPECT_EQ(kept.events_left_out, 500u);
    const std::string page = vesk::render_tracking_answer(kept, "SF1", {"顺丰", "shunfeng"}).page;
    EXPECT_NE(page.find("更早的 500 条记录未显示 (older events not shown)"), std::string::npos);
}

// A recognition's answer is read whole, into a tree held to a budget of its size: a list of
// 8 million numbers, which as a tree took 636 MB, is refused for what it is.
TEST(TrackingAnswerSize, ARecognitionOfMillionsOfValuesIsRefusedUnread) {
    std::string zeros = "[0";
    while (zeros.size() < 16 * 1024 * 1024 - 1024) zeros += ",0";
    try {
        vesk::recognised_couriers(zeros + "]");
        ADD_FAILURE() << "a list of 8 million numbers was read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "识别快递公司失败：查询服务的回答无法读取，请稍后再查 (The service's answer "
                  "cannot be read: it "
                  "holds more values than an answer of its size can, and is not read)");
    }
}

// Answers of the service's own kind are read whatever their size up to the 16 MiB read cap
// (a tree of such events took 2.6 to 4.7 times their text, the fewer fields the more).
TEST(TrackingAnswerSize, ServiceAnswersOfManyEventsAreReadUpToTheReadCap) {
    struct Case {
        const char* shape;
        const char* before_number;  // the event's text up to its running number
        const char* after_number;
    };
    const Case cases[] = {
        {"time and context only", R"({"time":"2026-01-01 00:00:00","context":"到达)", R"("})"},
        {"time, ftime, context",
         R"({"time":"2026-01-01 00:00:00","ftime":"2026-01-01 00:00:00","context":"【上海市】已到达转运中心，发往北京市 )",
         R"("})"},
        {"the service's ten fields",
         R"({"time":"2026-01-01 00:00:00","context":"【上海市】已到达转运中心，发往北京市 )",
         R"(","ftime":"2026-01-01 00:00:00","areaCode":"CN310000000000","areaName":"上海","status":"在途","location":"","areaCenter":"121.473701,31.230416","areaPinYin":"shang hai shi","statusCode":"1002"})"},
    };
    constexpr std::size_t kReadCap = 16 * 1024 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        std::string data = "[";
        int events = 0;
        while (data.size() < kReadCap - 4096) {
            if (events) data += ',';
            data += c.before_number + std::to_string(events++) + c.after_number;
        }
        try {
            const auto answer = vesk::parse_tracking_answer(answer_with_data(data + "]"));
            EXPECT_EQ(answer.events.size(), 1000u);
            EXPECT_EQ(answer.events_left_out, static_cast<std::size_t>(events) - 1000);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << events << " events not read: " << e.what();
        }
    }
}

// Escaped, a text grows up to fivefold: a page, even the one of all events, stops taking
// events at 16 MiB, and says how many it left out.
TEST(TrackingAnswerSize, APageOfEscapedTextStopsAtItsLimit) {
    vesk::TrackingAnswer answer;
    answer.state = "0";
    for (int i = 0; i < 1000; ++i)
        answer.events.push_back({"2026-12-20 14:03:11", std::string(4000, '&'), "", "", ""});
    // As the page of all events lists them: 20 MB of text escaped.
    const std::string page =
        vesk::render_tracking_answer(answer, "SF1", {"顺丰", "shunfeng"}, {}, SIZE_MAX).page;
    EXPECT_LT(page.size(), 16u * 1024 * 1024 + 64 * 1024);
    std::size_t rows = 0;
    for (auto at = page.find("<td class=\"time\">"); at != std::string::npos;
         at = page.find("<td class=\"time\">", at + 1))
        ++rows;
    EXPECT_GT(rows, 700u);
    EXPECT_LT(rows, 1000u);
    EXPECT_NE(page.find("更早的 " + std::to_string(1000 - rows) + " 条记录未显示"),
              std::string::npos)
        << page.substr(page.size() - 300);
}
