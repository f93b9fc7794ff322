#include "dialogs/settings_dialog.h"

#include <gdk/gdkkeysyms.h>

#include <glibmm/main.h>
#include <sigc++/adaptors/track_obj.h>

#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/display_text.h"
#include "base/messages.h"
#include "dialogs/error_box.h"
#include "dialogs/error_text.h"
#include "following/following.h"

namespace vesk {
namespace {

// The label names the field for a screen reader too: a field has no name of its own, and
// GTK would name a check box by its own (empty) text.
void add_row(Gtk::Grid& grid, int row, Gtk::Label& label, Gtk::Widget& field) {
    label.set_mnemonic_widget(field);
    label.set_xalign(0);
    field.get_accessible()->set_name(label.get_text());
    grid.attach(label, 0, row);
    grid.attach(field, 1, row);
}

// A line under a field, in the dim style, which a screen reader reads as the field's
// description.
void add_hint(Gtk::Grid& grid, int row, Gtk::Label& hint, Gtk::Widget& field) {
    hint.set_xalign(0);
    hint.get_style_context()->add_class("dim-label");
    grid.attach(hint, 1, row);
    const auto accessible = field.get_accessible();
    const Glib::ustring described = accessible->get_description();
    accessible->set_description(described.empty() ? hint.get_text()
                                                  : described + "\n" + hint.get_text());
}

}  // namespace

SettingsDialog::SettingsDialog(Gtk::Window& parent, std::string path, ClearParcels clear_parcels)
    : Gtk::Dialog("设置", parent, true),
      show_key("显示密钥"),
      clear_button("清除记录"),
      path_(std::move(path)),
      interface_label_("接口"),
      note_(),
      clear_parcels_(std::move(clear_parcels)) {
    // The keys the keyring holds come later, off the window's thread.
    const auto read = read_settings(path_, KeyringKeys::left_out, KeyringRows::all);
    read_values_ = read.values;
    offer_interfaces(read);

    // One grid, so that the labels and fields of every interface line up; the rows of the
    // interfaces not chosen are hidden.
    grid_.set_row_spacing(6);
    grid_.set_column_spacing(12);
    grid_.set_border_width(12);
    int line = 0;
    add_row(grid_, line++, interface_label_, interface_choice);
    for (const auto& interface : query_interfaces())
        add_hint(grid_, line++, accounts_.emplace_back(std::string(interface.account)),
                 interface_choice);
    for (const auto& interface : query_interfaces())
        for (const auto& setting : interface.rows) add_setting(setting, &interface, line);
    for (const auto& setting : parcel_rows()) add_setting(setting, nullptr, line);
    if (clear_parcels_.clear) add_clear_button(line);
    show_key.signal_toggled().connect([this] {
        for (auto& row : rows_)
            if (row->setting->kind == SettingKind::secret)
                row->entry.set_visibility(show_key.get_active());
    });
    show_note(read);
    if (read.keys_left_in_keyring) read_keys_from_keyring();
    grid_.attach(show_key, 1, line++);
    grid_.attach(note_, 0, line++, 2, 1);
    get_content_area()->pack_start(grid_);

    add_button("取消", Gtk::RESPONSE_CANCEL);
    add_button("保存", Gtk::RESPONSE_OK);
    set_default_response(Gtk::RESPONSE_OK);
    set_resizable(false);
    show_all_children();
    keep_largest_size();
    interface_choice.signal_changed().connect(
        sigc::mem_fun(*this, &SettingsDialog::show_chosen_fields));
    show_chosen_fields();
    signal_key_press_event().connect(sigc::mem_fun(*this, &SettingsDialog::on_enter), false);
}

void SettingsDialog::offer_interfaces(const SettingsRead& read) {
    for (const auto& interface : query_interfaces())
        interface_choice.append(std::string(interface.id), std::string(interface.name));
    // A file without the choice keeps the classic query, as it always has; with no file at
    // all the user is new, and a new account is one of the current interface.
    std::error_code error;
    const bool first_start = read.problem.empty() && !std::filesystem::exists(path_, error);
    const QueryInterface* read_interface =
        find_interface(first_start ? kCurrentInterface : read.values.Interface);
    interface_choice.set_active_id(
        std::string(read_interface ? read_interface->id : query_interfaces().front().id));
}

void SettingsDialog::add_setting(const SettingRow& setting, const QueryInterface* interface,
                                 int& line) {
    if (setting.kind == SettingKind::hidden) return;
    auto row = std::make_unique<Row>();
    row->setting = &setting;
    row->interface = interface;
    row->label.set_text(setting.label);
    QuerySettings values = read_values_;
    if (setting.kind == SettingKind::flag) {
        QuerySettings defaults;
        row->check.set_label("");
        row->check.set_active(
            switch_value(setting.value(values), switch_value(setting.value(defaults), false)));
    } else if (setting.kind == SettingKind::minutes) {
        row->spin.set_range(kShortestWatchMinutes, 7 * 24 * 60);
        row->spin.set_increments(30, 60);
        row->spin.set_digits(0);
        row->spin.set_value(parcel_options(values.Parcels).watch_minutes);
        row->spin.set_activates_default(true);
    } else {
        row->entry.set_text(setting.value(values));
        row->entry.set_width_chars(32);
        row->entry.set_activates_default(true);
        if (setting.kind == SettingKind::secret) {
            row->entry.set_visibility(false);
            row->entry.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
            row->shown = row->entry.get_text();
        }
        if (setting.kind == SettingKind::phone)
            row->entry.set_input_purpose(Gtk::INPUT_PURPOSE_PHONE);
    }
    add_row(grid_, line++, row->label, editor(*row));
    if (*setting.hint) {
        row->hint.set_text(setting.hint);
        add_hint(grid_, line++, row->hint, editor(*row));
    }
    rows_.push_back(std::move(row));
}

void SettingsDialog::add_clear_button(int& line) {
    clear_button.signal_clicked().connect([this] {
        if (!std::exchange(undo_offered_, false)) {
            ask_to_clear();
            return;
        }
        undo_timer_.disconnect();
        clear_parcels_.undo();
        clear_button.set_label("清除记录");
    });
    clear_button.set_halign(Gtk::ALIGN_START);
    grid_.attach(clear_button, 1, line++);
}

void SettingsDialog::ask_to_clear() {
    const std::size_t count = clear_parcels_.count ? clear_parcels_.count() : 0;
    clear_question_ =
        std::make_unique<Gtk::MessageDialog>(*this, messages::clear_question(std::to_string(count)),
                                             false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
    clear_question_->set_title(std::string(kAppTitle));
    clear_question_->add_button("取消", Gtk::RESPONSE_CANCEL);
    clear_question_->add_button("清除", Gtk::RESPONSE_OK);
    clear_question_->set_default_response(Gtk::RESPONSE_CANCEL);
    clear_question_->signal_response().connect(
        sigc::mem_fun(*this, &SettingsDialog::on_clear_answer));
    clear_question_->present();
}

void SettingsDialog::on_clear_answer(int response_id) {
    // The question goes when idle: deleting it inside its own signal is not safe.
    closing_question_ = std::move(clear_question_);
    closing_question_->hide();
    Glib::signal_idle().connect_once(sigc::track_obj([this] { closing_question_.reset(); }, *this));
    if (response_id != Gtk::RESPONSE_OK) return;
    clear_parcels_.clear();
    undo_offered_ = true;
    clear_button.set_label("撤销(_U)");
    clear_button.set_use_underline(true);
    undo_timer_ = Glib::signal_timeout().connect_seconds(
        [this] {
            undo_offered_ = false;
            clear_button.set_label("已清除");
            clear_button.set_sensitive(false);
            return false;
        },
        Following::kUndoSeconds);
}

void SettingsDialog::show_note(const SettingsRead& read) {
    note_.set_xalign(0);
    note_.set_line_wrap(true);
    note_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);  // a long path has no spaces
    note_.set_max_width_chars(50);
    // The path is outside bytes (any encoding); the words around it are the program's own.
    std::string note = read.problem.empty() ? messages::settings_saved_to(display_text(path_))
                                            : display_text(read.problem + ".");
    if (read.unreadable_text) note += messages::settings_replaced(display_text(path_ + ".broken"));
    note_.set_text(note);
}

void SettingsDialog::read_keys_from_keyring() {
    // Until the keyring answers, a key field is neither empty nor editable: it says it waits.
    for (auto& row : rows_) {
        if (row->setting->kind != SettingKind::secret || !row->entry.get_text().empty()) continue;
        row->key_unread = true;
        row->entry.set_sensitive(false);
        row->entry.set_placeholder_text(messages::kKeyBeingRead);
        const Glib::ustring hint = row->hint.get_text();
        row->entry.get_accessible()->set_description(hint.empty()
                                                         ? Glib::ustring(messages::kKeyBeingRead)
                                                         : messages::kKeyBeingRead + ("\n" + hint));
    }
    key_read_.read(
        path_, [this](SettingsRead read) { on_keys_read(read); }, KeyringRows::all);
}

void SettingsDialog::on_keys_read(const SettingsRead& read) {
    QuerySettings given = read.values;
    for (auto& row : rows_) {
        if (!row->key_unread) continue;
        row->entry.set_sensitive(true);
        row->entry.set_placeholder_text("");
        row->entry.get_accessible()->set_description(row->hint.get_text());
        // Without the keyring's answer the field stays empty, and its key is asked for again
        // when saving.
        if (!read.problem.empty()) continue;
        const std::string& key = row->setting->value(given);
        row->setting->value(read_values_) = key;
        row->entry.set_text(key);
        row->shown = row->entry.get_text();
        row->key_unread = false;
    }
    // The keyring's own words: why the key fields are empty.
    if (!read.problem.empty()) note_.set_text(display_text(read.problem));
}

// As large as the largest interface's fields need, so it keeps its size when the choice
// changes.
void SettingsDialog::keep_largest_size() {
    int width = 0, height = 0;
    const auto active = interface_choice.get_active_id();
    for (const auto& interface : query_interfaces()) {
        interface_choice.set_active_id(std::string(interface.id));
        show_chosen_fields();
        int minimum = 0, natural = 0;
        grid_.get_preferred_width(minimum, natural);
        width = std::max(width, natural);
        grid_.get_preferred_height_for_width(natural, minimum, natural);
        height = std::max(height, natural);
    }
    grid_.set_size_request(width, height);
    interface_choice.set_active_id(active);
}

SettingsDialog::~SettingsDialog() {
    undo_timer_.disconnect();
}

bool SettingsDialog::on_enter(GdkEventKey* event) {
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter &&
        event->keyval != GDK_KEY_ISO_Enter)
        return false;
    if (event->state & gtk_accelerator_get_default_mod_mask()) return false;
    // The dialog's own buttons do what they say; from anywhere else Enter saves (the
    // interface choice would open its list, the check box would toggle).
    const Gtk::Widget* focus = get_focus();
    for (const int response : {Gtk::RESPONSE_OK, Gtk::RESPONSE_CANCEL})
        if (focus && focus == get_widget_for_response(response)) return false;
    response(Gtk::RESPONSE_OK);
    return true;
}

