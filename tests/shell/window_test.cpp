/*
 * Runs the real main window under GTK's main loop and checks its layout, texts, size hints, focus
 * order, keys and error box. Each test has a TfMain of its own, shown and given its size by the
 * fixture before the test body starts. The bodies then send keys or clicks and wait with
 * run_until, since the effects come through the main loop and not with the call. One test also has
 * the window load a page from a local server named in the settings file, so it puts that file back
 * afterwards.
 */
#include <gtest/gtest.h>
#include <gtkmm/messagedialog.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "dialogs/error_box.h"
#include "settings/settings.h"
#include "shell/main.h"
#include "support/gtk_test.h"
#include "support/scripted_server.h"
#include "support/x11_hints.h"

namespace {

using vesk::test::run_until;
using vesk::test::send_key;

class WindowTest : public testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running, so no test measures a window that was
    // not shown or has no size yet. Right after showing, the pane's width may still be GTK's
    // initial 1, hence the wait for more than 1.
    void SetUp() override {
        vesk::install_default_error_handler(&window);
        ASSERT_TRUE(vesk::test::show_and_wait(window));
        // Let the window get its allocation and settle.
        ASSERT_TRUE(run_until([&] { return window.result_pane()->get_allocated_width() > 1; }));
    }
    // Message boxes are toplevels of the whole process, not children of the window, so one left
    // open could still stand there in a later test.
    void TearDown() override {
        for (auto* toplevel : Gtk::Window::list_toplevels())
            if (dynamic_cast<Gtk::MessageDialog*>(toplevel)) toplevel->hide();
    }

    // Position of `child` measured from the top-left corner of `parent`.
    static std::pair<int, int> position_in(Gtk::Widget& child, Gtk::Widget& parent) {
        // GTK stores nothing in x and y when the widgets are not realized or share no ancestor, so
        // a failed translation shows as (-1, -1).
        int x = -1, y = -1;
        child.translate_coordinates(parent, 0, 0, x, y);
        return {x, y};
    }

    static std::vector<Gtk::MessageDialog*> error_boxes() { return vesk::test::error_boxes(); }

    TfMain window;
};

TEST_F(WindowTest, ControlsSitAtTheirDesignedPlaces) {
    Gtk::Widget& pane = *window.result_pane();
    struct Row {
        const char* name;
        Gtk::Widget& control;
        Gtk::Widget& parent;
        // Left and top count from the parent, not from the window: Label1 at 18, 30 in a group at
        // 24, 18 lies at 42, 48 of the window's child.
        int left, top, width, height;
    };
    const Row rows[] = {
        {"GroupBox1", window.GroupBox1, *window.get_child(), 24, 18, 565, 75},
        {"Label1", window.Label1, window.GroupBox1, 18, 30, 31, 13},
        {"cbList", window.cbList, window.GroupBox1, 55, 27, 124, 21},
        {"Label2", window.Label2, window.GroupBox1, 186, 33, 57, 13},
        {"enNo", window.enNo, window.GroupBox1, 244, 29, 148, 21},
        {"btnOK", window.btnOK, window.GroupBox1, 402, 27, 49, 25},
        {"GroupBox2", window.GroupBox2, *window.get_child(), 24, 110, 563, 345},
        {"result pane", pane, window.GroupBox2, 2, 15, 559, 328},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.control.get_parent(), &row.parent);
        EXPECT_EQ(position_in(row.control, row.parent), std::make_pair(row.left, row.top));
        const auto allocation = row.control.get_allocation();
        // Labels may grow to fit the font's line height; every other control keeps its size.
        if (dynamic_cast<Gtk::Label*>(&row.control)) {
            // For the labels' designed height of 13 this allows 13 to 19; the width below stays
            // exact for them too.
            EXPECT_GE(allocation.get_height(), row.height);
            EXPECT_LE(allocation.get_height(), row.height + 6);
        } else {
            EXPECT_EQ(allocation.get_height(), row.height);
        }
        EXPECT_EQ(allocation.get_width(), row.width);
    }
}

