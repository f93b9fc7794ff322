#pragma once
// The remembered parcels as the window offers them: a list model shown by the result pane's
// stand-in before the first answer, mirrored into the number field's list (completion while
// typing, and all of them with Down).

#include <glibmm/main.h>
#include <gtkmm/liststore.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/number_list.h"
#include "store/parcel_store.h"

namespace vesk {

/// "number — courier — state" as the number field's list shows a parcel.
std::string parcel_label(const store::Parcel& parcel);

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

    /// Keeps `numbers` (the number field's list) holding the same parcels in the same order.
    void mirror_to(NumberList& numbers) { numbers_ = &numbers; }

  private:
    void add_rows(std::size_t count);
    void fill_row(const Gtk::TreeModel::Row& row, const store::Parcel& parcel);
    Gtk::TreeModel::iterator find(std::int64_t id);

    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> model_;
    NumberList* numbers_ = nullptr;
    std::vector<store::Parcel> waiting_;  // still to be added, in order
    std::size_t next_waiting_ = 0;
    sigc::connection filler_;
};

}  // namespace vesk
