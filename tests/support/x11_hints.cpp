#include "support/x11_hints.h"

#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace vesk::test {

bool read_size_hints(GdkWindow* window, SizeHints& hints) {
    XSizeHints x{};
    long supplied = 0;
    if (!XGetWMNormalHints(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &x, &supplied))
        return false;
    hints.has_min = x.flags & PMinSize;
    hints.has_max = x.flags & PMaxSize;
    hints.min_width = x.min_width;
    hints.min_height = x.min_height;
    hints.max_width = x.max_width;
    hints.max_height = x.max_height;
    return true;
}

void send_window_manager_close(GdkWindow* window) {
    Display* display = GDK_WINDOW_XDISPLAY(window);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = GDK_WINDOW_XID(window);
    message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, GDK_WINDOW_XID(window), False, NoEventMask, &message);
    XFlush(display);
}

}  // namespace vesk::test
