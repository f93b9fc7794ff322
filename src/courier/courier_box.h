#pragma once
// The behaviour of the courier combo box beyond GTK's own: typing completion and a
// drop-down of bounded height.

#include <memory>
#include <optional>
#include <string>

namespace Gtk {
class ComboBox;
}

namespace vesk {

class CompletionIndex;
class CourierEntries;

/// The drop-down of the courier box shows at most this many entries; it scrolls for more.
inline constexpr int kCourierBoxRows = 8;

/// Gives `box` (a combo box with an entry) its courier behaviour. After each character
/// typed at the end of the text, when an item begins with the text (letter case ignored),
/// the rest of the first such item is added and selected, so the next character replaces
/// it; deletions, picked items and text set by the program are left as they are. The
/// drop-down is a list of the items in their order, at most kCourierBoxRows rows high.
void attach_courier_box(Gtk::ComboBox& box);

/// Shows `text` in the entry of `box` as its first entry while the list is still read; it
/// is selected as the first entry once the list is there, unless the text was changed.
void show_first_courier(Gtk::ComboBox& box, const std::string& text);

/// Makes `texts` (UTF-8) the entries of `box`, a text combo box with an entry that
/// attach_courier_box has set up, replacing those it had, and `index` (made from `texts`)
/// their completion index. With `select_first` the first entry is selected: its text is in
/// the entry at once, unless show_first_courier put it there already or the user changed
/// it; without, a first entry that show_first_courier showed is taken out again. The
/// entries reach the box in one step once it has been drawn, and a text typed before they
/// were there completes now, if it is still as it was.
/// A `leading` text comes before the entries, as the first of them.
void set_courier_items(Gtk::ComboBox& box, std::shared_ptr<const CourierEntries> texts,
                       std::shared_ptr<const CompletionIndex> index, bool select_first,
                       std::optional<std::string> leading = std::nullopt);

/// Whether the entries of the last set_courier_items have reached `box`.
bool courier_items_ready(Gtk::ComboBox& box);

}  // namespace vesk
