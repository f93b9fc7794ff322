/*
 * Exchanges window data with the X server through Xlib, starting from a GdkWindow or from a
 * display and window id. It reads the size hints and process ids that windows carry, and sends
 * close requests, for which the GdkWindow form just unwraps its display and id. No state is kept
 * between calls.
 */
#include "support/x11_hints.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace vesk::test {

bool read_size_hints(GdkWindow* window, SizeHints& hints) {
    XSizeHints x{};
    long supplied = 0;
    if (!XGetWMNormalHints(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &x, &supplied))
        return false;
    // The flags tell which pairs were supplied, while the sizes are copied either way, so
    // max_width counts only when has_max is set.
    hints.has_min = x.flags & PMinSize;
    hints.has_max = x.flags & PMaxSize;
    hints.min_width = x.min_width;
    hints.min_height = x.min_height;
    hints.max_width = x.max_width;
    hints.max_height = x.max_height;
    return true;
}

void send_window_manager_close(GdkWindow* window) {
    send_window_manager_close(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window));
}

void send_window_manager_close(Display* display, unsigned long window) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &message);
    // XSendEvent leaves the request in Xlib's output buffer, where it could sit until some later
    // call without this flush.
    XFlush(display);
}

std::vector<unsigned long> windows_of(Display* display, pid_t pid) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    std::vector<unsigned long> found;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* value = nullptr;
        // Xlib returns 32-bit property items as an array of long, 8 bytes each on 64-bit Linux,
        // hence the cast through long.
        if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &value) == Success &&
            value && items == 1 && static_cast<pid_t>(*reinterpret_cast<long*>(value)) == pid)
            found.push_back(children[i]);
        if (value) XFree(value);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace vesk::test
