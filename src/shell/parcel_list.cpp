/*
 * Fills a list model with parcels and passes each change on to the number list, if one is
 * attached. fill() adds the first part at once and leaves the rest in waiting_, from which a
 * low-priority idle callback appends part after part until next_waiting_ reaches the end. put()
 * and clear() may come between two parts, so both also deal with the parcels still waiting.
 */
#include "shell/parcel_list.h"

#include <algorithm>

#include "base/display_text.h"
#include "base/messages.h"

namespace vesk {
namespace {

// Rows added per idle callback: about a millisecond's work, so a key typed meanwhile waits
// no longer than that.
constexpr std::size_t kRowsPerPart = 300;

std::string courier_of(const store::Parcel& parcel) {
    return display_text(parcel.courier_name.empty() ? parcel.key.courier_code
                                                    : parcel.courier_name);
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

ParcelList::ParcelList() : model_(Gtk::ListStore::create(columns_)) {}

ParcelList::~ParcelList() {
    // The idle callback holds this, so it must not outlive the list.
    filler_.disconnect();
}

void ParcelList::fill(std::vector<store::Parcel> parcels) {
    // An earlier fill may still be running: its idle callback has to go before waiting_ is
    // replaced, or two callbacks would draw from the new list.
    filler_.disconnect();
    model_->clear();
    if (numbers_) numbers_->clear_parcels();
    waiting_ = std::move(parcels);
    next_waiting_ = 0;
    // Of 700 parcels, 300 are listed here and the idle callback adds 300 and then 100; up to 300
    // need no callback.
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

void ParcelList::fill_row(const Gtk::TreeModel::Row& row, const store::Parcel& parcel) {
    row[columns_.id] = parcel.id;
    row[columns_.number] = display_text(parcel.key.number);
    row[columns_.courier] = courier_of(parcel);
    row[columns_.courier_code] = display_text(parcel.key.courier_code);
    std::string state = display_text(parcel.outcome.state_words);
    if (!parcel.page_kept)
        state += (state.empty() ? "" : "，") + std::string(messages::kPageNotKeptMark);
    row[columns_.state] = state;
    row[columns_.checked] = parcel.last_checked.time_since_epoch().count();
    row[columns_.label] = parcel_label(parcel);
}

void ParcelList::add_rows(std::size_t count) {
    const std::size_t end = std::min(waiting_.size(), next_waiting_ + count);
    std::vector<NumberList::ParcelRow> numbers;
    for (; next_waiting_ < end; ++next_waiting_) {
        const store::Parcel& parcel = waiting_[next_waiting_];
        fill_row(*model_->append(), parcel);
        if (numbers_)
            numbers.push_back({display_text(parcel.key.number), parcel_label(parcel), parcel.id});
    }
    if (numbers_) numbers_->add_parcels(numbers);
    // Reset together, the two keep size() right and make the idle callback's test 0 < 0, which
    // ends it.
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
    waiting_.erase(
        std::remove_if(waiting_.begin() + static_cast<std::ptrdiff_t>(next_waiting_),
                       waiting_.end(), [&](const store::Parcel& p) { return p.id == parcel.id; }),
        waiting_.end());
    // Taking the old row out first moves a listed parcel to the top instead of listing it twice;
    // parts still to come are appended below it.
    remove(parcel.id);
    fill_row(*model_->prepend(), parcel);
    if (numbers_)
        numbers_->put_parcel({display_text(parcel.key.number), parcel_label(parcel), parcel.id});
}

void ParcelList::remove(std::int64_t id) {
    if (auto it = find(id)) model_->erase(it);
    if (numbers_) numbers_->remove_parcel(id);
}

void ParcelList::clear() {
    filler_.disconnect();
    waiting_.clear();
    next_waiting_ = 0;
    model_->clear();
    if (numbers_) numbers_->clear_parcels();
}

std::size_t ParcelList::size() const {
    // Midway through 700 parcels, with 300 listed, this is 300 + (700 - 300) = 700.
    return model_->children().size() + (waiting_.size() - next_waiting_);
}

}  // namespace vesk
