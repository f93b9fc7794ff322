#pragma once

#include <gtkmm/checkbutton.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>

#include <string>

namespace vesk {

/// Edits the service address and the access key, and saves them to the settings file.
/// A value that cannot be saved is explained and the dialog stays open; nothing is saved then.
class SettingsDialog : public Gtk::Dialog {
  public:
    SettingsDialog(Gtk::Window& parent, std::string path);

    Gtk::Entry address;
    Gtk::Entry key;
    Gtk::CheckButton show_key;

  private:
    void on_response(int response_id) override;

    std::string path_;
    // The key as read and as the field first showed it: the field holds at most 65,535
    // characters, so an untouched field saves the key as read.
    std::string stored_key_;
    Glib::ustring shown_key_;
    Gtk::Grid grid_;
    Gtk::Label address_label_;
    Gtk::Label key_label_;
    Gtk::Label note_;
};

}  // namespace vesk
