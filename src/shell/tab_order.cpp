#include "shell/tab_order.h"

#include <gdk/gdkkeysyms.h>

namespace vesk {

std::optional<int> next_tab_stop(unsigned keyval, TabModifiers held, int focused, int count) {
    if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_KP_Tab && keyval != GDK_KEY_ISO_Left_Tab)
        return std::nullopt;
    if (held.other || count <= 0) return std::nullopt;
    // Shift+Tab arrives as ISO_Left_Tab on most keyboards, with or without Shift in the state.
    const bool back = keyval == GDK_KEY_ISO_Left_Tab || held.shift;
    if (focused < 0 || focused >= count) return back ? count - 1 : 0;
    return (focused + (back ? count - 1 : 1)) % count;
}

}  // namespace vesk
