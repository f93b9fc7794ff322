#pragma once
// What a window tells the X11 window manager about its size, and what the window manager
// asks of it; kept apart because Xlib's macros clash with the C++ wrappers.

typedef struct _GdkWindow GdkWindow;

namespace vesk::test {

struct SizeHints {
    bool has_min = false, has_max = false;
    int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
};

/// The WM_NORMAL_HINTS of `window`; false when it has none.
bool read_size_hints(GdkWindow* window, SizeHints& hints);

/// Asks `window` to close as a window manager does when its close button is pressed: a
/// WM_DELETE_WINDOW message through the X server.
void send_window_manager_close(GdkWindow* window);

}  // namespace vesk::test
