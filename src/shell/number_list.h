#pragma once
// The drop-down list of the number field (快递号码): a tracking number offered from the
// clipboard first, then numbers of the program's own.

#include <gtkmm/entry.h>
#include <gtkmm/entrycompletion.h>
#include <gtkmm/liststore.h>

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

    /// Attaches the list to `entry`, which must outlive it.
    explicit NumberList(Gtk::Entry& entry);

    /// Offers `number` as the first row, marked kClipboardMark; nothing removes that row.
    void set_clipboard_number(std::optional<std::string> number);
    /// The rows after the clipboard's: each a number and a few words about it.
    void set_numbers(const std::vector<std::pair<std::string, std::string>>& rows);

    /// Every row as shown: the number, two blanks and its words.
    std::vector<std::string> rows() const;
    /// Opens the list under the field, if it has rows and the field is empty and focused.
    void pop_up();

  private:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(number);
            add(shown);
        }
        Gtk::TreeModelColumn<Glib::ustring> number;
        Gtk::TreeModelColumn<Glib::ustring> shown;
    };

    void fill();

    Gtk::Entry& entry_;
    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> model_;
    Glib::RefPtr<Gtk::EntryCompletion> completion_;
    std::optional<std::string> clipboard_;
    std::vector<std::pair<std::string, std::string>> numbers_;
};

}  // namespace vesk
