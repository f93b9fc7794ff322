#pragma once

#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

namespace vesk {

/// Asks for the phone that a courier wants with a query: the sender's or the recipient's,
/// whole or its last four digits. 查询 (or Enter) hands the digits on, once they are a phone;
/// Escape or 取消 closes it and hands on nothing.
class PhoneDialog : public Gtk::Dialog {
  public:
    using PhoneHandler = std::function<void(const std::string& digits)>;

    /// Asks about the parcel `number` of `courier` (both outside text, shown decoded);
    /// `refused` says the service refused the query without this parcel's phone. `on_cancel`
    /// runs when the dialog is closed without a phone.
    PhoneDialog(Gtk::Window& parent, const std::string& courier, const std::string& number,
                bool refused, PhoneHandler on_phone, std::function<void()> on_cancel);

    /// The phone field.
    Gtk::Entry phone;

  private:
    void on_response(int response_id) override;

    Gtk::Label question_;
    Gtk::Label hint_;
    Gtk::Button* ask_ = nullptr;
    PhoneHandler on_phone_;
    std::function<void()> on_cancel_;
};

}  // namespace vesk
