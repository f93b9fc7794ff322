#include "shell/parcel_list.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>

#include "shell/display_text.h"

namespace vesk {
namespace {

// Rows added per idle callback: about a millisecond's work, so a key typed meanwhile waits
// no longer than that.
constexpr std::size_t kRowsPerPart = 300;

std::string courier_of(const store::Parcel& parcel) {
    return display_text(parcel.courier_name.empty() ? parcel.key.courier_code
                                                    : parcel.courier_name);
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string parcel_label(const store::Parcel& parcel) {
    std::string label = display_text(parcel.key.number);
    const std::string courier = courier_of(parcel);
    if (!courier.empty()) label += " — " + courier;
    if (!parcel.outcome.state_words.empty())
        label += " — " + display_text(parcel.outcome.state_words);
    return label;
}

bool number_matches(std::string_view number, std::string_view key) {
    if (key.empty()) return true;
    if (key.size() > number.size()) return false;
    for (std::size_t at = 0; at + key.size() <= number.size(); ++at) {
        std::size_t i = 0;
        while (i < key.size() && lower(number[at + i]) == lower(key[i])) ++i;
        if (i == key.size()) return true;
    }
    return false;
}

ParcelList::ParcelList() : model_(Gtk::ListStore::create(columns_)) {}

ParcelList::~ParcelList() {
    filler_.disconnect();
}

void ParcelList::fill(std::vector<store::Parcel> parcels) {
    filler_.disconnect();
    model_->clear();
    waiting_ = std::move(parcels);
    next_waiting_ = 0;
    add_rows(kRowsPerPart);
    if (next_waiting_ < waiting_.size()) {
        filler_ = Glib::signal_idle().connect(
            [this] {
                add_rows(kRowsPerPart);
                return next_waiting_ < waiting_.size();
            },
            Glib::PRIORITY_LOW);
    }
}

void ParcelList::add_rows(std::size_t count) {
    const std::size_t end = std::min(waiting_.size(), next_waiting_ + count);
    for (; next_waiting_ < end; ++next_waiting_) {
        const store::Parcel& parcel = waiting_[next_waiting_];
        auto row = *model_->append();
        row[columns_.id] = parcel.id;
        row[columns_.number] = display_text(parcel.key.number);
        row[columns_.courier] = courier_of(parcel);
        row[columns_.courier_code] = display_text(parcel.key.courier_code);
        row[columns_.state] = display_text(parcel.outcome.state_words);
        row[columns_.checked] = parcel.last_checked.time_since_epoch().count();
        row[columns_.label] = parcel_label(parcel);
    }
    if (next_waiting_ >= waiting_.size()) {
        waiting_.clear();
        waiting_.shrink_to_fit();
        next_waiting_ = 0;
    }
}

Gtk::TreeModel::iterator ParcelList::find(std::int64_t id) {
    for (auto it = model_->children().begin(); it; ++it)
        if ((*it)[columns_.id] == id) return it;
    return {};
}

void ParcelList::put(const store::Parcel& parcel) {
    // A parcel still waiting to be listed would come in twice.
    waiting_.erase(std::remove_if(waiting_.begin() + static_cast<std::ptrdiff_t>(next_waiting_),
                                  waiting_.end(),
                                  [&](const store::Parcel& p) { return p.id == parcel.id; }),
                   waiting_.end());
    remove(parcel.id);
    auto row = *model_->prepend();
    row[columns_.id] = parcel.id;
    row[columns_.number] = display_text(parcel.key.number);
    row[columns_.courier] = courier_of(parcel);
    row[columns_.courier_code] = display_text(parcel.key.courier_code);
    row[columns_.state] = display_text(parcel.outcome.state_words);
    row[columns_.checked] = parcel.last_checked.time_since_epoch().count();
    row[columns_.label] = parcel_label(parcel);
}

void ParcelList::remove(std::int64_t id) {
    if (auto it = find(id)) model_->erase(it);
}

void ParcelList::clear() {
    filler_.disconnect();
    waiting_.clear();
    next_waiting_ = 0;
    model_->clear();
}

std::size_t ParcelList::size() const {
    return model_->children().size() + (waiting_.size() - next_waiting_);
}

void ParcelList::attach_to(Gtk::Entry& entry, std::function<void(std::int64_t id)> chosen) {
    entry_ = &entry;
    completion_ = Gtk::EntryCompletion::create();
    completion_->set_model(model_);
    completion_->set_text_column(columns_.label);
    completion_->set_minimum_key_length(0);
    completion_->set_popup_set_width(false);
    completion_->set_inline_completion(false);
    completion_->set_match_func([this](const Glib::ustring&, const Gtk::TreeModel::const_iterator& it) {
        const Glib::ustring& key = entry_->get_text();
        const Glib::ustring number = (*it)[columns_.number];
        return number_matches(number.raw(), key.raw());
    });
    completion_->signal_match_selected().connect(
        [this, chosen](const Gtk::TreeModel::iterator& it) {
            chosen((*it)[columns_.id]);
            return true;  // the window fills the fields itself
        },
        false);
    entry.set_completion(completion_);
    entry.signal_key_press_event().connect(
        [this](GdkEventKey* event) {
            if ((event->keyval == GDK_KEY_Down || event->keyval == GDK_KEY_KP_Down) &&
                !(event->state & gtk_accelerator_get_default_mod_mask())) {
                // With the list open, the completion takes Down itself before this.
                offer();
                return true;
            }
            return false;
        },
        false);
    // At once, inside the key press or click that moved the focus: the list takes the
    // keyboard and pointer of that event for itself while it shows.
    entry.signal_focus_in_event().connect(
        [this](GdkEventFocus*) {
            if (entry_->get_text().empty()) offer();
            return false;
        },
        false);
}

void ParcelList::offer() {
    if (!entry_ || model_->children().size() == 0) return;
    // The completion pops up on a change of the entry's text once the text is as long as its
    // minimum key length (0 here); a "changed" without a change asks it to look again.
    g_signal_emit_by_name(entry_->gobj(), "changed");
}

}  // namespace vesk
