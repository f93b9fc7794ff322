#pragma once
// The drop-down list of the number field (快递号码): a tracking number offered from the
// clipboard first, then numbers of the program's own.

#include <gtkmm/entry.h>
#include <gtkmm/entrycompletion.h>
#include <gtkmm/liststore.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk {

/// The list under the number field. Choosing a row puts its number into the field; nothing
/// is sent until OK.
class NumberList {
  public:
    /// The mark of the clipboard's row.
    static constexpr char kClipboardMark[] = "剪贴板";
    /// The most parcels' rows the list shows at once: those whose number begins with what
    /// the field holds, the most recent first. (A list of thousands is read by nobody, and
    /// working it out again at each key would take longer than a frame.)
    static constexpr std::size_t kMostParcelsShown = 100;

    /// Attaches the list to `entry`, which must outlive it.
    explicit NumberList(Gtk::Entry& entry);

    /// Offers `number` as the first row, marked kClipboardMark; nothing removes that row.
    void set_clipboard_number(std::optional<std::string> number);
    /// Offers `numbers` (those a copied text holds) as the first rows, each marked
    /// kClipboardMark; the rows of an earlier copied text go.
    void set_clipboard_numbers(std::vector<std::string> numbers);
    /// A remembered parcel's row, after the clipboard's: its number, the row as shown, and
    /// the parcel's id.
    struct ParcelRow {
        std::string number;
        std::string shown;
        std::int64_t id;
    };
    /// Appends parcels' rows.
    void add_parcels(const std::vector<ParcelRow>& rows);
    /// Puts a parcel's row first after the clipboard's, replacing the row of the same id.
    void put_parcel(const ParcelRow& row);
    /// Replaces the row of the same id where it is.
    void update_parcel(const ParcelRow& row);
    /// Takes the row of parcel `id` off the list.
    void remove_parcel(std::int64_t id);
    /// Takes every parcel's row off the list.
    void clear_parcels();
    /// Called with the id of a parcel whose row is chosen, after its number is in the field.
    void on_parcel_chosen(std::function<void(std::int64_t id)> chosen) {
        parcel_chosen_ = std::move(chosen);
    }

    /// Every row as shown: the number, two blanks and its words.
    std::vector<std::string> rows() const;
    /// Opens the list under the field, if it has rows and the field is empty and focused.
    void pop_up();
    /// Opens the list under the field with the rows that match its text, whatever it holds
    /// (Down in the field).
    void offer();

  private:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(number);
            add(shown);
            add(id);
        }
        Gtk::TreeModelColumn<Glib::ustring> number;
        Gtk::TreeModelColumn<Glib::ustring> shown;
        Gtk::TreeModelColumn<gint64> id;  // the parcel's; 0 for the clipboard's row
    };

    /// The model again: the clipboard's row, then the parcels that match the field's text.
    void refill();

    Gtk::Entry& entry_;
    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> model_;
    Glib::RefPtr<Gtk::EntryCompletion> completion_;
    std::vector<std::string> clipboard_;
    std::vector<ParcelRow> parcels_;  // every remembered parcel, the most recent first
    std::function<void(std::int64_t)> parcel_chosen_;
};

}  // namespace vesk