SettingsDialog::Row& SettingsDialog::row_of(std::string_view key) {
    for (auto& row : rows_)
        if (row->setting->key == key) return *row;
    throw std::out_of_range("The settings dialog shows no " + std::string(key));
}

Gtk::Entry& SettingsDialog::field(std::string_view key) {
    return row_of(key).entry;
}

Gtk::Widget& SettingsDialog::editor(Row& row) {
    switch (row.setting->kind) {
        case SettingKind::flag:
            return row.check;
        case SettingKind::minutes:
            return row.spin;
        default:
            return row.entry;
    }
}

const QueryInterface& SettingsDialog::chosen() const {
    const QueryInterface* interface = find_interface(interface_choice.get_active_id().raw());
    return interface ? *interface : query_interfaces().front();
}

void SettingsDialog::show_chosen_fields() {
    const QueryInterface& interface = chosen();
    for (auto& row : rows_) {
        // The parcels' settings belong to no interface and are always there.
        const bool shown = !row->interface || row->interface == &interface;
        row->label.set_visible(shown);
        editor(*row).set_visible(shown);
        if (*row->setting->hint) row->hint.set_visible(shown);
    }
}

void SettingsDialog::on_response(int response_id) {
    // A save under way ends on its own within the keyring's few seconds, and then closes the
    // dialog or says why not.
    if (saving_) return;
    if (response_id == Gtk::RESPONSE_OK) {
        const QueryInterface& interface = chosen();
        QuerySettings values = read_values_;
        values.Interface = interface.id;
        for (const auto& row : rows_) {
            const bool untouched_key =
                row->setting->kind == SettingKind::secret && row->entry.get_text() == row->shown;
            if (untouched_key) continue;
            switch (row->setting->kind) {
                case SettingKind::flag:
                    row->setting->value(values) = row->check.get_active() ? "true" : "false";
                    break;
                case SettingKind::minutes:
                    row->setting->value(values) = std::to_string(row->spin.get_value_as_int());
                    break;
                default:
                    row->setting->value(values) = row->entry.get_text();
            }
        }
        for (const auto& row : rows_) {
            if (row->interface != &interface || !row->setting->problem) continue;
            if (const auto problem = row->setting->problem(row->setting->value(values));
                !problem.empty()) {
                show_error_box(this, problem);
                return;
            }
        }
        save(std::move(values));
        return;
    }
    hide();
}

bool SettingsDialog::on_delete_event(GdkEventAny* event) {
    return saving_ || Gtk::Dialog::on_delete_event(event);
}

void SettingsDialog::save(QuerySettings values) {
    // An untouched field whose key the keyring has not given is saved with the key it gives
    // now, never empty over it.
    std::vector<const SettingRow*> unread;
    for (const auto& row : rows_)
        if (row->key_unread && row->entry.get_text() == row->shown) unread.push_back(row->setting);
    saving_ = true;
    grid_.set_sensitive(false);
    set_response_sensitive(Gtk::RESPONSE_OK, false);
    set_response_sensitive(Gtk::RESPONSE_CANCEL, false);
    save_.run(
        [path = path_, values = std::move(values), unread] {
            try {
                save_settings_after_reading(path, values, unread);
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string();
        },
        [this](const std::string& error) { on_saved(error); });
}

void SettingsDialog::on_saved(const std::string& error) {
    saving_ = false;
    grid_.set_sensitive(true);
    set_response_sensitive(Gtk::RESPONSE_OK, true);
    set_response_sensitive(Gtk::RESPONSE_CANCEL, true);
    if (error.empty()) {
        hide();
        return;
    }
    show_error_box(this, error);
}

}  // namespace vesk
