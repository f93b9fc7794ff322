#pragma once
// What a window tells the X11 window manager about its size, which windows a process has on
// screen, and what the window manager asks of them; kept apart because Xlib's macros clash
// with the C++ wrappers.

#include <sys/types.h>

#include <vector>

typedef struct _GdkWindow GdkWindow;
typedef struct _XDisplay Display;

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

/// The top-level windows on screen of the process `pid` (GTK names its process on each), as
/// X window ids. A window may go while it is looked at: the caller sees to the X errors.
std::vector<unsigned long> windows_of(Display* display, pid_t pid);

/// send_window_manager_close() for the X window `window` of `display`.
void send_window_manager_close(Display* display, unsigned long window);

}  // namespace vesk::test
