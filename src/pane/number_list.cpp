#include "pane/number_list.h"

#include <gdk/gdkkeysyms.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <utility>

namespace vesk {

NumberList::NumberList(Gtk::Entry& entry)
    : entry_(entry),
      model_(Gtk::ListStore::create(columns_)),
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
            // Read before the text changes: the change works the rows out again.
            const Glib::ustring number = (*row)[columns_.number];
            const gint64 id = (*row)[columns_.id];
            entry_.set_text(number);
            entry_.set_position(-1);
            if (id != 0 && parcel_chosen_) parcel_chosen_(id);
            return true;
        },
        false);
    // The completion joins the field with the list's first row (see refill).
    // The parcels that match are worked out here at each change, before the completion looks
    // at the rows (it does so after a short delay).
    entry_.signal_changed().connect([this] {
        if (!parcels_.empty()) refill();
    });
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
    set_clipboard_numbers(number ? std::vector<std::string>{*number} : std::vector<std::string>{});
}

void NumberList::set_clipboard_numbers(std::vector<std::string> numbers) {
    if (numbers == clipboard_) return;
    clipboard_ = std::move(numbers);
    refill();
}

void NumberList::add_parcels(const std::vector<ParcelRow>& rows) {
    parcels_.insert(parcels_.end(), rows.begin(), rows.end());
    refill();
}

void NumberList::put_parcel(const ParcelRow& parcel) {
    std::erase_if(parcels_, [&](const ParcelRow& row) { return row.id == parcel.id; });
    parcels_.insert(parcels_.begin(), parcel);
    refill();
}

void NumberList::update_parcel(const ParcelRow& parcel) {
    for (auto& row : parcels_) {
        if (row.id != parcel.id) continue;
        row = parcel;
        refill();
        return;
    }
}

void NumberList::remove_parcel(std::int64_t id) {
    if (std::erase_if(parcels_, [&](const ParcelRow& row) { return row.id == id; }) > 0) refill();
}

void NumberList::clear_parcels() {
    parcels_.clear();
    refill();
}

void NumberList::refill() {
    model_->clear();
    for (const auto& number : clipboard_) {
        auto row = *model_->append();
        row[columns_.number] = number;
        row[columns_.shown] = number + "  " + kClipboardMark;
        row[columns_.id] = 0;
    }
    const std::string typed = entry_.get_text().raw();
    std::size_t shown = 0;
    for (const auto& parcel : parcels_) {
        if (shown == kMostParcelsShown) break;
        if (parcel.number.size() < typed.size() ||
            g_ascii_strncasecmp(parcel.number.c_str(), typed.c_str(), typed.size()) != 0)
            continue;
        auto row = *model_->append();
        row[columns_.number] = parcel.number;
        row[columns_.shown] = parcel.shown;
        row[columns_.id] = parcel.id;
        ++shown;
    }
    // A field with a completion makes and measures the completion's list window whenever
    // it is laid out, the first time at the frame after the field gets the focus: the first
    // key typed there would wait for it. A list without rows needs no completion yet.
    if (!entry_.get_completion() && !model_->children().empty()) entry_.set_completion(completion_);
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
