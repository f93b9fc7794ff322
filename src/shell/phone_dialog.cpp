/*
 * Asks for a phone number in a modal dialog and hands its digits to on_phone_. phone_digits()
 * decides in two places what counts as a phone: on each change of the field, to enable the button,
 * and again in on_response(), where an OK without a phone leaves the dialog open and any other
 * response just hides it.
 */
#include "shell/phone_dialog.h"

#include "query/phone.h"
#include "shell/display_text.h"

namespace vesk {

PhoneDialog::PhoneDialog(Gtk::Window& parent, const std::string& courier,
                         const std::string& number, bool refused, PhoneHandler on_phone)
    : Gtk::Dialog("手机号", parent, true), on_phone_(std::move(on_phone)) {
    set_resizable(false);
    const std::string why = refused ? "服务未能核对手机号。" : "";
    question_.set_text(why + display_text(courier) + " 需要寄件人或收件人的手机号（或后四位）才能查询单号 " +
                       display_text(number) + "。\nThe courier asks for the sender's or "
                       "recipient's phone number, or its last four digits.");
    question_.set_line_wrap(true);
    question_.set_max_width_chars(46);
    question_.set_xalign(0);
    hint_.set_text("这个号码只随这个单号保存 (kept with this parcel only)");
    hint_.set_xalign(0);
    hint_.get_style_context()->add_class("dim-label");
    // Only a hint to input methods such as on-screen keyboards: the field still takes other text,
    // hence the check of its digits below.
    phone.set_input_purpose(Gtk::INPUT_PURPOSE_PHONE);
    phone.set_activates_default(true);
    phone.get_accessible()->set_name("手机号");

    auto* area = get_content_area();
    area->set_spacing(8);
    area->set_border_width(12);
    area->pack_start(question_, Gtk::PACK_SHRINK);
    area->pack_start(phone, Gtk::PACK_SHRINK);
    area->pack_start(hint_, Gtk::PACK_SHRINK);

    add_button("取消", Gtk::RESPONSE_CANCEL);
    ask_ = add_button("查询", Gtk::RESPONSE_OK);
    set_default_response(Gtk::RESPONSE_OK);
    // Only a phone can be sent: the button waits for one.
    ask_->set_sensitive(false);
    phone.signal_changed().connect(
        [this] { ask_->set_sensitive(phone_digits(phone.get_text().raw()).has_value()); });
    show_all_children();
}

void PhoneDialog::on_response(int response_id) {
    if (response_id == Gtk::RESPONSE_OK) {
        const auto digits = phone_digits(phone.get_text().raw());
        if (!digits) return;  // Enter before the field holds a phone
        // Hiding emits signal_hide while on_phone_ and digits are still needed, so a listener must
        // put off deleting the dialog, as TfMain does until idle.
        hide();
        on_phone_(*digits);
        return;
    }
    hide();
}

}  // namespace vesk
