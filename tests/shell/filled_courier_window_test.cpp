// 公司 as a remembered parcel or a courier link fills it, in the real window against the
// sample service: it belongs to that parcel's number, and a new number is recognised afresh.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <boost/asio/io_context.hpp>
#include <functional>
#include <string>
#include <thread>

#include "sample_service/demo_parcels.h"
#include "sample_service/server.h"
#include "settings/settings.h"
#include "shell/error_box.h"
#include "shell/main.h"
#include "support/gtk_test.h"
#include "support/temp_dir.h"

namespace {

using vesk::test::error_box_text;
using vesk::test::error_boxes;
using vesk::test::run_until;

// Runs the real window against a sample service that answers on a thread of its own, and checks
// what becomes of the courier field once a remembered parcel has filled it and another number is
// typed. A test first saves settings with use(), then calls window_with_a_parcel(), which makes
// one query so that the list holds a parcel, and empties both fields. The parcel is then put back
// through one of the fillings or show_parcel(), and the courier text is read before and after the
// number changes. Both tests share the fixture's settings directory, courier file and service.
class FilledCourierTest : public testing::Test {
  protected:
    void SetUp() override {
        couriers_.write("com.txt", "圆通速递|yuantong\n中国邮政|youzhengguonei\n");
        // run() returns as soon as its context has no work left, so listening starts before the
        // thread does.
        service_.listen(0);
        service_thread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override {
        for (auto* box : error_boxes()) box->hide();
        // The window goes while the service still runs; only then is the context stopped, which
        // lets run() return. The join must follow, since destroying a joinable std::thread ends
        // the program.
        window_.reset();
        io_.stop();
        service_thread_.join();
    }

    void use(std::string_view interface) {
        // The classic and the current address both point at the service whichever interface is
        // chosen, so switching changes only Interface.
        vesk::QuerySettings settings{service_.base_address(), "0123456789abcdef"};
        settings.Interface = std::string(interface);
        settings.Current.Address = service_.base_address();
        settings.Current.RecognitionAddress = service_.base_address();
        settings.Current.Customer = std::string(vesk::sample_service::kDemoCustomer);
        settings.Current.Key = std::string(vesk::sample_service::kDemoKey);
        vesk::save_settings(vesk::settings_file_path(), settings);
    }

    // A window whose store remembers the moving parcel, asked once under 圆通速递.
    TfMain& window_with_a_parcel() {
        window_ = std::make_unique<TfMain>(couriers_.path());
        vesk::install_default_error_handler(window_.get());
        EXPECT_TRUE(vesk::test::show_and_wait(*window_));
        window_->cbList.get_entry()->set_text("圆通速递|yuantong");
        window_->enNo.set_text(std::string(vesk::sample_service::kMovingNumber));
        window_->btnOK.clicked();
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
        EXPECT_TRUE(run_until([&] { return window_->parcel_list().size() == 1; }))
            << error_box_text();
        // Both fields are emptied, so a courier seen later came from the filling and not from this
        // query.
        window_->enNo.set_text("");
        window_->cbList.get_entry()->set_text("");
        return *window_;
    }

    // Reads the first row, so the list must not be empty.
    std::int64_t parcel_id() {
        const auto& list = window_->parcel_list();
        return (*list.model()->children().begin())[list.columns().id];
    }

    vesk::test::TempConfigHome config_;
    vesk::test::TempDir couriers_;
    // Declared before the service, which is built on it and so must be destroyed first.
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
         // Emitting the signal stands for the user's pick, with no popup to open; the first row is
         // the one taken.
         g_signal_emit_by_name(completion->gobj(), "match-selected", model->gobj(),
                               model->children().begin().gobj(), &handled);
     }},
    {"a courier link",
     [](TfMain& window, std::int64_t) {
         // The link carries a code and a percent-encoded name, yet the field is expected to end up
         // with the whole line of com.txt.
         window.follow_own_link("vesk:courier?code=yuantong&name=%E5%9C%86%E9%80%9A&number=" +
                                std::string(vesk::sample_service::kMovingNumber));
     }},
    {"the parcel shown", [](TfMain& window, std::int64_t id) { window.show_parcel(id); }},
};

TEST_F(FilledCourierTest, AnotherNumberAfterAParcelFilledTheCourierIsRecognisedAfresh) {
    use(vesk::kCurrentInterface);
    window_with_a_parcel();
    for (const auto& filling : kFillings) {
        SCOPED_TRACE(filling.name);
        filling.fill(*window_, parcel_id());
        // Waits for the number, the query and the store together, so that nothing still under way
        // can change the fields during the checks.
        ASSERT_TRUE(run_until([&] {
            return window_->enNo.get_text() == std::string(vesk::sample_service::kMovingNumber) &&
                   !window_->query_running() && !window_->store_working();
        }));
        EXPECT_EQ(window_->cbList.get_entry()->get_text(), "圆通速递|yuantong");

        window_->enNo.set_text("EB730591846CN");
        // Read without waiting: the courier has to change within set_text() itself.
        EXPECT_EQ(window_->cbList.get_entry()->get_text(), "自动识别");
        // The next filling starts from an empty number, as the first did.
        window_->enNo.set_text("");
    }
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
}

// The courier stays where the user chose it after the parcel filled it, and where the
// interface recognises nothing.
TEST_F(FilledCourierTest, ACourierChosenByTheUserOrOfTheClassicQueryStaysForAnotherNumber) {
    use(vesk::kCurrentInterface);
    window_with_a_parcel();
    window_->show_parcel(parcel_id());
    ASSERT_TRUE(run_until([&] { return !window_->enNo.get_text().empty(); }));
    // Text put in after the filling stands for the user's own choice, which the next number must
    // leave alone.
    window_->cbList.get_entry()->set_text("中国邮政|youzhengguonei");
    window_->enNo.set_text("EB730591846CN");
    EXPECT_EQ(window_->cbList.get_entry()->get_text(), "中国邮政|youzhengguonei");

    // Closed before the settings change; assigning the new window alone would build it while the
    // old one still existed.
    window_.reset();
    use(vesk::kClassicInterface);
    window_with_a_parcel();
    window_->show_parcel(parcel_id());
    ASSERT_TRUE(run_until([&] { return !window_->enNo.get_text().empty(); }));
    // Makes sure the parcel did fill the courier, or the last comparison would not show that it
    // stayed.
    ASSERT_EQ(window_->cbList.get_entry()->get_text(), "圆通速递|yuantong");
    window_->enNo.set_text("773248605012");
    EXPECT_EQ(window_->cbList.get_entry()->get_text(), "圆通速递|yuantong");
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
}

}  // namespace
