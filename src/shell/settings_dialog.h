#pragma once

#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>

#include <string>

#include "query/settings.h"

namespace vesk {

/// Edits the choice of interface and the fields of the chosen one (the classic query's address
/// and key; the current query's address, customer code, key and phone), and saves them to the
/// settings file. A value that cannot be saved is explained and the dialog stays open; nothing
/// is saved then. Settings the dialog does not show are saved as they were read.
class SettingsDialog : public Gtk::Dialog {
  public:
    SettingsDialog(Gtk::Window& parent, std::string path);

    /// 经典接口 (id "classic") or 实时查询接口 (id "current").
    Gtk::ComboBoxText interface_choice;
    Gtk::Entry address;
    Gtk::Entry key;
    Gtk::Entry current_address;
    Gtk::Entry customer;
    Gtk::Entry current_key;
    Gtk::Entry phone;
    /// Shows both keys unmasked.
    Gtk::CheckButton show_key;

  private:
    void on_response(int response_id) override;
    void show_chosen_fields();

    std::string path_;
    QuerySettings read_values_;
    // The keys as the fields first showed them: a field holds at most 65,535 characters, so
    // an untouched field saves the key as read.
    Glib::ustring shown_key_;
    Glib::ustring shown_current_key_;
    Gtk::Grid grid_;
    Gtk::Label interface_label_;
    Gtk::Label address_label_;
    Gtk::Label key_label_;
    Gtk::Label current_address_label_;
    Gtk::Label customer_label_;
    Gtk::Label current_key_label_;
    Gtk::Label phone_label_;
    Gtk::Label phone_hint_;
    Gtk::Label note_;
};

}  // namespace vesk
