/*
 * Keeps parcels as rows of a tree store, with those folded away gathered under one last row whose
 * id is 0, and hands the same parcels to the number field's list when there is one. Filling sorts
 * indices rather than parcels, adds a first part of the rows at once and leaves the rest to an
 * idle callback; later changes find a single row by walking the model. The places, the two counts
 * and the folded row's iterator are kept beside the model, so they have to change together with
 * its rows.
 */
#include "pane/parcel_list.h"

#include <algorithm>
#include <numeric>

#include "base/display_text.h"
#include "base/messages.h"
#include "following/remembered_parcels.h"

namespace vesk {
namespace {

// Rows added per idle callback: about a millisecond's work, so a key typed meanwhile waits
// no longer than that.
constexpr std::size_t kRowsPerPart = 300;

std::string courier_of(const store::Parcel& parcel) {
    return display_text(parcel.courier_name.empty() ? parcel.key.courier_code
                                                    : parcel.courier_name);
}

// An outside text on one line of a row.
std::string one_line(std::string_view text) {
    // Line breaks and tabs are single bytes that never occur inside a longer UTF-8 character, so
    // they can be replaced byte by byte.
    std::string line = display_text(text);
    for (char& c : line)
        if (c == '\n' || c == '\t') c = ' ';
    return line;
}

NumberList::ParcelRow number_row(const store::Parcel& parcel) {
    return {display_text(parcel.key.number), parcel_label(parcel), parcel.id};
}

}  // namespace

// Empty parts are left out together with their dash: number 123 with no name, no courier and the
// state 已签收 gives "123 — 已签收".
std::string parcel_label(const store::Parcel& parcel) {
    std::string label = display_text(parcel.key.number);
    if (!parcel.name.empty()) label += " — " + one_line(parcel.name);
    const std::string courier = courier_of(parcel);
    if (!courier.empty()) label += " — " + courier;
    if (!parcel.outcome.state_words.empty())
        label += " — " + display_text(parcel.outcome.state_words);
    return label;
}

std::string folded_row_text(std::size_t count) {
    return "已签收 " + std::to_string(count) + " 件";
}

ParcelList::ParcelList() : model_(Gtk::TreeStore::create(columns_)) {}

ParcelList::~ParcelList() {
    // The idle callback holds this object's address, so it must not outlive it.
    filler_.disconnect();
}

void ParcelList::fill(std::vector<store::Parcel> parcels) {
    // The idle callback of an earlier fill would otherwise go on adding rows beside the new one.
    filler_.disconnect();
    // Built apart from the view and put in it once whole: a row a view shows costs it more
    // than the row itself.
    filling_.emit();
    model_->clear();
    places_.clear();
    // Clearing the model took the folded row with it; a kept iterator would make fold_row() hand
    // out a row that is gone.
    fold_ = {};
    folded_ = listed_ = 0;
    known_ = false;
    if (numbers_) numbers_->clear_parcels();
    waiting_ = std::move(parcels);
    order_.resize(waiting_.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::stable_sort(order_.begin(), order_.end(), [this](std::size_t a, std::size_t b) {
        return store::listed_before(store::list_place(waiting_[a]), store::list_place(waiting_[b]));
    });
    next_waiting_ = 0;
    add_rows(kRowsPerPart);
    // With 700 parcels, 300 are added here and the idle callback adds 300, then 100. The last part
    // sets next_waiting_ to 0 and empties waiting_, so the callback's comparison is false and it
    // ends.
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
    row[columns_.name] = one_line(parcel.name);
    row[columns_.title] =
        parcel.name.empty() ? display_text(parcel.key.number) : one_line(parcel.name);
    row[columns_.courier] = courier_of(parcel);
    row[columns_.courier_code] = display_text(parcel.key.courier_code);
    // The mark for a page not kept follows the state after a comma, or stands alone when there are
    // no state words.
    std::string state = display_text(parcel.outcome.state_words);
    if (!parcel.page_kept)
        state += (state.empty() ? "" : "，") + std::string(messages::kPageNotKeptMark);
    row[columns_.state] = state;
    row[columns_.event] = one_line(parcel.outcome.latest_event);
    std::string whole = display_text(parcel.outcome.latest_event_time);
    if (!whole.empty() && !parcel.outcome.latest_event.empty()) whole += "  ";
    row[columns_.event_whole] = whole + display_text(parcel.outcome.latest_event);
    row[columns_.checked] = parcel.last_checked.time_since_epoch().count();
    row[columns_.label] = parcel_label(parcel);
}

Gtk::TreeModel::iterator ParcelList::fold_row() {
    // The folded row is the last one; a tree store's rows keep their iterators while they live.
    if (!fold_) {
        fold_ = model_->append();
        (*fold_)[columns_.id] = 0;
    }
    return fold_;
}

// Brings the folded row in line with folded_: it goes when its last parcel has gone, and its title
// is written only when the text differs, as each write tells the views that the row changed.
void ParcelList::count_folded() {
    if (!fold_) return;
    if (folded_ == 0) {
        model_->erase(fold_);
        fold_ = {};
        return;
    }
    const std::string text = folded_row_text(folded_);
    if ((*fold_)[columns_.title] != text) (*fold_)[columns_.title] = text;
}

void ParcelList::prepend_row(const store::Parcel& parcel) {
    // add_row() compares places from here, since the model's columns do not hold them.
    places_[parcel.id] = store::list_place(parcel);
    ++listed_;
    // A row put first is found at once; one put last is found by walking the rows before it.
    if (store::folded_away(parcel, now_in_seconds())) {
        fill_row(*model_->prepend(fold_row()->children()), parcel);
        ++folded_;
        return;
    }
    fill_row(*model_->prepend(), parcel);
}

void ParcelList::add_row(const store::Parcel& parcel) {
    const auto place = store::list_place(parcel);
    places_[parcel.id] = place;
    ++listed_;
    if (store::folded_away(parcel, now_in_seconds())) {
        const auto fold = fold_row();
        // Stops at the first row the parcel belongs before, so one of equal place goes after those
        // already there; past the last row it is appended.
        auto before = fold->children().begin();
        while (before && !store::listed_before(place, places_[(*before)[columns_.id]])) ++before;
        fill_row(*(before ? model_->insert(before) : model_->append(fold->children())), parcel);
        ++folded_;
        count_folded();
        return;
    }
    auto before = model_->children().begin();
    // The id is tested first: the folded row has no place, and stopping at it keeps it last.
    while (before && (*before)[columns_.id] != 0 &&
           !store::listed_before(place, places_[(*before)[columns_.id]]))
        ++before;
    fill_row(*(before ? model_->insert(before) : model_->append()), parcel);
}

void ParcelList::add_rows(std::size_t count) {
    const std::size_t end = std::min(waiting_.size(), next_waiting_ + count);
    std::vector<NumberList::ParcelRow> numbers;
    for (std::size_t i = next_waiting_; i < end; ++i) {
        // The list from its end (its last rows first), each row put first. A parcel put()
        // meanwhile is in both lists already (its id is then -1 here).
        const store::Parcel& listed = waiting_[order_[waiting_.size() - 1 - i]];
        // The tree follows order_ and the number list the order given to fill(). With order_ {2,
        // 0, 1}, parcels 1, 0 and 2 are put first in turn, which leaves 2, 0, 1.
        if (listed.id != -1) prepend_row(listed);
        if (numbers_ && waiting_[i].id != -1) numbers.push_back(number_row(waiting_[i]));
    }
    // Once for the whole part, as prepend_row() leaves the folded row's title alone.
    count_folded();
    next_waiting_ = end;
    if (numbers_) numbers_->add_parcels(numbers);
    if (next_waiting_ >= waiting_.size()) {
        waiting_.clear();
        waiting_.shrink_to_fit();
        order_.clear();
        order_.shrink_to_fit();
        next_waiting_ = 0;
        // Set before the signal, so that its handlers already see the list as known. An empty fill
        // gets here too, within fill() itself.
        known_ = true;
        refilled_.emit();
    }
}

Gtk::TreeModel::iterator ParcelList::find(std::int64_t id) const {
    for (auto it = model_->children().begin(); it; ++it) {
        if ((*it)[columns_.id] == id) return it;
        if ((*it)[columns_.id] == 0) {
            for (auto child = it->children().begin(); child; ++child)
                if ((*child)[columns_.id] == id) return child;
        }
    }
    return {};
}

void ParcelList::put(const store::Parcel& parcel) {
    // A parcel still waiting to be listed would come in twice. The rows after it keep their
    // places: the list is in order again once it is filled anew.
    for (std::size_t i = next_waiting_; i < waiting_.size(); ++i) {
        if (waiting_[order_[i]].id == parcel.id) waiting_[order_[i]].id = -1;
        if (waiting_[i].id == parcel.id) waiting_[i].id = -1;
    }
    // Taken out and added anew rather than rewritten, because the changed parcel may belong at
    // another place or on the other side of the fold.
    erase_row(parcel.id);
    add_row(parcel);
    if (numbers_) numbers_->put_parcel(number_row(parcel));
}

void ParcelList::set_name(std::int64_t id, const std::string& name) {
    const auto it = find(id);
    if (!it) return;
    const auto row = *it;
    const std::string number = Glib::ustring(row[columns_.number]).raw();
    row[columns_.name] = one_line(name);
    row[columns_.title] = name.empty() ? number : one_line(name);
    // The parcel itself is not kept once listed, so the label is put together from the row's
    // columns.
    std::string label = number;
    if (!name.empty()) label += " — " + one_line(name);
    for (const Glib::ustring part : {row[columns_.courier], row[columns_.state]})
        if (!part.empty()) label += " — " + part.raw();
    row[columns_.label] = label;
    if (numbers_) numbers_->update_parcel({number, label, id});
}

void ParcelList::erase_row(std::int64_t id) {
    const auto it = find(id);
    if (!it) return;
    // The depth has to be read while the row still exists. count_folded() below may then take the
    // emptied parent away.
    if (model_->iter_depth(it) == 1) --folded_;  // under the folded row, the only parent
    model_->erase(it);
    --listed_;
    count_folded();
}

void ParcelList::remove(std::int64_t id) {
    erase_row(id);
    places_.erase(id);
    if (numbers_) numbers_->remove_parcel(id);
}

void ParcelList::clear() {
    // Stops a fill under way and drops its waiting parcels, so that no later part brings rows
    // back.
    filler_.disconnect();
    waiting_.clear();
    order_.clear();
    next_waiting_ = 0;
    model_->clear();
    places_.clear();
    fold_ = {};
    folded_ = listed_ = 0;
    if (numbers_) numbers_->clear_parcels();
    refilled_.emit();
}

std::size_t ParcelList::size() const {
    // Waiting parcels count too, so the size does not grow as their rows are added.
    return listed_ + (waiting_.size() - next_waiting_);
}

std::string ParcelList::name_for(std::string_view number, std::string_view courier_code) const {
    const auto matches = [&](const Gtk::TreeModel::Row& row) {
        // The folded row is passed over, as its number is no parcel's. An empty courier code
        // matches any courier, and the first match in list order gives the name, which may itself
        // be empty.
        return row[columns_.id] != 0 && Glib::ustring(row[columns_.number]).raw() == number &&
               (courier_code.empty() ||
                Glib::ustring(row[columns_.courier_code]).raw() == courier_code);
    };
    for (const auto& row : model_->children()) {
        if (matches(row)) return Glib::ustring(row[columns_.name]).raw();
        for (const auto& child : row.children())
            if (matches(child)) return Glib::ustring(child[columns_.name]).raw();
    }
    return {};
}

}  // namespace vesk
