// Remembered parcels as the user meets them in the real window: the half-hour rule, the kept
// pages, the number field's list, the pane's list, a broken store file, and the watch with
// its desktop notification (a notification service of the test's own on its private bus).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm/application.h>
#include <gtkmm/treeview.h>
#include <webkit2/webkit2.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "dialogs/error_box.h"
#include "dialogs/phone_dialog.h"
#include "sample_service/demo_parcels.h"
#include "sample_service/server.h"
#include "settings/settings.h"
#include "shell/main.h"
#include "store/parcel_store.h"
#include "store/sqlite_db.h"
#include "support/gtk_test.h"
#include "support/main_window.h"
#include "support/notification_peer.h"
#include "support/sample_settings.h"
#include "support/scripted_server.h"
#include "support/stored_parcels.h"
#include "support/temp_dir.h"
#include "support/web_view_test.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using vesk::test::error_box_text;
using vesk::test::error_boxes;
using vesk::test::give_keyboard_focus;
using vesk::test::NotificationPeer;
using vesk::test::run_for;
using vesk::test::run_until;
using vesk::test::ScriptedServer;
using vesk::test::send_key;

vesk::store::Seconds minutes_ago(int minutes) {
    return vesk::test::ago(std::chrono::minutes(minutes));
}

std::string ok_answer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

class ParcelsWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        couriers_.write("com.txt", "申通|shentong\n顺丰速运|shunfeng\n圆通速递|yuantong\n");
    }
    void TearDown() override {
        for (auto* box : error_boxes()) box->hide();
        window_.reset();
    }

    fs::path store_path() const { return vesk::test::store_file_in(config_.data_path()); }

    // Writes parcels into the store as an earlier run would have left them.
    void remember(const std::vector<vesk::store::Answered>& answers) {
        vesk::test::remember(store_path(), answers);
    }

    static vesk::store::Answered classic(std::string code, std::string number, std::string page,
                                         vesk::store::Seconds checked) {
        vesk::store::Answered answer;
        answer.key = {"classic", std::move(code), std::move(number)};
        answer.outcome.page = std::move(page);
        answer.checked = checked;
        return answer;
    }

    void use_classic(const std::string& base, const std::string& remember = "true") {
        vesk::QuerySettings settings{base, "0123456789abcdef"};
        settings.Parcels.Remember = remember;
        vesk::save_settings(vesk::settings_file_path(), settings);
    }

    // Opens the window and waits until it has read the store (when it opens one).
    TfMain& open_window(std::size_t parcels_listed = 0) {
        vesk::test::open_main_window(window_, couriers_.path());
        EXPECT_TRUE(run_until([&] { return window_->parcel_list().size() == parcels_listed; }));
        return *window_;
    }

    std::string paragraph(int index) {
        return vesk::test::evaluate_javascript(
            window_->webpage, "(document.querySelectorAll('p')[" + std::to_string(index) +
                                  "] || {textContent: ''}).textContent");
    }

    // Waits until the first paragraph of the page shown reads `text`.
    bool page_opens_with(const std::string& text) {
        return run_until(
            [&] { return !webkit_web_view_is_loading(window_->webpage) && paragraph(0) == text; });
    }

    void press_ok(const std::string& courier, const std::string& number) {
        window_->cbList.get_entry()->set_text(courier);
        window_->enNo.set_text(number);
        window_->btnOK.clicked();
    }

    vesk::test::TempConfigHome config_;
    vesk::test::TempDir couriers_;
    std::unique_ptr<TfMain> window_;
};

