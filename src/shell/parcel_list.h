#pragma once
// The remembered parcels as the window offers them: one list model, shown by the number
// field (completion while typing, and all of them with Down or when it gets the focus empty)
// and by the result pane's stand-in before the first answer.

#include <glibmm/main.h>
#include <gtkmm/entry.h>
#include <gtkmm/entrycompletion.h>
#include <gtkmm/liststore.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/parcel_store.h"

namespace vesk {

/// "number — courier — state" as the number field's list shows a parcel.
std::string parcel_label(const store::Parcel& parcel);

/// Whether the number field's text `key` offers `number`: it is in it, letters in any case.
bool number_matches(std::string_view number, std::string_view key);

class ParcelList {
  public:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(id);
            add(number);
            add(courier);
            add(courier_code);
            add(state);
            add(checked);
            add(label);
        }
        Gtk::TreeModelColumn<gint64> id;
        Gtk::TreeModelColumn<Glib::ustring> number;
        Gtk::TreeModelColumn<Glib::ustring> courier;  // its name, else its code
        Gtk::TreeModelColumn<Glib::ustring> courier_code;
        Gtk::TreeModelColumn<Glib::ustring> state;  // in words
        Gtk::TreeModelColumn<gint64> checked;       // seconds since 1970
        Gtk::TreeModelColumn<Glib::ustring> label;
    };

    ParcelList();
    ~ParcelList();
    ParcelList(const ParcelList&) = delete;
    ParcelList& operator=(const ParcelList&) = delete;

    const Columns& columns() const { return columns_; }
    Glib::RefPtr<Gtk::ListStore> model() const { return model_; }

    /// Replaces the list with `parcels` (most recent first). A long list arrives a part at a
    /// time from idle callbacks, so that the window keeps taking keys meanwhile.
    void fill(std::vector<store::Parcel> parcels);
    /// Puts `parcel` first, replacing its row if it has one.
    void put(const store::Parcel& parcel);
    /// Takes the parcel with `id` off the list.
    void remove(std::int64_t id);
    /// Empties the list.
    void clear();
    /// The number of parcels listed (those still to arrive included).
    std::size_t size() const;

    /// Gives `entry` the list. `chosen` gets the id of a parcel picked from it.
    void attach_to(Gtk::Entry& entry, std::function<void(std::int64_t id)> chosen);
    /// Shows all the parcels that match the entry's text under it (Down, or focus when empty).
    void offer();
    /// The number field's completion, to look at in tests.
    Glib::RefPtr<Gtk::EntryCompletion> completion() const { return completion_; }

  private:
    void add_rows(std::size_t count);
    Gtk::TreeModel::iterator find(std::int64_t id);

    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> model_;
    Glib::RefPtr<Gtk::EntryCompletion> completion_;
    Gtk::Entry* entry_ = nullptr;
    std::vector<store::Parcel> waiting_;  // still to be added, in order
    std::size_t next_waiting_ = 0;
    sigc::connection filler_;
};

}  // namespace vesk
