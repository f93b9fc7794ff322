// The query as the user drives it: OK in the real window against a local scripted service.
#include <gtest/gtest.h>
#include <gtkmm/messagedialog.h>
#include <webkit2/webkit2.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "base/messages.h"
#include "courier/courier_box.h"
#include "dialogs/error_box.h"
#include "dialogs/settings_dialog.h"
#include "settings/settings.h"
#include "shell/main.h"
#include "support/atspi_probe.h"
#include "support/broken_secret_service.h"
#include "support/expected_request.h"
#include "support/gtk_test.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/web_view_test.h"

namespace fs = std::filesystem;

namespace {

using vesk::test::run_for;
using vesk::test::run_until;
using vesk::test::ScriptedServer;
using vesk::test::send_key;
using namespace std::chrono_literals;

constexpr char kKey[] = "0123456789abcdef";

using vesk::test::error_box_text;
using vesk::test::error_boxes;

// The text of the first paragraph shown in `view`, read by a script of the program's own.
std::string paragraph_text(WebKitWebView* view) {
    return vesk::test::evaluate_javascript(view, "document.querySelector('p').textContent");
}

// A window whose settings point at a test server, in a private configuration folder.
class QueryWindowTest : public testing::Test {
  protected:
    void TearDown() override {
        for (auto* box : error_boxes()) box->hide();
        window_.reset();
    }

    // Opens the window with the courier list com.txt of `couriers` (none when empty).
    TfMain& open_window(std::string_view couriers = {}) {
        if (!couriers.empty()) couriers_.write("com.txt", couriers);
        window_ = std::make_unique<TfMain>(couriers_.path());
        vesk::install_default_error_handler(window_.get());
        EXPECT_TRUE(vesk::test::show_and_wait(*window_));
        EXPECT_TRUE(run_until([&] { return vesk::courier_items_ready(window_->cbList); }));
        // The view the first press of OK would make, made now so the tests can watch it.
        window_->create_result_pane();
        if (window_->webpage) vesk::test::enable_test_scripts(window_->webpage);
        return *window_;
    }
    // `remember` off: every press asks the service, where a parcel remembered within the
    // half hour would show its kept page.
    void use_service(const std::string& base_address, bool remember = true) {
        vesk::QuerySettings settings{base_address, kKey};
        if (!remember) settings.Parcels.Remember = "false";
        vesk::save_settings(vesk::settings_file_path(), settings);
    }
    void press_ok() { window_->btnOK.clicked(); }

    TfMain& window() { return *window_; }

    vesk::test::TempConfigHome config_;
    vesk::test::TempDir couriers_;
    std::unique_ptr<TfMain> window_;
};

TEST_F(QueryWindowTest, OkSendsTheQueryAndAFailureAnswerShowsItsStatusLine) {
    ScriptedServer server({"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here."});
    use_service(server.base_address());
    open_window();
    window().cbList.get_entry()->set_text("申通|shentong");
    window().enNo.set_text("  268000123 ");

    press_ok();
    ASSERT_TRUE(run_until([] { return !error_boxes().empty(); }));
    EXPECT_EQ(error_box_text(), "HTTP/1.1 404 Not Found.");
    EXPECT_FALSE(window().query_running());

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0],
              vesk::test::expected_request(
                  "/api?id=0123456789abcdef&com=shentong&nu=268000123&show=2&muti=1&order=asc",
                  "127.0.0.1:" + std::to_string(server.port())));
}

TEST_F(QueryWindowTest, AnswerIsShownInTheResultPane) {
    const std::string answer =
        "<table id='showtablecontext'><tr><td>2026-12-20 09:15:02</td>"
        "<td>【上海市】已签收，签收人：本人</td></tr></table>";
    ScriptedServer server(
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Content-Length: " +
         std::to_string(answer.size()) + "\r\n\r\n" + answer});
    use_service(server.base_address());
    open_window();
    auto* view = window().webpage;
    // Until the answer, the stand-in.
    EXPECT_NE(window().result_pane(), Glib::wrap(GTK_WIDGET(view)));
    EXPECT_EQ(window().result_pane()->get_accessible()->get_name(), "结果");

    press_ok();
    const auto shown = [&] {
        return vesk::test::evaluate_javascript(
            view, std::string("document.getElementById('showtablecontext') ? ") +
                      vesk::test::kAnswerText + " : ''");
    };

    ASSERT_TRUE(run_until([&] { return !window().query_running() && !shown().empty(); }));
    EXPECT_EQ(shown(), "2026-12-20 09:15:02\t【上海市】已签收，签收人：本人");
    EXPECT_EQ(window().result_pane(), Glib::wrap(GTK_WIDGET(view)));
    EXPECT_EQ(vesk::test::evaluate_javascript(view, "document.title"), "vesk");
    EXPECT_TRUE(error_boxes().empty());
}