TEST_F(ParcelsWindowTest, OkWithinHalfAnHourShowsTheKeptPageAndSendsNothingUntilPressedAgain) {
    ScriptedServer server({ok_answer("<p>fresh answer</p>")});
    use_classic(server.base_address());
    remember(
        {classic("shentong", "268000123",
                 "<html><head></head><body><p>kept answer</p></body></html>", minutes_ago(12))});
    open_window(1);

    press_ok("申通|shentong", "268000123");
    ASSERT_TRUE(run_until([&] { return paragraph(1) == "kept answer"; }));
    const std::string notice = paragraph(0);
    EXPECT_EQ(notice.rfind("上次查询 ", 0), 0u) << notice;
    EXPECT_NE(notice.find("（12 分钟前）。同一单号半小时内再查可能被锁定；再按一次 OK 仍然查询。"),
              std::string::npos)
        << notice;
    run_for(200ms);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(window_->query_running());

    // Pressed again on the same parcel: asked after all, and remembered anew.
    window_->btnOK.clicked();
    ASSERT_TRUE(page_opens_with("fresh answer"));
    EXPECT_EQ(server.requests().size(), 1u);
    auto opened = vesk::store::ParcelStore::open(store_path().string());
    ASSERT_TRUE(opened.store);
    auto parcel = opened.store->find({"classic", "shentong", "268000123"});
    ASSERT_TRUE(parcel);
    EXPECT_NE(parcel->outcome.page.find("fresh answer"), std::string::npos);
    EXPECT_GT(parcel->last_checked, minutes_ago(1));

    // A third press is a first one again: the answer just fetched is kept.
    ASSERT_TRUE(run_until([&] { return !window_->store_working(); }));
    window_->btnOK.clicked();
    ASSERT_TRUE(run_until([&] { return paragraph(1) == "fresh answer"; }));
    EXPECT_EQ(paragraph(0).rfind("上次查询 ", 0), 0u) << paragraph(0);
    run_for(200ms);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The store's thread is held up in a write (the test holds the file's write lock, as a page of
// many megabytes would): a kept page read behind it comes after the answer to a later press,
// and must not take that answer's place.
TEST_F(ParcelsWindowTest, AKeptPageReadLateNeverReplacesTheAnswerOfALaterPress) {
    ScriptedServer server({ok_answer("<p>fresh answer</p>")});
    use_classic(server.base_address());
    remember({classic("shentong", "268000123", "<p>kept answer</p>", minutes_ago(12))});
    open_window(1);

    vesk::store::Database lock(store_path().string());
    lock.execute("BEGIN IMMEDIATE");
    press_ok("申通|shentong", "111111111");
    ASSERT_TRUE(page_opens_with("fresh answer"));  // its write now waits for the lock
    press_ok("申通|shentong", "268000123");        // kept: its page is read behind that write
    EXPECT_FALSE(window_->query_running());
    press_ok("申通|shentong", "222222222");
    ASSERT_TRUE(run_until([&] {
        return server.requests().size() == 2 && !window_->query_running() &&
               !webkit_web_view_is_loading(window_->webpage);
    }));
    ASSERT_EQ(paragraph(0), "fresh answer");
    lock.execute("COMMIT");
    ASSERT_TRUE(run_until([&] { return !window_->store_working(); }));
    run_for(200ms);
    EXPECT_EQ(paragraph(0), "fresh answer") << paragraph(1);
    EXPECT_EQ(window_->parcel_list().size(), 3u);
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
}

TEST_F(ParcelsWindowTest, AnAnswerOlderThanHalfAnHourIsAskedForAgain) {
    ScriptedServer server({ok_answer("<p>fresh answer</p>")});
    use_classic(server.base_address());
    remember({classic("shentong", "268000123", "<p>kept answer</p>", minutes_ago(31))});
    open_window(1);
    press_ok("申通|shentong", "268000123");
    ASSERT_TRUE(page_opens_with("fresh answer"));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ParcelsWindowTest, WithRememberOffNothingIsWritten) {
    ScriptedServer server({ok_answer("<p>fresh answer</p>")});
    use_classic(server.base_address(), "false");
    open_window();
    press_ok("申通|shentong", "268000123");
    ASSERT_TRUE(page_opens_with("fresh answer"));
    run_for(100ms);
    EXPECT_FALSE(fs::exists(config_.data_path() / "vesk"));
    EXPECT_EQ(window_->parcel_list().size(), 0u);
}

TEST_F(ParcelsWindowTest, ABrokenStoreFileIsKeptAndNamedAndTheWindowStillQueries) {
    ScriptedServer server({ok_answer("<p>fresh answer</p>")});
    use_classic(server.base_address());
    fs::create_directories(store_path().parent_path());
    const std::string garbage(3000, '\x13');
    std::ofstream(store_path(), std::ios::binary) << garbage;

    window_ = std::make_unique<TfMain>(couriers_.path());
    vesk::install_default_error_handler(window_.get());
    ASSERT_TRUE(vesk::test::show_and_wait(*window_));
    ASSERT_TRUE(run_until([] { return !error_boxes().empty(); }));
    const std::string message = error_box_text();
    EXPECT_NE(message.find(store_path().string()), std::string::npos) << message;
    EXPECT_NE(message.find(store_path().string() + ".broken"), std::string::npos) << message;
    EXPECT_EQ(vesk::test::read_file(store_path().string() + ".broken"), garbage);
    for (auto* box : error_boxes()) box->hide();

    window_->create_result_pane();
    vesk::test::enable_test_scripts(window_->webpage);
    press_ok("申通|shentong", "268000123");
    ASSERT_TRUE(page_opens_with("fresh answer"));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(window_->parcel_list().size(), 1u);  // remembered in the new store
}

using Rows = std::vector<std::string>;

// Chooses row `index` of the number field's list as its popup does. (The popup itself takes
// the display's pointer and keyboard while it shows, and window tests share one display.)
void choose_row(TfMain& window, int index) {
    const auto completion = window.enNo.get_completion();
    const auto model = completion->get_model();
    auto row = model->children().begin();
    for (int i = 0; i < index; ++i) ++row;
    gboolean handled = FALSE;
    g_signal_emit_by_name(completion->gobj(), "match-selected", model->gobj(), row.gobj(),
                          &handled);
    EXPECT_TRUE(handled);
}

TEST_F(ParcelsWindowTest, TheNumberFieldOffersRememberedParcelsAndChoosingOneFillsBothFields) {
    use_classic(ScriptedServer({}, ScriptedServer::End::stall).base_address());
    vesk::store::Answered current;
    current.key = {"current", "shunfeng", "SF1402857369145"};
    current.courier_name = "顺丰速运";
    current.outcome = {"3", "已签收", "", "", "<p>signed</p>", ""};
    current.checked = minutes_ago(5);
    remember({classic("shentong", "268000123", "<p>a</p>", minutes_ago(300)), current});
    open_window(2);

    // Empty: all of them, most recent first.
    EXPECT_EQ(window_->number_list().rows(),
              (Rows{"SF1402857369145 — 顺丰速运 — 已签收", "268000123 — 申通"}));
    // Typing narrows them to the numbers that begin with what was typed, in any case.
    window_->enNo.set_text("sf14");
    EXPECT_EQ(window_->number_list().rows(), Rows{"SF1402857369145 — 顺丰速运 — 已签收"});
    window_->enNo.set_text("268");
    EXPECT_EQ(window_->number_list().rows(), Rows{"268000123 — 申通"});
    window_->enNo.set_text("");

    // Choosing one fills 公司 and 快递号码, and sends nothing.
    choose_row(*window_, 0);
    EXPECT_EQ(window_->enNo.get_text(), "SF1402857369145");
    EXPECT_EQ(window_->cbList.get_entry()->get_text(), "顺丰速运|shunfeng");
    EXPECT_FALSE(window_->query_running());

    // A parcel answered now comes first (put straight into the list as stored, without the
    // name the window gives its courier).
    window_->enNo.set_text("");
    {
        auto opened = vesk::store::ParcelStore::open(store_path().string());
        const auto id =
            opened.store->record(classic("shentong", "268000123", "<p>b</p>", minutes_ago(0)));
        window_->parcel_list().put(*opened.store->get(id));
    }
    EXPECT_EQ(window_->number_list().rows(),
              (Rows{"268000123 — shentong", "SF1402857369145 — 顺丰速运 — 已签收"}));
}

TEST_F(ParcelsWindowTest, TheNumberFieldShowsAtMostAHundredOfManyParcelsTheMostRecentFirst) {
    use_classic(ScriptedServer({}, ScriptedServer::End::stall).base_address());
    std::vector<vesk::store::Answered> answers;
    for (int i = 0; i < 150; ++i)
        answers.push_back(classic("shentong", "7700" + std::to_string(1000 + i), "<p>p</p>",
                                  minutes_ago(1000 - i)));
    remember(answers);
    open_window(150);
    auto rows = window_->number_list().rows();
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.front(), "77001149 — 申通");
    EXPECT_EQ(rows.back(), "77001050 — 申通");
    window_->enNo.set_text("7700100");  // ten of them, all shown
    rows = window_->number_list().rows();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.front(), "77001009 — 申通");
}

