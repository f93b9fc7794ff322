// A tracking number copied elsewhere, offered by the real window in the list under 快递号码.
#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/error_box.h"
#include "settings/settings.h"
#include "shell/clipboard_text.h"
#include "shell/main.h"
#include "support/gtk_test.h"
#include "support/scripted_server.h"

namespace {

using namespace std::chrono_literals;
using vesk::test::run_until;
using Rows = std::vector<std::string>;

TEST(ClipboardOffer, ACopiedNumberIsTheListsFirstRowAndChoosingItSendsNothing) {
    vesk::test::ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    vesk::save_settings(vesk::settings_file_path(), {server.base_address(), ""});
    // A selection of the test's own: window tests share one display, and a number on the
    // clipboard itself would be offered in every other test's window.
    const GdkAtom selection = gdk_atom_intern_static_string("VESK_TEST_CLIPBOARD");
    auto clipboard = Gtk::Clipboard::get(selection);
    clipboard->set_text("SF 1402-8573-69145\n");
    TfMain window;
    window.set_clipboard_selection(selection);
    vesk::install_default_error_handler(&window);
    ASSERT_TRUE(vesk::test::show_and_wait(window));
    window.offer_clipboard_number();
    ASSERT_TRUE(run_until([&] { return !window.number_list().rows().empty(); }));
    EXPECT_EQ(window.number_list().rows(), Rows{"SF1402857369145  剪贴板"});
    EXPECT_EQ(window.enNo.get_text(), "");

    // Chosen from the list, the number alone fills the field; OK has not been pressed. (The
    // row is chosen as the list's popup chooses it: window tests share one display, so keys
    // sent to a popup may go to another test's window.)
    const auto completion = window.enNo.get_completion();
    const auto model = completion->get_model();
    gboolean handled = FALSE;
    g_signal_emit_by_name(completion->gobj(), "match-selected", model->gobj(),
                          model->children().begin().gobj(), &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(window.enNo.get_text(), "SF1402857369145");
    vesk::test::run_for(200ms);
    EXPECT_TRUE(server.requests().empty());

    // A phone number is not offered.
    clipboard->set_text("138 1234 5621");
    window.enNo.set_text("");
    window.offer_clipboard_number();
    ASSERT_TRUE(run_until([&] { return window.number_list().rows().empty(); }));

    // Nor is anything while the field holds a number already.
    clipboard->set_text("773248605012");
    window.enNo.set_text("JDV004185296370");
    window.offer_clipboard_number();
    vesk::test::run_for(200ms);
    EXPECT_EQ(window.number_list().rows(), Rows{});
    EXPECT_EQ(window.enNo.get_text(), "JDV004185296370");
}

TEST(ClipboardOffer, APastedSentenceGivesItsNumberAndTwoNumbersAreBothOffered) {
    vesk::save_settings(vesk::settings_file_path(), {"http://127.0.0.1:9", ""});
    const GdkAtom selection = gdk_atom_intern_static_string("VESK_TEST_PASTE");
    auto clipboard = Gtk::Clipboard::get(selection);
    TfMain window;
    window.set_clipboard_selection(selection);
    vesk::install_default_error_handler(&window);
    ASSERT_TRUE(vesk::test::show_and_wait(window));
    const auto paste = [&](const char* text) {
        clipboard->set_text(text);
        g_signal_emit_by_name(window.enNo.gobj(), "paste-clipboard");
    };

    // Ctrl+V of a message: the number alone goes into the field.
    paste("快递单号：SF 1402-8573-69145 请查收");
    ASSERT_TRUE(run_until([&] { return !window.enNo.get_text().empty(); }));
    EXPECT_EQ(window.enNo.get_text(), "SF1402857369145");

    // Two numbers: the field stays as it was, and the list under it offers both.
    window.enNo.set_text("");
    window.enNo.grab_focus();
    paste("您有两件：圆通 YT7459236018824，京东 JDV004185296370。");
    ASSERT_TRUE(run_until([&] { return window.number_list().rows().size() == 2; }));
    EXPECT_EQ(window.number_list().rows(),
              (Rows{"YT7459236018824  剪贴板", "JDV004185296370  剪贴板"}));
    EXPECT_EQ(window.enNo.get_text(), "");

    // A text without a number is pasted as it is, where the cursor is.
    window.enNo.set_text("77324");
    window.enNo.set_position(-1);
    paste("8605012");
    ASSERT_TRUE(run_until([&] { return window.enNo.get_text() != "77324"; }));
    EXPECT_EQ(window.enNo.get_text(), "773248605012");
    window.enNo.set_text("");
    paste("没有单号");
    ASSERT_TRUE(run_until([&] { return !window.enNo.get_text().empty(); }));
    EXPECT_EQ(window.enNo.get_text(), "没有单号");
}

// The clipboard's text is read only up to its most, through a connection of its own: a longer
// one, an incremental transfer, a selection of no text or of no owner give nothing. The owner
// is this process's GTK, which answers from the main loop while the reader waits on a thread.
TEST(ShortSelectionText, IsReadUpToItsMostAndNothingOfALongerOne) {
    const GdkAtom selection = gdk_atom_intern_static_string("VESK_TEST_SHORT_TEXT");
    auto clipboard = Gtk::Clipboard::get(selection);
    const std::string display = gdk_display_get_name(gdk_display_get_default());
    const auto read = [&](std::size_t most) {
        std::optional<std::string> text;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            text = vesk::short_selection_text(display, "VESK_TEST_SHORT_TEXT", most);
            done = true;
        });
        EXPECT_TRUE(run_until([&] { return done.load(); }));
        reader.join();
        return text;
    };
    EXPECT_EQ(read(256), std::nullopt) << "no owner yet";

    struct Case {
        std::string text;
        std::optional<std::string> read;
    };
    const std::string most(256, '7');
    const Case cases[] = {
        {"SF 1402-8573-69145\n", "SF 1402-8573-69145\n"},
        {most, most},
        {most + "7", std::nullopt},
        {std::string(300 * 1024, '7'), std::nullopt},  // sent in parts (INCR)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        clipboard->set_text(c.text);
        EXPECT_EQ(read(256), c.read);
    }

    // A picture alone, no text.
    std::vector<Gtk::TargetEntry> picture{Gtk::TargetEntry("image/png")};
    clipboard->set(
        picture,
        [](Gtk::SelectionData& data, guint) {
            data.set("image/png", 8, reinterpret_cast<const guint8*>("\x89PNG"), 4);
        },
        [] {});
    EXPECT_EQ(read(256), std::nullopt);
}

}  // namespace
