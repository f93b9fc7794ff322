#pragma once
// The behaviour of the courier combo box beyond GTK's own: typing completion and a
// drop-down of bounded height.

#include <cstddef>
#include <functional>
#include <string>

namespace Gtk {
class ComboBox;
}

namespace vesk {

/// The drop-down of the courier box shows at most this many entries; it scrolls for more.
inline constexpr int kCourierBoxRows = 8;

/// Gives `box` (a combo box with an entry) its courier behaviour. After each character
/// typed at the end of the text, when an item begins with the text (letter case ignored),
/// the rest of the first such item is added and selected, so the next character replaces
/// it; deletions, picked items and text set by the program are left as they are. The
/// drop-down is a list of the items in their order, at most kCourierBoxRows rows high.
void attach_courier_box(Gtk::ComboBox& box);

/// Makes `count` entries the entries of `box`, a text combo box with an entry that
/// attach_courier_box has set up, replacing those it had; `text_of(i)` gives entry i's text
/// (UTF-8) and must stay usable as long as the box. With `select_first` the first entry is
/// selected and its text is in the entry at once. The entries reach the box after it is
/// first drawn, a part at a time while the window goes on working, and then all in one step,
/// so their cost grows with their number and not with its square.
void set_courier_items(Gtk::ComboBox& box, std::size_t count,
                       std::function<std::string(std::size_t)> text_of, bool select_first);

/// Whether the entries of the last set_courier_items have reached `box`.
bool courier_items_ready(Gtk::ComboBox& box);

}  // namespace vesk