TEST_F(QueryWindowTest, AnswerThatComesBeforeTheWindowIsDrawnStillFillsThePane) {
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n<p>early</p>\n"});
    use_service(server.base_address());
    window_ = std::make_unique<TfMain>(couriers_.path());
    vesk::install_default_error_handler(window_.get());
    EXPECT_EQ(window().webpage, nullptr);

    press_ok();
    ASSERT_TRUE(run_until([&] { return !window().query_running(); }));
    ASSERT_NE(window().webpage, nullptr);
    vesk::test::enable_test_scripts(window().webpage);
    ASSERT_TRUE(run_until([&] {
        return vesk::test::evaluate_javascript(window().webpage, vesk::test::kAnswerText) ==
               "early";
    }));
    EXPECT_TRUE(error_boxes().empty());
}

TEST_F(QueryWindowTest, TypedCourierIsCompletedAndItsCodeSentInTheListsEncoding) {
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    use_service(server.base_address());
    // A list saved on Windows: GBK, CR LF.
    open_window("\xC9\xEA\xCD\xA8|shentong\r\n\xCB\xB3\xB7\xE1|shunfeng\r\n");
    EXPECT_EQ(window().cbList.get_entry()->get_text(), "申通|shentong");

    window().cbList.get_entry()->grab_focus();
    send_key(window(), gdk_unicode_to_keyval(U'顺'));
    ASSERT_TRUE(
        run_until([&] { return window().cbList.get_entry()->get_text() == "顺丰|shunfeng"; }));
    window().enNo.set_text("SF1402857369145");
    send_key(window(), GDK_KEY_o, GDK_MOD1_MASK);

    // A button pressed from the keyboard shows itself pressed for a moment before it acts.
    ASSERT_TRUE(run_until([&] { return !server.requests().empty(); }));
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    const std::string request = server.requests()[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "POST /api?id=0123456789abcdef&com=shunfeng&nu=SF1402857369145&show=2&muti=1"
              "&order=asc HTTP/1.0");

    // A typed Chinese number goes out in GBK, percent-encoded on the request line.
    window().enNo.set_text("顺");
    press_ok();
    ASSERT_TRUE(server.wait_for_requests(2, 5s));
    EXPECT_NE(server.requests()[1].find("&nu=%CB%B3&"), std::string::npos) << server.requests()[1];
}

TEST_F(QueryWindowTest, BackslashAfterAUtf8CharacterOfAUtf8ListIsSentAsASlash) {
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    use_service(server.base_address());
    open_window("申通|shentong\n");
    // 申 is E7 94 B3 in UTF-8; read as GBK, B3 and the backslash would make one character.
    window().enNo.set_text("申\\");
    press_ok();
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    const std::string request = server.requests()[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "POST /api?id=0123456789abcdef&com=shentong&nu=%E7%94%B3/&show=2&muti=1&order=asc "
              "HTTP/1.0");
}

TEST_F(QueryWindowTest, WindowTakesInputWhileWaitingAndTheLatestPressWins) {
    ScriptedServer silent({}, ScriptedServer::End::stall);
    use_service(silent.base_address());
    open_window();
    window().enNo.set_text("1");

    press_ok();
    ASSERT_TRUE(silent.wait_for_requests(1, 5s));
    EXPECT_TRUE(window().query_running());
    ASSERT_TRUE(run_until([&] { return window().busy_indicator().get_visible(); }));

    // The window still reacts: typing reaches the number field.
    window().enNo.grab_focus();
    send_key(window(), GDK_KEY_End);
    send_key(window(), GDK_KEY_2);
    EXPECT_TRUE(run_until([&] { return window().enNo.get_text() == "12"; }));

    // A second press drops the first query's connection and starts a new one.
    press_ok();
    ASSERT_TRUE(silent.wait_for_requests(2, 5s));
    EXPECT_TRUE(silent.wait_for_ended(1, 5s));
    EXPECT_NE(silent.requests()[1].find("&nu=12&"), std::string::npos);
    EXPECT_TRUE(window().query_running());

    // Closing the window ends the query still waiting.
    window().close();
    window_.reset();
    EXPECT_TRUE(silent.wait_for_ended(2, 5s));
    EXPECT_TRUE(error_boxes().empty());
}

