#pragma once
// What a window tells the X11 window manager about its size; kept apart because
// Xlib's macros clash with the C++ wrappers.

typedef struct _GdkWindow GdkWindow;

namespace vesk::test {

struct SizeHints {
    bool has_min = false, has_max = false;
    int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
};

/// The WM_NORMAL_HINTS of `window`; false when it has none.
bool read_size_hints(GdkWindow* window, SizeHints& hints);

}  // namespace vesk::test
