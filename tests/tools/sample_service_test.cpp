/*
 * Tests the sample service at three depths: its answer functions called directly, a SampleService
 * on a loopback socket driven by a second thread, and the built program run as a child process.
 * Bodies are turned back into table rows or JSON values, so most expectations compare cells and
 * fields instead of markup. Queries for the current interface are built and signed by one helper
 * from a shared account, and the demo parcels supply both the input and the expected values of
 * several tests. The socket tests and the program test share one small blocking HTTP client.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sample_service/answer.h"
#include "sample_service/current_service.h"
#include "sample_service/demo_parcels.h"
#include "sample_service/server.h"
#include "support/expected_request.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using namespace vesk::sample_service;
using Rows = std::vector<std::vector<std::string>>;

// The cells of every row of an HTML table, in order.
Rows table_rows(const std::string& html) {
    // The groups are non-greedy so that a match stops at the first closing tag; a greedy one would
    // swallow all rows into one. The dot does not match a line break, so a row has to stand on a
    // single line to be found.
    static const std::regex row(R"(<tr[^>]*>(.*?)</tr>)");
    static const std::regex cell(R"(<td[^>]*>(.*?)</td>)");
    Rows rows;
    // The default-constructed `end` serves as the end mark of the inner loop too.
    for (std::sregex_iterator r(html.begin(), html.end(), row), end; r != end; ++r) {
        // The inner iterators point into this string, so it needs a name and must outlive the loop
        // over the cells.
        const std::string inner = (*r)[1];
        std::vector<std::string> cells;
        for (std::sregex_iterator c(inner.begin(), inner.end(), cell); c != end; ++c) {
            cells.push_back((*c)[1]);
        }
        rows.push_back(cells);
    }
    return rows;
}

const std::vector<std::string> kHeaderRow = {"时间", "地点和跟踪进度"};

// Row 0 is taken to be the header and is skipped; with no rows at all the result is empty. A later
// row without cells makes at(0) throw, which fails the test instead of reading past the end.
std::vector<std::string> times_of(const Rows& rows) {
    std::vector<std::string> times;
    for (std::size_t i = 1; i < rows.size(); ++i) times.push_back(rows[i].at(0));
    return times;
}

// ---- The answers, without a socket ----

TEST(SampleServiceParams, DecodesPercentEscapesAndKeepsEverythingElse) {
    // Decoding is lenient: in "a+b%zz%4" the plus stays a plus, and the escape with bad digits and
    // the one cut short are kept as written. For "nu=1&nu=2&&com" the first nu wins, the empty
    // piece is dropped, and com without "=" gets an empty value. Escaped bytes need not form valid
    // UTF-8.
    const std::pair<const char*, std::map<std::string, std::string>> cases[] = {
        {"id=&com=shentong&nu=773248605012&show=2&muti=1&order=asc",
         {{"id", ""},
          {"com", "shentong"},
          {"nu", "773248605012"},
          {"show", "2"},
          {"muti", "1"},
          {"order", "asc"}}},
        {"com=%E7%94%B3%E9%80%9A&nu=12%2034", {{"com", "申通"}, {"nu", "12 34"}}},
        {"nu=a+b%zz%4", {{"nu", "a+b%zz%4"}}},
        {"nu=%ff%FE", {{"nu", "\xFF\xFE"}}},
        {"nu=1&nu=2&&com", {{"nu", "1"}, {"com", ""}}},
        {"", {}},
    };
    for (const auto& [query, params] : cases) {
        EXPECT_EQ(parse_query(query), params) << "query: " << query;
    }
}

// One request target and the times its table has to show, from the top row down.
struct TableCase {
    const char* target;
    std::vector<std::string> times;
};

// With muti=0 just the newest event is left, whichever order is asked for. The case with escapes
// checks that parameters are decoded before the lookup: %73 is "s" and %37%37%33 is "773", so it
// names the same parcel as the first case.
TEST(SampleServiceAnswer, TrackingTableFollowsOrderAndMuti) {
    const TableCase cases[] = {
        {"/api?id=&com=shentong&nu=773248605012&show=2&muti=1&order=asc",
         {"2024-05-06 18:21:07", "2024-05-06 22:45:31", "2024-05-07 00:12:48",
          "2024-05-08 06:37:15", "2024-05-08 09:02:44", "2024-05-08 13:26:09"}},
        {"/api?id=&com=shentong&nu=773248605012&show=2&muti=1&order=desc",
         {"2024-05-08 13:26:09", "2024-05-08 09:02:44", "2024-05-08 06:37:15",
          "2024-05-07 00:12:48", "2024-05-06 22:45:31", "2024-05-06 18:21:07"}},
        // Newest first unless asked otherwise.
        {"/api?com=shentong&nu=773248605012&show=2",
         {"2024-05-08 13:26:09", "2024-05-08 09:02:44", "2024-05-08 06:37:15",
          "2024-05-07 00:12:48", "2024-05-06 22:45:31", "2024-05-06 18:21:07"}},
        {"/api?id=&com=shentong&nu=773248605012&show=2&muti=0&order=asc", {"2024-05-08 13:26:09"}},
        {"/api?id=&com=shentong&nu=773248605012&show=2&muti=0&order=desc", {"2024-05-08 13:26:09"}},
        {"/api?id=&com=%73hentong&nu=%37%37%33248605012&show=2&muti=1&order=asc",
         {"2024-05-06 18:21:07", "2024-05-06 22:45:31", "2024-05-07 00:12:48",
          "2024-05-08 06:37:15", "2024-05-08 09:02:44", "2024-05-08 13:26:09"}},
        {"/api?id=&com=yuantong&nu=YT7459236018824&show=2&muti=1&order=asc",
         {"2024-05-09 15:03:22", "2024-05-09 21:48:10", "2024-05-10 02:16:57"}},
    };
    for (const auto& c : cases) {
        for (const char* method : {"POST", "GET"}) {
            const Answer answer = answer_request(method, c.target, "");
            EXPECT_EQ(answer.status, 200u) << method << " " << c.target;
            EXPECT_EQ(answer.content_type, "text/html; charset=utf-8");
            // rfind with position 0 can match only at the start, so this tests a prefix: the body
            // must begin with the table.
            EXPECT_EQ(answer.body.rfind("<table id='showtablecontext'", 0), 0u) << answer.body;
            const Rows rows = table_rows(answer.body);
            // This one has to be fatal, because rows[0] is read next.
            ASSERT_FALSE(rows.empty()) << answer.body;
            EXPECT_EQ(rows[0], kHeaderRow);
            EXPECT_EQ(times_of(rows), c.times) << method << " " << c.target;
        }
    }
}

// This parcel has a single event, so the whole table can be compared, with place and text joined
// in one cell.
TEST(SampleServiceAnswer, EventRowsHoldTimeAndPlaceText) {
    const Answer answer =
        answer_request("POST", "/api?id=&com=ems&nu=1187460293514&show=2&muti=1&order=asc", "");
    const Rows expected = {
        kHeaderRow,
        {"2024-05-18 14:26:51", "【重庆市】重庆市渝中区揽投部 已收寄，揽投员：刘师傅"},
    };
    EXPECT_EQ(table_rows(answer.body), expected);
}

// `key` is the key the service itself is set up with, not the one the request sends; `table` tells
// whether the body must hold a tracking table.
struct OutcomeCase {
    const char* method;
    const char* target;
    const char* key;
    unsigned status;
    const char* body_part;
    bool table;
};

// A missing parcel and a wrong id are both answered with status 200 and a message, so a client
// cannot go by the status alone. With an empty service key any id passes, as "anything" does; with
// a key set, an empty id is refused like a wrong one. The number sent as %3Cb%3E' must come back
// as &lt;b&gt;&#39;, or it would act as markup in the page.
TEST(SampleServiceAnswer, UnknownParcelsErrorsAndRefusals) {
    const OutcomeCase cases[] = {
        {"POST", "/api?id=&com=shentong&nu=000000000000&show=2&muti=1&order=asc", "", 200,
         "没有找到单号 000000000000（快递公司 shentong）的跟踪信息", false},
        // A known number under another courier is not that courier's parcel.
        {"POST", "/api?id=&com=yunda&nu=773248605012&show=2&muti=1&order=asc", "", 200,
         "没有找到单号 773248605012（快递公司 yunda）", false},
        {"POST", "/api?id=&com=shentong&nu=%3Cb%3E'&show=2", "", 200, "没有找到单号 &lt;b&gt;&#39;",
         false},
        {"POST", "/api?id=&com=shentong&nu=503503503503&show=2&muti=1&order=asc", "", 503,
         "503 Service Unavailable", false},
        {"GET", "/api?id=&com=ems&nu=503503503503&show=0", "", 503, "503 Service Unavailable",
         false},
        {"POST", "/api?id=wrong&com=shentong&nu=773248605012&show=2&muti=1&order=asc",
         "5a3f0c7e9b1d2468", 200, "授权验证失败：id 不正确", false},
        {"POST", "/api?id=&com=shentong&nu=773248605012&show=2&muti=1&order=asc",
         "5a3f0c7e9b1d2468", 200, "授权验证失败：id 不正确", false},
        {"POST", "/api?id=5a3f0c7e9b1d2468&com=shentong&nu=773248605012&show=2&muti=1&order=asc",
         "5a3f0c7e9b1d2468", 200, "已签收", true},
        {"POST", "/api?id=anything&com=shentong&nu=773248605012&show=2", "", 200, "已签收", true},
        {"POST", "/other?com=shentong&nu=773248605012&show=2", "", 404, "Not Found", false},
        {"POST", "/", "", 404, "Not Found", false},
        {"PUT", "/api?com=shentong&nu=773248605012&show=2", "", 405, "Method Not Allowed", false},
    };
    for (const auto& c : cases) {
        const Answer answer = answer_request(c.method, c.target, c.key);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target;
        EXPECT_NE(answer.body.find(c.body_part), std::string::npos) << c.target << "\n"
                                                                    << answer.body;
        // Checked in both directions: a refusal that also carried a table would fail here.
        EXPECT_EQ(answer.body.find("showtablecontext") != std::string::npos, c.table) << c.target;
    }
}

TEST(SampleServiceAnswer, JsonFormCarriesStatusAndEvents) {
    const Answer found = answer_request(
        "GET", "/api?id=&com=yuantong&nu=YT7459236018824&show=0&muti=1&order=asc", "");
    EXPECT_EQ(found.status, 200u);
    EXPECT_EQ(found.content_type, "application/json; charset=utf-8");
    const json::value expected = json::parse(R"({
        "message": "ok", "status": "1", "state": "0", "com": "yuantong", "nu": "YT7459236018824",
        "data": [
            {"time": "2024-05-09 15:03:22", "ftime": "2024-05-09 15:03:22",
             "context": "【广州市】广东省广州市白云区公司 已揽收"},
            {"time": "2024-05-09 21:48:10", "ftime": "2024-05-09 21:48:10",
             "context": "【广州市】快件已发往 成都转运中心"},
            {"time": "2024-05-10 02:16:57", "ftime": "2024-05-10 02:16:57",
             "context": "【广州市】已离开 广州转运中心，运输中"}
        ]})");
    // Comparing parsed values leaves the order of the members and the white space free, while an
    // extra or missing member still fails.
    EXPECT_EQ(json::parse(found.body), expected) << found.body;

    // The order is asc on purpose: muti=0 must still pick the newest event and not the first one
    // of the ascending list.
    const json::object newest = json::parse(answer_request("GET",
                                                           "/api?com=shentong&nu=773248605012"
                                                           "&show=0&muti=0&order=asc",
                                                           "")
                                                .body)
                                    .as_object();
    EXPECT_EQ(newest.at("state"), "3");
    ASSERT_EQ(newest.at("data").as_array().size(), 1u);
    EXPECT_EQ(newest.at("data").as_array()[0].at("time"), "2024-05-08 13:26:09");

    // In this form the refusals differ by their status field, "0" for an unknown parcel and "2"
    // for a wrong id. Both keep `data` as an empty array, so a reader may take it as an array
    // without asking first.
    const struct {
        const char* target;
        const char* key;
        const char* status;
    } refusals[] = {
        {"/api?id=&com=shentong&nu=000000000000&show=0", "", "0"},
        {"/api?id=x&com=shentong&nu=773248605012&show=0", "5a3f0c7e9b1d2468", "2"},
    };
    for (const auto& r : refusals) {
        const json::object answer =
            json::parse(answer_request("GET", r.target, r.key).body).as_object();
        EXPECT_EQ(answer.at("status"), r.status) << r.target;
        EXPECT_FALSE(answer.at("message").as_string().empty()) << r.target;
        EXPECT_TRUE(answer.at("data").as_array().empty()) << r.target;
    }
}

// The number is echoed in the answer, so quotes, control characters and broken UTF-8 all reach the
// JSON writer. Malformed input gives one replacement character per byte: E7 94 stops short of its
// third byte and gives two, and the encoded surrogate ED A0 80 gives three.
TEST(SampleServiceAnswer, JsonStaysValidWhateverBytesTheNumberHolds) {
    const std::pair<const char*, const char*> cases[] = {
        {"q%22b%5Cs", "q\"b\\s"},
        {"tab%09nl%0A%01", "tab\tnl\n\x01"},
        {"%E7%94%B3", "申"},
        // GBK bytes ("申") and other malformed UTF-8 are shown as replacement characters.
        {"%C9%EA", "\uFFFD\uFFFD"},
        {"%FFa%E7%94", "\uFFFDa\uFFFD\uFFFD"},
        {"%ED%A0%80", "\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& [nu, shown] : cases) {
        const std::string target = std::string("/api?com=shentong&show=0&nu=") + nu;
        const std::string body = answer_request("GET", target, "").body;
        boost::system::error_code ec;
        // The overload with an error code lets a broken body be printed by the assertion below;
        // the other overload would throw.
        const json::value answer = json::parse(body, ec);
        ASSERT_FALSE(ec) << body;
        EXPECT_EQ(answer.at("nu"), shown) << nu;
    }
}

// Other tests rely on these rules: they take events.back() as the newest event and call front() on
// the answer's list without asking whether it is empty.
TEST(SampleServiceDemoData, ParcelsAreDistinctWithEventsOldestFirst) {
    const std::set<std::string> shipped_codes = {
        "shentong",       "yuantong",      "zhongtong",    "yunda",      "shunfeng",    "ems",
        "youzhengguonei", "huitongkuaidi", "tiantian",     "zhaijisong", "debangwuliu", "jd",
        "jtexpress",      "youshuwuliu",   "guotongkuaidi"};
    // Each field is checked for its own range only, so a day such as 2024-02-31 would still match.
    const std::regex time_form(
        R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01]) ([01]\d|2[0-3]):[0-5]\d:[0-5]\d)");
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& parcel : demo_parcels()) {
        EXPECT_TRUE(shipped_codes.count(parcel.com)) << parcel.com;
        // Distinct means the pair of courier and number; the same number under two couriers is
        // allowed.
        EXPECT_TRUE(seen.emplace(parcel.com, parcel.nu).second) << parcel.nu;
        EXPECT_NE(parcel.nu, kNoResultNumber);
        EXPECT_NE(parcel.nu, kUnavailableNumber);
        ASSERT_FALSE(parcel.events.empty()) << parcel.nu;
        for (std::size_t i = 0; i < parcel.events.size(); ++i) {
            EXPECT_TRUE(std::regex_match(parcel.events[i].time, time_form))
                << parcel.nu << ": " << parcel.events[i].time;
            EXPECT_FALSE(parcel.events[i].context.empty()) << parcel.nu;
            if (i > 0) {
                // Comparing the strings orders them by time because each field has a fixed width
                // with leading zeros. The comparison is strict, so two events of a parcel may not
                // share a second.
                EXPECT_LT(parcel.events[i - 1].time, parcel.events[i].time) << parcel.nu;
            }
        }
    }
}

// ---- The current interface ----

const CurrentAccount kAccount{"CUSTOMER01", "k3y-of-the-test"};

// Escapes every byte that isalnum does not accept, so "{" becomes %7B and 申 becomes %E7%94%B3. The
// loop variable is unsigned because a negative char is not allowed in isalnum and would print as
// more than two hex digits.
std::string form_value(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // Room for the percent sign, two hex digits and the terminating null.
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", c);
        out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : escape;
    }
    return out;
}

// A query for `param`, signed with `key` unless `sign` is given.
std::string current_form(const json::object& param, const std::string& key = kAccount.key,
                         std::string sign = "") {
    // Serialized once, so that the signed text and the sent text are the same bytes. The signature
    // covers the text before escaping, followed by the key and then the customer; changing that
    // order breaks each signed query.
    const std::string text = json::serialize(param);
    if (sign.empty()) sign = md5_upper_hex(text + key + kAccount.customer);
    return "customer=" + kAccount.customer + "&sign=" + sign + "&param=" + form_value(text);
}

// Refusals pass through here as well, since they too come as JSON with status 200. The two checks
// are not fatal, and a body that is not a JSON object makes the parse or as_object throw.
json::object answer_json(const Answer& answer) {
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.content_type, "application/json; charset=utf-8");
    return json::parse(answer.body).as_object();
}

// current_form signs with the function under test, so the query tests give no independent check of
// it; this known digest does, and it fixes the upper-case form too.
TEST(SampleServiceCurrent, Md5IsTheStandardOne) {
    EXPECT_EQ(md5_upper_hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(SampleServiceCurrent, EveryParcelAnswersItsStateNewestFirstAndTheStatesAreAllThere) {
    std::set<std::string> states;
    for (const auto& parcel : demo_parcels()) {
        SCOPED_TRACE(parcel.nu);
        if (parcel.nu == kMovingNumber) continue;  // its state moves on (below)
        json::object param{
            {"com", parcel.com}, {"num", parcel.nu}, {"show", "0"}, {"order", "desc"}};
        // The last four digits are enough as a phone. A phone in the demo data needs at least four
        // characters: with fewer, the subtraction wraps round and substr throws.
        if (!parcel.phone.empty()) param["phone"] = parcel.phone.substr(parcel.phone.size() - 4);
        const json::object answer =
            answer_json(answer_current_query(current_form(param), kAccount));
        EXPECT_EQ(answer.at("state").as_string(), parcel.state);
        EXPECT_EQ(answer.at("nu").as_string(), parcel.nu);
        const auto& data = answer.at("data").as_array();
        ASSERT_EQ(data.size(), parcel.events.size());
        // The demo events are stored oldest first and the answer was asked for newest first, so
        // the front of one is the back of the other.
        EXPECT_EQ(data.front().at("ftime").as_string(), parcel.events.back().time);
        EXPECT_EQ(data.front().at("context").as_string(), parcel.events.back().context);
        states.insert(parcel.state);
    }
    // The sets must be equal, so a demo parcel with a state not listed here fails the test just as
    // a missing state does. The moving parcel was skipped and does not count towards them.
    const std::set<std::string> all = {"0", "1",  "2",  "3",  "4",  "5", "6",
                                       "7", "10", "11", "12", "13", "14"};
    EXPECT_EQ(states, all);
}

// Each query moves the parcel on, so a step may ask just once; an extra call in the loop would
// shift all later steps. The answers hold 1, 2, 3, 4 and again 4 events: after the last one the
// parcel stays as it is.
TEST(SampleServiceCurrent, TheMovingParcelMovesOnAtEachQueryOfEachService) {
    const json::object param{
        {"com", "yuantong"}, {"num", std::string(kMovingNumber)}, {"order", "desc"}};
    // An account object of its own keeps this count apart from queries made with kAccount. `other`
    // below has equal strings and must still begin at state "1", so progress cannot be kept by
    // customer and key.
    const CurrentAccount one{kAccount.customer, kAccount.key};
    const struct {
        const char* state;
        std::size_t events;
        const char* latest;
    } steps[] = {
        {"1", 1, "【杭州市】圆通速递 杭州滨江区公司 已揽收"},
        {"0", 2, "【杭州市】快件已发往 上海转运中心"},
        {"5", 3, "【上海市】快件交给 王师傅，正在派件"},
        {"3", 4, "【上海市】快件已签收，签收人：本人"},
        {"3", 4, "【上海市】快件已签收，签收人：本人"},
    };
    for (const auto& step : steps) {
        const json::object answer = answer_json(answer_current_query(current_form(param), one));
        EXPECT_EQ(answer.at("state").as_string(), step.state);
        const auto& data = answer.at("data").as_array();
        ASSERT_EQ(data.size(), step.events);
        EXPECT_EQ(data.front().at("context").as_string(), step.latest);
    }
    // Another service begins at the start.
    const CurrentAccount other{kAccount.customer, kAccount.key};
    EXPECT_EQ(answer_json(answer_current_query(current_form(param), other)).at("state").as_string(),
              "1");
}

// The finer state replaces the main one only when resultv2 is sent: parcel 773248605012 answers
// "301" here and plain "3" at the end of the test. No order is given, so the front of `data` being
// the newest event also checks the default order.
TEST(SampleServiceCurrent, FinerAnswerHasTheRouteEachEventsAreaAndStateAndTheFinerState) {
    struct Case {
        const char* com;
        const char* nu;
        const char* state;
        const char* from;
        const char* cur;
        const char* to;  // nullptr: the answer names none
        const char* newest_status;
    };
    const Case cases[] = {
        {"shentong", "773248605012", "301", "上海,上海市", "北京,北京市", "北京,北京市",
         "本人签收"},
        {"yunda", "4315628709534", "304", "浙江,金华市", "湖北,武汉市", "湖北,武汉市",
         "投柜或站签收"},
        {"yuantong", "YT7459236018824", "1002", "广东,广州市", "广东,广州市", "四川,成都市",
         "干线"},
        {"ems", "1187460293514", "1", "重庆,重庆市", "重庆,重庆市", nullptr, "揽收"},
        {"tiantian", "668012937455", "14", "河南,郑州市", "河南,洛阳市", "河南,洛阳市", "拒签"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nu);
        const json::object param{{"com", c.com}, {"num", c.nu}, {"resultv2", "4"}};
        const json::object answer =
            answer_json(answer_current_query(current_form(param), kAccount));
        EXPECT_EQ(answer.at("state").as_string(), c.state);
        const auto& route = answer.at("routeInfo").as_object();
        EXPECT_EQ(route.at("from").at("name").as_string(), c.from);
        EXPECT_EQ(route.at("cur").at("name").as_string(), c.cur);
        // An unknown destination is still present as a JSON null; leaving the member out would
        // make at() throw.
        if (c.to)
            EXPECT_EQ(route.at("to").at("name").as_string(), c.to);
        else
            EXPECT_TRUE(route.at("to").is_null());
        const auto& newest = answer.at("data").as_array().front().as_object();
        EXPECT_EQ(newest.at("status").as_string(), c.newest_status);
        EXPECT_EQ(newest.at("statusCode").as_string(), c.state);
        // The current place of the route has to agree with the area of the newest event.
        EXPECT_EQ(newest.at("areaName").as_string(), c.cur);
    }
    // The long road: 200 events newest first, one of them a long token, under any courier.
    const json::object road = answer_json(answer_current_query(
        current_form({{"com", "yunda"}, {"num", std::string(kLongRoadNumber)}}), kAccount));
    const auto& events = road.at("data").as_array();
    ASSERT_EQ(events.size(), 200u);
    // The size counts UTF-8 bytes, not characters.
    EXPECT_GT(events.front().at("context").as_string().size(), 2000u);
    EXPECT_GT(events.front().at("time").as_string(), events.back().at("time").as_string());
    EXPECT_EQ(road.at("com").as_string(), "yunda");

    // Asked without it, the same parcel has its main state and none of the finer fields.
    const json::object plain = answer_json(answer_current_query(
        current_form({{"com", "shentong"}, {"num", "773248605012"}}), kAccount));
    EXPECT_EQ(plain.at("state").as_string(), "3");
    EXPECT_FALSE(plain.contains("routeInfo"));
    EXPECT_FALSE(plain.at("data").as_array().front().as_object().contains("statusCode"));
}

// The refusals are told apart by returnCode inside an answer of status 200. The last two cases
// also show the order of the checks: their sign "X" is wrong as well, yet the other customer gets
// "601" and the missing param "400", not the "503" of a bad signature.
TEST(SampleServiceCurrent, RefusesWhatTheRealServiceRefuses) {
    const json::object sf{{"com", "shunfeng"}, {"num", "SF1402857369145"}, {"show", "0"}};
    // Takes the object by value, so `sf` itself never gets a phone and the "no phone" case stays
    // true.
    auto with = [](json::object param, const char* name, const char* value) {
        param[name] = value;
        return param;
    };
    struct Case {
        const char* name;
        std::string form;
        const char* code;  // nullptr: answered with the parcel
    };
    const Case cases[] = {
        {"whole phone", current_form(with(sf, "phone", "13812345621")), nullptr},
        {"last four digits", current_form(with(sf, "phone", "5621")), nullptr},
        {"no phone", current_form(sf), "408"},
        {"wrong phone", current_form(with(sf, "phone", "0000")), "408"},
        {"zhongtong without phone", current_form({{"com", "zhongtong"}, {"num", "78631405927361"}}),
         "408"},
        {"signed with another key", current_form(with(sf, "phone", "5621"), "other"), "503"},
        {"lower-case sign",
         current_form(with(sf, "phone", "5621"), kAccount.key, std::string(32, 'a')), "503"},
        {"unknown number", current_form({{"com", "shentong"}, {"num", "000000000000"}}), "500"},
        {"listed number, other courier", current_form({{"com", "yunda"}, {"num", "773248605012"}}),
         "500"},
        {"server error", current_form({{"com", "shentong"}, {"num", "501501501501"}}), "501"},
        {"recognition's wrong guess", current_form({{"com", "tiantian"}, {"num", "820461739502"}}),
         "500"},
        {"short number", current_form({{"com", "shentong"}, {"num", "12345"}}), "400"},
        {"other customer", "customer=SOMEONE&sign=X&param=%7B%7D", "601"},
        {"no param", "customer=CUSTOMER01&sign=X", "400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json::object answer = answer_json(answer_current_query(c.form, kAccount));
        // The parcel used for the accepted cases is a delivered one, so state "3" shows that it
        // was really looked up.
        if (c.code == nullptr) {
            EXPECT_EQ(answer.at("state").as_string(), "3");
            continue;
        }
        EXPECT_EQ(answer.at("result").as_bool(), false);
        EXPECT_EQ(answer.at("returnCode").as_string(), c.code);
        EXPECT_FALSE(answer.at("message").as_string().empty());
    }
    // Here 503 is the HTTP status itself, unlike the returnCode "503" above, so answer_json with
    // its check for 200 cannot be used.
    const Answer busy = answer_current_query(
        current_form({{"com", "shentong"}, {"num", std::string(kUnavailableNumber)}}), kAccount);
    EXPECT_EQ(busy.status, 503u);
}

TEST(SampleServiceCurrent, RecognitionNamesTheParcelsCouriersMostLikelyFirst) {
    const auto recognise = [](const std::string& target) {
        return answer_request("GET", target, "", "", kAccount);
    };
    // A successful recognition is a bare array, while a refusal is an object; as_array throws on
    // the latter, which is why the refusals below are parsed separately.
    const auto recognised = [&](const std::string& number) {
        std::vector<std::string> codes;
        const auto list = json::parse(recognise("/autonumber/auto?num=" + number +
                                                "&key=" + form_value(kAccount.key))
                                          .body)
                              .as_array();
        for (const auto& courier : list) {
            EXPECT_FALSE(courier.at("name").as_string().empty());
            codes.emplace_back(courier.at("comCode").as_string());
        }
        return codes;
    };
    for (const auto& parcel : demo_parcels()) {
        SCOPED_TRACE(parcel.nu);
        const auto codes = recognised(parcel.nu);
        // Only presence is asked for here, since a number may fit several couriers; the exact
        // order is checked for chosen numbers below.
        EXPECT_NE(std::find(codes.begin(), codes.end(), parcel.com), codes.end());
    }
    using Codes = std::vector<std::string>;
    EXPECT_EQ(recognised("773248605012"), Codes{"shentong"});
    EXPECT_EQ(recognised("312874650193"), (Codes{"yunda", "shentong"}));
    // The first guess knows no such parcel.
    EXPECT_EQ(recognised("820461739502"), (Codes{"tiantian", "huitongkuaidi"}));
    // A number that nobody recognises gives an empty list, not a refusal.
    EXPECT_EQ(recognise("/autonumber/auto?num=000000000000&key=" + form_value(kAccount.key)).body,
              "[]");
    // A missing key ("701") and a wrong one ("601") are different refusals. The last number
    // decodes to "77/32", which is refused for its slash although the key is right.
    const std::pair<std::string, const char*> refusals[] = {
        {"/autonumber/auto?num=773248605012", "701"},
        {"/autonumber/auto?num=773248605012&key=other", "601"},
        {"/autonumber/auto?num=77%2F32&key=" + form_value(kAccount.key), "201"},
    };
    for (const auto& [target, code] : refusals) {
        SCOPED_TRACE(target);
        const json::object answer = json::parse(recognise(target).body).as_object();
        EXPECT_EQ(answer.at("returnCode").as_string(), code);
        EXPECT_EQ(answer.at("result").as_bool(), false);
    }
    // Only the query is a POST; the classic query is still answered beside both.
    EXPECT_EQ(answer_request("GET", "/poll/query.do", "", "", kAccount).status, 405u);
    EXPECT_NE(answer_request("GET", "/api?com=ems&nu=1187460293514&show=2", "", "", kAccount)
                  .body.find("showtablecontext"),
              std::string::npos);
}

// ---- The server on a socket ----

// The request exactly as vesk sends it for a query.
std::string program_request(unsigned short port, const std::string& query) {
    // The port belongs in the Host value because the service listens on a port that changes from
    // run to run.
    return vesk::test::expected_request("/api?" + query, "127.0.0.1:" + std::to_string(port));
}

// A client connection with a time limit on every step, so a mute server fails the test
// instead of hanging it.
class Client {
  public:
    explicit Client(unsigned short port) : stream_(io_) {
        stream_.expires_after(std::chrono::seconds(5));
        stream_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    }

    http::response<http::string_body> exchange(const std::string& request) {
        send(request);
        return receive();
    }

    void send(const std::string& request) {
        stream_.expires_after(std::chrono::seconds(5));
        asio::write(stream_, asio::buffer(request));
    }

    // Reading may take in more than one response's bytes; the surplus stays in buffer_ for the
    // next call, so the buffer has to live as long as the connection.
    http::response<http::string_body> receive() {
        http::response<http::string_body> response;
        stream_.expires_after(std::chrono::seconds(5));
        http::read(stream_, buffer_, response);
        return response;
    }

    /// The error of the next read, once the server has said all it had to say.
    boost::system::error_code next_read_error() {
        // Reads from the socket and not from buffer_, so call it after the last response was
        // received. If the server sends another byte instead of closing, the error is empty and a
        // comparison with eof fails.
        char byte;
        boost::system::error_code ec;
        stream_.expires_after(std::chrono::seconds(5));
        stream_.read_some(asio::buffer(&byte, 1), ec);
        return ec;
    }

  private:
    // Declared before the stream, which is built on it and has to be destroyed first.
    asio::io_context io_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
};

// Gives each test a service of its own on a free port. The io_context runs on a second thread
// because the clients block the test's thread while they wait for the answers.
class RunningService : public ::testing::Test {
  protected:
    void SetUp() override {
        // Port 0 lets the system choose a free one, which port() then tells. Listening comes
        // before the thread starts, since run() returns as soon as the context has no work.
        service_.listen(0);
        thread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override {
        // Stopping has to come first, or join() would wait for a run() that still has work. The
        // join must not be left out either: destroying a std::thread that is still joinable ends
        // the process.
        io_.stop();
        thread_.join();
    }

    asio::io_context io_;
    // Holds on to io_, so it is declared after it and is destroyed before it.
    SampleService service_{io_, ""};
    std::thread thread_;
};

constexpr const char* kShentongAsc = "id=&com=shentong&nu=773248605012&show=2&muti=1&order=asc";

TEST_F(RunningService, AnswersTheProgramsRequestAndKeepsTheConnectionItAskedFor) {
    EXPECT_EQ(service_.base_address(), "http://127.0.0.1:" + std::to_string(service_.port()));
    Client client(service_.port());
    // The second round uses the same connection; had the server closed it after the first answer,
    // the exchange would throw.
    for (int round = 0; round < 2; ++round) {
        const auto response = client.exchange(program_request(service_.port(), kShentongAsc));
        EXPECT_EQ(response.result_int(), 200);
        EXPECT_EQ(response[http::field::content_type], "text/html; charset=utf-8");
        EXPECT_EQ(response[http::field::content_length], std::to_string(response.body().size()));
        EXPECT_EQ(response[http::field::connection], "keep-alive");
        const Rows rows = table_rows(response.body());
        // The header and the parcel's six events; fatal, because rows[6] is read below.
        ASSERT_EQ(rows.size(), 7u) << response.body();
        EXPECT_EQ(rows[0], kHeaderRow);
        const std::vector<std::string> first = {"2024-05-06 18:21:07",
                                                "【上海市】上海松江公司 已揽收"};
        EXPECT_EQ(rows[1], first);
        EXPECT_EQ(rows[6].at(0), "2024-05-08 13:26:09");
    }
}

// Covers HTTP/1.0, which closes unless asked not to, and HTTP/1.1 with an explicit close. The
// third request gets an error answer, which must follow the same rule.
TEST_F(RunningService, ClosesAfterTheAnswerWhenTheClientDoesNotKeepAlive) {
    const std::string requests[] = {
        "POST /api?" + std::string(kShentongAsc) + " HTTP/1.0\r\nContent-Length: 0\r\n\r\n",
        "GET /api?" + std::string(kShentongAsc) +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
        "GET /api?com=shentong&nu=503503503503&show=2 HTTP/1.0\r\n\r\n",
    };
    for (const auto& request : requests) {
        Client client(service_.port());
        const auto response = client.exchange(request);
        EXPECT_NE(response.body().size(), 0u) << request;
        EXPECT_EQ(response[http::field::connection], "close") << request;
        // The end of file means an orderly close after the complete answer; a reset connection
        // would give another error.
        EXPECT_EQ(client.next_read_error(), asio::error::eof) << request;
    }
}

// The idle client connects first and leaves out the blank line that ends its headers. A service
// that dealt with one connection at a time would be stuck reading it and would never answer the
// busy one.
TEST_F(RunningService, ServesOneConnectionWhileAnotherWaits) {
    Client idle(service_.port());
    Client busy(service_.port());
    // The idle client has sent half a request; the other one must not wait behind it.
    idle.send("GET /api?com=ems&nu=1187460293514&show=2 HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_EQ(busy.exchange(program_request(service_.port(), kShentongAsc)).result_int(), 200);
    // Completes the headers, and the request held open so far must still be answered.
    idle.send("\r\n");
    const auto late = idle.receive();
    EXPECT_EQ(late.result_int(), 200);
    EXPECT_NE(late.body().find("刘师傅"), std::string::npos) << late.body();
}

// Once the bytes do not parse there is no telling where a next request would begin, so the
// connection is closed after the 400.
TEST_F(RunningService, RefusesARequestThatDoesNotParse) {
    Client client(service_.port());
    const auto response = client.exchange("NOT HTTP AT ALL\r\n\r\n");
    EXPECT_EQ(response.result_int(), 400);
    EXPECT_EQ(client.next_read_error(), asio::error::eof);
}

// ---- The built program ----

// Reads the child's first line of output, waiting at most a few seconds.
std::string first_line(int fd) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reads a byte at a time, and only after poll has reported something, so read does not block
    // and nothing after the newline is taken. The poll waits 100 ms at most, which lets the
    // ten-second limit be checked again and again. If the child ends early, what came so far is
    // returned, perhaps without a newline.
    while (line.empty() || line.back() != '\n') {
        pollfd p{fd, POLLIN, 0};
        if (std::chrono::steady_clock::now() > end || poll(&p, 1, 100) < 0) break;
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char c;
        if (read(fd, &c, 1) != 1) break;
        line += c;
    }
    return line;
}

// The child's wait status once it has ended, or -1 when it has not within a few seconds.
int wait_for_exit(pid_t pid) {
    // With WNOHANG waitpid returns 0 while the child still runs, so this tries 500 times 10 ms
    // apart, about five seconds. Once a status is returned the child has been reaped, and its pid
    // must not be used again.
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST(SampleServiceProgram, PrintsItsAddressAnswersAndStopsCleanlyOnSignal) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        int out[2];
        // Both ends close on exec, so the child keeps only the copy that dup2 makes as its
        // standard output, which does not inherit the flag.
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The arguments are arrays because argv takes pointers to non-const char, which string
        // literals do not give.
        char program[] = VESK_SAMPLE_SERVICE_BIN;
        char key_option[] = "--key";
        char key[] = "5a3f0c7e9b1d2468";
        char* argv[] = {program, key_option, key, nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's copy of the write end still open, the pipe would never report a
        // hang-up, and a child that died at once would cost the full wait in first_line.
        close(out[1]);

        const std::string line = first_line(out[0]);
        close(out[0]);
        std::smatch match;
        // The whole line must match, newline included, so any other text around the address fails.
        // `match` refers into `line`, which therefore has to stay unchanged while the port is
        // read.
        const bool address =
            std::regex_match(line, match, std::regex(R"(http://127\.0\.0\.1:(\d+)\n)"));
        // Not fatal on purpose: returning here would leave the child running, as the code that
        // stops it comes further down.
        EXPECT_TRUE(address) << "first line: " << line;
        if (address) {
            const auto port = static_cast<unsigned short>(std::stoi(match[1]));
            // The client lives only in this block, so its connection is closed before the signal
            // is sent.
            Client client(port);
            const auto response = client.exchange(program_request(
                port, "id=5a3f0c7e9b1d2468&com=jd&nu=JDV004185296370&show=2&muti=0&order=asc"));
            EXPECT_EQ(response.result_int(), 200);
            const Rows expected = {
                kHeaderRow, {"2024-05-20 10:02:16", "【天津市】您的订单已签收，感谢您在京东购物"}};
            EXPECT_EQ(table_rows(response.body()), expected);
        }

        ASSERT_EQ(kill(pid, signal_number), 0);
        const int status = wait_for_exit(pid);
        // A child that ignored the signal is killed and then waited for, so that neither a process
        // nor a zombie is left behind for the next round.
        if (status == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // A process ended by the signal's default action fails WIFEXITED, so this passes only when
        // the program handles the signal and exits with 0 by itself.
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "signal " << signal_number << ", wait status " << status;
    }
}

}  // namespace
