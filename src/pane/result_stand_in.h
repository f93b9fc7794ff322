#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treeview.h>

#include <cstdint>
#include <functional>

#include "pane/parcel_list.h"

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

    /// What the list's rows do, each called with the parcel's id.
    struct ParcelActions {
        std::function<void(std::int64_t id)> show;    // Enter, a double click, 查询
        std::function<void(std::int64_t id)> forget;  // Delete, 删除
        // F2 or 重命名…, the name typed in place and kept with Enter
        std::function<void(std::int64_t id, const std::string& name)> rename;
    };
    /// Lists the parcels of `list`, doing `actions`; 复制单号 (Ctrl+C) puts a parcel's number
    /// on the clipboard. The row of folded parcels opens and closes with Enter or a click.
    /// The list shows while it has rows; once it is known to have none, a line says how to
    /// begin.
    void set_parcels(ParcelList& list, ParcelActions actions);
    /// The list of parcels, named 最近的快递.
    Gtk::TreeView& parcel_view() { return parcels_; }
    /// Whether the list is on show (it has parcels).
    bool listing() const { return scroller_.get_visible(); }
    /// The line that says how to begin, while the list is known to be empty, else "".
    Glib::ustring empty_line() const {
        return empty_.get_visible() ? empty_.get_text() : Glib::ustring();
    }
    /// Shows 全部刷新 above the list (while it lists parcels); a click calls `refresh`.
    void set_refresh(std::function<void()> refresh);
    /// The line beside 全部刷新: how far it is, or how it ended.
    void show_refresh_progress(const Glib::ustring& text);
    Glib::ustring refresh_progress() const { return refresh_text_.get_text(); }
    Gtk::Button& refresh_button() { return refresh_; }
    /// The menu of a row (right click, the Menu key, Shift+F10).
    Gtk::Menu& row_menu() { return row_menu_; }
    /// Starts editing the name of the parcel on the list's cursor row.
    void rename_cursor_row();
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
    void add_texts(const Glib::RefPtr<Gtk::CssProvider>& css);
    void add_refresh_bar(const Glib::RefPtr<Gtk::CssProvider>& css);
    void add_undo_bar();
    void show_list_if_filled();
    void add_columns();
    void fit_fixed_columns();
    void build_row_menu();
    bool on_list_key(GdkEventKey* event);
    bool on_list_button(GdkEventButton* event);
    bool on_list_tooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);
    void pop_up_row_menu(const GdkEvent* event);
    /// The parcel of the cursor row; 0 for none (or the folded row).
    std::int64_t cursor_id() const;
    /// A row as one line, as the tooltip and screen readers have it.
    std::string row_description(const Gtk::TreeModel::Row& row) const;
    void toggle_fold(const Gtk::TreeModel::Path& path);

    Gtk::Box box_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label hint_;
    Gtk::Label empty_;
    Gtk::Box refresh_bar_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button refresh_{"↻ 全部刷新"};
    Gtk::Label refresh_text_;
    std::function<void()> refresh_action_;
    Gtk::ScrolledWindow scroller_;
    Gtk::TreeView parcels_;
    Gtk::Box undo_bar_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label undo_text_;
    Gtk::Button undo_{"撤销(_U)", true};
    std::function<void()> undo_action_;
    ParcelList* list_ = nullptr;
    ParcelActions actions_;
    Gtk::CellRendererText title_cell_;
    Gtk::TreeViewColumn* title_column_ = nullptr;
    Gtk::CellRendererText* age_cell_ = nullptr;
    Gtk::Menu row_menu_;
    Gtk::MenuItem show_item_{"查询"};
    Gtk::MenuItem copy_item_{"复制单号"};
    Gtk::MenuItem rename_item_{"重命名…"};
    Gtk::MenuItem forget_item_{"删除"};
    std::int64_t renaming_ = 0;  // the parcel whose name is being edited
};

}  // namespace vesk
