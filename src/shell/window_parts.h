#pragma once
// The window's pieces that hold none of its logic: the design's captioned group boxes, the
// compact style its fields fit in, the work area it is placed in, and what it says to screen
// readers.

#include <gtkmm/cssprovider.h>
#include <gtkmm/fixed.h>
#include <gtkmm/frame.h>
#include <gtkmm/window.h>

#include <string>
#include <string_view>

#include "shell/design_scale.h"

namespace vesk {

/// Gives `window` the compact look of its design at `scale`; the screen keeps the style until
/// it is removed again (Gtk::StyleContext::remove_provider_for_screen).
Glib::RefPtr<Gtk::CssProvider> add_compact_style(Gtk::Window& window, double scale);

/// The work area of the monitor that holds `x`,`y`, or an unbounded one when the display
/// names no monitor.
DesignRect work_area_at(const Glib::RefPtr<Gdk::Display>& display, int x, int y);

/// Takes the drop-down button of a combo box (`widget` and its children) out of the Tab order.
void keep_arrow_out_of_tab_order(Gtk::Widget& widget);

/// What a screen reader says when a result is shown: which number it is for, then the
/// summary or, without one, the page's first line of text, e.g. "已收到 YT123 的查询结果：在途".
std::string result_announcement(std::string_view number, std::string_view summary,
                                std::string_view page);

/// Has a screen reader speak `text` as an announcement of `widget`.
void announce(Gtk::Widget& widget, const std::string& text);

}  // namespace vesk

/// A captioned frame whose children are placed at fixed positions measured from the
/// frame's own top-left corner, caption included, as the window's design gives them, all
/// grown by the window's design scale.
class TGroupBox : public Gtk::Fixed {
  public:
    explicit TGroupBox(const Glib::ustring& caption);

    /// Gives the frame its size on screen, `width` x `height`; its children are placed at
    /// `scale`.
    void set_scaled_size(int width, int height, double scale);
    /// Places `child` at its design place `rect`, scaled.
    void place(Gtk::Widget& child, vesk::DesignRect rect);

  private:
    Gtk::Frame frame_;
    double scale_ = 1.0;
};
