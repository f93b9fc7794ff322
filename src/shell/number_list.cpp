#include "shell/number_list.h"

#include <gdk/gdkkeysyms.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <utility>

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
            if (const gint64 id = (*row)[columns_.id]; id != 0 && parcel_chosen_)
                parcel_chosen_(id);
            return true;
        },
        false);
    entry_.set_completion(completion_);
    // Down opens the list whatever the field holds; with the list open, the completion takes
    // Down itself before this.
    entry_.signal_key_press_event().connect(
        [this](GdkEventKey* event) {
            if ((event->keyval != GDK_KEY_Down && event->keyval != GDK_KEY_KP_Down) ||
                (event->state & gtk_accelerator_get_default_mod_mask()))
                return false;
            offer();
            return true;
        },
        false);
}

void NumberList::set_clipboard_number(std::optional<std::string> number) {
    if (number == clipboard_) return;
    // The clipboard's row is the first; the parcels' rows after it stay as they are.
    if (clipboard_) model_->erase(model_->children().begin());
    clipboard_ = std::move(number);
    if (!clipboard_) return;
    auto row = *model_->prepend();
    row[columns_.number] = *clipboard_;
    row[columns_.shown] = *clipboard_ + "  " + kClipboardMark;
    row[columns_.id] = 0;
}

void NumberList::add_parcels(const std::vector<ParcelRow>& rows) {
    for (const auto& parcel : rows) {
        auto row = *model_->append();
        row[columns_.number] = parcel.number;
        row[columns_.shown] = parcel.shown;
        row[columns_.id] = parcel.id;
    }
}

Gtk::TreeModel::iterator NumberList::find_parcel(std::int64_t id) {
    for (auto it = model_->children().begin(); it; ++it)
        if ((*it)[columns_.id] == id) return it;
    return {};
}

void NumberList::put_parcel(const ParcelRow& parcel) {
    remove_parcel(parcel.id);
    auto at = model_->children().begin();
    if (clipboard_ && at) ++at;
    auto row = at ? *model_->insert(at) : *model_->append();
    row[columns_.number] = parcel.number;
    row[columns_.shown] = parcel.shown;
    row[columns_.id] = parcel.id;
}

void NumberList::remove_parcel(std::int64_t id) {
    if (id == 0) return;
    if (auto it = find_parcel(id)) model_->erase(it);
}

void NumberList::clear_parcels() {
    model_->clear();
    if (auto number = std::exchange(clipboard_, std::nullopt)) set_clipboard_number(number);
}

std::vector<std::string> NumberList::rows() const {
    std::vector<std::string> shown;
    for (const auto& row : model_->children()) shown.push_back(Glib::ustring(row[columns_.shown]));
    return shown;
}

void NumberList::pop_up() {
    if (!entry_.get_text().empty()) return;
    offer();
}

void NumberList::offer() {
    if (model_->children().empty() || !entry_.has_focus()) return;
    // The list opens the way typing opens it: on a change of the field, after GTK's short
    // completion delay.
    g_signal_emit_by_name(entry_.gobj(), "changed");
}

}  // namespace vesk
