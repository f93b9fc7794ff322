// The settings dialog and the desktop's keyring: the keyring is asked off the window's thread,
// a silent one holds neither the dialog's opening nor its 保存, and a key the user did not touch
// keeps the keyring's. A real GNOME Keyring on the test's own bus, or a service that never
// answers.
#include "dialogs/settings_dialog.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/messages.h"
#include "settings/keyring.h"
#include "settings/settings.h"
#include "support/broken_secret_service.h"
#include "support/gnome_keyring.h"
#include "support/gtk_test.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vesk::test::error_box_text;
using vesk::test::error_boxes;
using vesk::test::LoopTurns;
using vesk::test::read_file;
using vesk::test::run_until;
using vesk::test::settings_with_keys;

class SettingsDialogKeyring : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(vesk::test::show_and_wait(window_)); }
    void TearDown() override {
        for (auto* box : error_boxes()) box->response(Gtk::RESPONSE_OK);
        dialog_.reset();
        vesk::test::run_for(50ms);
    }

    // Opens the dialog, and says how long that held the window's thread.
    Clock::duration open() {
        const auto start = Clock::now();
        dialog_ = std::make_unique<vesk::SettingsDialog>(window_, path_);
        dialog_->present();
        return Clock::now() - start;
    }
    void start_keyring() {
        ASSERT_EQ(keyring_.start(), "");
        ASSERT_TRUE(run_until([] { return vesk::keyring_available(); }));
    }
    bool saving() const {
        return !dialog_->get_widget_for_response(Gtk::RESPONSE_OK)->get_sensitive();
    }
    std::string description(std::string_view key) {
        return dialog_->field(key).get_accessible()->get_description();
    }

    Gtk::Window window_;
    vesk::test::GnomeKeyring keyring_;
    vesk::test::TempDir dir_;
    std::string path_ = (dir_.path() / "settings.ini").string();
    std::unique_ptr<vesk::SettingsDialog> dialog_;
};

