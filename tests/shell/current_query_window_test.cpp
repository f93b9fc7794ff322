// The current interface as the user drives it: OK in the real window against the sample
// service on 127.0.0.1, which recognises the courier, checks the signature and the phone.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/messages.h"
#include "dialogs/error_box.h"
#include "dialogs/phone_dialog.h"
#include "dialogs/settings_dialog.h"
#include "sample_service/server.h"
#include "settings/settings.h"
#include "shell/main.h"
#include "support/atspi_probe.h"
#include "support/gtk_test.h"
#include "support/main_window.h"
#include "support/sample_settings.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/web_view_test.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using vesk::test::error_box_text;
using vesk::test::error_boxes;
using vesk::test::run_until;

class CurrentQueryWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        service_.listen(0);
        service_thread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override {
        for (auto* box : error_boxes()) box->hide();
        window_.reset();
        io_.stop();
        service_thread_.join();
    }

    // Settings of the current interface, pointed at `base` for both requests.
    void use_current(const std::string& base, const std::string& phone) {
        vesk::QuerySettings settings;
        vesk::test::point_at_sample_service(settings, base);
        settings.Current.Phone = phone;
        vesk::save_settings(vesk::settings_file_path(), settings);
    }

    TfMain& open_window() { return vesk::test::open_main_window(window_, couriers_.path()); }

    std::string page_text() {
        return vesk::test::evaluate_javascript(window_->webpage, vesk::test::kAnswerText);
    }

    // Presses OK and waits for the page of the answer (or an error box).
    void query(const std::string& courier, const std::string& number) {
        window_->cbList.get_entry()->set_text(courier);
        press_ok(number);
    }
    // The same with the courier box as it is.
    void press_ok(const std::string& number) {
        window_->enNo.set_text(number);
        window_->btnOK.clicked();
        ASSERT_TRUE(run_until([&] { return !window_->query_running(); }));
        // A kept page is read on the store's thread.
        ASSERT_TRUE(run_until([&] { return !window_->store_working(); }));
        ASSERT_TRUE(run_until([&] {
            return !error_boxes().empty() || !webkit_web_view_is_loading(window_->webpage);
        }));
    }

    vesk::test::TempConfigHome config_;
    vesk::test::TempDir couriers_;
    boost::asio::io_context io_;
    vesk::sample_service::SampleService service_{io_, ""};
    std::thread service_thread_;
    std::unique_ptr<TfMain> window_;
};

TEST_F(CurrentQueryWindowTest, EmptyCourierIsRecognisedThenQueriedAndThePageReadsAtAGlance) {
    use_current(service_.base_address(), "5621");
    open_window();

    query("", "SF 1402-8573-69145");
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
    const std::string text = page_text();
    EXPECT_NE(text.find("SF1402857369145"), std::string::npos) << text;
    EXPECT_NE(text.find("快递公司由单号自动识别：顺丰速运 shunfeng"), std::string::npos) << text;
    EXPECT_NE(text.find("已签收（代签） 2024-05-17 11:18:27\n出发地 广东 深圳市 → 当前所在 上海 "
                        "上海市 → 目的地 上海 上海市"),
              std::string::npos)
        << text;
    EXPECT_EQ(
        vesk::test::evaluate_javascript(window_->webpage, "document.querySelectorAll('tr').length"),
        "7");  // the heading row and six events
    EXPECT_EQ(vesk::test::evaluate_javascript(
                  window_->webpage, "document.querySelector('td:nth-child(2)').innerText"),
              "代签【上海市】快件已签收，签收人：前台。感谢使用顺丰");

    // A refusal of the service shows its own words.
    query("申通|shentong", "501501501501");
    ASSERT_EQ(error_boxes().size(), 1u);
    EXPECT_EQ(error_box_text(), "服务器错误，请稍后再试 (returnCode 501)");
    for (auto* box : error_boxes()) box->hide();

    // A number no courier has: nothing is recognised, nothing is queried.
    query("", "000000000000");
    ASSERT_EQ(error_boxes().size(), 1u);
    EXPECT_NE(error_box_text().find("No courier was recognised"), std::string::npos);
}