TEST_F(WindowTest, CaptionsAndTextsAreAsDesigned) {
    EXPECT_EQ(window.get_title(), "Trakora 1.0 by wenlow");
    EXPECT_EQ(window.Label1.get_text(), "公司");
    EXPECT_EQ(window.Label2.get_text(), "快递号码");
    // get_label returns the raw text with its underscore; use_underline makes that underscore mark
    // O as the key for Alt+O.
    EXPECT_EQ(window.btnOK.get_label(), "_OK");
    EXPECT_TRUE(window.btnOK.get_use_underline());
    EXPECT_EQ(window.enNo.get_text(), "");
    // Screen readers announce each field with the caption in front of it.
    EXPECT_EQ(window.Label1.get_mnemonic_widget(), &window.cbList);
    EXPECT_EQ(window.Label2.get_mnemonic_widget(), &window.enNo);
    EXPECT_TRUE(window.cbList.get_has_entry());
}

TEST_F(WindowTest, WindowHasFixedClientSizeAtDesignedPosition) {
    int width = 0, height = 0;
    window.get_size(width, height);
    EXPECT_EQ(width, 614);
    EXPECT_EQ(height, 474);
    EXPECT_FALSE(window.get_resizable());

    // What the window manager is told: it may neither grow nor shrink the window.
    vesk::test::SizeHints hints;
    ASSERT_TRUE(vesk::test::read_size_hints(window.get_window()->gobj(), hints));
    ASSERT_TRUE(hints.has_min);
    ASSERT_TRUE(hints.has_max);
    EXPECT_EQ(hints.min_width, 614);
    EXPECT_EQ(hints.min_height, 474);
    EXPECT_EQ(hints.max_width, 614);
    EXPECT_EQ(hints.max_height, 474);

    int x = -1, y = -1;
    // The root origin is the corner of the window manager's frame, not of the client area measured
    // above.
    window.get_window()->get_root_origin(x, y);
    EXPECT_EQ(x, 202);
    EXPECT_EQ(y, 66);
}

TEST_F(WindowTest, TabAndShiftTabGoRoundTheControlsInDesignedOrderPageLoadedOrNot) {
    Gtk::Widget* order[] = {window.cbList.get_entry(), &window.enNo, &window.btnOK,
                            window.result_pane()};
    const char* const names[] = {"cbList", "enNo", "btnOK", "result pane"};
    for (const bool loaded : {false, true}) {
        if (loaded) {
            // A page with elements of its own that could take the focus, as an answer.
            const std::string page =
                "<p><a href='http://127.0.0.1:1/'>link</a></p><table><tr><td>"
                "2026-12-20</td><td><input value='x'></td></tr></table>";
            vesk::test::ScriptedServer service({"HTTP/1.1 200 OK\r\nContent-Length: " +
                                                std::to_string(page.size()) + "\r\n\r\n" + page});
            // The old content is read into a string before save_settings writes the server's
            // address over it.
            const std::string path = vesk::settings_file_path();
            std::ifstream saved_file(path, std::ios::binary);
            const std::string saved{std::istreambuf_iterator<char>(saved_file), {}};
            vesk::save_settings(path, {service.base_address(), ""});
            window.btnOK.clicked();
            // The query must have ended, the pane must be the web view and the load must be over;
            // before that, result_pane() could still return the widget that the page replaces.
            ASSERT_TRUE(run_until([&] {
                return !window.query_running() && window.webpage &&
                       window.result_pane() == Glib::wrap(GTK_WIDGET(window.webpage)) &&
                       !webkit_web_view_is_loading(window.webpage);
            }));
            std::ofstream(path, std::ios::binary) << saved;
            // The web view has taken the place of the pane stored at the start, so the last stop
            // is a new widget.
            order[3] = window.result_pane();
        }
        for (const bool backward : {false, true}) {
            order[0]->grab_focus();
            int at = 0;
            for (int step = 1; step <= 12; ++step) {  // three rounds
                // Adding 3 modulo 4 is one step back: from 0 the backward round goes 3, 2, 1, 0.
                at = (at + (backward ? 3 : 1)) % 4;
                SCOPED_TRACE(testing::Message()
                             << (loaded ? "page loaded, " : "empty page, ")
                             << (backward ? "Shift+Tab " : "Tab ") << step << " to " << names[at]);
                send_key(window, backward ? GDK_KEY_ISO_Left_Tab : GDK_KEY_Tab,
                         backward ? GDK_SHIFT_MASK : GdkModifierType(0));
                // The web view answers keys late, after its web process has seen them.
                run_until([&] { return order[at]->is_focus(); }, std::chrono::seconds(1));
                // Focus that arrives and then moves on, for instance into the page, would pass the
                // wait above; after 50 ms more it must still be there.
                vesk::test::run_for(std::chrono::milliseconds(50));
                ASSERT_TRUE(order[at]->is_focus());
            }
        }
    }
}

