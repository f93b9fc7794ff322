#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treeview.h>

#include <cstdint>
#include <functional>

#include "shell/parcel_list.h"

namespace vesk {

/// What the result pane shows before it has a page: a white area like the web view's empty
/// page, named 结果 for screen readers like the view, that takes the focus in its place and
/// may carry a line of hint and the list of remembered parcels (最近的快递). It draws and
/// knows nothing of pages; the window puts the web view in its place when a page is shown.
class ResultStandIn : public Gtk::EventBox {
  public:
    ResultStandIn();

    /// Shows `text` in the pane (and tells screen readers); empty shows nothing.
    void set_hint(const Glib::ustring& text);
    /// The hint shown, or "" when there is none.
    Glib::ustring hint() const { return hint_.get_visible() ? hint_.get_text() : Glib::ustring(); }

    /// Lists the parcels of `list`: Enter or a double click calls `show`, Delete `forget`,
    /// each with the parcel's id. The list shows while it has rows.
    void set_parcels(const ParcelList& list, std::function<void(std::int64_t id)> show,
                     std::function<void(std::int64_t id)> forget);
    /// The list of parcels, named 最近的快递.
    Gtk::TreeView& parcel_view() { return parcels_; }
    /// Whether the list is on show (it has parcels).
    bool listing() const { return scroller_.get_visible(); }
    /// Shows `text` with an 撤销 button (Ctrl+Z in the list) that calls `undo`, until `undo`
    /// or hide_undo().
    void offer_undo(const Glib::ustring& text, std::function<void()> undo);
    void hide_undo();
    /// The undo button, while it is offered.
    Gtk::Button& undo_button() { return undo_; }
    /// What takes the focus for the pane: the list when it shows, else the pane itself.
    Gtk::Widget& focus_target();

  protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    // Its size is the one the window gives it: the hint wraps inside and never widens it.
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;

  private:
    void show_list_if_filled();

    Gtk::Box box_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label hint_;
    Gtk::ScrolledWindow scroller_;
    Gtk::TreeView parcels_;
    Gtk::Box undo_bar_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label undo_text_;
    Gtk::Button undo_{"撤销(_U)", true};
    std::function<void()> undo_action_;
    std::function<void(std::int64_t)> show_;
    std::function<void(std::int64_t)> forget_;
};

}  // namespace vesk