TEST_F(CurrentQueryWindowTest, RecognitionLeadsTheCourierListAndAnotherCourierItNamedCanBeChosen) {
    couriers_.write("com.txt", "申通|shentong\n顺丰|shunfeng\n");
    use_current(service_.base_address(), "5621");
    open_window();
    EXPECT_EQ(window_->cbList.get_entry()->get_text(), "自动识别");

    press_ok("312874650193");
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
    std::string text = page_text();
    EXPECT_NE(text.find("快递公司由单号自动识别：韵达快递 yunda"), std::string::npos) << text;
    EXPECT_NE(text.find("在途"), std::string::npos) << text;
    EXPECT_NE(text.find("也可能是：申通快递 shentong"), std::string::npos) << text;

    // A link of another kind of code than a courier's does nothing, nor one without a number:
    // it would ask with an empty one.
    for (const char* link : {"vesk:courier?code=shen%22tong&number=312874650193",
                             "vesk:courier?code=shentong", "vesk:courier?code=shentong&number="}) {
        SCOPED_TRACE(link);
        window_->follow_own_link(link);
        EXPECT_FALSE(window_->query_running());
        EXPECT_EQ(window_->cbList.get_entry()->get_text(), "自动识别");
    }

    // Choosing the other one queries the number with it, through the list's own entry.
    vesk::test::evaluate_javascript(window_->webpage,
                                    "document.querySelector('.others a').click()");
    ASSERT_TRUE(run_until([&] { return page_text().find("已签收") != std::string::npos; }))
        << page_text();
    EXPECT_EQ(window_->cbList.get_entry()->get_text(), "申通|shentong");
    EXPECT_EQ(window_->enNo.get_text(), "312874650193");
    text = page_text();
    EXPECT_NE(text.find("312874650193 申通 shentong"), std::string::npos) << text;
    EXPECT_EQ(text.find("自动识别"), std::string::npos) << text;

    // A guess the service knows no such parcel for says so, and names the others.
    window_->cbList.get_entry()->set_text("自动识别");
    press_ok("820461739502");
    const std::string message = error_box_text();
    EXPECT_NE(message.find("查询无结果"), std::string::npos) << message;
    EXPECT_NE(message.find("自动识别的：天天快递 tiantian"), std::string::npos) << message;
    EXPECT_NE(message.find("也可能是：百世快递 huitongkuaidi"), std::string::npos) << message;
    for (auto* box : error_boxes()) box->hide();
    // The failure's page offers the other one, and choosing it queries the number with it.
    ASSERT_TRUE(run_until([&] { return page_text().find("查询未成功") != std::string::npos; }));
    vesk::test::evaluate_javascript(window_->webpage,
                                    "document.querySelector('.others a').click()");
    ASSERT_TRUE(run_until([&] { return page_text().find("派件中") != std::string::npos; }))
        << page_text();
    EXPECT_EQ(window_->cbList.get_entry()->get_text(), "百世快递|huitongkuaidi");
}

