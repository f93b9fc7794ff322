#include "shell/window_parts.h"

#include <atkmm/object.h>
#include <gdkmm/monitor.h>
#include <gtkmm/stylecontext.h>

#include <cstdio>
#include <limits>

#include "base/display_text.h"
#include "base/page_text.h"

namespace vesk {
namespace {

// The design is laid out for a compact 8-point UI font; the theme's default padding
// would not fit its 21-pixel edit fields. The font grows with the desktop's text size by
// itself (points follow the resolution); the paddings are scaled with the design.
std::string compact_css(double scale) {
    const int padding = scaled(4, scale);
    const int arrow_padding = scaled(2, scale);
    char css[512];
    std::snprintf(css, sizeof css, R"css(
.vesk-main { font-size: 9pt; }
.vesk-main entry { min-height: 0; padding-top: 0; padding-bottom: 0; padding-left: %dpx; padding-right: %dpx; }
.vesk-main button { min-height: 0; min-width: 0; padding: 0 %dpx; }
.vesk-main combobox button { padding: 0 %dpx; }
)css",
                  padding, padding, padding, arrow_padding);
    return css;
}

}  // namespace

Glib::RefPtr<Gtk::CssProvider> add_compact_style(Gtk::Window& window, double scale) {
    auto css = Gtk::CssProvider::create();
    css->load_from_data(compact_css(scale));
    Gtk::StyleContext::add_provider_for_screen(window.get_screen(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    window.get_style_context()->add_class("vesk-main");
    return css;
}

DesignRect work_area_at(const Glib::RefPtr<Gdk::Display>& display, int x, int y) {
    const auto monitor = display->get_monitor_at_point(x, y);
    if (!monitor)
        return {0, 0, std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2};
    Gdk::Rectangle area;
    monitor->get_workarea(area);
    return {area.get_x(), area.get_y(), area.get_width(), area.get_height()};
}

// Tab goes from the courier box straight to the number field, as in any single-line
// input; the drop-down button is still there for the mouse and Alt+Down.
void keep_arrow_out_of_tab_order(Gtk::Widget& widget) {
    if (GTK_IS_TOGGLE_BUTTON(widget.gobj())) widget.set_can_focus(false);
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        container->forall([](Gtk::Widget& child) { keep_arrow_out_of_tab_order(child); });
}

// The page holds the service's bytes as they came; the accessibility bus takes UTF-8 only.
std::string result_announcement(std::string_view number, std::string_view summary,
                                std::string_view page) {
    const std::string line = summary.empty() ? first_text_line(page) : std::string(summary);
    std::string heard = "已收到";
    if (!number.empty()) heard += " " + display_text(number) + " 的";
    heard += "查询结果";
    return line.empty() ? heard : heard + "：" + display_text(line);
}

void announce(Gtk::Widget& widget, const std::string& text) {
    g_signal_emit_by_name(widget.get_accessible()->gobj(), "announcement", text.c_str());
}

}  // namespace vesk

TGroupBox::TGroupBox(const Glib::ustring& caption) : frame_(caption) {
    put(frame_, 0, 0);
    // The frame only draws the box; its controls are the children of this container, which a
    // screen reader meets as the group they belong to.
    auto group = get_accessible();
    group->set_name(caption);
    group->set_role(Atk::ROLE_GROUPING);
    frame_.get_accessible()->set_role(Atk::ROLE_REDUNDANT_OBJECT);
}

void TGroupBox::set_scaled_size(int width, int height, double scale) {
    scale_ = scale;
    frame_.set_size_request(width, height);
    set_size_request(width, height);
}

void TGroupBox::place(Gtk::Widget& child, vesk::DesignRect rect) {
    const auto at = vesk::scaled(rect, scale_);
    child.set_size_request(at.width, at.height);
    put(child, at.left, at.top);
}
