#include "shell/clipboard_text.h"

#include <gtk/gtk.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <utility>

// Last: Xlib's macros (None, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace vesk {
namespace {

// An X connection and a window of its own to receive the selection on, closed with it.
class Receiver {
  public:
    explicit Receiver(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        if (display_)
            window_ =
                XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    }
    ~Receiver() {
        if (display_) XCloseDisplay(display_);  // the window goes with the connection
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    Display* display() const { return display_; }
    Window window() const { return window_; }

    // Waits for the owner's answer to a conversion asked of `selection`, until `deadline`:
    // whether it put the converted value in `property` of the window.
    bool converted(Atom selection, Atom property, std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == SelectionNotify && event.xselection.requestor == window_ &&
                    event.xselection.selection == selection)
                    return event.xselection.property == property;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) < 0) return false;
        }
    }

  private:
    Display* display_;
    Window window_ = 0;
};

}  // namespace

std::optional<std::string> short_selection_text(const std::string& display,
                                                const std::string& selection, std::size_t most,
                                                int wait_ms) {
    Receiver receiver(display);
    Display* x = receiver.display();
    if (!x) return std::nullopt;
    const Atom selection_atom = XInternAtom(x, selection.c_str(), False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    const Atom incremental = XInternAtom(x, "INCR", False);
    const Atom property = XInternAtom(x, "VESK_SELECTION", False);
    if (XGetSelectionOwner(x, selection_atom) == 0) return std::nullopt;
    XConvertSelection(x, selection_atom, utf8, property, receiver.window(), CurrentTime);
    XFlush(x);
    if (!receiver.converted(selection_atom, property,
                            std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms)))
        return std::nullopt;
    // At most `most` bytes, and one more to tell a text of exactly `most` from a longer one.
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const long longs = static_cast<long>(most / 4 + 1);
    std::optional<std::string> text;
    if (XGetWindowProperty(x, receiver.window(), property, 0, longs, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success &&
        type != incremental && format == 8 && after == 0 && items <= most)
        text = std::string(reinterpret_cast<const char*>(data), items);
    if (data) XFree(data);
    return text;
}

void ShortClipboardText::read(GdkDisplay* display, GdkAtom selection, Done done) {
    if (!GDK_IS_X11_DISPLAY(display)) {
        // Elsewhere GTK reads the whole text; its length is looked at after.
        struct Waiting {
            std::shared_ptr<bool> alive;
            Done done;
        };
        gtk_clipboard_request_text(
            gtk_clipboard_get_for_display(display, selection),
            +[](GtkClipboard*, const gchar* text, gpointer data) {
                std::unique_ptr<Waiting> waiting(static_cast<Waiting*>(data));
                if (*waiting->alive) waiting->done(text ? text : "");
            },
            new Waiting{alive_, std::move(done)});
        return;
    }
    gchar* name = gdk_atom_name(selection);
    std::string selection_name = name;
    g_free(name);
    reads_.run(
        [display_name = std::string(gdk_display_get_name(display)),
         selection_name = std::move(selection_name),
         most = most_] { return short_selection_text(display_name, selection_name, most); },
        [done = std::move(done)](std::optional<std::string> text) { done(text.value_or("")); });
}

}  // namespace vesk