TEST_F(CurrentQueryWindowTest, TheCourierThatNeedsThePhoneGetsItAskedForOnceAndEscapeSendsNothing) {
    use_current(service_.base_address(), "");  // a fresh account: no phone in the settings
    open_window();

    press_ok("SF1402857369145");
    ASSERT_TRUE(run_until([&] { return window_->phone_dialog() != nullptr; }));
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
    vesk::test::send_key(*window_->phone_dialog(), GDK_KEY_Escape);
    ASSERT_TRUE(run_until([&] { return window_->phone_dialog() == nullptr; }));
    vesk::test::run_for(200ms);
    EXPECT_FALSE(window_->query_running());
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();

    press_ok("SF1402857369145");
    ASSERT_TRUE(run_until([&] { return window_->phone_dialog() != nullptr; }));
    auto& dialog = *window_->phone_dialog();
    dialog.phone.set_text("562");  // neither four digits nor a whole number
    dialog.response(Gtk::RESPONSE_OK);
    EXPECT_NE(window_->phone_dialog(), nullptr);
    EXPECT_FALSE(window_->query_running());
    dialog.phone.set_text("5621");
    vesk::test::send_key(dialog, GDK_KEY_Return);
    ASSERT_TRUE(run_until([&] { return page_text().find("已签收") != std::string::npos; }))
        << page_text();
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
    EXPECT_EQ(vesk::read_settings(vesk::settings_file_path()).values.Current.Phone, "");
}

// The phone question cancelled, by Escape or by 取消: the pane shows the new number's page
// saying the phone is needed, never the page of the parcel asked before.
TEST_F(CurrentQueryWindowTest,
       ACancelledPhoneQuestionLeavesAPageOfTheNewNumberSayingThePhoneIsNeeded) {
    open_window();
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "取消");
        use_current(service_.base_address(), "5621");
        query("顺丰|shunfeng", "SF1402857369145");
        ASSERT_NE(page_text().find("已签收"), std::string::npos) << page_text();

        use_current(service_.base_address(), "");  // 中通 asks for a phone; none is set
        query("中通|zhongtong", "78631405927361");
        ASSERT_TRUE(run_until([&] {
            return window_->phone_dialog() != nullptr && window_->phone_dialog()->get_mapped();
        }));
        if (escape)
            vesk::test::send_key(*window_->phone_dialog(), GDK_KEY_Escape);
        else
            window_->phone_dialog()->response(Gtk::RESPONSE_CANCEL);
        ASSERT_TRUE(run_until([&] { return page_text().find("查询未成功") != std::string::npos; }))
            << page_text();
        const std::string text = page_text();
        EXPECT_EQ(text.rfind("78631405927361", 0), 0u) << text;
        EXPECT_NE(text.find("需要寄件人或收件人的手机号"), std::string::npos) << text;
        EXPECT_EQ(text.find("SF1402857369145"), std::string::npos) << text;
        EXPECT_EQ(text.find("已签收"), std::string::npos) << text;
        EXPECT_TRUE(error_boxes().empty()) << error_box_text();
        EXPECT_FALSE(window_->query_running());
    }
}

// A question that comes while the one before is going still stays open.
TEST_F(CurrentQueryWindowTest, APhoneQuestionRightAfterTheOneBeforeClosedStaysOpen) {
    use_current(service_.base_address(), "");
    open_window();
    press_ok("SF1402857369145");
    ASSERT_TRUE(run_until([&] { return window_->phone_dialog() != nullptr; }));
    window_->phone_dialog()->response(Gtk::RESPONSE_CANCEL);
    // Asked again before the main loop has let the first one go: the second question is
    // ready along with the first one's leaving.
    window_->btnOK.clicked();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(run_until([&] { return window_->phone_dialog() != nullptr; }));
    vesk::test::run_for(300ms);
    ASSERT_NE(window_->phone_dialog(), nullptr);
    EXPECT_TRUE(window_->phone_dialog()->get_visible());
}

