#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <algorithm>

#include <glib.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/messages.h"
#include "courier/courier_box.h"
#include "dialogs/error_box.h"
#include "dialogs/phone_dialog.h"
#include "dialogs/settings_dialog.h"
#include "sample_service/demo_parcels.h"
#include "sample_service/server.h"
#include "settings/settings.h"
#include "shell/main.h"
#include "support/atspi_probe.h"
#include "support/gtk_test.h"
#include "support/sample_settings.h"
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

// A screen reader hears that a query runs once the spinner shows, that its answer arrived, for
// which number and what it shows first, and finds the pane and the busy indicator by their
// names.
TEST(ResultAccessibility, SlowQueryIsAnnouncedThenItsAnswerWithTheNumberAndFirstLine) {
    using namespace std::chrono_literals;
    // Well past the busy delay, even on a loaded machine.
    ScriptedServer classic({{"", 15 * TfMain::kBusyDelay},
                            ok_answer("<table><tr><td>时间</td><td>地点和跟踪进度</td></tr>"
                                      "<tr><td>2026-12-20</td><td>已签收</td></tr></table>")});
    // Not UTF-8 (GBK): what is announced must still be.
    ScriptedServer gbk({ok_answer("<p>\xC9\xEA\xCD\xA8 \xD2\xD1\xC7\xA9\xCA\xD5</p>")});
    PrivateSettings settings(classic.base_address());
    TfMain window;
    vesk::install_default_error_handler(&window);
    ASSERT_TRUE(vesk::test::show_and_wait(window));
    // Made now, so that making it at the press does not hold up the main loop past the delay.
    window.create_result_pane();
    vesk::test::AtspiProbe probe;
    ASSERT_TRUE(probe.ready());

    window.enNo.set_text(" 773248605012 ");
    window.btnOK.clicked();
    EXPECT_EQ(probe.wait_for_announcement().value_or("none"), "正在查询 773248605012 …");
    EXPECT_EQ(probe.wait_for_announcement().value_or("none"),
              "已收到 773248605012 的查询结果：时间 地点和跟踪进度");

    // A quick answer is announced alone; without a number the announcement names none.
    vesk::save_settings(vesk::settings_file_path(), asking_every_time(gbk.base_address()));
    window.enNo.set_text("");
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

// The position of the first node after `from` that is `role` and, when given, `name`, and
// lies inside the node at `from`; tree.size() when there is none.
std::size_t find_inside(const std::vector<AccessibleNode>& tree, std::size_t from,
                        const std::string& role, const std::string& name = {}) {
    for (std::size_t i = from + 1; i < tree.size() && tree[i].depth > tree[from].depth; ++i)
        if (tree[i].role == role && (name.empty() || tree[i].name == name)) return i;
    return tree.size();
}

// The inputs are heard as members of their group, the courier box by its label with the text
// it shows as its value, whatever entry that is.
TEST(InputAccessibility, InputsAreInTheirGroupAndTheCourierBoxIsNamedByItsLabel) {
    PrivateSettings settings("http://127.0.0.1:9");
    TfMain window;
    ASSERT_TRUE(vesk::test::show_and_wait(window));
    for (const char* shown : {"邮政快递包裹|youzhengguonei", "EMS|ems"}) {
        SCOPED_TRACE(shown);
        window.cbList.get_entry()->set_text(shown);
        const auto tree = vesk::test::read_accessible_tree();
        std::string seen;
        for (const auto& node : tree) seen += node.role + " '" + node.name + "'; ";
        const auto group = static_cast<std::size_t>(
            std::find_if(tree.begin(), tree.end(),
                         [](const AccessibleNode& node) {
                             return node.role == "grouping" && node.name == "参数";
                         }) -
            tree.begin());
        ASSERT_LT(group, tree.size()) << seen;
        const std::size_t box = find_inside(tree, group, "combo box", "公司");
        ASSERT_LT(box, tree.size()) << seen;
        const std::size_t text = find_inside(tree, box, "text");
        ASSERT_LT(text, tree.size()) << seen;
        EXPECT_EQ(tree[text].text, shown);
        EXPECT_LT(find_inside(tree, group, "push button", "OK"), tree.size()) << seen;
        // The number field: the second text field of the group, after the box's own.
        std::size_t fields = 0;
        for (std::size_t i = group + 1; i < tree.size() && tree[i].depth > tree[group].depth; ++i)
            fields += tree[i].role == "text";
        EXPECT_EQ(fields, 2u) << seen;
    }
}

// Each field is heard by its label, its hint line as its description, whatever the field
// is: an entry, a key's masked entry, a check box without text of its own, a spin button.
TEST(InputAccessibility, EveryFieldIsNamedByItsLabelAndDescribedByItsHint) {
    PrivateSettings settings("http://127.0.0.1:9");
    TfMain window;
    ASSERT_TRUE(vesk::test::show_and_wait(window));
    window.open_settings();
    ASSERT_NE(window.settings_dialog(), nullptr);
    struct Field {
        const char* role;
        const char* name;
        std::string description;
    };
    const Field fields[] = {
        {"text", "快递号码", ""},
        {"animation", "正在查询", "正在查询"},
        {"combo box", "接口",
         std::string(vesk::messages::kClassicAccount) + "\n" + vesk::messages::kCurrentAccount},
        {"text", "查询地址", ""},
        {"password text", "密钥", ""},
        {"text", "手机号", "收件人或寄件人手机号，顺丰、中通必填；可只填后四位"},
        {"text", "识别地址", "单号识别请求的地址中带有密钥"},
        {"check box", "记住查询过的快递", "关闭后不再写入任何记录"},
        {"check box", "检查状态变化",
         "关闭窗口后也在后台按检查间隔重查未签收的快递，状态变了就通知"},
        {"spin button", "检查间隔（分钟）", "至少 30 分钟"},
    };
    const auto tree = vesk::test::read_accessible_tree();
    std::string seen;
    for (const auto& node : tree) seen += node.role + " '" + node.name + "'; ";
    for (const auto& field : fields) {
        SCOPED_TRACE(field.name);
        const auto found = std::find_if(tree.begin(), tree.end(), [&](const AccessibleNode& node) {
            return node.role == field.role && node.name == field.name;
        });
        if (found == tree.end()) {
            ADD_FAILURE() << "no " << field.role << " named " << field.name << " among " << seen;
            continue;
        }
        EXPECT_EQ(found->description, field.description);
    }
    window.settings_dialog()->response(Gtk::RESPONSE_CANCEL);
}

// What this process writes to its standard error while it lives: the file descriptor is
// pointed at a file of its own, and back again by text().
class StandardErrorCapture {
  public:
    StandardErrorCapture() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StandardErrorCapture() {
        text();
        std::fclose(file_);
    }
    std::string text() {
        if (saved_ < 0) return text_;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            text_.append(buffer, got);
        return text_;
    }

  private:
    std::FILE* file_;
    int saved_ = -1;
    std::string text_;
};

bool holds(const std::vector<AccessibleNode>& tree, const std::string& role,
           const std::string& name) {
    return std::any_of(tree.begin(), tree.end(), [&](const AccessibleNode& node) {
        return node.role == role && node.name == name;
    });
}

// A screen reader walks the whole window, asking each object where it is on screen: the
// courier box's drop-down that has never opened, the pane's list of parcels filled while a
// page covers it, and the phone dialog while it asks and once it is gone.
TEST(ScreenReaderWalk, TheWindowAndItsPhoneDialogAreWalkedWithoutACriticalOnStandardError) {
    boost::asio::io_context io;
    vesk::sample_service::SampleService service(io, "");
    service.listen(0);
    std::thread service_thread([&] { io.run(); });
    vesk::test::TempConfigHome home;
    vesk::test::TempDir couriers;
    couriers.write("com.txt", "圆通速递|yuantong\n中通快递|zhongtong\n");
    vesk::QuerySettings settings;
    vesk::test::point_at_sample_service(settings, service.base_address());
    settings.Current.Phone = "5621";  // not the 中通 parcel's: vesk asks for it
    vesk::save_settings(vesk::settings_file_path(), settings);
    {
        TfMain window(couriers.path());
        vesk::install_default_error_handler(&window);
        ASSERT_TRUE(vesk::test::show_and_wait(window));
        window.cbList.get_entry()->set_text("圆通速递|yuantong");
        window.enNo.set_text(std::string(vesk::sample_service::kMovingNumber));
        window.btnOK.clicked();
        ASSERT_TRUE(vesk::test::run_until([&] {
            return window.parcel_list().size() == 1 && vesk::courier_items_ready(window.cbList);
        }));

        StandardErrorCapture standard_error;
        const auto answered = vesk::test::read_accessible_tree();
        EXPECT_TRUE(
            holds(answered, "table cell", std::string(vesk::sample_service::kMovingNumber)));
        EXPECT_TRUE(holds(answered, "table cell", "中通快递|zhongtong"));

        window.cbList.get_entry()->set_text("中通快递|zhongtong");
        window.enNo.set_text("78631405927361");
        window.btnOK.clicked();
        ASSERT_TRUE(vesk::test::run_until([&] { return window.phone_dialog() != nullptr; }));
        EXPECT_TRUE(holds(vesk::test::read_accessible_tree(), "dialog", "手机号"));
        window.phone_dialog()->response(Gtk::RESPONSE_CANCEL);
        // Gone means deleted, which is done when idle: a walk while it is being deleted would
        // not be the walk of a window without it.
        ASSERT_TRUE(vesk::test::run_until(
            [&] { return window.phone_dialog() == nullptr && !window.phone_dialog_closing(); }));
        EXPECT_FALSE(holds(vesk::test::read_accessible_tree(), "dialog", "手机号"));

        const std::string printed = standard_error.text();
        EXPECT_EQ(printed.find("CRITICAL"), std::string::npos) << printed;
        EXPECT_TRUE(vesk::test::error_boxes().empty()) << vesk::test::error_box_text();
    }
    io.stop();
    service_thread.join();
}

}  // namespace
