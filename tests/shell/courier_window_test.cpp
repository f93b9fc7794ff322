// The courier box of the real window: filled from com.txt, and completing typed text.
#include <gtest/gtest.h>
#include <gtkmm/messagedialog.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "courier/courier_box.h"
#include "courier/courier_list.h"
#include "dialogs/error_box.h"
#include "shell/main.h"
#include "support/gtk_test.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using vesk::test::run_until;
using vesk::test::send_key;
using Items = std::vector<std::string>;

class CourierWindowTest : public testing::Test {
  protected:
    void TearDown() override {
        for (auto* box : error_boxes()) box->hide();
    }

    // Builds the window reading com.txt from the test's directory, shows it, and waits until
    // the courier list has reached the box.
    TfMain& open_window() {
        TfMain& window = show_window();
        EXPECT_TRUE(run_until([&] { return vesk::courier_items_ready(window.cbList); }));
        return window;
    }
    TfMain& show_window() {
        window_ = std::make_unique<TfMain>(dir_.path());
        vesk::install_default_error_handler(window_.get());
        EXPECT_TRUE(vesk::test::show_and_wait(*window_));
        return *window_;
    }

    std::vector<Gtk::MessageDialog*> error_boxes() const {
        return vesk::test::error_boxes(window_.get());
    }

    static Items items(Gtk::ComboBoxText& box) {
        Items texts;
        for (const auto& row : box.get_model()->children()) {
            Glib::ustring text;
            row.get_value(box.get_entry_text_column(), text);
            texts.push_back(text);
        }
        return texts;
    }

    // The courier box text and its selection, as the user sees them.
    struct Shown {
        std::string text;
        int selection_start, selection_end;
        bool operator==(const Shown&) const = default;
        friend void PrintTo(const Shown& s, std::ostream* out) {
            *out << '"' << s.text << "\" selected " << s.selection_start << ".." << s.selection_end;
        }
    };
    static Shown shown(Gtk::ComboBoxText& box) {
        Gtk::Entry& entry = *box.get_entry();
        int start = entry.get_position(), end = start;
        entry.get_selection_bounds(start, end);
        return {entry.get_text(), start, end};
    }

    // A com.txt of kLines entries "courier 000000|c0" to "courier 199999|c199999".
    static constexpr int kLines = 200000;
    void write_long_list() {
        std::string bytes;
        char line[64];
        for (int i = 0; i < kLines; ++i) {
            std::snprintf(line, sizeof line, "courier %06d|c%d\n", i, i);
            bytes += line;
        }
        dir_.write("com.txt", bytes);
    }

    vesk::test::TempDir dir_;
    std::unique_ptr<TfMain> window_;
};

TEST_F(CourierWindowTest, EntriesOfTheFileAppearInOrderWithTheFirstSelected) {
    struct Case {
        const char* name;
        std::string bytes;
        vesk::TextEncoding encoding;
    };
    const Case cases[] = {
        {"GBK", "\xC9\xEA\xCD\xA8|shentong\r\n\xCB\xB3\xB7\xE1|shunfeng\r\nEMS|ems\r\n",
         vesk::TextEncoding::Gbk},
        {"UTF-8", "申通|shentong\n顺丰|shunfeng\nEMS|ems\n", vesk::TextEncoding::Utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.write("com.txt", c.bytes);
        TfMain& window = open_window();
        EXPECT_EQ(items(window.cbList), (Items{"申通|shentong", "顺丰|shunfeng", "EMS|ems"}));
        EXPECT_EQ(window.cbList.get_active_row_number(), 0);
        EXPECT_EQ(window.cbList.get_entry()->get_text().raw(), "申通|shentong");
        EXPECT_EQ(window.couriers().encoding, c.encoding);
        // What a query sends for the selected entry: the file's own bytes.
        EXPECT_EQ(vesk::query_bytes(window.couriers(), window.cbList.get_entry()->get_text().raw()),
                  c.bytes.substr(0, c.bytes.find_first_of("\r\n")));
        vesk::test::run_for(100ms);
        EXPECT_TRUE(error_boxes().empty());
    }
}

TEST_F(CourierWindowTest, MissingFileGivesAnEmptyBoxAndNoMessage) {
    TfMain& window = open_window();
    EXPECT_EQ(items(window.cbList), Items{});
    EXPECT_EQ(window.cbList.get_entry()->get_text().raw(), "");
    EXPECT_EQ(window.cbList.get_active_row_number(), -1);
    vesk::test::run_for(200ms);
    EXPECT_TRUE(error_boxes().empty());
}

TEST_F(CourierWindowTest, UnreadableFileGivesOneMessageBoxAndTheWindowStillOpens) {
    // Root may open anything, but reading address 0 of one's own memory fails with EIO.
    std::filesystem::create_symlink("/proc/self/mem", dir_.path() / "com.txt");
    TfMain& window = open_window();
    EXPECT_TRUE(window.get_mapped());
    ASSERT_TRUE(run_until([&] { return !error_boxes().empty(); }));
    vesk::test::run_for(100ms);
    const auto boxes = error_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front()->property_text().get_value(), "I/O error 5.");
    EXPECT_EQ(items(window.cbList), Items{});
    EXPECT_EQ(window.cbList.get_active_row_number(), -1);
    EXPECT_EQ(window.cbList.get_entry()->get_text().raw(), "");
}