TEST_F(CurrentQueryWindowTest, ARefusalForThePhoneAsksForThisParcelsPhoneAndSendsOnceMore) {
    use_current(service_.base_address(), "5621");  // the settings' phone is not this parcel's
    open_window();

    query("中通|zhongtong", "78631405927361");
    ASSERT_TRUE(run_until([&] { return window_->phone_dialog() != nullptr; }));
    window_->phone_dialog()->phone.set_text("1111");
    window_->phone_dialog()->response(Gtk::RESPONSE_OK);
    // Refused again with the phone given for it: the service's own words, no second question.
    ASSERT_TRUE(run_until([] { return !error_boxes().empty(); }));
    EXPECT_EQ(error_box_text(),
              "手机号码校验失败：顺丰、中通的单号需要收件人或寄件人的手机号（或后四位） "
              "(returnCode 408)");
    EXPECT_TRUE(run_until([&] { return window_->phone_dialog() == nullptr; }));
    for (auto* box : error_boxes()) box->hide();

    query("中通|zhongtong", "78631405927361");
    ASSERT_TRUE(run_until([&] { return window_->phone_dialog() != nullptr; }));
    window_->phone_dialog()->phone.set_text("0476");
    window_->phone_dialog()->response(Gtk::RESPONSE_OK);
    ASSERT_TRUE(run_until([&] { return page_text().find("派件中") != std::string::npos; }))
        << page_text();
}

// Whether `word`, in the first element `selector` that holds it, is drawn in its own order
// (its first character left of its last): "in order", "reversed" or "missing".
std::string drawn_order(WebKitWebView* view, const std::string& selector, const std::string& word) {
    return vesk::test::evaluate_javascript(
        view,
        "((sel, w) => { for (const el of document.querySelectorAll(sel)) {"
        " const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT); let n;"
        " while ((n = walk.nextNode())) { const i = n.data.indexOf(w); if (i < 0) continue;"
        " const r = document.createRange(); r.setStart(n, i); r.setEnd(n, i + 1);"
        " const first = r.getBoundingClientRect().left;"
        " r.setStart(n, i + w.length - 1); r.setEnd(n, i + w.length);"
        " return first < r.getBoundingClientRect().left ? 'in order' : 'reversed'; } }"
        " return 'missing'; })('" +
            selector + "', '" + word + "')");
}

// An answer of 200 events, one of them a token of 2,000 characters without a blank, and
// right-to-left overrides (U+202E) in the route, the finer state's name and an event.
TEST_F(CurrentQueryWindowTest, PageHoldsLongTokensRightToLeftOverridesAndTwoHundredEvents) {
    const std::string rlo = "\u202E";
    std::string events;
    for (int i = 0; i < 200; ++i) {
        char time[32];
        // Newest first, ten minutes apart.
        std::snprintf(time, sizeof time, "2026-12-%02d %02d:%02d:00", 22 - i / 144,
                      23 - (i / 6) % 24, 50 - (i % 6) * 10);
        std::string context = "【北京市】快件第 " + std::to_string(200 - i) + " 站";
        std::string status = "在途";
        if (i == 0) {
            context = "签收链接 http://example.invalid/" + std::string(2000, 'a');
            status = rlo + "本人签收";
        }
        if (i == 1) context = rlo + "快件已到达 北京转运中心";
        events += std::string(i ? "," : "") + R"({"time":")" + time + R"(","context":")" + context +
                  R"(","status":")" + status + R"(","statusCode":")" + (i == 0 ? "301" : "1002") +
                  R"("})";
    }
    const std::string body =
        R"({"message":"ok","nu":"773248605012","com":"shentong","state":"301",)"
        R"("routeInfo":{"from":{"name":")" +
        rlo +
        R"(江苏,苏州市"},"cur":{"name":"北京,北京市"},"to":{"name":"北京,北京市"}},)"
        R"("data":[)" +
        events + "]}";
    vesk::test::ScriptedServer server(
        {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body});
    use_current(server.base_address(), "");
    open_window();
    query("申通|shentong", "773248605012");
    ASSERT_TRUE(error_boxes().empty()) << error_box_text();

    const auto evaluate = [&](const std::string& script) {
        return vesk::test::evaluate_javascript(window_->webpage, script);
    };
    // The newest fifty, and the link to all of them, which vesk makes into a page on demand.
    EXPECT_EQ(evaluate("document.querySelectorAll('tr').length"), "51");
    EXPECT_EQ(evaluate("document.querySelector('.more a').textContent"), "显示全部 200 条");
    evaluate("document.querySelector('.more a').click()");
    ASSERT_TRUE(run_until([&] {
        return !webkit_web_view_is_loading(window_->webpage) &&
               evaluate("document.querySelectorAll('tr').length") == "201";
    })) << evaluate("document.querySelectorAll('tr').length");
    EXPECT_EQ(evaluate("document.querySelectorAll('.more').length"), "0");
    // Nothing is wider than the pane: the token breaks within its cell.
    EXPECT_EQ(evaluate("document.documentElement.scrollWidth <= "
                       "document.documentElement.clientWidth"),
              "true")
        << evaluate(
               "document.documentElement.scrollWidth + ' > ' + "
               "document.documentElement.clientWidth");
    // What follows an override is still drawn as written: vesk's own words, and the texts
    // of the answer after it.
    EXPECT_EQ(drawn_order(window_->webpage, ".route", "当前所在"), "in order");
    EXPECT_EQ(drawn_order(window_->webpage, ".route", "目的地"), "in order");
    EXPECT_EQ(drawn_order(window_->webpage, ".state", "2026-12-22"), "in order");
    EXPECT_EQ(drawn_order(window_->webpage, "tr.latest td:nth-child(2)", "签收链接"), "in order");
    EXPECT_EQ(drawn_order(window_->webpage, "th", "地点和跟踪进度"), "in order");
}

