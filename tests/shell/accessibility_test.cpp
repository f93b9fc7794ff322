#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <algorithm>

#include <glib.h>

#include <cstdlib>
#include <string>

#include "query/settings.h"
#include "shell/error_box.h"
#include "shell/main.h"
#include "support/atspi_probe.h"
#include "support/gtk_test.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace {

using vesk::test::AccessibleNode;
using vesk::test::ScriptedServer;

std::string ok_answer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The classic query of `base_address`, remembering no parcels: each press here asks the
// service, where a remembered parcel would show its kept page instead.
vesk::QuerySettings asking_every_time(const std::string& base_address) {
    vesk::QuerySettings settings{base_address, ""};
    settings.Parcels.Remember = "false";
    return settings;
}

// Settings of a private configuration folder for one test, pointing at `base_address`.
class PrivateSettings {
  public:
    explicit PrivateSettings(const std::string& base_address)
        : saved_(std::getenv("XDG_CONFIG_HOME")) {
        setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
        vesk::save_settings(vesk::settings_file_path(), asking_every_time(base_address));
    }
    ~PrivateSettings() { setenv("XDG_CONFIG_HOME", saved_.c_str(), 1); }

  private:
    std::string saved_;
    vesk::test::TempDir folder_;
};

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

// A screen reader hears that an answer arrived and what it shows first, and finds the pane
// and the busy indicator by their names.
TEST(ResultAccessibility, ShownAnswerIsAnnouncedWithItsFirstLine) {
    ScriptedServer classic(
        {ok_answer("<table><tr><td>时间</td><td>地点和跟踪进度</td></tr>"
                   "<tr><td>2026-12-20</td><td>已签收</td></tr></table>")});
    // Not UTF-8 (GBK): what is announced must still be.
    ScriptedServer gbk({ok_answer("<p>\xC9\xEA\xCD\xA8 \xD2\xD1\xC7\xA9\xCA\xD5</p>")});
    PrivateSettings settings(classic.base_address());
    TfMain window;
    vesk::install_default_error_handler(&window);
    ASSERT_TRUE(vesk::test::show_and_wait(window));
    vesk::test::AtspiProbe probe;
    ASSERT_TRUE(probe.ready());

    window.btnOK.clicked();
    const auto first = probe.wait_for_announcement();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, "已收到查询结果：时间 地点和跟踪进度");

    vesk::save_settings(vesk::settings_file_path(), asking_every_time(gbk.base_address()));
    window.btnOK.clicked();
    const auto second = probe.wait_for_announcement();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(g_utf8_validate(second->data(), static_cast<gssize>(second->size()), nullptr));
    EXPECT_EQ(second->rfind("已收到查询结果：", 0), 0u) << *second;

    const auto tree = vesk::test::read_accessible_tree();
    const auto named = [&](const std::string& name) {
        return std::find_if(tree.begin(), tree.end(),
                            [&](const AccessibleNode& node) { return node.name == name; });
    };
    std::string seen;
    for (const auto& node : tree) seen += node.role + " '" + node.name + "'; ";
    EXPECT_NE(named("结果"), tree.end()) << seen;
    EXPECT_NE(named("正在查询"), tree.end()) << seen;
    EXPECT_TRUE(vesk::test::error_boxes().empty());
}

}  // namespace
