#pragma once

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/spinbutton.h>

#include <functional>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "query/interfaces.h"
#include "settings/setting_rows.h"
#include "settings/settings.h"

namespace vesk {

/// Edits the choice of interface and the fields that the chosen one shows in its description
/// (query/interfaces.h), and saves them to the settings file. A value that cannot be saved is
/// explained and the dialog stays open; nothing is saved then. Settings the dialog does not
/// show are saved as they were read.
class SettingsDialog : public Gtk::Dialog {
  public:
    /// `clear_parcels` empties the parcel store (清除记录); without it the dialog offers none.
    SettingsDialog(Gtk::Window& parent, std::string path, std::function<void()> clear_parcels = {});

    /// One entry per interface, by its id ("classic", "current").
    Gtk::ComboBoxText interface_choice;
    /// Shows every key unmasked.
    Gtk::CheckButton show_key;

    /// The field of the setting `key` of the settings file ("QueryBaseAddress", "Customer"...;
    /// no two interfaces share a key). Throws std::out_of_range for a setting the dialog does
    /// not show.
    Gtk::Entry& field(std::string_view key);
    /// Empties the parcel store.
    Gtk::Button clear_button;

  private:
    struct Row {
        const SettingRow* setting;
        const QueryInterface* interface;
        Gtk::Label label;
        Gtk::Entry entry;
        Gtk::CheckButton check;
        Gtk::SpinButton spin;
        Gtk::Label hint;
        // A key as the field first showed it: a field holds at most 65,535 characters, so an
        // untouched field saves the key as read.
        Glib::ustring shown;
    };

    void offer_interfaces(const SettingsRead& read);
    /// Adds the field of `setting` (of `interface`, or of none) at grid row `line`, its hint
    /// under it, and moves `line` past them.
    void add_setting(const SettingRow& setting, const QueryInterface* interface, int& line);
    void add_clear_button(int& line);
    void show_note(const SettingsRead& read);
    void keep_largest_size();
    void on_response(int response_id) override;
    bool on_enter(GdkEventKey* event);
    void show_chosen_fields();
    Row& row_of(std::string_view key);
    Gtk::Widget& editor(Row& row);
    const QueryInterface& chosen() const;

    std::string path_;
    QuerySettings read_values_;
    std::vector<std::unique_ptr<Row>> rows_;
    Gtk::Grid grid_;
    Gtk::Label interface_label_;
    std::deque<Gtk::Label> accounts_;
    Gtk::Label note_;
    std::function<void()> clear_parcels_;
};

}  // namespace vesk