// After a failed query the pane names the number and what went wrong, and no longer shows the
// last parcel's page, which could be read as the new parcel's.
TEST_F(CurrentQueryWindowTest, FailedQueryReplacesThePageWithOneNamingTheNumberAndTheFailure) {
    vesk::test::ScriptedServer login_page(
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 40\r\n\r\n"
         "<html><form>Proxy login</form></html>\r\n"});
    const std::string refused = "http://127.0.0.1:" + std::to_string(vesk::test::refused_port());
    struct Case {
        const char* name;
        std::string address;
        const char* courier;
        const char* number;
        const char* shown_number;
        const char* failure;  // a part of the message, on the page and in the box
    };
    const Case cases[] = {
        {"refused by the service", service_.base_address(), "申通|shentong", "501501501501",
         "501501501501", "服务器错误"},
        {"an HTTP error", service_.base_address(), "申通|shentong", "503503503503", "503503503503",
         "503 Service Unavailable"},
        {"an answer that is not the service's", login_page.base_address(), "申通|shentong",
         "773248605012", "773248605012", "登录页面或代理"},
        {"no connection", refused, "申通|shentong", "773248605012", "773248605012", "refused"},
        {"a number refused before sending", service_.base_address(), "申通|shentong", "7732-4",
         "77324", "快递单号应为"},
    };
    open_window();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use_current(service_.base_address(), "5621");
        query("顺丰|shunfeng", "SF1402857369145");
        ASSERT_NE(page_text().find("已签收"), std::string::npos);

        use_current(c.address, "5621");
        query(c.courier, c.number);
        ASSERT_EQ(error_boxes().size(), 1u);
        EXPECT_NE(error_box_text().find(c.failure), std::string::npos) << error_box_text();
        ASSERT_TRUE(run_until([&] { return page_text().find("查询未成功") != std::string::npos; }))
            << page_text();
        const std::string text = page_text();
        EXPECT_EQ(text.rfind(c.shown_number, 0), 0u) << text;
        EXPECT_NE(text.find(c.failure), std::string::npos) << text;
        EXPECT_EQ(text.find("SF1402857369145"), std::string::npos) << text;
        EXPECT_EQ(text.find("已签收"), std::string::npos) << text;
        for (auto* box : error_boxes()) box->hide();
        ASSERT_TRUE(run_until([] { return error_boxes().empty(); }));
    }
}

