// The error box as the user sees it: its icon, its width, and one box per failure at a time.
#include "dialogs/error_box.h"

#include <gtest/gtest.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/image.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <string>

#include "support/gtk_test.h"
#include "support/x11_hints.h"

namespace {

using vesk::test::error_boxes;
using vesk::test::run_for;
using vesk::test::run_until;
using namespace std::chrono_literals;

class ErrorBoxTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(vesk::test::show_and_wait(window_)); }
    // Answers the boxes a test left open and lets the loop turn, because shown_box() takes the
    // first box listed and would mistake a leftover for the next test's.
    void TearDown() override {
        for (auto* box : error_boxes()) box->response(Gtk::RESPONSE_OK);
        run_for(50ms);
    }

    Gtk::MessageDialog& shown_box() {
        EXPECT_TRUE(run_until([] { return !error_boxes().empty(); }));
        auto* box = error_boxes().front();
        // A box can be listed before it is laid out. GTK's allocation starts at 1 by 1, so a width
        // above 1 shows that a real size was given, which the size test depends on.
        EXPECT_TRUE(run_until([&] { return box->get_mapped() && box->get_allocated_width() > 1; }));
        return *box;
    }

    Gtk::Window window_;
};

TEST_F(ErrorBoxTest, ShowsTheStopIcon) {
    vesk::show_error_box(&window_, "Read Timeout");
    auto& box = shown_box();
    auto* icon = dynamic_cast<Gtk::Image*>(box.get_image());
    ASSERT_NE(icon, nullptr) << "no icon in the box";
    EXPECT_TRUE(icon->get_visible());
    EXPECT_EQ(icon->get_storage_type(), Gtk::IMAGE_ICON_NAME);
    EXPECT_EQ(icon->property_icon_name().get_value(), "dialog-error");
    // The checks above would pass with a name the theme lacks, and GTK would then draw its
    // missing-image icon.
    EXPECT_TRUE(Gtk::IconTheme::get_default()->has_icon("dialog-error"))
        << "the icon theme has no stop icon";
    EXPECT_EQ(box.property_message_type().get_value(), Gtk::MESSAGE_ERROR);
}

TEST_F(ErrorBoxTest, AVeryLongStatusLineIsCutAndWrappedSoOkStaysOnScreen) {
    // 16013 characters: 13 of status, then a run with no blank to wrap at. The 500 that are kept
    // are those 13 and 487 x's.
    const std::string line = "HTTP/1.1 500 " + std::string(16000, 'x');
    vesk::show_error_box(&window_, line);
    auto& box = shown_box();
    EXPECT_EQ(box.property_text().get_value(), line.substr(0, 500) + "…");
    EXPECT_LT(box.get_allocated_width(), 800);
    EXPECT_LT(box.get_allocated_height(), 600);
}

TEST_F(ErrorBoxTest, TheSameFailureWhileItsBoxIsOpenAddsNoSecondBox) {
    // The test does not run the loop between these calls, so a repeat has to be recognised before
    // the first box is drawn.
    for (int i = 0; i < 10; ++i) vesk::show_error_box(&window_, "The result view stopped");
    run_for(100ms);
    EXPECT_EQ(error_boxes().size(), 1u);

    // Another message gets its own box beside the open one: what counts as the same failure goes
    // by the text, not the window.
    vesk::show_error_box(&window_, "Read Timeout");
    EXPECT_TRUE(run_until([] { return error_boxes().size() == 2; }));

    // Once answered, the same failure gets its box again.
    for (auto* box : error_boxes()) box->response(Gtk::RESPONSE_OK);
    ASSERT_TRUE(run_until([] { return error_boxes().empty(); }));
    vesk::show_error_box(&window_, "The result view stopped");
    EXPECT_TRUE(run_until([] { return error_boxes().size() == 1; }));
}

// The window manager's close button closes the window while an error box is open over it,
// and the box goes with it.
TEST_F(ErrorBoxTest, TheWindowManagerClosesAWindowWhoseErrorBoxIsOpen) {
    vesk::install_default_error_handler(&window_);
    vesk::show_error_box(&window_, "Read Timeout");
    ASSERT_TRUE(shown_box().get_modal());

    vesk::test::send_window_manager_close(window_.get_window()->gobj());
    EXPECT_TRUE(run_until([&] { return !window_.get_visible(); }));
    // Checked without a further wait: the box must be gone by the time the window is hidden.
    EXPECT_TRUE(error_boxes().empty());
}

}  // namespace