// A kept page is from the store, whoever wrote it: a classic answer's link of the program's
// scheme, clicked through the pointer once the user has moved to the current interface,
// asks nothing (it would send a signed query with the phone) and fills nothing.
TEST_F(ParcelsWindowTest, AProgramsLinkInAKeptClassicPageSendsNothingUnderTheCurrentInterface) {
    ScriptedServer server({ok_answer("{}")});
    vesk::QuerySettings settings;
    settings.Interface = vesk::kCurrentInterface;
    settings.Current.Address = server.base_address();
    settings.Current.RecognitionAddress = server.base_address();
    settings.Current.Customer = "CUSTOMER";
    settings.Current.Key = "KEY";
    settings.Current.Phone = "5621";
    vesk::save_settings(vesk::settings_file_path(), settings);
    remember({classic("shentong", "268000123",
                      "<html><body><p>kept answer</p><a style='position:fixed;left:0;top:0;"
                      "width:100%;height:100%' href='vesk:courier?code=ems&amp;number="
                      "999999999999'>EMS</a></body></html>",
                      minutes_ago(180))});
    std::int64_t id = 0;
    {
        auto opened = vesk::store::ParcelStore::open(store_path().string());
        id = opened.store->find({"classic", "shentong", "268000123"})->id;
    }
    open_window(1);
    window_->show_parcel(id);
    ASSERT_TRUE(run_until([&] { return paragraph(1) == "kept answer"; }, 30s))
        << paragraph(0) << " | " << paragraph(1) << " | " << error_box_text();
    window_->enNo.set_text("");

    auto* pane = Glib::wrap(GTK_WIDGET(window_->webpage));
    vesk::test::send_click(pane->get_window()->gobj(), pane->get_allocated_width() / 2,
                           pane->get_allocated_height() / 2, 1);
    run_for(500ms);  // room for the query the link asks for
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(window_->query_running());
    EXPECT_EQ(window_->enNo.get_text(), "");
}