// A press refused before anything is sent also ends the query still running: its late answer
// would stand under the refused number.
TEST_F(CurrentQueryWindowTest, RefusedPressDropsTheAnswerStillToComeOfThePressBefore) {
    const std::string body =
        R"({"state":"3","data":[{"time":"2026-12-20 14:03:11","context":"已签收"}]})";
    vesk::test::ScriptedServer slow(
        {{"", 800ms},
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body});
    use_current(slow.base_address(), "");
    open_window();
    window_->cbList.get_entry()->set_text("申通|shentong");
    window_->enNo.set_text("773248605012");
    window_->btnOK.clicked();
    ASSERT_TRUE(slow.wait_for_requests(1, 5s));
    query("申通|shentong", "7732-4");
    ASSERT_EQ(error_boxes().size(), 1u);
    ASSERT_TRUE(run_until([&] { return page_text().find("查询未成功") != std::string::npos; }));
    ASSERT_TRUE(slow.wait_for_ended(1, 5s));
    vesk::test::run_for(1200ms);  // past the slow answer
    EXPECT_EQ(page_text().find("已签收"), std::string::npos) << page_text();
    EXPECT_EQ(page_text().rfind("77324", 0), 0u) << page_text();
}

// The classic query keeps the page it had when a query fails.
TEST_F(CurrentQueryWindowTest, ClassicQueryKeepsItsPageOnAFailure) {
    const std::string answer = "<p id='classic'>2026-12-20 已签收</p>";
    vesk::test::ScriptedServer classic({"HTTP/1.1 200 OK\r\nContent-Length: " +
                                        std::to_string(answer.size()) + "\r\n\r\n" + answer});
    vesk::test::ScriptedServer missing({"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"});
    vesk::save_settings(vesk::settings_file_path(), {classic.base_address(), ""});
    open_window();
    query("申通|shentong", "773248605012");
    const std::string before = page_text();
    ASSERT_NE(before.find("已签收"), std::string::npos);
    vesk::save_settings(vesk::settings_file_path(), {missing.base_address(), ""});
    query("申通|shentong", "268000123");
    ASSERT_EQ(error_boxes().size(), 1u);
    vesk::test::run_for(300ms);
    EXPECT_EQ(page_text(), before);
}

TEST_F(CurrentQueryWindowTest, ScreenReaderHearsTheStateInWordsWithItsTime) {
    use_current(service_.base_address(), "5621");
    open_window();
    vesk::test::AtspiProbe probe;
    ASSERT_TRUE(probe.ready());

    query("顺丰|shunfeng", "SF1402857369145");
    auto heard = probe.wait_for_announcement();
    // A machine slow enough to show the spinner says first that the query runs.
    if (heard && heard->starts_with("正在查询 ")) heard = probe.wait_for_announcement();
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(*heard, "已收到 SF1402857369145 的查询结果：已签收（代签） 2024-05-17 11:18:27");
}

TEST_F(CurrentQueryWindowTest, NumberThatCannotBeQueriedIsExplainedAndNothingIsSent) {
    vesk::test::ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"});
    use_current(server.base_address(), "");
    open_window();

    query("申通|shentong", "7732-4");
    EXPECT_EQ(
        error_box_text(),
        "快递单号应为 6 到 32 位字母或数字，请检查后再查 (The tracking number must be 6 to 32 "
        "letters and digits; nothing was sent)");
    vesk::test::run_for(200ms);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CurrentQueryWindowTest, UnknownInterfaceOrMissingAccountIsExplainedAndNothingIsSent) {
    vesk::test::ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"});
    vesk::QuerySettings settings(server.base_address(), "0123456789abcdef");
    settings.Interface = "Current";
    vesk::save_settings(vesk::settings_file_path(), settings);
    open_window();
    query("申通|shentong", "773248605012");
    EXPECT_NE(error_box_text().find("Interface in [Query] must be classic or current"),
              std::string::npos)
        << error_box_text();
    for (auto* box : error_boxes()) box->hide();

    // The current interface without its customer code.
    settings.Interface = "current";
    settings.Current.Address = server.base_address();
    settings.Current.Key = "k3y";
    vesk::save_settings(vesk::settings_file_path(), settings);
    query("申通|shentong", "773248605012");
    const std::string text = error_box_text();
    EXPECT_NE(text.find("needs the customer code and the key"), std::string::npos) << text;
    EXPECT_EQ(text.find("k3y"), std::string::npos);
    vesk::test::run_for(200ms);
    EXPECT_TRUE(server.requests().empty());
}

