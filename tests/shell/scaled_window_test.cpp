// The window on a desktop with larger text: the design grows as a whole.
#include <gdkmm/monitor.h>
#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/main.h"
#include "support/gtk_test.h"
#include "support/x11_hints.h"

namespace {

using vesk::test::run_until;

// A window opened while the desktop's text resolution (what Xft.dpi sets) is `dpi`.
class ScaledWindowTest : public testing::Test {
  protected:
    // Sets the resolution before the window is built, so TfMain is constructed at the new text
    // size. GTK keeps this setting in 1024ths of a dot per inch: 144 dpi is stored as 147456. The
    // old value is read first because TearDown puts it back. A failed ASSERT here returns from
    // open_at alone, and the calling test goes on with the window it left in window_.
    void open_at(int dpi) {
        g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &saved_dpi_, nullptr);
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi * 1024, nullptr);
        window_ = std::make_unique<TfMain>();
        ASSERT_TRUE(vesk::test::show_and_wait(*window_));
        // GTK reports a width of 1 for a widget that has not been laid out yet, so a larger one
        // means there are real allocations to measure.
        ASSERT_TRUE(run_until([&] { return window_->result_pane()->get_allocated_width() > 1; }));
    }
    // The window goes before the setting is put back, so no live window is laid out again by the
    // change.
    void TearDown() override {
        window_.reset();
        // Later tests of this process see the display's own resolution again.
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", saved_dpi_, nullptr);
    }

    // The child's allocated rectangle in the parent's coordinates. If GTK cannot relate the two
    // widgets, x and y keep their -1, which no expected place uses.
    static Gdk::Rectangle place_in(Gtk::Widget& child, Gtk::Widget& parent) {
        int x = -1, y = -1;
        child.translate_coordinates(parent, 0, 0, x, y);
        return {x, y, child.get_allocated_width(), child.get_allocated_height()};
    }

    // The caption label of a group box's frame.
    static Gtk::Label* caption_of(TGroupBox& group) {
        // Relies on the frame being the group's first child. A group without children throws from
        // at(0); a first child that is no frame, or a frame whose label widget is no Gtk::Label,
        // gives null, which the caller has to check.
        auto* frame = dynamic_cast<Gtk::Frame*>(group.get_children().at(0));
        return frame ? dynamic_cast<Gtk::Label*>(frame->get_label_widget()) : nullptr;
    }

    std::unique_ptr<TfMain> window_;
    // In 1024ths of a dpi, as GTK gave it, so it goes back without conversion.
    int saved_dpi_ = 0;
};

// Exact pixels at one resolution. It is the edges that are scaled and rounded, and the sizes
// follow from them: btnOK runs from 27 to 52 in the design, so from 40.5 to 78 here, rounded to 41
// and 78, which makes it 37 high. Scaling its height of 25 directly would give 37.5 and round to
// 38.
TEST_F(ScaledWindowTest, At144DpiEveryControlIsOneAndAHalfTimesItsDesign) {
    open_at(144);
    TfMain& window = *window_;
    Gtk::Widget& pane = *window.result_pane();
    struct Row {
        const char* name;
        Gtk::Widget& control;
        Gtk::Widget& parent;
        int left, top, width, height;
    };
    // Edges at 1.5 times their design place, rounded (halves up).
    const Row rows[] = {
        {"GroupBox1", window.GroupBox1, *window.get_child(), 36, 27, 848, 113},
        {"Label1", window.Label1, window.GroupBox1, 27, 45, 47, 20},
        {"cbList", window.cbList, window.GroupBox1, 83, 41, 186, 31},
        {"Label2", window.Label2, window.GroupBox1, 279, 50, 86, 19},
        {"enNo", window.enNo, window.GroupBox1, 366, 44, 222, 31},
        {"btnOK", window.btnOK, window.GroupBox1, 603, 41, 74, 37},
        {"GroupBox2", window.GroupBox2, *window.get_child(), 36, 165, 845, 518},
        {"result pane", pane, window.GroupBox2, 3, 23, 839, 492},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto place = place_in(row.control, row.parent);
        EXPECT_EQ(place.get_x(), row.left);
        EXPECT_EQ(place.get_y(), row.top);
        EXPECT_EQ(place.get_width(), row.width);
        // Labels may grow to the font's line height (checked not to overlap below).
        if (dynamic_cast<Gtk::Label*>(&row.control))
            EXPECT_GE(place.get_height(), row.height);
        else
            EXPECT_EQ(place.get_height(), row.height);
    }

    int width = 0, height = 0;
    window.get_size(width, height);
    // The client area of 614 by 474 times 1.5 comes out whole: 921 by 711.
    EXPECT_EQ(width, 921);
    EXPECT_EQ(height, 711);
    vesk::test::SizeHints hints;
    // Equal minimum and maximum hints are how an X11 window manager learns that the size is fixed;
    // both have to follow the scaled size, or the window could be held to the unscaled one.
    ASSERT_TRUE(vesk::test::read_size_hints(window.get_window()->gobj(), hints));
    EXPECT_TRUE(hints.has_min && hints.has_max);
    EXPECT_EQ(std::make_pair(hints.min_width, hints.min_height), std::make_pair(921, 711));
    EXPECT_EQ(std::make_pair(hints.max_width, hints.max_height), std::make_pair(921, 711));
}