TEST_F(ParcelsWindowTest, ThePaneListsParcelsShowsOneOfflineAndForgetsOneWithUndo) {
    // No service at all: kept pages need none.
    use_classic("http://127.0.0.1:9");
    remember({classic("shentong", "268000123",
                      "<html><body><p>kept page of 268000123</p></body></html>", minutes_ago(180)),
              classic("shunfeng", "SF1402857369145", "<p>kept SF</p>", minutes_ago(2))});
    open_window(2);
    auto& pane = window_->result_stand_in();
    ASSERT_TRUE(pane.listing());
    auto& list = pane.parcel_view();
    EXPECT_EQ(list.get_accessible()->get_name(), "最近的快递");

    // Tab reaches the list as the pane; Enter on its second row shows that parcel's page.
    give_keyboard_focus(*window_);
    window_->btnOK.grab_focus();
    send_key(*window_, GDK_KEY_Tab);
    EXPECT_TRUE(list.is_focus());
    list.set_cursor(Gtk::TreeModel::Path("1"));
    send_key(*window_, GDK_KEY_Return);
    ASSERT_TRUE(run_until([&] { return paragraph(1) == "kept page of 268000123"; }, 30s))
        << paragraph(0) << " | " << paragraph(1) << " | " << window_->enNo.get_text();
    EXPECT_EQ(paragraph(0).rfind("上次查询 ", 0), 0u) << paragraph(0);
    EXPECT_NE(paragraph(0).find("（3 小时前）的结果。"), std::string::npos) << paragraph(0);
    EXPECT_EQ(window_->enNo.get_text(), "268000123");
    EXPECT_EQ(window_->cbList.get_entry()->get_text(), "申通|shentong");
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();

    // 最近的快递 brings the list back; Delete forgets the parcel under the cursor...
    window_->show_recent_parcels();
    EXPECT_EQ(window_->result_pane(), &pane);
    list.set_cursor(Gtk::TreeModel::Path("0"));
    give_keyboard_focus(*window_);
    list.grab_focus();
    send_key(*window_, GDK_KEY_Delete);
    ASSERT_TRUE(run_until([&] { return window_->parcel_list().size() == 1u; }));
    {
        auto opened = vesk::store::ParcelStore::open(store_path().string());
        EXPECT_FALSE(opened.store->find({"classic", "shunfeng", "SF1402857369145"}));
    }
    // ...and 撤销 puts it back, page and all.
    ASSERT_TRUE(pane.undo_button().is_visible());
    pane.undo_button().clicked();
    ASSERT_TRUE(run_until([&] { return window_->parcel_list().size() == 2u; }));
    auto opened = vesk::store::ParcelStore::open(store_path().string());
    auto back = opened.store->find({"classic", "shunfeng", "SF1402857369145"});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->outcome.page, "<p>kept SF</p>");
    EXPECT_FALSE(pane.undo_button().is_visible());

    // By keyboard alone: Delete, then Ctrl+Z.
    list.set_cursor(Gtk::TreeModel::Path("1"));
    give_keyboard_focus(*window_);
    list.grab_focus();
    send_key(*window_, GDK_KEY_Delete);
    ASSERT_TRUE(run_until([&] { return window_->parcel_list().size() == 1u; }));
    send_key(*window_, GDK_KEY_z, GDK_CONTROL_MASK);
    ASSERT_TRUE(run_until([&] { return window_->parcel_list().size() == 2u; }));
    EXPECT_TRUE(opened.store->find({"classic", "shentong", "268000123"}));
}

