#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <algorithm>

#include "shell/error_box.h"
#include "support/atspi_probe.h"
#include "support/gtk_test.h"

namespace {

using vesk::test::AccessibleNode;

// A screen reader reads an error box as an alert and speaks its message.
TEST(ErrorBoxAccessibility, ScreenReaderSeesAnAlertHoldingTheMessage) {
    Gtk::Window window;
    ASSERT_TRUE(vesk::test::show_and_wait(window));
    vesk::show_error_box(&window, "Connection Closed Gracefully.");
    ASSERT_TRUE(vesk::test::run_until([] { return !vesk::test::error_boxes().empty(); }));

    const auto tree = vesk::test::read_accessible_tree();
    const auto alert = std::find_if(
        tree.begin(), tree.end(), [](const AccessibleNode& node) { return node.role == "alert"; });
    ASSERT_NE(alert, tree.end()) << "no alert among " << tree.size() << " accessible objects";
    const auto message =
        std::find_if(std::next(alert), tree.end(), [&](const AccessibleNode& node) {
            return node.depth <= alert->depth || node.name == "Connection Closed Gracefully." ||
                   node.text == "Connection Closed Gracefully.";
        });
    ASSERT_NE(message, tree.end());
    EXPECT_GT(message->depth, alert->depth) << "the message is not inside the alert";

    for (auto* box : vesk::test::error_boxes()) box->hide();
}

}  // namespace