// Every label text inside `widget`.
void label_texts(Gtk::Widget& widget, std::vector<std::string>& texts) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) texts.push_back(label->get_text());
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        container->forall([&](Gtk::Widget& child) { label_texts(child, texts); });
}

// A first start steers to the interface new accounts use, says which account each interface
// is for, keeps one size, and saves on Enter wherever the focus is.
TEST_F(CurrentQueryWindowTest, FirstStartDialogOpensOnTheCurrentInterfaceAndEnterSaves) {
    open_window();
    const std::string hint = window_->result_stand_in().hint();
    for (const char* words : {"实时查询接口", "授权码 (customer)", "16 位", "经典接口"})
        EXPECT_NE(hint.find(words), std::string::npos) << words << " in " << hint;

    for (const bool from_check_box : {false, true}) {
        SCOPED_TRACE(from_check_box ? "from the check box" : "from the interface choice");
        if (from_check_box) fs::remove(vesk::settings_file_path());
        window_->open_settings();
        ASSERT_TRUE(run_until([&] {
            return window_->settings_dialog() && window_->settings_dialog()->get_mapped();
        }));
        auto& dialog = *window_->settings_dialog();
        EXPECT_EQ(dialog.interface_choice.get_active_id(), "current");
        std::vector<std::string> texts;
        label_texts(dialog, texts);
        for (const char* line : {vesk::messages::kCurrentAccount, vesk::messages::kClassicAccount})
            EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;

        vesk::test::run_for(200ms);
        const int width = dialog.get_allocated_width(), height = dialog.get_allocated_height();
        dialog.interface_choice.set_active_id("classic");
        vesk::test::run_for(300ms);
        EXPECT_EQ(dialog.get_allocated_width(), width);
        EXPECT_EQ(dialog.get_allocated_height(), height);
        dialog.interface_choice.set_active_id("current");
        vesk::test::run_for(100ms);

        if (from_check_box)
            dialog.show_key.grab_focus();
        else
            dialog.interface_choice.grab_focus();
        vesk::test::send_key(dialog, GDK_KEY_Return);
        ASSERT_TRUE(run_until([&] { return window_->settings_dialog() == nullptr; }));
        EXPECT_EQ(vesk::read_settings(vesk::settings_file_path()).values.Interface, "current");
    }
}

