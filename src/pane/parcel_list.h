#pragma once
// The remembered parcels as the window offers them: a tree model shown by the result pane's
// stand-in before the first answer (those on their way first, the most recently changed
// first; parcels delivered long ago folded under one row), mirrored into the number field's
// list (completion while typing, and all of them with Down), which keeps them the most
// recently asked first.

#include <glibmm/main.h>
#include <gtkmm/treestore.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pane/number_list.h"
#include "store/parcel_rules.h"
#include "store/parcel_store.h"

namespace vesk {

/// "number — courier — state" as the number field's list shows a parcel, with the user's name
/// for it after the number when it has one.
std::string parcel_label(const store::Parcel& parcel);

/// The row of delivered parcels folded away: "已签收 3 件".
std::string folded_row_text(std::size_t count);

class ParcelList {
  public:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(id);
            add(number);
            add(name);
            add(title);
            add(courier);
            add(courier_code);
            add(state);
            add(event);
            add(event_whole);
            add(checked);
            add(label);
        }
        Gtk::TreeModelColumn<gint64> id;  // 0 for the row of folded parcels
        Gtk::TreeModelColumn<Glib::ustring> number;
        Gtk::TreeModelColumn<Glib::ustring> name;     // the user's name for it; may be empty
        Gtk::TreeModelColumn<Glib::ustring> title;    // the name, else the number
        Gtk::TreeModelColumn<Glib::ustring> courier;  // its name, else its code
        Gtk::TreeModelColumn<Glib::ustring> courier_code;
        Gtk::TreeModelColumn<Glib::ustring> state;        // in words
        Gtk::TreeModelColumn<Glib::ustring> event;        // the latest event's text, one line
        Gtk::TreeModelColumn<Glib::ustring> event_whole;  // its time and text, as they came
        Gtk::TreeModelColumn<gint64> checked;             // seconds since 1970; 0 for the fold
        Gtk::TreeModelColumn<Glib::ustring> label;
    };

    ParcelList();
    ~ParcelList();
    ParcelList(const ParcelList&) = delete;
    ParcelList& operator=(const ParcelList&) = delete;

    const Columns& columns() const { return columns_; }
    Glib::RefPtr<Gtk::TreeStore> model() const { return model_; }

    /// Replaces the list with `parcels` (the store's order: most recently asked first), shown
    /// in the list's order, those delivered over a week ago under the folded row. A long list
    /// is built a part at a time from idle callbacks, so that the window keeps taking keys
    /// meanwhile, and shown once whole.
    void fill(std::vector<store::Parcel> parcels);
    /// Puts `parcel` in its place in the list, replacing its row if it has one, and first in
    /// the number field's list.
    void put(const store::Parcel& parcel);
    /// Gives the parcel with `id` the name `name` in both lists, keeping their order.
    void set_name(std::int64_t id, const std::string& name);
    /// Takes the parcel with `id` off the list.
    void remove(std::int64_t id);
    /// Empties the list.
    void clear();
    /// The number of parcels listed (those still to arrive included; the folded row is none).
    std::size_t size() const;
    /// Whether the list has been filled from the store since it was made (all of it).
    bool known() const { return known_; }
    /// Emitted when a fill begins: the model is then built apart from any view, until
    /// signal_refilled().
    sigc::signal<void()>& signal_filling() { return filling_; }
    /// Emitted when the list is whole after a fill, or emptied (rows coming and going are
    /// the model's own signals).
    sigc::signal<void()>& signal_refilled() { return refilled_; }
    /// The name the user gave the parcel `number` of `courier_code` (any courier when empty),
    /// or "" when it has none or is not listed.
    std::string name_for(std::string_view number, std::string_view courier_code = {}) const;

    /// Keeps `numbers` (the number field's list) holding the same parcels.
    void mirror_to(NumberList& numbers) { numbers_ = &numbers; }

  private:
    void add_rows(std::size_t count);
    void add_row(const store::Parcel& parcel);      // in its place
    void prepend_row(const store::Parcel& parcel);  // before the rows listed after it
    void erase_row(std::int64_t id);
    void fill_row(const Gtk::TreeModel::Row& row, const store::Parcel& parcel);
    Gtk::TreeModel::iterator find(std::int64_t id) const;
    Gtk::TreeModel::iterator fold_row();
    void count_folded();

    Columns columns_;
    Glib::RefPtr<Gtk::TreeStore> model_;
    NumberList* numbers_ = nullptr;
    std::vector<store::Parcel> waiting_;  // still to be added, the store's order
    std::vector<std::size_t> order_;      // of waiting_, as the list shows them
    std::size_t next_waiting_ = 0;
    sigc::connection filler_;
    // Of each parcel listed, what places it in the list.
    std::map<std::int64_t, store::ListPlace> places_;
    Gtk::TreeModel::iterator fold_;  // the row of folded parcels, while there is one
    std::size_t folded_ = 0;         // the parcels under it
    std::size_t listed_ = 0;         // the parcels in the model
    bool known_ = false;
    sigc::signal<void()> filling_;
    sigc::signal<void()> refilled_;
};

}  // namespace vesk