TEST_F(CourierWindowTest, TypedKeysCompleteAnEntryAndTheNextKeyReplacesTheAddedPart) {
    dir_.write("com.txt",
               "申通|shentong\n顺丰|shunfeng\nEMS|ems\nems2|x\nab|x1\na\n中通|zhongtong\n");
    TfMain& window = open_window();
    Gtk::ComboBoxText& box = window.cbList;
    box.get_entry()->grab_focus();  // selects the whole text, so the first key replaces it

    struct Step {
        guint key;
        Shown expected;
    };
    const Step steps[] = {
        {GDK_KEY_e, {"eMS|ems", 1, 7}},      {GDK_KEY_m, {"emS|ems", 2, 7}},
        {GDK_KEY_s, {"ems|ems", 3, 7}},      {GDK_KEY_2, {"ems2|x", 4, 6}},
        {GDK_KEY_BackSpace, {"ems2", 4, 4}},  // removes the added part
        {GDK_KEY_BackSpace, {"ems", 3, 3}},   // and then a character, with no completion
        {GDK_KEY_x, {"emsx", 4, 4}},
    };
    for (const auto& step : steps) {
        send_key(window, step.key);
        EXPECT_EQ(shown(box), step.expected) << "after " << gdk_keyval_name(step.key);
    }

    // Typed Chinese completes alike.
    box.get_entry()->select_region(0, -1);
    send_key(window, gdk_unicode_to_keyval(U'顺'));
    EXPECT_EQ(shown(box), (Shown{"顺丰|shunfeng", 1, 11}));

    // A code's start, which no name begins with, completes to its entry; the next key
    // replaces the rest of the code.
    box.get_entry()->select_region(0, -1);
    const Step by_code[] = {
        {GDK_KEY_z, {"中通|zhongtong", 4, 12}},
        {GDK_KEY_h, {"中通|zhongtong", 5, 12}},
        {GDK_KEY_x, {"中通|zhx", 6, 6}},
    };
    for (const auto& step : by_code) {
        send_key(window, step.key);
        EXPECT_EQ(shown(box), step.expected) << "after " << gdk_keyval_name(step.key);
    }

    // Text set by the program or picked from the list stays as it is.
    box.get_entry()->set_text("e");
    EXPECT_EQ(box.get_entry()->get_text().raw(), "e");
    box.set_active(5);
    EXPECT_EQ(box.get_entry()->get_text().raw(), "a");
    // Neither does moving the caret to its end afterwards, as the next input would.
    vesk::test::run_for(50ms);
    send_key(window, GDK_KEY_End);
    EXPECT_EQ(shown(box), (Shown{"a", 1, 1}));
}

TEST_F(CourierWindowTest, DropDownShowsEightEntriesAtATimeAndScrollsForMore) {
    std::string bytes;
    for (int i = 1; i <= 12; ++i)
        bytes += "courier " + std::to_string(i) + "|c" + std::to_string(i) + "\n";
    dir_.write("com.txt", bytes);
    TfMain& window = open_window();
    Gtk::ComboBoxText& box = window.cbList;

    box.popup();
    ASSERT_TRUE(run_until([&] { return box.property_popup_shown().get_value(); }));
    auto* list = GTK_TREE_VIEW(gtk_accessible_get_widget(
        GTK_ACCESSIBLE(gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(box.gobj())))));
    ASSERT_TRUE(GTK_IS_TREE_VIEW(list)) << "the drop-down is not a list";
    GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(list));
    GtkTreePath* first = gtk_tree_path_new_first();
    GdkRectangle row{};
    gtk_tree_view_get_background_area(list, first, nullptr, &row);
    gtk_tree_path_free(first);
    ASSERT_GT(row.height, 0);
    // GTK places the list again whenever the box is laid out while the list is down.
    box.queue_resize();
    vesk::test::run_for(300ms);
    EXPECT_EQ(gtk_adjustment_get_page_size(scroll), vesk::kCourierBoxRows * row.height);
    EXPECT_EQ(gtk_adjustment_get_upper(scroll), 12 * row.height);
    box.popdown();
    EXPECT_TRUE(run_until([&] { return !box.property_popup_shown().get_value(); }));
}