// Takes open_at and the cleanup from the fixture above and adds the resolution as the test's
// parameter.
class ScaledWindowAtDpi : public ScaledWindowTest, public testing::WithParamInterface<int> {};

// Checks relations between rectangles instead of exact pixels, so the same body holds at every
// resolution it is run with.
TEST_P(ScaledWindowAtDpi, NothingOverlapsNothingIsCutAndTheWindowFitsTheWorkArea) {
    open_at(GetParam());
    TfMain& window = *window_;
    Gtk::Widget& client = *window.get_child();

    // Siblings never overlap, and every control lies inside its parent.
    const std::vector<std::pair<const char*, Gtk::Widget*>> inputs = {{"Label1", &window.Label1},
                                                                      {"cbList", &window.cbList},
                                                                      {"Label2", &window.Label2},
                                                                      {"enNo", &window.enNo},
                                                                      {"btnOK", &window.btnOK}};
    const std::vector<std::pair<const char*, Gtk::Widget*>> groups = {
        {"GroupBox1", &window.GroupBox1}, {"GroupBox2", &window.GroupBox2}};
    // Takes widgets that share one parent, all measured in that parent's coordinates, where its
    // own area starts at 0,0. Each pair is compared once, since j starts after i.
    const auto check_siblings = [&](const auto& siblings, Gtk::Widget& parent) {
        const Gdk::Rectangle bounds(0, 0, parent.get_allocated_width(),
                                    parent.get_allocated_height());
        for (std::size_t i = 0; i < siblings.size(); ++i) {
            auto a = place_in(*siblings[i].second, parent);
            Gdk::Rectangle inside = a;
            // intersect() changes the rectangle it is called on. If clipping to the parent leaves
            // it equal to `a`, nothing stuck out.
            inside.intersect(bounds);
            EXPECT_TRUE(inside == a) << siblings[i].first << " is cut by its parent";
            for (std::size_t j = i + 1; j < siblings.size(); ++j) {
                bool overlap = false;
                a.intersect(place_in(*siblings[j].second, parent), overlap);
                EXPECT_FALSE(overlap) << siblings[i].first << " overlaps " << siblings[j].first;
                // The overlap check has overwritten `a`, with an empty size when the two were
                // apart. Without measuring again, the later siblings would be compared with that
                // remnant and overlaps would go unseen.
                a = place_in(*siblings[i].second, parent);
            }
        }
    };
    check_siblings(inputs, window.GroupBox1);
    check_siblings(groups, client);
    // With a single entry the pair loop never runs, so this checks only that the pane is not cut.
    check_siblings(
        std::vector<std::pair<const char*, Gtk::Widget*>>{{"result pane", window.result_pane()}},
        window.GroupBox2);

    // Every caption's text fits the room its label gets, and the courier text its field.
    const std::vector<std::pair<const char*, Gtk::Label*>> labels = {
        {"Label1", &window.Label1},
        {"Label2", &window.Label2},
        {"OK", dynamic_cast<Gtk::Label*>(window.btnOK.get_child())},
        {"参数", caption_of(window.GroupBox1)},
        {"结果", caption_of(window.GroupBox2)}};
    for (const auto& [name, label] : labels) {
        SCOPED_TRACE(name);
        // The casts and caption_of give null when a widget is not built as expected; the test has
        // to stop before the label is used.
        ASSERT_NE(label, nullptr);
        int text_width = 0, text_height = 0;
        // The layout's size is what the text needs, the allocation what the label was given.
        label->get_layout()->get_pixel_size(text_width, text_height);
        EXPECT_LE(text_width, label->get_allocated_width());
        EXPECT_LE(text_height, label->get_allocated_height());
    }
    for (Gtk::Entry* entry : {window.cbList.get_entry(), &window.enNo}) {
        // The text is set before measuring because the layout reflects what the entry holds; an
        // empty field would prove nothing about its width. The text area leaves out the entry's
        // border and padding.
        entry->set_text("申通|shentong");
        GdkRectangle area{};
        gtk_entry_get_text_area(entry->gobj(), &area);
        int text_width = 0, text_height = 0;
        entry->get_layout()->get_pixel_size(text_width, text_height);
        EXPECT_LE(text_width, area.width) << entry->get_name();
        EXPECT_LE(text_height, area.height) << entry->get_name();
    }

    // The window keeps to the monitor's work area.
    int x = -1, y = -1, width = 0, height = 0;
    window.get_window()->get_root_origin(x, y);
    window.get_size(width, height);
    Gdk::Rectangle area;
    // The work area is that of the monitor the window's corner lies on, without the space panels
    // reserve. It need not start at 0,0, hence the comparison with both its near and far edges.
    window.get_display()->get_monitor_at_point(x, y)->get_workarea(area);
    EXPECT_GE(x, area.get_x());
    EXPECT_GE(y, area.get_y());
    EXPECT_LE(x + width, area.get_x() + area.get_width());
    EXPECT_LE(y + height, area.get_y() + area.get_height());
}

// 120, 144 and 192 dpi: text at 1.25, 1.5 and 2 times the design's size.
INSTANTIATE_TEST_SUITE_P(Resolutions, ScaledWindowAtDpi, testing::Values(120, 144, 192),
                         [](const testing::TestParamInfo<int>& info) {
                             // Test name suffixes may hold only letters, digits and underscores;
                             // 144 gives "Dpi144".
                             return "Dpi" + std::to_string(info.param);
                         });

}  // namespace
