#pragma once

#include <exception>
#include <string>

namespace Gtk {
class Window;
}

namespace vesk {

/// Shows the modal error box: the stop icon, one OK button, the application title as caption,
/// and the message (any bytes) with the full-stop rule of error_box_text, made display text
/// by display_text and wrapped to a readable width. A box over `parent` that shows the same
/// text already is raised instead of opening another. Returns at once; the box closes itself
/// when answered, and the event loop goes on meanwhile.
void show_error_box(Gtk::Window* parent, const std::string& message);

/// The message the user sees for an exception: what() for standard and GLib errors,
/// "Unknown error" for anything else.
std::string message_of(std::exception_ptr error);

/// Makes every exception that escapes a signal handler end in the error box over `parent`,
/// after which the event loop goes on, and lets the window manager close a window while
/// error boxes are open over it (they close with it). Call once, after GTK is initialised.
void install_default_error_handler(Gtk::Window* parent);

}  // namespace vesk
