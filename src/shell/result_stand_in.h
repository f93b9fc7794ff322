#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

namespace vesk {

/// What the result pane shows before it has a page: a white area like the web view's empty
/// page, named 结果 for screen readers like the view, that takes the focus in its place and
/// may carry a line of hint. It draws and knows nothing of pages; the window puts the web
/// view in its place when the first page is shown.
class ResultStandIn : public Gtk::EventBox {
  public:
    ResultStandIn();

    /// Shows `text` in the pane (and tells screen readers); empty shows nothing.
    void set_hint(const Glib::ustring& text);
    /// The hint shown, or "" when there is none.
    Glib::ustring hint() const { return hint_.get_visible() ? hint_.get_text() : Glib::ustring(); }

  protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    // Its size is the one the window gives it: the hint wraps inside and never widens it.
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;

  private:
    Gtk::Label hint_;
};

}  // namespace vesk
