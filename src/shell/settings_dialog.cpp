/*
 * Edits the query settings of both interfaces in one dialog and writes them back to the file they
 * were read from. The constructor reads the file, fills the fields and remembers the values as
 * read; show_chosen_fields() then hides the rows of the interface not chosen. On 保存, on_response()
 * lays the fields over the remembered values, checks the chosen interface's address and saves. A
 * failed check or save leaves the dialog visible with what was typed; other responses hide it
 * without writing.
 */
#include "shell/settings_dialog.h"

#include "shell/display_text.h"
#include "shell/error_box.h"

namespace vesk {
namespace {

// Masks the text; the purpose also tells input methods that this is a password.
void set_up_key_entry(Gtk::Entry& entry) {
    entry.set_visibility(false);
    entry.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
}

void add_row(Gtk::Grid& grid, int row, Gtk::Label& label, Gtk::Widget& field) {
    // Besides the mnemonic, this names the field for screen readers by its label.
    label.set_mnemonic_widget(field);
    label.set_xalign(0);
    grid.attach(label, 0, row);
    grid.attach(field, 1, row);
}

void space_out(Gtk::Grid& grid) {
    grid.set_row_spacing(6);
    grid.set_column_spacing(12);
}

}  // namespace

SettingsDialog::SettingsDialog(Gtk::Window& parent, std::string path)
    : Gtk::Dialog("设置", parent, true),
      show_key("显示密钥"),
      path_(std::move(path)),
      interface_label_("接口"),
      address_label_("查询地址"),
      key_label_("密钥"),
      current_address_label_("查询地址"),
      customer_label_("授权码"),
      current_key_label_("密钥"),
      phone_label_("手机号"),
      phone_hint_("收件人或寄件人手机号，顺丰、中通必填；可只填后四位"),
      note_() {
    const auto read = read_settings(path_);
    // Kept whole, so that saving starts from what was read and carries along whatever has no field
    // here.
    read_values_ = read.values;
    interface_choice.append(std::string(kClassicInterface), "经典接口");
    interface_choice.append(std::string(kCurrentInterface), "实时查询接口");
    // Anything but the current interface, an empty or unknown name included, selects the classic
    // one.
    interface_choice.set_active_id(read.values.Interface == kCurrentInterface
                                       ? std::string(kCurrentInterface)
                                       : std::string(kClassicInterface));
    address.set_text(read.values.QueryBaseAddress);
    key.set_text(read.values.QueryKey);
    current_address.set_text(read.values.Current.Address);
    customer.set_text(read.values.Current.Customer);
    current_key.set_text(read.values.Current.Key);
    phone.set_text(read.values.Current.Phone);
    phone.set_input_purpose(Gtk::INPUT_PURPOSE_PHONE);
    for (auto* entry : {&address, &key, &current_address, &customer, &current_key, &phone}) {
        entry->set_width_chars(32);
        // Enter in a field acts as 保存, the default response set below.
        entry->set_activates_default(true);
    }
    set_up_key_entry(key);
    set_up_key_entry(current_key);
    // One check box governs both keys, including the one whose row is hidden.
    show_key.signal_toggled().connect([this] {
        key.set_visibility(show_key.get_active());
        current_key.set_visibility(show_key.get_active());
    });
    phone_hint_.set_xalign(0);
    phone_hint_.get_style_context()->add_class("dim-label");
    // Read back from the entries rather than taken from the settings, so on_response() compares
    // two texts of the same entry. A key left alone is then recognised even if the entry holds it
    // differently from the file.
    shown_key_ = key.get_text();
    shown_current_key_ = current_key.get_text();
    note_.set_xalign(0);
    note_.set_line_wrap(true);
    note_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);  // a long path has no spaces
    note_.set_max_width_chars(50);
    // The path is outside bytes (any encoding); the words around it are the program's own.
    std::string note =
        read.problem.empty() ? "保存到 " + display_text(path_) : display_text(read.problem + ".");
    // For a file "a.conf" the note names "a.conf.broken" as the place of the original.
    if (read.unreadable_text)
        note += " 保存时替换此文件，原文件另存为 " + display_text(path_ + ".broken") + "。";
    note_.set_text(note);

    // One grid, so that the labels and fields of both interfaces line up; the rows of the
    // interface not chosen are hidden.
    space_out(grid_);
    grid_.set_border_width(12);
    add_row(grid_, 0, interface_label_, interface_choice);
    add_row(grid_, 1, address_label_, address);
    add_row(grid_, 2, key_label_, key);
    add_row(grid_, 3, current_address_label_, current_address);
    add_row(grid_, 4, customer_label_, customer);
    add_row(grid_, 5, current_key_label_, current_key);
    add_row(grid_, 6, phone_label_, phone);
    // The hint sits in the field column right under the phone number; the note below spans both
    // columns.
    grid_.attach(phone_hint_, 1, 7);
    grid_.attach(show_key, 1, 8);
    grid_.attach(note_, 0, 9, 2, 1);
    get_content_area()->pack_start(grid_);

    add_button("取消", Gtk::RESPONSE_CANCEL);
    add_button("保存", Gtk::RESPONSE_OK);
    set_default_response(Gtk::RESPONSE_OK);
    set_resizable(false);
    show_all_children();
    interface_choice.signal_changed().connect(
        sigc::mem_fun(*this, &SettingsDialog::show_chosen_fields));
    // Must follow show_all_children(), which would bring the hidden rows back. Called by hand
    // because the choice was made before the signal was connected.
    show_chosen_fields();
}

// Hidden fields keep their text, so switching to the other interface and back loses nothing, and
// saving stores the values of both. Widgets in neither list, such as the interface choice and the
// note, stay visible.
void SettingsDialog::show_chosen_fields() {
    const bool current = interface_choice.get_active_id() == std::string(kCurrentInterface);
    const std::initializer_list<Gtk::Widget*> classic = {&address_label_, &address, &key_label_,
                                                         &key};
    const std::initializer_list<Gtk::Widget*> current_rows = {&current_address_label_,
                                                              &current_address,
                                                              &customer_label_,
                                                              &customer,
                                                              &current_key_label_,
                                                              &current_key,
                                                              &phone_label_,
                                                              &phone,
                                                              &phone_hint_};
    for (auto* widget : classic) widget->set_visible(!current);
    for (auto* widget : current_rows) widget->set_visible(current);
}

void SettingsDialog::on_response(int response_id) {
    if (response_id == Gtk::RESPONSE_OK) {
        QuerySettings values = read_values_;
        values.Interface = interface_choice.get_active_id();
        values.QueryBaseAddress = address.get_text();
        // An untouched key keeps the value read from the file, not the entry's rendering of it.
        // Clearing the field counts as a change and stores an empty key.
        if (key.get_text() != shown_key_) values.QueryKey = key.get_text();
        values.Current.Address = current_address.get_text();
        values.Current.Customer = customer.get_text();
        if (current_key.get_text() != shown_current_key_)
            values.Current.Key = current_key.get_text();
        values.Current.Phone = phone.get_text();
        const bool current = values.Interface == kCurrentInterface;
        // Just the chosen interface's address is checked, so a bad one in the hidden rows, which
        // the user can't see, doesn't block saving.
        const auto problem =
            base_address_problem(current ? values.Current.Address : values.QueryBaseAddress);
        if (!problem.empty()) {
            show_error_box(this, problem);
            // Leaves before hide(), so the user can correct the address and save again.
            return;
        }
        try {
            save_settings(path_, values);
        } catch (const std::exception& e) {
            show_error_box(this, e.what());
            return;
        }
    }
    hide();
}

}  // namespace vesk
