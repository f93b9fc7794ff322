#include "dialogs/error_box.h"

#include <glibmm/exceptionhandler.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>

#include "base/display_text.h"
#include "base/messages.h"
#include "dialogs/error_text.h"

namespace vesk {
namespace {

Gtk::Window* g_error_parent = nullptr;

// Marks the boxes show_error_box opened.
constexpr char kErrorBox[] = "vesk-error-box";

void on_escaped_exception() {
    show_error_box(g_error_parent, message_of(std::current_exception()));
}

// The box over `parent` that already shows `text`, if one is open.
Gtk::MessageDialog* open_box_showing(const Gtk::Window* parent, const Glib::ustring& text) {
    for (auto* toplevel : Gtk::Window::list_toplevels())
        if (auto* box = dynamic_cast<Gtk::MessageDialog*>(toplevel);
            box && box->get_visible() && box->get_transient_for() == parent &&
            box->property_text().get_value() == text)
            return box;
    return nullptr;
}

// The message label wraps anywhere in a word too, so one long word (a status line of
// thousands of letters) cannot make the box wider than the screen.
void wrap_message(Gtk::MessageDialog& box) {
    for (auto* child : box.get_message_area()->get_children())
        if (auto* label = dynamic_cast<Gtk::Label*>(child)) {
            label->set_line_wrap(true);
            label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
            label->set_max_width_chars(60);
        }
}

// GTK drops a window manager's close of a window while a modal box over it holds the grab,
// so a window with an error box open would not close. The box asks nothing: it is answered
// first, and the close goes on to the window.
void close_boxes_before_their_window(GdkEvent* event, gpointer) {
    if (event->type == GDK_DELETE) {
        gpointer closing = nullptr;
        gdk_window_get_user_data(event->any.window, &closing);
        for (auto* toplevel : Gtk::Window::list_toplevels())
            if (auto* box = dynamic_cast<Gtk::MessageDialog*>(toplevel);
                box && g_object_get_data(G_OBJECT(box->gobj()), kErrorBox) &&
                box->get_transient_for() && box->get_transient_for()->gobj() == closing)
                box->response(Gtk::RESPONSE_OK);
    }
    gtk_main_do_event(event);
}

}  // namespace

void show_error_box(Gtk::Window* parent, const std::string& message) {
    const std::string text = display_text(error_box_text(message));
    // The same failure again while its box is still open (a web process that keeps
    // crashing) adds nothing to read: the open box stays the only one.
    if (auto* open = open_box_showing(parent, text)) {
        open->present();
        return;
    }
    auto* box = new Gtk::MessageDialog(text, false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
    g_object_set_data(G_OBJECT(box->gobj()), kErrorBox, box);
    box->set_title(std::string(kAppTitle));
    // GTK 3 draws no icon for the message type any more; the stop sign is set by name.
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("dialog-error", Gtk::ICON_SIZE_DIALOG);
    icon->show();
    box->set_image(*icon);
    box->property_message_type() = Gtk::MESSAGE_ERROR;  // set_image made it "other"
    wrap_message(*box);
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
        return messages::kUnknownError;
    }
}

void install_default_error_handler(Gtk::Window* parent) {
    g_error_parent = parent;
    static bool installed = false;
    if (!installed) {
        Glib::add_exception_handler(&on_escaped_exception);
        gdk_event_handler_set(&close_boxes_before_their_window, nullptr, nullptr);
        installed = true;
    }
}

}  // namespace vesk