// A parcel whose page was too large to keep: the list says so, and so does its kept page,
// which has nothing else to show.
TEST_F(ParcelsWindowTest, APageNotKeptIsSaidSoInTheListAndWhenTheParcelIsShown) {
    use_classic("http://127.0.0.1:9");
    remember({classic("shentong", "268000123", "<p>" + std::string(2 * 1024 * 1024, 'x') + "</p>",
                      minutes_ago(180))});
    open_window(1);
    auto& pane = window_->result_stand_in();
    ASSERT_TRUE(pane.listing());
    auto& list = pane.parcel_view();
    const auto row = *window_->parcel_list().model()->children().begin();
    const std::string state = Glib::ustring(row[window_->parcel_list().columns().state]);
    EXPECT_NE(state.find("页面未保存"), std::string::npos) << state;
    list.set_cursor(Gtk::TreeModel::Path("0"));
    give_keyboard_focus(*window_);
    list.grab_focus();
    send_key(*window_, GDK_KEY_Return);
    ASSERT_TRUE(run_until(
        [&] {
            return paragraph(0).find("这次的页面没有保存：超过 1 MiB 的页面不保存") !=
                   std::string::npos;
        },
        30s))
        << paragraph(0);
    EXPECT_EQ(paragraph(0).rfind("上次查询 ", 0), 0u) << paragraph(0);
    EXPECT_EQ(paragraph(1), "");
}
class WatchWindowTest : public ParcelsWindowTest {
  protected:
    void SetUp() override {
        ParcelsWindowTest::SetUp();
        service_.listen(0);
        service_thread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override {
        if (app_ && window_) app_->remove_window(*window_);
        if (app_) app_->remove_action("show-parcel");
        ParcelsWindowTest::TearDown();
        app_.reset();
        io_.stop();
        service_thread_.join();
    }
    void use_current_with_watch() {
        vesk::QuerySettings settings;
        vesk::test::point_at_sample_service(settings, service_.base_address());
        settings.Parcels.Watch = "true";
        settings.Parcels.WatchMinutes = "30";
        vesk::save_settings(vesk::settings_file_path(), settings);
    }

    boost::asio::io_context io_;
    vesk::sample_service::SampleService service_{io_, ""};
    std::thread service_thread_;
    // The application, one for the test process as for the program's: GTK keeps one that was
    // registered on the bus for the process's life, and another cannot register after it.
    static Glib::RefPtr<Gtk::Application> application() {
        static const auto app = [] {
            auto made = Gtk::Application::create("io.github.vesk.ParcelsWindowTest",
                                                 Gio::APPLICATION_NON_UNIQUE);
            return made->register_application() ? made : Glib::RefPtr<Gtk::Application>();
        }();
        return app;
    }

    Glib::RefPtr<Gtk::Application> app_;
};

TEST_F(WatchWindowTest, AStateChangeGivesExactlyOneNotificationAndClickingItShowsTheParcel) {
    NotificationPeer peer;
    ASSERT_TRUE(peer.ready());
    use_current_with_watch();
    app_ = application();
    ASSERT_TRUE(app_);
    open_window();
    app_->add_window(*window_);
    // The application's own action, as the program has it: the window opens on the parcel.
    std::optional<std::int64_t> clicked;
    app_->add_action_with_parameter(
        "show-parcel", Glib::VARIANT_TYPE_INT64, [&](const Glib::VariantBase& target) {
            clicked = Glib::VariantBase::cast_dynamic<Glib::Variant<gint64>>(target).get();
            window_->show_parcel(*clicked);
        });

    // The user asks once (揽收), and the parcel is left as if that was three hours ago.
    const std::string number(vesk::sample_service::kMovingNumber);
    press_ok("圆通速递|yuantong", number);
    ASSERT_TRUE(run_until([&] { return window_->parcel_list().size() == 1; })) << error_box_text();
    std::int64_t id = 0;
    {
        auto opened = vesk::store::ParcelStore::open(store_path().string());
        auto parcel = opened.store->find({"current", "yuantong", number});
        ASSERT_TRUE(parcel);
        id = parcel->id;
        EXPECT_EQ(parcel->outcome.state_code, "1");
        vesk::store::Answered earlier{parcel->key, parcel->courier_name, "", parcel->outcome,
                                      minutes_ago(180)};
        opened.store->record(earlier);
    }

    window_->restart_watch({10ms, 10ms});
    ASSERT_TRUE(run_until([&] { return !peer.received().empty(); }, 10s));
    // 在途 is not final, but it was just checked: nothing more within its interval.
    run_for(1s);
    ASSERT_EQ(peer.received().size(), 1u);
    const auto& notice = peer.received()[0];
    EXPECT_EQ(notice.summary, "快递状态有变化");
    EXPECT_EQ(notice.body, "圆通速递 " + number + "：揽收 → 在途");
    EXPECT_NE(std::find(notice.actions.begin(), notice.actions.end(), "default"),
              notice.actions.end());

    // Clicking it shows the parcel's page as the watch fetched it.
    window_->show_recent_parcels();
    peer.click(notice.id);
    ASSERT_TRUE(run_until([&] {
        return clicked && window_->result_pane() != &window_->result_stand_in() &&
               !webkit_web_view_is_loading(window_->webpage) &&
               paragraph(0).rfind("上次查询 ", 0) == 0;
    }));
    EXPECT_EQ(*clicked, id);
    const std::string text =
        vesk::test::evaluate_javascript(window_->webpage, "document.body.innerText");
    EXPECT_NE(text.find("快件已发往 上海转运中心"), std::string::npos) << text;
}

}  // namespace

