#include "shell/number_list.h"

#include <glib.h>

namespace vesk {

NumberList::NumberList(Gtk::Entry& entry)
    : entry_(entry), model_(Gtk::ListStore::create(columns_)),
      completion_(Gtk::EntryCompletion::create()) {
    completion_->set_model(model_);
    completion_->set_text_column(columns_.shown);
    completion_->set_minimum_key_length(0);
    completion_->set_popup_single_match(true);
    // A row matches what was typed when its number begins with it, letter case ignored.
    completion_->set_match_func([this](const Glib::ustring& typed, const Gtk::TreeIter& row) {
        const Glib::ustring number = (*row)[columns_.number];
        return g_ascii_strncasecmp(number.c_str(), typed.c_str(), typed.bytes()) == 0;
    });
    // The field gets the number alone, not its words.
    completion_->signal_match_selected().connect(
        [this](const Gtk::TreeIter& row) {
            entry_.set_text((*row)[columns_.number]);
            entry_.set_position(-1);
            return true;
        },
        false);
    entry_.set_completion(completion_);
}

void NumberList::set_clipboard_number(std::optional<std::string> number) {
    if (number == clipboard_) return;
    clipboard_ = std::move(number);
    fill();
}

void NumberList::set_numbers(const std::vector<std::pair<std::string, std::string>>& rows) {
    numbers_ = rows;
    fill();
}

void NumberList::fill() {
    model_->clear();
    const auto add = [this](const std::string& number, const std::string& words) {
        auto row = *model_->append();
        row[columns_.number] = number;
        row[columns_.shown] = number + "  " + words;
    };
    if (clipboard_) add(*clipboard_, kClipboardMark);
    for (const auto& [number, words] : numbers_) add(number, words);
}

std::vector<std::string> NumberList::rows() const {
    std::vector<std::string> shown;
    for (const auto& row : model_->children()) shown.push_back(Glib::ustring(row[columns_.shown]));
    return shown;
}

void NumberList::pop_up() {
    if (model_->children().empty() || !entry_.get_text().empty() || !entry_.has_focus()) return;
    // The list opens the way typing opens it: on a change of the field, after GTK's short
    // completion delay.
    g_signal_emit_by_name(entry_.gobj(), "changed");
}

}  // namespace vesk
