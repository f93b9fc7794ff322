/*
 * Shows messages in a dialog that does not block, and sends exceptions escaping from glibmm signal
 * handlers to the same dialog.
 */
#include "shell/error_box.h"

#include <glibmm/exceptionhandler.h>
#include <gtkmm/messagedialog.h>

#include "shell/error_text.h"

namespace vesk {
namespace {

// Not owned: it must be null or a live window whenever an exception escapes.
Gtk::Window* g_error_parent = nullptr;

void on_escaped_exception() {
    show_error_box(g_error_parent, message_of(std::current_exception()));
}

}  // namespace

void show_error_box(Gtk::Window* parent, const std::string& message) {
    // On the heap because the call returns before the user answers; the response handler deletes
    // it. Markup is off, so "<" and "&" in a message appear literally.
    auto* box = new Gtk::MessageDialog(error_box_text(message), false, Gtk::MESSAGE_ERROR,
                                       Gtk::BUTTONS_OK, true);
    box->set_title(std::string(kAppTitle));
    if (parent) box->set_transient_for(*parent);
    box->signal_response().connect([box](int) { delete box; });
    box->show();
}

std::string message_of(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Glib::Exception& e) {
        return e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

void install_default_error_handler(Gtk::Window* parent) {
    g_error_parent = parent;
    static bool installed = false;
    // The handler is registered once; later calls only change the parent.
    if (!installed) {
        Glib::add_exception_handler(&on_escaped_exception);
        installed = true;
    }
}

}  // namespace vesk
