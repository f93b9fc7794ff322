#pragma once

#include <optional>

namespace vesk {

/// The modifiers held with a key, as far as Tab cares.
struct TabModifiers {
    bool shift = false;
    bool other = false;  // Ctrl, Alt, Super and the like
};

/// Where the key `keyval` (a GDK key value) moves the focus among the window's `count` stops,
/// which Tab goes round forwards and Shift+Tab backwards: the index of the stop that gets the
/// focus next, from the stop `focused` (-1 when none of them has it: then the first, or the
/// last going backwards). Empty for any other key, and for Tab with Ctrl, Alt and the like,
/// which stay the desktop's and GTK's.
std::optional<int> next_tab_stop(unsigned keyval, TabModifiers held, int focused, int count);

}  // namespace vesk
