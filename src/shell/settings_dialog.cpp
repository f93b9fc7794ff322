#include "shell/settings_dialog.h"

#include "query/settings.h"
#include "shell/display_text.h"
#include "shell/error_box.h"

namespace vesk {

SettingsDialog::SettingsDialog(Gtk::Window& parent, std::string path)
    : Gtk::Dialog("设置", parent, true),
      show_key("显示密钥"),
      path_(std::move(path)),
      address_label_("查询地址"),
      key_label_("密钥"),
      note_() {
    const auto read = read_settings(path_);
    address.set_text(read.values.QueryBaseAddress);
    address.set_width_chars(32);
    address.set_activates_default(true);
    key.set_text(read.values.QueryKey);
    stored_key_ = read.values.QueryKey;
    shown_key_ = key.get_text();
    key.set_visibility(false);
    key.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
    key.set_activates_default(true);
    show_key.signal_toggled().connect([this] { key.set_visibility(show_key.get_active()); });
    address_label_.set_mnemonic_widget(address);
    key_label_.set_mnemonic_widget(key);
    address_label_.set_xalign(0);
    key_label_.set_xalign(0);
    note_.set_xalign(0);
    note_.set_line_wrap(true);
    note_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);  // a long path has no spaces
    note_.set_max_width_chars(50);
    // The path is outside bytes (any encoding); the words around it are the program's own.
    std::string note =
        read.problem.empty() ? "保存到 " + display_text(path_) : display_text(read.problem + ".");
    if (read.unreadable_text)
        note += " 保存时替换此文件，原文件另存为 " + display_text(path_ + ".broken") + "。";
    note_.set_text(note);

    grid_.set_row_spacing(6);
    grid_.set_column_spacing(12);
    grid_.set_border_width(12);
    grid_.attach(address_label_, 0, 0);
    grid_.attach(address, 1, 0);
    grid_.attach(key_label_, 0, 1);
    grid_.attach(key, 1, 1);
    grid_.attach(show_key, 1, 2);
    grid_.attach(note_, 0, 3, 2, 1);
    get_content_area()->pack_start(grid_);

    add_button("取消", Gtk::RESPONSE_CANCEL);
    add_button("保存", Gtk::RESPONSE_OK);
    set_default_response(Gtk::RESPONSE_OK);
    set_resizable(false);
    show_all_children();
}

void SettingsDialog::on_response(int response_id) {
    if (response_id == Gtk::RESPONSE_OK) {
        const QuerySettings values{
            address.get_text(), key.get_text() == shown_key_ ? stored_key_ : key.get_text().raw()};
        if (const auto problem = base_address_problem(values.QueryBaseAddress); !problem.empty()) {
            show_error_box(this, problem);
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