TEST_F(QueryWindowTest, AnAnswerOvertakenOnItsWayToTheWindowIsNotShown) {
    ScriptedServer first({"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n<p>first</p>"});
    ScriptedServer second({"HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n<p>second</p>"});
    use_service(first.base_address());
    open_window();
    window().enNo.set_text("1");

    press_ok();
    // The first answer is in, but the main loop does not run before the second press: the
    // answer is still on its way to the window when that press overtakes it.
    ASSERT_TRUE(first.wait_for_ended(1, 5s));
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!window().query_outcome_waiting() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(window().query_outcome_waiting());
    use_service(second.base_address());
    press_ok();

    ASSERT_TRUE(run_until([&] {
        return !window().query_running() && paragraph_text(window().webpage) == "second";
    })) << "shown: "
        << paragraph_text(window().webpage);
    run_for(300ms);
    EXPECT_EQ(paragraph_text(window().webpage), "second");
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
}

TEST_F(QueryWindowTest, BadServiceAddressInSettingsIsExplainedAndNothingIsSent) {
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
    const std::string path = vesk::settings_file_path();
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "[Query]\nQueryBaseAddress=" << server.base_address()
                        << "/api\nQueryKey=" << kKey << "\n";
    open_window();

    press_ok();
    ASSERT_TRUE(run_until([] { return !error_boxes().empty(); }));
    const std::string text = error_box_text();
    EXPECT_NE(text.find("http://host:port"), std::string::npos) << text;
    EXPECT_EQ(text.find(kKey), std::string::npos) << "the key must never be shown";
    run_for(200ms);
    EXPECT_TRUE(server.requests().empty());
}

// A settings file that cannot be used stops the query before anything is sent, and the
// settings dialog opens on it to mend it.
TEST_F(QueryWindowTest, UnusableSettingsFileSendsNothingShowsNoKeyAndTheDialogStillOpens) {
    ScriptedServer silent({}, ScriptedServer::End::stall);
    struct Case {
        const char* name;
        std::string text;  // empty: a FIFO, or with `kind` a symbolic link, a link to nowhere
        std::string problem;
        fs::file_type kind = fs::file_type::regular;
    };
    const std::string line_two = "[Query]\nQueryBaseAddress=" + silent.base_address() + "\n";
    const Case cases[] = {
        {"broken line", line_two + "QueryKey " + kKey + "\n", "has an error in line 3"},
        {"key not UTF-8", line_two + "QueryKey=" + kKey + "\xB7\xFE\n",
         "has an error in line 3: the value of QueryKey is not valid text"},
        {"fifo", "", "cannot be used: it is not a regular file", fs::file_type::fifo},
        // Taken for no settings, it sent the number to the built-in address.
        {"link to nowhere", "",
         "cannot be used: it is a symbolic link to a file that does not exist",
         fs::file_type::symlink},
    };
    open_window();
    window().enNo.set_text("268000123");
    const std::string path = vesk::settings_file_path();
    fs::create_directories(fs::path(path).parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        if (c.kind == fs::file_type::fifo)
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else if (c.kind == fs::file_type::symlink)
            fs::create_symlink(fs::path(path).parent_path() / "moved-away.ini", path);
        else
            std::ofstream(path, std::ios::binary) << c.text;

        // A FIFO used to hold the window until some other program opened it. The press
        // includes making the error box, which takes hundreds of milliseconds under the
        // sanitizers; reading the file alone is held to 100 ms in the settings tests.
        const auto start = std::chrono::steady_clock::now();
        press_ok();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        ASSERT_TRUE(run_until([] { return !error_boxes().empty(); }));
        EXPECT_EQ(error_box_text(), "The settings file " + path + " " + c.problem +
                                        ". Until it is mended no query is sent; Ctrl+, opens "
                                        "the settings.");
        EXPECT_EQ(error_box_text().find("0123"), std::string::npos);
        for (auto* box : error_boxes()) box->response(Gtk::RESPONSE_OK);
        ASSERT_TRUE(run_until([] { return error_boxes().empty(); }));

        send_key(window(), GDK_KEY_comma, GDK_CONTROL_MASK);
        ASSERT_TRUE(run_until([&] { return window().settings_dialog() != nullptr; }));
        EXPECT_TRUE(error_boxes().empty()) << error_box_text();
        auto& dialog = *window().settings_dialog();
        EXPECT_EQ(dialog.field("QueryKey").get_text(), "");
        dialog.response(Gtk::RESPONSE_CANCEL);
        ASSERT_TRUE(run_until([&] { return window().settings_dialog() == nullptr; }));
        EXPECT_EQ(fs::symlink_status(path).type(), c.kind);
    }
    run_for(200ms);
    EXPECT_TRUE(silent.requests().empty()) << "a query went out";
}