TEST_F(CurrentQueryWindowTest, SettingsDialogShowsTheChosenInterfacesFieldsAndSavesThem) {
    vesk::QuerySettings before;
    before.Current.RecognitionAddress = "http://127.0.0.1:8124";
    // The classic interface's address is no service address, but only the chosen interface's
    // settings are checked when saving.
    before.QueryBaseAddress = "http://127.0.0.1:8125/api";
    vesk::save_settings(vesk::settings_file_path(), before);
    open_window();
    window_->open_settings();
    ASSERT_TRUE(run_until([&] { return window_->settings_dialog() != nullptr; }));
    auto& dialog = *window_->settings_dialog();
    EXPECT_EQ(dialog.interface_choice.get_active_text(), "经典接口");
    EXPECT_TRUE(dialog.field("QueryBaseAddress").get_visible());
    EXPECT_FALSE(dialog.field("Customer").get_visible());

    dialog.interface_choice.set_active_id("current");
    EXPECT_EQ(dialog.interface_choice.get_active_text(), "实时查询接口");
    EXPECT_FALSE(dialog.field("QueryBaseAddress").get_visible());
    for (const char* key : {"Address", "Customer", "Key", "Phone", "RecognitionAddress"})
        EXPECT_TRUE(dialog.field(key).get_visible()) << key;
    EXPECT_EQ(dialog.field("Address").get_text(), "https://poll.kuaidi100.com");
    EXPECT_EQ(dialog.field("RecognitionAddress").get_text(), "http://127.0.0.1:8124");
    EXPECT_FALSE(dialog.field("Key").get_visibility()) << "the key is masked";
    dialog.show_key.set_active(true);
    EXPECT_TRUE(dialog.field("Key").get_visibility());

    dialog.field("Customer").set_text("CUSTOMER01");
    dialog.field("Key").set_text("k3y");
    dialog.field("Phone").set_text("5621");
    // Both addresses are checked; over plain http the key, or the signature made with it,
    // would go out in the clear to any host but this one.
    const std::string not_https =
        "此地址须为 https://：经 http:// 密钥或用它做的签名会以明文传出（仅本机地址 127.0.0.0/8 和 "
        "::1 可用 http://） (This address must be https://: over http:// the key, or the signature "
        "made with it, would go out in the clear (only the loopback addresses 127.0.0.0/8 and ::1 "
        "may use http://))";
    const struct {
        const char* address;
        const char* recognition;
        std::string message;
    } refused[] = {
        {"http://127.0.0.1:8123/poll", "http://127.0.0.1:8124",
         "设置中 [Current] 的 Address 不是可用的查询地址，请用 Ctrl+, 打开设置改正 (The service "
         "address must be http://host or http://host:port (or https://host or "
         "https://host:port), with no path and no trailing slash (Address in [Current] of the "
         "settings))"},
        {"http://poll.kuaidi100.com", "https://www.kuaidi100.com",
         "设置中 [Current] 的 Address 不是可用的查询地址，请用 Ctrl+, 打开设置改正 (" + not_https +
             " (Address in [Current] of the settings))"},
        {"https://poll.kuaidi100.com", "http://www.kuaidi100.com",
         "设置中 [Current] 的 RecognitionAddress 不是可用的查询地址，请用 Ctrl+, 打开设置改正 (" +
             not_https + " (RecognitionAddress in [Current] of the settings))"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.address);
        dialog.field("Address").set_text(r.address);
        dialog.field("RecognitionAddress").set_text(r.recognition);
        dialog.response(Gtk::RESPONSE_OK);
        ASSERT_TRUE(run_until([] { return !error_boxes().empty(); })) << "it was saved";
        EXPECT_EQ(error_box_text(), r.message);
        for (auto* box : error_boxes()) box->response(Gtk::RESPONSE_OK);
        ASSERT_TRUE(run_until([] { return error_boxes().empty(); }));
    }
    dialog.field("RecognitionAddress").set_text("http://127.0.0.1:8124");
    dialog.field("Address").set_text("http://127.0.0.1:8123");
    dialog.response(Gtk::RESPONSE_OK);
    ASSERT_TRUE(run_until([&] { return window_->settings_dialog() == nullptr; }));
    // The current interface's courier list starts with the recognition.
    EXPECT_EQ(window_->cbList.get_entry()->get_text(), "自动识别");

    const auto saved = vesk::read_settings(vesk::settings_file_path()).values;
    EXPECT_EQ(saved.Interface, "current");
    EXPECT_EQ(saved.Current.Address, "http://127.0.0.1:8123");
    EXPECT_EQ(saved.Current.Customer, "CUSTOMER01");
    EXPECT_EQ(saved.Current.Key, "k3y");
    EXPECT_EQ(saved.Current.Phone, "5621");
    EXPECT_EQ(saved.Current.RecognitionAddress, "http://127.0.0.1:8124");
    EXPECT_EQ(saved.QueryBaseAddress, "http://127.0.0.1:8125/api");
}

}  // namespace
