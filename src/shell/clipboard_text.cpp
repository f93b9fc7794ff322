#include "shell/clipboard_text.h"

#include <gtk/gtk.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

// Last: Xlib's macros (None, Status) would break the headers above.
#include <gdk/gdkx.h>

namespace vesk {
namespace {

// A reply of XCB's, freed with it.
template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> owned(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

xcb_atom_t atom_of(xcb_connection_t* x, const std::string& name) {
    auto reply = owned(xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Waits until `deadline` for the owner's answer to a conversion of `selection` for `window`:
// whether it put the value in `property`.
bool converted(xcb_connection_t* x, xcb_window_t window, xcb_atom_t selection, xcb_atom_t property,
               std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        while (auto event = owned(xcb_poll_for_event(x))) {
            if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
            const auto* notice = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
            if (notice->requestor == window && notice->selection == selection)
                return notice->property == property;
        }
        if (xcb_connection_has_error(x)) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) < 0) return false;
    }
}

}  // namespace

// XCB rather than Xlib: a connection of its own on this thread shares nothing with GDK's, and
// its errors come back as replies instead of through the process's one Xlib error handler.
std::optional<std::string> short_selection_text(const std::string& display,
                                                const std::string& selection, std::size_t most,
                                                int wait_ms) {
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(display.c_str(), nullptr), &xcb_disconnect);
    xcb_connection_t* x = connection.get();
    if (xcb_connection_has_error(x)) return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    if (!screen) return std::nullopt;
    const xcb_window_t window = xcb_generate_id(x);  // goes with the connection
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t selection_atom = atom_of(x, selection);
    const xcb_atom_t utf8 = atom_of(x, "UTF8_STRING");
    const xcb_atom_t property = atom_of(x, "VESK_SELECTION");
    const auto owner = owned(
        xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, selection_atom), nullptr));
    if (!owner || owner->owner == XCB_NONE) return std::nullopt;
    xcb_convert_selection(x, window, selection_atom, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(x);
    if (!converted(x, window, selection_atom, property,
                   std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms)))
        return std::nullopt;
    // At most `most` bytes, and one more to tell a text of exactly `most` from a longer one.
    const auto value = owned(
        xcb_get_property_reply(x,
                               xcb_get_property(x, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY,
                                                0, static_cast<std::uint32_t>(most / 4 + 1)),
                               nullptr));
    // A text sent in parts (INCR) leaves its size there, of 32-bit items: it is not started.
    if (!value || value->format != 8) return std::nullopt;
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(value.get()));
    if (length > most) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(value.get())), length);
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