// Couriers are shown whole where they fit and end in "…" where they cannot: the box's text
// while another control has the focus, and the drop-down, which is as wide as its longest
// entry but stays within the window.
TEST_F(CourierWindowTest, LongEntriesShowWholeWhereTheyFitAndEndInAnEllipsisWhereNot) {
    const std::string longest_shipped = "邮政快递包裹|youzhengguonei";
    const std::string overlong = "很长的快递公司名称" + std::string(200, 'x') + "|overlong";
    dir_.write("com.txt", "申通|shentong\n" + longest_shipped + "\n百世快递|huitongkuaidi\n");
    TfMain& window = open_window();
    Gtk::ComboBoxText& box = window.cbList;
    Gtk::Entry& entry = *box.get_entry();
    int draws = 0;
    entry.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) {
        ++draws;
        return false;
    });
    const auto drawn = [&] {
        // What the entry shows once it has drawn itself after the change.
        vesk::test::run_for(50ms);
        const int before = draws;
        entry.queue_draw();
        EXPECT_TRUE(run_until([&] { return draws > before; }));
        PangoLayout* layout = gtk_entry_get_layout(entry.gobj());
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        GdkRectangle area{};
        gtk_entry_get_text_area(entry.gobj(), &area);
        return std::make_tuple(bool(pango_layout_is_ellipsized(layout)), width <= area.width,
                               std::string(pango_layout_get_text(layout)));
    };

    entry.set_text("EMS|ems");
    window.enNo.grab_focus();
    EXPECT_EQ(drawn(), std::make_tuple(false, true, std::string("EMS|ems")));
    entry.set_text(longest_shipped);
    EXPECT_EQ(drawn(), std::make_tuple(true, true, longest_shipped));
    // Being edited, it is the text as typed, scrolled to the caret.
    entry.grab_focus();
    entry.set_position(-1);
    EXPECT_EQ(drawn(), std::make_tuple(false, false, longest_shipped));
    window.enNo.grab_focus();
    EXPECT_EQ(drawn(), std::make_tuple(true, true, longest_shipped));
    // Its start, not the part the caret was in.
    int layout_x = 0, layout_y = 0;
    gtk_entry_get_layout_offsets(entry.gobj(), &layout_x, &layout_y);
    GdkRectangle area{};
    gtk_entry_get_text_area(entry.gobj(), &area);
    EXPECT_GE(layout_x, area.x);
    EXPECT_EQ(entry.get_text(), longest_shipped);

    auto* list = GTK_TREE_VIEW(gtk_accessible_get_widget(
        GTK_ACCESSIBLE(gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(box.gobj())))));
    ASSERT_TRUE(GTK_IS_TREE_VIEW(list)) << "the drop-down is not a list";
    const auto text_width = [&](const std::string& text) {
        int width = 0, height = 0;
        PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(list), text.c_str());
        pango_layout_get_pixel_size(layout, &width, &height);
        g_object_unref(layout);
        return width;
    };
    box.popup();
    ASSERT_TRUE(run_until([&] { return box.property_popup_shown().get_value(); }));
    vesk::test::run_for(200ms);
    EXPECT_GE(gtk_widget_get_allocated_width(GTK_WIDGET(list)), text_width(longest_shipped));
    box.popdown();
    ASSERT_TRUE(run_until([&] { return !box.property_popup_shown().get_value(); }));

    // An entry wider than the window: the list reaches the window's right edge, no further.
    window_.reset();
    dir_.write("com.txt", "申通|shentong\n" + overlong + "\n");
    TfMain& wide = open_window();
    list = GTK_TREE_VIEW(gtk_accessible_get_widget(
        GTK_ACCESSIBLE(gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(wide.cbList.gobj())))));
    ASSERT_TRUE(GTK_IS_TREE_VIEW(list));
    wide.cbList.popup();
    ASSERT_TRUE(run_until([&] { return wide.cbList.property_popup_shown().get_value(); }));
    vesk::test::run_for(200ms);
    GtkWidget* popup = gtk_widget_get_toplevel(GTK_WIDGET(list));
    int popup_x = 0, popup_y = 0, window_x = 0, window_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(popup), &popup_x, &popup_y);
    wide.get_window()->get_origin(window_x, window_y);
    EXPECT_GT(gtk_widget_get_allocated_width(popup), wide.cbList.get_allocated_width());
    EXPECT_LE(popup_x + gtk_widget_get_allocated_width(popup),
              window_x + wide.get_allocated_width());
    EXPECT_LT(gtk_widget_get_allocated_width(GTK_WIDGET(list)), text_width(overlong));
    wide.cbList.popdown();
}

