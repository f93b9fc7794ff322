// A remembered parcel's paths in the real window against the sample service: 公司 as the
// parcel or a courier link fills it (it belongs to that number), the second OK on a kept
// page, and what a screen reader hears of kept pages and forgotten parcels.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <boost/asio/io_context.hpp>
#include <functional>
#include <string>
#include <thread>

#include "dialogs/error_box.h"
#include "dialogs/settings_dialog.h"
#include "sample_service/demo_parcels.h"
#include "sample_service/server.h"
#include "settings/settings.h"
#include "shell/main.h"
#include "store/parcel_store.h"
#include "support/atspi_probe.h"
#include "support/gtk_test.h"
#include "support/main_window.h"
#include "support/sample_settings.h"
#include "support/scripted_server.h"
#include "support/stored_parcels.h"
#include "support/temp_dir.h"
#include "support/web_view_test.h"

namespace {

using vesk::test::error_box_text;
using vesk::test::error_boxes;
using vesk::test::run_until;

class RememberedParcelTest : public testing::Test {
  protected:
    void SetUp() override {
        couriers_.write("com.txt", "圆通速递|yuantong\n中国邮政|youzhengguonei\n");
        service_.listen(0);
        service_thread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override {
        for (auto* box : error_boxes()) box->hide();
        window_.reset();
        io_.stop();
        service_thread_.join();
    }

    // The interface `interface` of the sample service; the current one recognises couriers
    // at `recognition`, the sample service unless it is given.
    void use(std::string_view interface, const std::string& recognition = {}) {
        vesk::QuerySettings settings{service_.base_address(), "0123456789abcdef"};
        vesk::test::point_at_sample_service(settings, service_.base_address());
        settings.Interface = std::string(interface);
        if (!recognition.empty()) settings.Current.RecognitionAddress = recognition;
        vesk::save_settings(vesk::settings_file_path(), settings);
    }

    TfMain& open_window() { return vesk::test::open_main_window(window_, couriers_.path()); }

    // Presses OK with `courier` and `number` and waits until the press is done with.
    void press_ok(const std::string& courier, const std::string& number) {
        window_->cbList.get_entry()->set_text(courier);
        window_->enNo.set_text(number);
        window_->btnOK.clicked();
        ASSERT_TRUE(run_until([&] {
            return !window_->query_running() && !window_->store_working() &&
                   (!error_boxes().empty() || !webkit_web_view_is_loading(window_->webpage));
        }));
    }

    std::string page_text() {
        return vesk::test::evaluate_javascript(window_->webpage, "document.body.innerText");
    }

    // A window whose store remembers the moving parcel, asked once under 圆通速递.
    TfMain& window_with_a_parcel() {
        open_window();
        EXPECT_TRUE(run_until(
            [&] { return window_->remembered_parcels().opened() && !window_->store_working(); }));
        const std::size_t before = window_->parcel_list().size();
        press_ok("圆通速递|yuantong", std::string(vesk::sample_service::kMovingNumber));
        EXPECT_TRUE(run_until([&] { return window_->parcel_list().size() == before + 1; }))
            << error_box_text();
        window_->enNo.set_text("");
        window_->cbList.get_entry()->set_text("");
        return *window_;
    }

    std::int64_t parcel_id() {
        const auto& list = window_->parcel_list();
        return (*list.model()->children().begin())[list.columns().id];
    }

    vesk::test::TempConfigHome config_;
    vesk::test::TempDir couriers_;
    boost::asio::io_context io_;
    vesk::sample_service::SampleService service_{io_, ""};
    std::thread service_thread_;
    std::unique_ptr<TfMain> window_;
};

// Each way a parcel's courier reaches 公司: its row of the number field's list, a courier
// link of an answer's page, and the parcel shown from the pane's list or a notification.
struct Filling {
    const char* name;
    std::function<void(TfMain& window, std::int64_t id)> fill;
};

const Filling kFillings[] = {
    {"a row of the number field's list",
     [](TfMain& window, std::int64_t) {
         const auto completion = window.enNo.get_completion();
         const auto model = completion->get_model();
         gboolean handled = FALSE;
         g_signal_emit_by_name(completion->gobj(), "match-selected", model->gobj(),
                               model->children().begin().gobj(), &handled);
     }},
    {"a courier link",
     [](TfMain& window, std::int64_t) {
         window.follow_own_link("vesk:courier?code=yuantong&name=%E5%9C%86%E9%80%9A&number=" +
                                std::string(vesk::sample_service::kMovingNumber));
     }},
    {"the parcel shown", [](TfMain& window, std::int64_t id) { window.show_parcel(id); }},
};

TEST_F(RememberedParcelTest, AnotherNumberAfterAParcelFilledTheCourierIsRecognisedAfresh) {
    use(vesk::kCurrentInterface);
    window_with_a_parcel();
    for (const auto& filling : kFillings) {
        SCOPED_TRACE(filling.name);
        filling.fill(*window_, parcel_id());
        ASSERT_TRUE(run_until([&] {
            return window_->enNo.get_text() == std::string(vesk::sample_service::kMovingNumber) &&
                   !window_->query_running() && !window_->store_working();
        }));
        EXPECT_EQ(window_->cbList.get_entry()->get_text(), "圆通速递|yuantong");

        window_->enNo.set_text("EB730591846CN");
        EXPECT_EQ(window_->cbList.get_entry()->get_text(), "自动识别");
        window_->enNo.set_text("");
    }
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
}

// The courier stays where the user chose it after the parcel filled it, and where the
// interface recognises nothing.
TEST_F(RememberedParcelTest, ACourierChosenByTheUserOrOfTheClassicQueryStaysForAnotherNumber) {
    use(vesk::kCurrentInterface);
    window_with_a_parcel();
    window_->show_parcel(parcel_id());
    ASSERT_TRUE(run_until([&] { return !window_->enNo.get_text().empty(); }));
    window_->cbList.get_entry()->set_text("中国邮政|youzhengguonei");
    window_->enNo.set_text("EB730591846CN");
    EXPECT_EQ(window_->cbList.get_entry()->get_text(), "中国邮政|youzhengguonei");

    window_.reset();
    use(vesk::kClassicInterface);
    window_with_a_parcel();
    window_->show_parcel(parcel_id());
    ASSERT_TRUE(run_until([&] { return !window_->enNo.get_text().empty(); }));
    ASSERT_EQ(window_->cbList.get_entry()->get_text(), "圆通速递|yuantong");
    window_->enNo.set_text("773248605012");
    EXPECT_EQ(window_->cbList.get_entry()->get_text(), "圆通速递|yuantong");
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
}

// OK on a parcel asked less than half an hour ago shows its kept page; OK again asks the
// service about that parcel, under the courier the recognition gave it then: recognising it
// again could fail, or name another courier.
TEST_F(RememberedParcelTest, TheSecondOkOnAKeptPageAsksTheKeptParcelsCourierNotTheRecognition) {
    use(vesk::kCurrentInterface);
    open_window();
    const std::string number(vesk::sample_service::kMovingNumber);
    press_ok("自动识别", number);
    ASSERT_NE(page_text().find("揽收"), std::string::npos) << page_text() << error_box_text();

    // The recognition is gone from now on: a press that needed it would fail.
    use(vesk::kCurrentInterface, "http://127.0.0.1:" + std::to_string(vesk::test::refused_port()));
    press_ok("自动识别", number);
    ASSERT_NE(page_text().find("上次查询 "), std::string::npos) << page_text();
    press_ok("自动识别", number);
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
    EXPECT_NE(page_text().find("在途"), std::string::npos) << page_text();
    EXPECT_EQ(page_text().find("上次查询 "), std::string::npos) << page_text();
    EXPECT_EQ(window_->parcel_list().size(), 1u);
}

// The next announcement that begins with `start`, passing over the others (a slow query's
// "正在查询 …"); "none" when none comes.
std::string heard(vesk::test::AtspiProbe& probe, const std::string& start) {
    while (const auto text = probe.wait_for_announcement())
        if (text->rfind(start, 0) == 0) return *text;
    return "none";
}

// A kept page is heard as an answer is, naming the parcel, its courier and state, and that it
// is kept; a forgotten parcel is heard by its courier, number and state.
TEST_F(RememberedParcelTest, KeptPagesAndAForgottenParcelAreHeardWithNumberCourierAndState) {
    use(vesk::kCurrentInterface);
    window_with_a_parcel();
    vesk::test::AtspiProbe probe;
    ASSERT_TRUE(probe.ready());
    const std::string number(vesk::sample_service::kMovingNumber);
    const std::string answer = "已收到 " + number + " 的查询结果：圆通速递 揽收 ";

    press_ok("圆通速递|yuantong", number);  // within the half hour: its kept page
    const std::string kept = heard(probe, "已收到");
    EXPECT_EQ(kept.rfind(answer, 0), 0u) << kept;
    EXPECT_NE(kept.find("。上次查询 "), std::string::npos) << kept;

    window_->show_parcel(parcel_id());  // from the pane's list, or a notification
    const std::string shown = heard(probe, "已收到");
    EXPECT_EQ(shown.rfind(answer, 0), 0u) << shown;
    EXPECT_NE(shown.find("。上次查询 "), std::string::npos) << shown;

    window_->show_recent_parcels();
    auto& list = window_->result_stand_in().parcel_view();
    list.set_cursor(Gtk::TreeModel::Path("0"));
    vesk::test::give_keyboard_focus(*window_);
    list.grab_focus();
    vesk::test::send_key(*window_, GDK_KEY_Delete);
    EXPECT_EQ(heard(probe, "已删除"), "已删除 圆通速递 " + number + "（揽收）");
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
}

// 清除记录 asks first, naming how many parcels it would forget; 取消 keeps them. Cleared, the
// parcels are gone from the store at once, which is heard, and 撤销 brings them back, pages
// and all.
TEST_F(RememberedParcelTest, ClearingAsksFirstIsHeardAndCanBeUndone) {
    use(vesk::kCurrentInterface);
    window_with_a_parcel();
    press_ok("圆通速递|yuantong", std::string(vesk::sample_service::kLongRoadNumber));
    ASSERT_TRUE(run_until([&] { return window_->parcel_list().size() == 2; }));
    const auto stored = [&] {
        auto opened =
            vesk::store::ParcelStore::open(vesk::test::store_file_in(config_.data_path()).string());
        std::vector<vesk::store::Parcel> parcels;
        for (const auto& listed : opened.store->recent())
            parcels.push_back(*opened.store->get(listed.id));
        return parcels;
    };
    vesk::test::AtspiProbe probe;
    ASSERT_TRUE(probe.ready());
    window_->open_settings();
    auto& dialog = *window_->settings_dialog();

    for (const int answer : {Gtk::RESPONSE_CANCEL, Gtk::RESPONSE_OK}) {
        dialog.clear_button.clicked();
        ASSERT_NE(dialog.clear_question(), nullptr);
        EXPECT_EQ(dialog.clear_question()->property_text().get_value(),
                  "清除全部 2 个快递的记录？清除后 8 秒内可以撤销。");
        dialog.clear_question()->response(answer);
        ASSERT_TRUE(run_until([&] { return !window_->store_working(); }));
        if (answer == Gtk::RESPONSE_CANCEL) {
            EXPECT_EQ(stored().size(), 2u);
        }
    }
    EXPECT_EQ(heard(probe, "已清除"), "已清除 2 个快递的记录");
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(window_->parcel_list().size(), 0u);

    ASSERT_EQ(dialog.clear_button.get_label(), "撤销(_U)");
    dialog.clear_button.clicked();
    ASSERT_TRUE(run_until([&] { return window_->parcel_list().size() == 2; }));
    const auto back = stored();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].key.number, std::string(vesk::sample_service::kLongRoadNumber));
    for (const auto& parcel : back) EXPECT_FALSE(parcel.outcome.page.empty()) << parcel.key.number;
    EXPECT_EQ(dialog.clear_button.get_label(), "清除记录");
    dialog.response(Gtk::RESPONSE_CANCEL);
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
}

}  // namespace