namespace {

TEST_F(WatchWindowTest, PhoneDigitsGivenForAParcelStayWithItAndAreSentForItAgain) {
    use_current_with_watch();
    {
        // The settings' phone is not this parcel's: the service refuses, vesk asks.
        vesk::QuerySettings settings = vesk::read_settings(vesk::settings_file_path()).values;
        settings.Current.Phone = "5621";
        settings.Parcels.Watch = "false";
        vesk::save_settings(vesk::settings_file_path(), settings);
    }
    open_window();
    press_ok("中通|zhongtong", "78631405927361");
    ASSERT_TRUE(run_until([&] { return window_->phone_dialog() != nullptr; }));
    window_->phone_dialog()->phone.set_text("0476");
    window_->phone_dialog()->response(Gtk::RESPONSE_OK);
    ASSERT_TRUE(run_until([&] { return window_->parcel_list().size() == 1; })) << error_box_text();
    {
        auto opened = vesk::store::ParcelStore::open(store_path().string());
        auto parcel = opened.store->find({"current", "zhongtong", "78631405927361"});
        ASSERT_TRUE(parcel);
        EXPECT_EQ(parcel->phone, "0476");
        // As if asked an hour ago, so that the next press asks the service.
        opened.store->record(
            {parcel->key, parcel->courier_name, "", parcel->outcome, minutes_ago(60)});
    }
    ASSERT_TRUE(run_until([&] { return window_->phone_dialog() == nullptr; }));

    // Asked again: sent with the parcel's own digits, no question this time.
    press_ok("中通|zhongtong", "78631405927361");
    ASSERT_TRUE(run_until([&] {
        auto opened = vesk::store::ParcelStore::open(store_path().string());
        auto parcel = opened.store->find({"current", "zhongtong", "78631405927361"});
        return parcel && parcel->last_checked > minutes_ago(1);
    })) << error_box_text();
    EXPECT_EQ(window_->phone_dialog(), nullptr);
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
}

// A phone dialog that closes leaves its going to the main loop; a window closed at once
// after it must take that along (the sanitizer run reads freed memory otherwise).
TEST_F(WatchWindowTest, AWindowClosedRightAfterItsPhoneDialogLeavesNothingBehind) {
    using namespace std::chrono_literals;
    use_current_with_watch();
    {
        vesk::QuerySettings settings = vesk::read_settings(vesk::settings_file_path()).values;
        settings.Current.Phone = "5621";  // not this parcel's: vesk asks
        vesk::save_settings(vesk::settings_file_path(), settings);
    }
    open_window();
    press_ok("中通|zhongtong", "78631405927361");
    ASSERT_TRUE(run_until([&] { return window_->phone_dialog() != nullptr; }));
    window_->phone_dialog()->response(Gtk::RESPONSE_CANCEL);
    window_.reset();
    run_for(200ms);
    EXPECT_TRUE(error_boxes().empty());
}

}  // namespace

