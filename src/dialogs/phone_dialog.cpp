/*
 * Collects a phone number in a modal dialog and passes the outcome to one of two callbacks.
 * phone_digits judges the field twice: on each edit, to switch the 查询 button, and again on the
 * response, where its result is what the handler receives. The dialog hides before either callback
 * runs, and does not delete itself.
 */
#include "dialogs/phone_dialog.h"

#include "base/display_text.h"
#include "base/messages.h"
#include "query/phone.h"

namespace vesk {

PhoneDialog::PhoneDialog(Gtk::Window& parent, const std::string& courier, const std::string& number,
                         bool refused, PhoneHandler on_phone, std::function<void()> on_cancel)
    : Gtk::Dialog("手机号", parent, true),
      on_phone_(std::move(on_phone)),
      on_cancel_(std::move(on_cancel)) {
    set_resizable(false);
    question_.set_text(
        messages::phone_question(display_text(courier), display_text(number), refused));
    question_.set_line_wrap(true);
    question_.set_max_width_chars(46);
    question_.set_xalign(0);
    hint_.set_text(messages::kPhoneKeptWithParcel);
    hint_.set_xalign(0);
    hint_.get_style_context()->add_class("dim-label");
    phone.set_input_purpose(Gtk::INPUT_PURPOSE_PHONE);
    // Enter in the field triggers the default response set further down.
    phone.set_activates_default(true);
    phone.get_accessible()->set_name("手机号");

    auto* area = get_content_area();
    area->set_spacing(8);
    area->set_border_width(12);
    area->pack_start(question_, Gtk::PACK_SHRINK);
    area->pack_start(phone, Gtk::PACK_SHRINK);
    area->pack_start(hint_, Gtk::PACK_SHRINK);

    add_button("取消", Gtk::RESPONSE_CANCEL);
    // The dialog owns the button; ask_ only points to it.
    ask_ = add_button("查询", Gtk::RESPONSE_OK);
    set_default_response(Gtk::RESPONSE_OK);
    // Only a phone can be sent: the button waits for one.
    ask_->set_sensitive(false);
    // Runs on every edit, so the button is disabled again when the text stops being a phone.
    phone.signal_changed().connect(
        [this] { ask_->set_sensitive(phone_digits(phone.get_text().raw()).has_value()); });
    show_all_children();
}

void PhoneDialog::on_response(int response_id) {
    if (response_id == Gtk::RESPONSE_OK) {
        const auto digits = phone_digits(phone.get_text().raw());
        // The dialog stays open and neither callback runs.
        if (!digits) return;  // Enter before the field holds a phone
        hide();
        on_phone_(*digits);
        return;
    }
    // Any response other than OK ends here, closing the window included.
    hide();
    on_cancel_();
}

}  // namespace vesk
