#pragma once
// The behaviour of the courier combo box beyond GTK's own: typing completion and a
// drop-down of bounded height.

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

}  // namespace vesk
