#pragma once

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/spinbutton.h>

#include <functional>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "query/interfaces.h"
#include "settings/keyed_settings.h"
#include "settings/off_thread.h"
#include "settings/setting_rows.h"
#include "settings/settings.h"

namespace vesk {

/// What 清除记录 does with the remembered parcels: how many there are, forgetting them all,
/// and bringing them back while that is offered.
struct ClearParcels {
    std::function<std::size_t()> count;
    std::function<void()> clear;
    std::function<void()> undo;
};

/// Edits the choice of interface and the fields that the chosen one shows in its description
/// (query/interfaces.h), and saves them to the settings file. A value that cannot be saved is
/// explained and the dialog stays open; nothing is saved then. Settings the dialog does not
/// show are saved as they were read. The keyring is asked on threads of their own: the dialog
/// opens with what the file holds, its key fields fill in when the keyring has answered, and
/// 保存 closes it once the keys are kept.
class SettingsDialog : public Gtk::Dialog {
  public:
    /// `clear_parcels` empties the parcel store (清除记录), once the user said yes to the
    /// question naming how many parcels it holds; the button then offers 撤销 for as long as
    /// forgetting a parcel does. Without it the dialog offers no 清除记录.
    SettingsDialog(Gtk::Window& parent, std::string path, ClearParcels clear_parcels = {});
    ~SettingsDialog() override;

    /// One entry per interface, by its id ("classic", "current").
    Gtk::ComboBoxText interface_choice;
    /// Shows every key unmasked.
    Gtk::CheckButton show_key;

    /// The field of the setting `key` of the settings file ("QueryBaseAddress", "Customer"...;
    /// no two interfaces share a key). Throws std::out_of_range for a setting the dialog does
    /// not show.
    Gtk::Entry& field(std::string_view key);
    /// Empties the parcel store, after asking; then brings it back for a while (撤销).
    Gtk::Button clear_button;
    /// The question 清除记录 asks while it is open, else null.
    Gtk::MessageDialog* clear_question() const { return clear_question_.get(); }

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
        // The keyring holds this key but has not given it (not yet, or not in time): an
        // untouched field is saved with the key the keyring gives then.
        bool key_unread = false;
    };

    void offer_interfaces(const SettingsRead& read);
    /// Adds the field of `setting` (of `interface`, or of none) at grid row `line`, its hint
    /// under it, and moves `line` past them.
    void add_setting(const SettingRow& setting, const QueryInterface* interface, int& line);
    void add_clear_button(int& line);
    void ask_to_clear();
    void on_clear_answer(int response_id);
    void show_note(const SettingsRead& read);
    void read_keys_from_keyring();
    void on_keys_read(const SettingsRead& read);
    void save(QuerySettings values);
    void on_saved(const std::string& error);
    void keep_largest_size();
    void on_response(int response_id) override;
    bool on_delete_event(GdkEventAny* event) override;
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
    ClearParcels clear_parcels_;
    std::unique_ptr<Gtk::MessageDialog> clear_question_;
    std::unique_ptr<Gtk::MessageDialog> closing_question_;
    bool undo_offered_ = false;
    sigc::connection undo_timer_;
    bool saving_ = false;
    // Last, so that they go first: a read or save that ends after the dialog is gone calls
    // nothing of it.
    KeyedSettingsReader key_read_;
    OffThread<std::string> save_;  // "" once saved, else why not
};

}  // namespace vesk