TEST_F(QueryWindowTest, SettingsDialogSavesAKeyLongerThanItsFieldWhole) {
    const std::string key(100000, 'k');
    vesk::save_settings(vesk::settings_file_path(), {"http://127.0.0.1:8123", key});
    open_window();
    send_key(window(), GDK_KEY_comma, GDK_CONTROL_MASK);
    ASSERT_TRUE(run_until([&] { return window().settings_dialog() != nullptr; }));
    auto& dialog = *window().settings_dialog();
    dialog.field("QueryBaseAddress").set_text("http://127.0.0.1:8124");
    dialog.response(Gtk::RESPONSE_OK);
    ASSERT_TRUE(run_until([&] { return window().settings_dialog() == nullptr; }));
    const auto saved = vesk::read_settings(vesk::settings_file_path());
    EXPECT_EQ(saved.values.QueryBaseAddress, "http://127.0.0.1:8124");
    EXPECT_EQ(saved.values.QueryKey, key);
}

// The accessible object of `tree` whose name or text is `text`, or null.
const vesk::test::AccessibleNode* accessible_with(
    const std::vector<vesk::test::AccessibleNode>& tree, const std::string& text) {
    for (const auto& node : tree)
        if (node.name == text || node.text == text) return &node;
    return nullptr;
}

// Bytes from outside that are not UTF-8 reach the screen reader decoded, and reading them
// does not end the program (the accessibility bridge aborts on invalid UTF-8).
TEST_F(QueryWindowTest, ScreenReaderReadsAGbkStatusLineDecoded) {
    // "HTTP/1.1 500 服务器错误" with the reason in GBK.
    ScriptedServer server(
        {"HTTP/1.1 500 \xB7\xFE\xCE\xF1\xC6\xF7\xB4\xED\xCE\xF3\r\n"
         "Content-Length: 0\r\n\r\n"});
    use_service(server.base_address());
    open_window();
    press_ok();
    ASSERT_TRUE(run_until([] { return !error_boxes().empty(); }));
    EXPECT_EQ(error_box_text(), "HTTP/1.1 500 服务器错误.");

    const auto tree = vesk::test::read_accessible_tree();
    EXPECT_NE(accessible_with(tree, "HTTP/1.1 500 服务器错误."), nullptr)
        << tree.size() << " accessible objects";
    EXPECT_TRUE(window().get_visible());
}

TEST_F(QueryWindowTest, ScreenReaderReadsASettingsPathThatIsNotUtf8Decoded) {
    // A configuration folder named 设置 in GBK.
    const fs::path folder = config_.path() / "\xC9\xE8\xD6\xC3";
    fs::create_directories(folder);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    open_window();
    send_key(window(), GDK_KEY_comma, GDK_CONTROL_MASK);
    ASSERT_TRUE(run_until([&] { return window().settings_dialog() != nullptr; }));
    const std::string line = "保存到 " + config_.path().string() + "/设置/vesk/settings.ini";

    const auto tree = vesk::test::read_accessible_tree();
    EXPECT_NE(accessible_with(tree, line), nullptr) << tree.size() << " accessible objects";
    EXPECT_TRUE(window().settings_dialog()->get_visible());
    window().settings_dialog()->response(Gtk::RESPONSE_CANCEL);
}