// A list that the box took row by row costs time with the square of its length (20,000
// lines took minutes); this one is read on a thread and reaches the box whole after the
// window is up, and keys typed before that stay and complete from the whole list then.
TEST_F(CourierWindowTest, LongListReachesTheBoxAndWhatWasTypedBeforeStays) {
    write_long_list();
    TfMain& window = show_window();
    Gtk::ComboBoxText& box = window.cbList;
    EXPECT_EQ(box.get_entry()->get_text().raw(), "courier 000000|c0");
    ASSERT_FALSE(vesk::courier_items_ready(box));

    box.get_entry()->grab_focus();
    for (const char key : std::string("COURIER 1999"))
        send_key(window, key == ' ' ? GDK_KEY_space : gdk_unicode_to_keyval(key));
    // (Waits, not timings: under the sanitizers every allocation is slow.)
    ASSERT_TRUE(
        run_until([&] { return box.get_entry()->get_text().raw() != "COURIER 1999"; }, 120s));
    EXPECT_EQ(shown(box), (Shown{"COURIER 199900|c199900", 12, 22}));
    ASSERT_TRUE(run_until([&] { return vesk::courier_items_ready(box); }, 120s));

    EXPECT_EQ(box.get_model()->children().size(), static_cast<std::size_t>(kLines));
    // (Not the selection: another program taking the primary selection meanwhile clears it.)
    EXPECT_EQ(box.get_entry()->get_text().raw(), "COURIER 199900|c199900");
    EXPECT_EQ(box.get_active_row_number(), -1);

    box.set_active(kLines - 1);
    EXPECT_EQ(box.get_entry()->get_text().raw(), "courier 199999|c199999");
    box.popup();
    // The list measures the rows it has not measured yet before it drops down.
    ASSERT_TRUE(run_until([&] { return box.property_popup_shown().get_value(); }, 120s));
    box.popdown();
    EXPECT_TRUE(run_until([&] { return !box.property_popup_shown().get_value(); }));
    EXPECT_TRUE(error_boxes().empty());
}

// A long list reaches the box a part at a time: keys typed while its rows arrive are taken
// between the parts, not after the last, and complete from the whole list at once.
TEST_F(CourierWindowTest, KeysTypedWhileTheRowsArriveAreTakenBetweenTheParts) {
    write_long_list();
    TfMain& window = show_window();
    Gtk::ComboBoxText& box = window.cbList;
    const auto rows = [&] { return static_cast<int>(box.get_model()->children().size()); };
    box.get_entry()->grab_focus();
    // The box has its first rows; the rest are still to come.
    ASSERT_TRUE(run_until([&] { return rows() > 1; }, 120s));
    ASSERT_FALSE(vesk::courier_items_ready(box)) << rows() << " rows reached the box at once";

    for (const char key : std::string("courier 1999"))
        send_key(window, key == ' ' ? GDK_KEY_space : gdk_unicode_to_keyval(key));
    ASSERT_TRUE(run_until(
        [&] { return box.get_entry()->get_text().raw() == "courier 199900|c199900"; }, 120s));
    EXPECT_FALSE(vesk::courier_items_ready(box));
    EXPECT_LT(rows(), kLines);

    ASSERT_TRUE(run_until([&] { return vesk::courier_items_ready(box); }, 120s));
    EXPECT_EQ(rows(), kLines);
    EXPECT_EQ(box.get_entry()->get_text().raw(), "courier 199900|c199900");
    box.set_active(kLines - 1);
    EXPECT_EQ(box.get_entry()->get_text().raw(), "courier 199999|c199999");
    EXPECT_TRUE(error_boxes().empty());
}

}  // namespace