// A keyring that never answers: the dialog opens at once with the file's settings, its key
// fields wait and then say why they are empty; 保存 shows it is saving without holding the
// loop (nor closing on Escape meanwhile), and is refused with the keyring's message: the key
// the keyring may hold is never saved over with an empty one, and the file stays as it was.
TEST_F(SettingsDialogKeyring, ASilentKeyringHoldsNeitherOpeningNorSavingAndTheSaveIsRefused) {
    vesk::save_settings(path_, vesk::QuerySettings{"http://127.0.0.1:8123", ""});
    const std::string before = read_file(path_);
    // Opening takes GTK's own time too, more the first time in a process and much more under
    // the sanitizers: the opening with the keyring is timed against one without.
    open();
    const auto without_keyring = open();
    dialog_.reset();
    vesk::test::BrokenSecretService keyring(vesk::test::BrokenSecretService::Answers::never);

    EXPECT_LT(open(), without_keyring + 500ms);
    LoopTurns turns;
    EXPECT_EQ(dialog_->field("QueryBaseAddress").get_text(), "http://127.0.0.1:8123");
    for (const char* key : {"QueryKey", "Key"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(dialog_->field(key).get_sensitive());
        EXPECT_EQ(dialog_->field(key).get_placeholder_text(), vesk::messages::kKeyBeingRead);
        EXPECT_NE(description(key).find(vesk::messages::kKeyBeingRead), std::string::npos);
    }
    ASSERT_TRUE(turns.run_until([&] { return dialog_->field("QueryKey").get_sensitive(); }));
    ASSERT_TRUE(turns.run_until([&] { return dialog_->field("Key").get_sensitive(); }));
    EXPECT_GT(keyring.calls(), 0);
    std::vector<Glib::ustring> labels;
    for (auto* child : dialog_->get_content_area()->get_children())
        if (auto* grid = dynamic_cast<Gtk::Grid*>(child))
            for (auto* widget : grid->get_children())
                if (auto* label = dynamic_cast<Gtk::Label*>(widget))
                    labels.push_back(label->get_text());
    EXPECT_NE(std::find(labels.begin(), labels.end(), vesk::messages::kKeyringSilent),
              labels.end());
    for (const char* key : {"QueryKey", "Key"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(dialog_->field(key).get_text(), "");
        EXPECT_EQ(description(key).find(vesk::messages::kKeyBeingRead), std::string::npos);
    }

    dialog_->field("QueryBaseAddress").set_text("http://127.0.0.1:8124");
    dialog_->response(Gtk::RESPONSE_OK);
    EXPECT_TRUE(saving());
    EXPECT_FALSE(dialog_->get_widget_for_response(Gtk::RESPONSE_CANCEL)->get_sensitive());
    vesk::test::send_key(*dialog_, GDK_KEY_Escape);
    ASSERT_TRUE(turns.run_until([] { return !error_boxes().empty(); }));
    EXPECT_EQ(error_box_text(), vesk::messages::kKeyringSilent);
    // A call the keyring held would hold it 2 s; GTK's own work (the error box) stays far
    // under a second, under the sanitizers too.
    EXPECT_LT(turns.longest_gap(), 1s);
    EXPECT_TRUE(dialog_->get_visible());
    EXPECT_FALSE(saving());
    EXPECT_EQ(dialog_->field("QueryBaseAddress").get_text(), "http://127.0.0.1:8124");
    EXPECT_EQ(read_file(path_), before);
}

// A working keyring: the key fields fill in with its keys, and a save keeps a key the user
// did not touch, also when 保存 was pressed before the keyring had answered.
TEST_F(SettingsDialogKeyring, TheKeyringsKeysFillInAndAnUntouchedKeySurvivesASave) {
    ASSERT_NO_FATAL_FAILURE(start_keyring());
    for (const bool before_the_answer : {false, true}) {
        SCOPED_TRACE(before_the_answer ? "saved before the keyring answered" : "saved after");
        vesk::save_settings(path_, settings_with_keys());
        open();
        EXPECT_FALSE(dialog_->field("QueryKey").get_sensitive());
        if (!before_the_answer) {
            ASSERT_TRUE(run_until([&] { return dialog_->field("Key").get_sensitive(); }));
            EXPECT_TRUE(dialog_->field("QueryKey").get_sensitive());
            EXPECT_EQ(dialog_->field("QueryKey").get_text(), "0123456789abcdef");
            EXPECT_EQ(dialog_->field("Key").get_text(), "k3y-of-the-current-query");
        }
        dialog_->field("Customer").set_text("CUSTOMER02");
        dialog_->response(Gtk::RESPONSE_OK);
        ASSERT_TRUE(run_until([&] { return !dialog_->get_visible() || !error_boxes().empty(); }));
        EXPECT_EQ(error_box_text(), "");
        EXPECT_EQ(vesk::keyring_key(path_, "QueryKey"), "0123456789abcdef");
        EXPECT_EQ(vesk::keyring_key(path_, "Key"), "k3y-of-the-current-query");
        EXPECT_EQ(vesk::read_settings(path_).values.Current.Customer, "CUSTOMER02");
        dialog_.reset();
    }
}

// A keyring that did not answer when the dialog opened but does at 保存: the key the user did
// not touch is the keyring's still, the one typed meanwhile replaces the keyring's.
TEST_F(SettingsDialogKeyring, AKeyringBackAtTheSaveKeepsTheUntouchedKeyAndTakesTheTypedOne) {
    ASSERT_NO_FATAL_FAILURE(start_keyring());
    vesk::save_settings(path_, settings_with_keys());
    keyring_.stop();
    {
        vesk::test::BrokenSecretService silent(vesk::test::BrokenSecretService::Answers::never);
        open();
        ASSERT_TRUE(run_until([&] { return dialog_->field("Key").get_sensitive(); }));
    }
    EXPECT_EQ(dialog_->field("QueryKey").get_text(), "");
    dialog_->field("Key").set_text("typed-current-key");
    ASSERT_NO_FATAL_FAILURE(start_keyring());

    dialog_->response(Gtk::RESPONSE_OK);
    ASSERT_TRUE(run_until([&] { return !dialog_->get_visible() || !error_boxes().empty(); }));
    EXPECT_EQ(error_box_text(), "");
    EXPECT_EQ(vesk::keyring_key(path_, "QueryKey"), "0123456789abcdef");
    EXPECT_EQ(vesk::keyring_key(path_, "Key"), "typed-current-key");
}

// Closed while the keyring is still asked (取消 or Escape, then deleted as the window does when
// idle; or deleted under a save, as when the window goes), the dialog neither waits for the
// keyring nor is touched by the answers that come later.
TEST_F(SettingsDialogKeyring, ClosedWhileTheKeyringIsAskedItNeitherWaitsNorIsTouchedLater) {
    enum class Closed { by_cancel, by_escape, while_saving };
    const struct {
        const char* name;
        Closed closed;
        std::chrono::milliseconds answers;  // until the threads left behind have had their 2.5 s
    } cases[] = {
        {"取消", Closed::by_cancel, 3s},
        {"Escape", Closed::by_escape, 3s},
        {"gone while saving", Closed::while_saving, 5500ms},  // the read, then the save
    };
    vesk::save_settings(path_, vesk::QuerySettings{"http://127.0.0.1:8123", ""});
    vesk::test::BrokenSecretService keyring(vesk::test::BrokenSecretService::Answers::never);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        ASSERT_TRUE(run_until([&] { return keyring.calls() > 0; }));
        if (c.closed == Closed::by_cancel) dialog_->response(Gtk::RESPONSE_CANCEL);
        if (c.closed == Closed::by_escape) vesk::test::send_key(*dialog_, GDK_KEY_Escape);
        if (c.closed == Closed::while_saving) dialog_->response(Gtk::RESPONSE_OK);
        // Escape closes from an idle of GTK's.
        if (c.closed != Closed::while_saving) {
            EXPECT_TRUE(run_until([&] { return !dialog_->get_visible(); }));
        }
        const auto start = Clock::now();
        dialog_.reset();
        EXPECT_LT(Clock::now() - start, 500ms);
        vesk::test::run_for(c.answers);
    }
}

}  // namespace