// A web process that keeps crashing gives one box at a time, and the next answer shows.
TEST_F(QueryWindowTest, CrashStormGivesOneBoxAndTheNextAnswerShows) {
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n<p>recovered</p>"});
    use_service(server.base_address());
    open_window();
    auto* view = window().webpage;
    int loads_finished = 0;
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                         if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(count);
                     }),
                     &loads_finished);
    ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(view); }));
    for (int i = 0; i < 10; ++i) {
        const int before = loads_finished;
        webkit_web_view_terminate_web_process(view);
        // The view goes back to an empty page in a fresh web process, which the next kill ends.
        ASSERT_TRUE(run_until([&] { return loads_finished > before; })) << "kill " << i;
    }
    run_for(200ms);
    EXPECT_EQ(error_boxes().size(), 1u);
    EXPECT_EQ(error_box_text(), "The result view stopped unexpectedly.");
    for (auto* box : error_boxes()) box->response(Gtk::RESPONSE_OK);

    press_ok();
    ASSERT_TRUE(run_until([&] { return paragraph_text(view) == "recovered"; }));
    EXPECT_TRUE(error_boxes().empty());
}

TEST_F(QueryWindowTest, SettingsDialogRefusesBadAddressAndSavesGoodOne) {
    open_window();
    send_key(window(), GDK_KEY_comma, GDK_CONTROL_MASK);
    ASSERT_TRUE(run_until([&] { return window().settings_dialog() != nullptr; }));
    auto& dialog = *window().settings_dialog();
    // A first start offers the current interface; this user has a classic key.
    dialog.interface_choice.set_active_id("classic");
    EXPECT_EQ(dialog.field("QueryBaseAddress").get_text(), "http://api.kuaidi100.com");
    EXPECT_FALSE(dialog.field("QueryKey").get_visibility()) << "the key is masked";
    dialog.show_key.set_active(true);
    EXPECT_TRUE(dialog.field("QueryKey").get_visibility());

    dialog.field("QueryBaseAddress").set_text("http://127.0.0.1:8123/");
    dialog.field("QueryKey").set_text(kKey);
    dialog.response(Gtk::RESPONSE_OK);
    ASSERT_TRUE(run_until([] { return !error_boxes().empty(); }));
    EXPECT_TRUE(dialog.get_visible());
    EXPECT_FALSE(fs::exists(vesk::settings_file_path()));
    for (auto* box : error_boxes()) box->response(Gtk::RESPONSE_OK);

    dialog.field("QueryBaseAddress").set_text("http://127.0.0.1:8123");
    dialog.response(Gtk::RESPONSE_OK);
    EXPECT_TRUE(run_until([&] { return window().settings_dialog() == nullptr; }));
    const auto saved = vesk::read_settings(vesk::settings_file_path());
    EXPECT_EQ(saved.values.QueryBaseAddress, "http://127.0.0.1:8123");
    EXPECT_EQ(saved.values.QueryKey, kKey);
    EXPECT_EQ(fs::status(vesk::settings_file_path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// Presses and releases mouse `button` over the middle of `widget`, which has a window of
// its own.
void click(Gtk::Widget& widget, guint button) {
    vesk::test::send_click(widget.get_window()->gobj(), widget.get_allocated_width() / 2,
                           widget.get_allocated_height() / 2, button);
}

// A Secret Service that never answers: the window comes up without asking it, OK goes on
// without waiting for it, and once it has had its 2 s the press says so and sends nothing.
TEST_F(QueryWindowTest, AKeyringThatNeverAnswersHoldsNeitherTheWindowNorOkAndNothingIsSent) {
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n<p>a</p>\n"});
    vesk::save_settings(vesk::settings_file_path(), vesk::QuerySettings{server.base_address(), ""});
    vesk::test::BrokenSecretService keyring(vesk::test::BrokenSecretService::Answers::never);
    open_window("申通|shentong\n");
    EXPECT_EQ(keyring.calls(), 0);

    window().cbList.get_entry()->set_text("申通|shentong");
    window().enNo.set_text("268000123");
    press_ok();
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
    // The wait for the keys shows as the query's.
    ASSERT_TRUE(run_until(
        [&] { return window().busy_indicator().get_visible() || !error_boxes().empty(); }));
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
    ASSERT_TRUE(run_until([] { return !error_boxes().empty(); }));
    EXPECT_EQ(error_box_text(), vesk::messages::kKeyringSilent);
    EXPECT_FALSE(window().busy_indicator().get_visible());
    EXPECT_GT(keyring.calls(), 0);
    EXPECT_TRUE(server.requests().empty());
}

// The classic answer is the service's own HTML: a link of the program's scheme planted in it,
// over the whole pane, is clicked through the pointer and asks nothing, fills nothing.
TEST_F(QueryWindowTest, AProgramsLinkPlantedInAClassicAnswerSendsAndFillsNothing) {
    const std::string answer =
        "<p>answer</p><a style='position:fixed;left:0;top:0;width:100%;height:100%' "
        "target='_blank' href='vesk:courier?code=ems&amp;number=999999999999'>EMS</a>";
    ScriptedServer server(
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(answer.size()) + "\r\n\r\n" + answer});
    use_service(server.base_address(), false);
    open_window("申通|shentong\nEMS|ems\n");
    window().cbList.get_entry()->set_text("申通|shentong");
    window().enNo.set_text("268000123");
    press_ok();
    ASSERT_TRUE(run_until([&] {
        return !webkit_web_view_is_loading(window().webpage) &&
               paragraph_text(window().webpage) == "answer";
    }));

    click(*window().result_pane(), 1);
    run_for(500ms);  // room for the query the link asks for
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(window().query_running());
    EXPECT_EQ(window().enNo.get_text(), "268000123");
    EXPECT_EQ(window().cbList.get_entry()->get_text(), "申通|shentong");
}

TEST_F(QueryWindowTest, ASettingsLinkToNowhereIsNoFirstStartButItsProblem) {
    fs::create_directories(fs::path(vesk::settings_file_path()).parent_path());
    fs::create_symlink(config_.path() / "gone.ini", vesk::settings_file_path());
    open_window();
    const std::string hint = window().result_stand_in().hint();
    EXPECT_NE(hint.find(vesk::messages::kDanglingLink), std::string::npos) << hint;
    EXPECT_NE(hint.find(vesk::settings_file_path()), std::string::npos) << hint;
}

TEST_F(QueryWindowTest, FirstStartHintShowsUntilSettingsAreSavedAndThePaneUntilTheFirstAnswer) {
    ASSERT_FALSE(fs::exists(vesk::settings_file_path()));
    open_window();
    auto& stand_in = window().result_stand_in();
    Gtk::Widget& view = *Glib::wrap(GTK_WIDGET(window().webpage));
    EXPECT_TRUE(stand_in.get_visible());
    EXPECT_FALSE(view.get_visible());
    EXPECT_EQ(window().result_pane(), &stand_in);
    EXPECT_EQ(stand_in.hint(), vesk::messages::kFirstStartHint);
    // In the pane's place, named as the pane, and reached by the keyboard as the pane.
    int x = -1, y = -1;
    ASSERT_TRUE(stand_in.translate_coordinates(window().GroupBox2, 0, 0, x, y));
    EXPECT_EQ(
        std::make_tuple(x, y, stand_in.get_allocated_width(), stand_in.get_allocated_height()),
        std::make_tuple(2, 15, 559, 328));
    EXPECT_EQ(stand_in.get_accessible()->get_name(), "结果");
    int width = 0, height = 0;
    window().get_size(width, height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(614, 474)) << "the hint widened it";
    window().cbList.get_entry()->grab_focus();
    send_key(window(), GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_TRUE(stand_in.is_focus());

    // A right-click on it reaches the window, whose menu offers the settings. (Whether the
    // menu then shows depends on a pointer grab, which tests sharing the display may hold.)
    std::vector<guint> presses;
    window().signal_button_press_event().connect(
        [&](GdkEventButton* event) {
            if (gdk_event_triggers_context_menu(reinterpret_cast<GdkEvent*>(event)))
                presses.push_back(event->button);
            return false;
        },
        false);
    click(*window().result_pane(), 3);
    EXPECT_EQ(presses, std::vector<guint>{3});
    GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(window().gobj()));
    ASSERT_EQ(g_list_length(menus), 1u);
    auto* menu = Glib::wrap(GTK_MENU(menus->data));
    ASSERT_EQ(menu->get_children().size(), 3u);
    EXPECT_EQ(dynamic_cast<Gtk::MenuItem*>(menu->get_children()[0])->get_label(), "最近的快递");
    EXPECT_EQ(dynamic_cast<Gtk::MenuItem*>(menu->get_children()[1])->get_label(), "全部刷新");
    EXPECT_EQ(dynamic_cast<Gtk::MenuItem*>(menu->get_children()[2])->get_label(), "设置…");
    menu->popdown();

    // Settings saved: the hint has done its work.
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n<p>arrived</p>\n"});
    send_key(window(), GDK_KEY_comma, GDK_CONTROL_MASK);
    ASSERT_TRUE(run_until([&] { return window().settings_dialog() != nullptr; }));
    window().settings_dialog()->interface_choice.set_active_id("classic");
    window().settings_dialog()->field("QueryBaseAddress").set_text(server.base_address());
    window().settings_dialog()->response(Gtk::RESPONSE_OK);
    ASSERT_TRUE(run_until([&] { return window().settings_dialog() == nullptr; }));
    EXPECT_EQ(stand_in.hint(), "");
    EXPECT_TRUE(stand_in.get_visible());

    // The first answer takes the pane, as any page does later.
    press_ok();
    ASSERT_TRUE(run_until([&] {
        return !window().query_running() && !webkit_web_view_is_loading(window().webpage);
    }));
    EXPECT_FALSE(stand_in.get_visible());
    EXPECT_TRUE(view.get_visible());
    EXPECT_EQ(window().result_pane(), &view);
    EXPECT_EQ(paragraph_text(window().webpage), "arrived");
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
}

// The web view comes only with the first answer, settings or not; without the first start's
// reason for it, the stand-in gives no hint.
TEST_F(QueryWindowTest, WithSettingsThePaneIsAStandInWithoutHintUntilTheFirstAnswer) {
    use_service("http://127.0.0.1:1");
    open_window();
    EXPECT_TRUE(window().result_stand_in().get_visible());
    EXPECT_EQ(window().result_stand_in().hint(), "");
    EXPECT_EQ(window().result_pane(), &window().result_stand_in());
}

TEST_F(QueryWindowTest, HundredQueriesInARowEachShowTheirOwnAnswer) {
    // Two services that answer differently, taken in turn, so each page must replace the last.
    const auto service = [](const std::string& text) {
        const std::string body = "<p>" + text + "</p>";
        return std::make_unique<ScriptedServer>(std::vector<ScriptedServer::Chunk>{
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
            body});
    };
    const std::unique_ptr<ScriptedServer> services[] = {service("parcel one"),
                                                        service("parcel two")};
    open_window();
    int loads_finished = 0;
    g_signal_connect(window().webpage, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                         if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(count);
                     }),
                     &loads_finished);
    // The empty page the view starts with.
    ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(window().webpage); }));
    window().enNo.set_text("268000123");

    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE("query " + std::to_string(i));
        use_service(services[i % 2]->base_address(), false);
        const int before = loads_finished;
        press_ok();
        ASSERT_TRUE(run_until([&] {
            return loads_finished > before && !webkit_web_view_is_loading(window().webpage) &&
                   !window().query_running();
        }));
        EXPECT_EQ(paragraph_text(window().webpage), i % 2 ? "parcel two" : "parcel one");
    }
    EXPECT_EQ(services[0]->requests().size(), 50u);
    EXPECT_EQ(services[1]->requests().size(), 50u);
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
}