// With numbers to offer, the number field's list still waits to be asked for: one Tab
// enters the field and the next leaves it; Down or typing opens the list.
TEST_F(WindowTest, TabPassesTheNumberFieldWithItsListClosedAndDownOrTypingOpensIt) {
    // Put after the window has read its store, which would otherwise replace it.
    ASSERT_TRUE(
        run_until([&] { return window.remembered_parcels().opened() && !window.store_working(); }));
    vesk::store::Parcel parcel;
    parcel.id = 1;
    // The number starts with 2, the key typed in the second round, so typing has something to
    // offer.
    parcel.key = {"classic", "shentong", "268000123"};
    window.parcel_list().put(parcel);
    vesk::test::give_keyboard_focus(window);
    for (const guint opening : {GDK_KEY_Down, GDK_KEY_2}) {
        SCOPED_TRACE(opening == GDK_KEY_Down ? "Down" : "typing");
        window.enNo.set_text("");
        window.cbList.get_entry()->grab_focus();
        send_key(window, GDK_KEY_Tab);
        ASSERT_TRUE(window.enNo.is_focus());
        vesk::test::run_for(std::chrono::milliseconds(400));  // past the list's own delay
        EXPECT_FALSE(vesk::test::list_open_over(window));
        send_key(window, GDK_KEY_Tab);
        EXPECT_TRUE(window.btnOK.is_focus());

        window.enNo.grab_focus();
        send_key(window, opening);
        EXPECT_TRUE(run_until([&] { return vesk::test::list_open_over(window); }));
        send_key(window, GDK_KEY_Escape);
        EXPECT_TRUE(run_until([&] { return !vesk::test::list_open_over(window); }));
    }
}

TEST_F(WindowTest, OkIsPressedByAltOAndSpaceButNotByEnterInNumberField) {
    int clicks = 0;
    window.btnOK.signal_clicked().connect([&] { ++clicks; });

    window.enNo.grab_focus();
    send_key(window, GDK_KEY_Return);
    // The condition is never true, so the loop runs for the full 100 ms and a wrongly started
    // click has time to be counted.
    run_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(clicks, 0) << "Enter in the number field must not start a query";

    send_key(window, GDK_KEY_o, GDK_MOD1_MASK);
    EXPECT_TRUE(run_until([&] { return clicks == 1; }));

    window.btnOK.grab_focus();
    send_key(window, GDK_KEY_space);
    EXPECT_TRUE(run_until([&] { return clicks == 2; }));
    send_key(window, GDK_KEY_Return);
    EXPECT_TRUE(run_until([&] { return clicks == 3; }));
}

TEST_F(WindowTest, EscapedErrorShowsErrorBoxAndLoopGoesOn) {
    // Thrown inside a signal handler, the exception reaches what SetUp installed, and the box's
    // text below gains a full stop.
    window.btnOK.signal_clicked().connect([] { throw std::runtime_error("Host not found"); });
    window.btnOK.clicked();

    ASSERT_TRUE(run_until([&] { return !error_boxes().empty(); }));
    auto* box = error_boxes().front();
    EXPECT_EQ(box->get_title(), "Trakora 1.0 by wenlow");
    EXPECT_EQ(box->property_text().get_value(), "Host not found.");
    EXPECT_EQ(box->property_message_type().get_value(), Gtk::MESSAGE_ERROR);
    EXPECT_TRUE(box->get_modal());

    // Answering the box closes it; the window still reacts afterwards.
    box->response(Gtk::RESPONSE_OK);
    EXPECT_TRUE(run_until([&] { return error_boxes().empty(); }));
    int clicks = 0;
    // The throwing handler is still connected and runs first. glibmm catches exceptions around
    // each handler separately, so the counter behind it still runs, and TearDown hides a box that
    // this click brings.
    window.btnOK.signal_clicked().connect([&] { ++clicks; });
    send_key(window, GDK_KEY_o, GDK_MOD1_MASK);
    EXPECT_TRUE(run_until([&] { return clicks == 1; }));
}

}  // namespace