namespace {

// The watch's one timer: set for the first parcel due at the time it is due, never before
// the first round, and not at all while no parcel is followed (a window at rest sleeps).
struct WatchWakeCase {
    const char* name;
    std::vector<vesk::store::Answered> parcels;
    // How far ahead of now the timer is set, within [earliest, latest]; none for no timer.
    std::optional<std::pair<std::chrono::seconds, std::chrono::seconds>> set_in;
};

// Once the window has read its store, the watch reads it for its timer on the store's thread.
bool timer_read(TfMain& window) {
    using namespace std::chrono_literals;
    if (!run_until([&] { return window.remembered_parcels().opened(); })) return false;
    if (!window.remembered_parcels().store()) return false;
    run_for(100ms);  // the store's opening is handed to the window
    return run_until([&] { return !window.remembered_parcels().busy(); });
}

vesk::store::Answered current_parcel(std::string number, std::string state, int minutes) {
    vesk::store::Answered answer;
    answer.key = {"current", "yuantong", std::move(number)};
    answer.outcome.state_code = std::move(state);
    answer.checked = minutes_ago(minutes);
    return answer;
}

TEST_F(WatchWindowTest, TheWatchTimerIsSetForTheFirstParcelDueAndNotAtAllWhenNoneIsFollowed) {
    using namespace std::chrono_literals;
    use_current_with_watch();  // every 30 minutes
    const WatchWakeCase cases[] = {
        {"nothing remembered", {}, std::nullopt},
        {"delivered, refused and classic parcels only",
         {current_parcel("YT1000000000001", "3", 600), current_parcel("YT1000000000002", "4", 600),
          classic("shentong", "773248605012", "<p>page</p>", minutes_ago(600))},
         std::nullopt},
        {"in transit, checked ten minutes ago",
         {current_parcel("YT1000000000003", "1", 10), current_parcel("YT1000000000004", "3", 600)},
         std::pair{19min, 20min}},
        {"the earlier of two",
         {current_parcel("YT1000000000005", "1", 5), current_parcel("YT1000000000006", "0", 25)},
         std::pair{4min, 5min}},
        // Due since long ago: asked at the first round, 20 s after start, not at once.
        {"overdue", {current_parcel("YT1000000000007", "1", 180)}, std::pair{10s, 20s}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        window_.reset();
        std::error_code ignored;
        for (const char* end : {"", "-wal", "-shm"})
            fs::remove(store_path().string() + end, ignored);
        remember(row.parcels);
        open_window(row.parcels.size());
        // The timer is set once the window has read its store.
        ASSERT_TRUE(timer_read(*window_));
        const auto at = window_->parcel_watch().next_check();
        if (!row.set_in) {
            EXPECT_FALSE(at);
            continue;
        }
        ASSERT_TRUE(at);
        const auto in = *at - std::chrono::steady_clock::now();
        EXPECT_GE(in, row.set_in->first);
        EXPECT_LE(in, row.set_in->second);
    }
}

TEST_F(WatchWindowTest, AParcelRememberedAtOkSetsTheTimerForItsNextCheck) {
    using namespace std::chrono_literals;
    use_current_with_watch();
    open_window();
    ASSERT_TRUE(timer_read(*window_));
    ASSERT_FALSE(window_->parcel_watch().next_check());

    press_ok("圆通速递|yuantong", std::string(vesk::sample_service::kMovingNumber));
    ASSERT_TRUE(run_until([&] { return window_->parcel_list().size() == 1; })) << error_box_text();
    ASSERT_TRUE(run_until([&] { return !window_->remembered_parcels().busy(); }));
    const auto at = window_->parcel_watch().next_check();
    ASSERT_TRUE(at);
    EXPECT_GE(*at - std::chrono::steady_clock::now(), 29min);
    EXPECT_LE(*at - std::chrono::steady_clock::now(), 30min);

    // A watch started anew while the last one's reading is still to come back: the new one
    // sets its timer, the reading of the one gone touches nothing.
    window_->restart_watch({});
    window_->restart_watch({});
    ASSERT_TRUE(run_until([&] { return !window_->remembered_parcels().busy(); }));
    EXPECT_TRUE(window_->parcel_watch().next_check());
}

}  // namespace