TEST_F(QueryWindowTest, ResultViewFailureShowsInTheWindowsErrorBox) {
    open_window();
    webkit_web_view_terminate_web_process(window().webpage);
    ASSERT_TRUE(run_until([&] { return !error_boxes(&window()).empty(); }));
    EXPECT_EQ(error_box_text(&window()), "The result view stopped unexpectedly.");
}

TEST_F(QueryWindowTest, HttpsServiceWithAnUntrustedCertificateIsNamedAndGetsNoRequest) {
    // The program trusts the system's CA store alone, which does not hold this test's CA.
    vesk::test::TestCa ca;
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
                          ScriptedServer::End::stall,
                          ca.issue({"127.0.0.1"}, -1h, 24h, vesk::test::TestCa::Chain::leaf_only));
    use_service(server.base_address());
    open_window();
    window().enNo.set_text("1");

    press_ok();
    // Reading the system's CA store takes milliseconds here, but far more than the usual
    // limit under the sanitizers on a loaded machine.
    ASSERT_TRUE(run_until([] { return !error_boxes().empty(); }, std::chrono::minutes(1)));
    EXPECT_EQ(error_box_text(),
              "The service's certificate is not trusted (unable to get local issuer "
              "certificate).");
    ASSERT_TRUE(server.wait_for_ended(1, 5s));
    EXPECT_EQ(server.requests()[0], "") << "request bytes reached the server";
}

}  // namespace
