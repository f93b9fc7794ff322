#include "shell/result_stand_in.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace vesk {
namespace {

// The web view's empty page is white whatever the theme; the hint reads as a note on it.
constexpr char kStandInCss[] = R"css(
.vesk-result-stand-in { background-color: #ffffff; }
.vesk-result-stand-in label { color: #505050; }
)css";

}  // namespace

ResultStandIn::ResultStandIn() {
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kStandInCss);
    get_style_context()->add_class("vesk-result-stand-in");
    get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    hint_.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    set_can_focus(true);
    get_accessible()->set_name("结果");

    hint_.set_line_wrap(true);
    hint_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    hint_.set_xalign(0);
    hint_.set_yalign(0);
    hint_.set_margin_start(8);
    hint_.set_margin_end(8);
    hint_.set_margin_top(8);
    hint_.set_no_show_all();
    add(hint_);
}

void ResultStandIn::set_hint(const Glib::ustring& text) {
    hint_.set_text(text);
    hint_.set_visible(!text.empty());
    get_accessible()->set_description(text);
}

bool ResultStandIn::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const bool handled = Gtk::EventBox::on_draw(cr);
    // Keyboard users see that the pane has the focus, as they do on the other controls.
    if (has_visible_focus() && has_focus())
        get_style_context()->render_focus(cr, 1, 1, get_allocated_width() - 2,
                                          get_allocated_height() - 2);
    return handled;
}

Gtk::SizeRequestMode ResultStandIn::get_request_mode_vfunc() const {
    return Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}

void ResultStandIn::get_preferred_width_vfunc(int& minimum, int& natural) const {
    minimum = natural = 0;  // GTK raises both to the size request
}

void ResultStandIn::get_preferred_height_vfunc(int& minimum, int& natural) const {
    minimum = natural = 0;
}

}  // namespace vesk
