#pragma once
// Helpers for tests that drive real GTK widgets.

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <vector>

#include "support/main_loop.h"

namespace vesk::test {

/// Sends one key press and release to `window`, as the keyboard would.
inline void send_key(Gtk::Window& window, guint keyval,
                     GdkModifierType state = GdkModifierType(0)) {
    GdkWindow* target = window.get_window()->gobj();
    GdkDisplay* display = gdk_window_get_display(target);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkKeymapKey* keys = nullptr;
    gint n_keys = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n_keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(target));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = state;
        event->key.keyval = keyval;
        event->key.hardware_keycode = n_keys > 0 ? keys[0].keycode : 0;
        event->key.group = n_keys > 0 ? keys[0].group : 0;
        gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

/// Tells `window` it has the keyboard, as a window manager would (Xvfb has none), so that
/// its widgets have the focus for real and the number field's list may show.
inline void give_keyboard_focus(Gtk::Window& window) {
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = TRUE;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(
                                    gdk_window_get_display(window.get_window()->gobj()))));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

/// Whether a list pops up over `window` (the number field's or the courier box's).
inline bool list_open_over(Gtk::Window& window) {
    for (auto* toplevel : Gtk::Window::list_toplevels())
        if (toplevel->get_type_hint() != Gdk::WINDOW_TYPE_HINT_NORMAL &&
            gtk_window_get_window_type(toplevel->gobj()) == GTK_WINDOW_POPUP &&
            toplevel->get_mapped() && toplevel->get_transient_for() == &window)
            return true;
    return false;
}

/// Presses and releases mouse `button` at `x`,`y` of the GDK window `target`, as the mouse
/// would.
inline void send_click(GdkWindow* target, int x, int y, guint button) {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    int origin_x = 0, origin_y = 0;
    gdk_window_get_origin(target, &origin_x, &origin_y);
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(target));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.x_root = origin_x + x;
        event->button.y_root = origin_y + y;
        event->button.button = button;
        if (type == GDK_BUTTON_RELEASE)
            event->button.state = button == 1 ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

/// The error boxes on screen; only those over `parent` when it is given.
inline std::vector<Gtk::MessageDialog*> error_boxes(const Gtk::Window* parent = nullptr) {
    std::vector<Gtk::MessageDialog*> boxes;
    for (auto* toplevel : Gtk::Window::list_toplevels())
        if (auto* box = dynamic_cast<Gtk::MessageDialog*>(toplevel);
            box && box->get_visible() && (!parent || box->get_transient_for() == parent))
            boxes.push_back(box);
    return boxes;
}

/// The text of the first error box on screen, or "" when there is none.
inline std::string error_box_text(const Gtk::Window* parent = nullptr) {
    const auto boxes = error_boxes(parent);
    return boxes.empty() ? "" : std::string(boxes.front()->property_text().get_value());
}

/// Shows `window` and waits until it is mapped and drawn.
inline bool show_and_wait(Gtk::Window& window) {
    window.show();
    window.present();
    return run_until([&] { return window.get_mapped() && window.get_window(); });
}

}  // namespace vesk::test
