/*
 * Asks a list of parcels again, one at a time, as a chain of callbacks on the main loop. A round
 * starts by reading settings, then fixes the ids to ask and the counts. Each answer or failure
 * advances the count and queues the next step from an idle callback, until the ids run out. The
 * progress struct doubles as the loop's state: its count of parcels asked is also the index of the
 * next id.
 */
#include "following/refresh_all.h"

#include <glibmm/main.h>

#include <stdexcept>

#include "base/messages.h"
#include "query/current_query.h"
#include "settings/settings.h"
#include "store/parcel_rules.h"

namespace vesk {

std::string refresh_progress_text(const RefreshProgress& progress) {
    if (!progress.problem.empty()) return {};
    if (!progress.finished)
        return "正在刷新 " + std::to_string(progress.asked + 1) + "/" +
               std::to_string(progress.total);
    std::string text;
    // With 7 asked, 1 failed, 2 changed and 3 waiting, the line reads "已刷新 6 件，2 件有变化，1 件没查到；3
    // 件半小时内查过，稍后再刷新。".
    if (progress.total == 0) {
        text = "没有要刷新的快递";
    } else {
        text = "已刷新 " + std::to_string(progress.total - progress.failed) + " 件，";
        text += progress.changed == 0 ? std::string("都没有变化")
                                      : std::to_string(progress.changed) + " 件有变化";
        if (progress.failed > 0) text += "，" + std::to_string(progress.failed) + " 件没查到";
    }
    if (progress.waiting > 0)
        text += "；" + std::to_string(progress.waiting) + " 件半小时内查过，稍后再刷新";
    return text + "。";
}

// The runner's answer handler is empty because every query brings its own result handler; only
// failures come through the runner's shared one.
RefreshAll::RefreshAll(RememberedParcels& parcels, std::string settings_path, Recorded recorded,
                       Progressed progressed)
    : parcels_(parcels),
      settings_path_(std::move(settings_path)),
      recorded_(std::move(recorded)),
      progressed_(std::move(progressed)),
      runner_([](QueryOutcome) {},
              // A parcel that gets no answer is counted and left as it was; the round goes on.
              [this](std::exception_ptr) {
                  ++progress_.failed;
                  asked_one();
              }) {}

RefreshAll::~RefreshAll() {
    // The idle callback holds a bare `this`, so it must not outlive the round.
    next_.disconnect();
}

void RefreshAll::start() {
    if (running_) return;
    // Thrown before `running_` is set, so a refused start leaves no round behind.
    if (!parcels_.store()) throw std::runtime_error(bilingual(messages::kRefreshWithoutStore));
    running_ = true;
    // Every key the file does not hold: the round asks with the current interface, whichever
    // the file chooses.
    const std::uint64_t token = ++last_read_;
    // Tokens count up from 1, so none equals the 0 that means no read is under way.
    reading_ = token;
    settings_reader_.read(
        settings_path_,
        [this, token](SettingsRead read) {
            if (reading_ != token) return;  // cancelled meanwhile
            reading_ = 0;
            begin(read);
        },
        KeyringRows::all);
}

void RefreshAll::begin(const SettingsRead& read) {
    store::ParcelStore* store = parcels_.store();
    if (!store) return finish(bilingual(messages::kRefreshWithoutStore));
    const QueryInterface* current = find_interface(kCurrentInterface);
    if (!read.problem.empty()) return finish(read.problem);
    if (!current || !current->problem(read.values, settings_path_).empty())
        return finish(bilingual(messages::kRefreshNeedsCurrent));
    // The parcels as they are once the settings are read: one answered meanwhile waits.
    std::vector<store::Parcel> parcels;
    try {
        parcels = store->recent();
    } catch (const store::StoreError& error) {
        return finish(error.what());
    }
    values_ = read.values;
    due_ = store::due_for_refresh(parcels, now_in_seconds());
    progress_ = {};
    progress_.total = due_.size();
    for (const auto& parcel : parcels)
        if (parcel.key.interface == kCurrentInterface &&
            !store::final_state(parcel.outcome.state_code) &&
            store::checked_recently(parcel.last_checked, now_in_seconds()))
            ++progress_.waiting;
    ask_next();
}

// `running_` is cleared before the callback, which therefore sees the round as over. A problem
// wipes the counts; without one they stay for the closing line.
void RefreshAll::finish(std::string problem) {
    running_ = false;
    values_ = QuerySettings{};
    due_.clear();
    if (!problem.empty()) progress_ = {};
    progress_.finished = true;
    progress_.problem = std::move(problem);
    if (progressed_) progressed_(progress_);
}

// Unlike finish(), this reports nothing through `progressed_`.
void RefreshAll::cancel() {
    next_.disconnect();
    runner_.cancel();
    reading_ = 0;  // a read still out comes back to nothing
    running_ = false;
    values_ = QuerySettings{};
    due_.clear();
}

// Every path that takes up a parcel must reach asked_one() exactly once, or the index would stall
// or skip one. With two ids it runs at 0 and 1, and finishes at 2.
void RefreshAll::ask_next() {
    if (!running_) return;
    store::ParcelStore* store = parcels_.store();
    if (progress_.asked >= due_.size() || !store) return finish();
    if (progressed_) progressed_(progress_);
    std::optional<store::Parcel> parcel;
    // Read afresh just before asking, so that the later comparison is with the parcel's state now,
    // not at the round's start.
    try {
        parcel = store->get(due_[progress_.asked], store::ParcelStore::Page::without);
    } catch (const store::StoreError&) {
    }
    const QueryInterface* current = find_interface(kCurrentInterface);
    if (!parcel || !current) {  // forgotten meanwhile
        ++progress_.failed;
        asked_one();
        return;
    }
    // A copy for each parcel, so that one parcel's phone is not sent with the next.
    QuerySettings values = values_;
    if (!parcel->phone.empty()) values.Current.Phone = parcel->phone;
    const auto same = [](std::string_view text) { return std::string(text); };
    const OkPress press{parcel->key.courier_code, parcel->key.number, same, same,
                        TextEncoding::Utf8};
    // Catches what is thrown while preparing the query; errors on the worker thread arrive at the
    // failure handler instead.
    try {
        const AskedParcel asked = current->asked(values, press);
        runner_.start(current->work(values, press),
                      [this, before = *parcel, asked](const QueryResult& result,
                                                      const QueryOutcome& outcome) {
                          on_result(before, asked, result, outcome);
                      });
    } catch (const std::exception&) {
        ++progress_.failed;
        asked_one();
    }
}

void RefreshAll::on_result(const store::Parcel& before, const AskedParcel& asked,
                           const QueryResult& result, const QueryOutcome& outcome) {
    std::optional<store::Parcel> after;
    if (store::ParcelStore* store = parcels_.store()) {
        try {
            // Read back by the id that record() returns, since the answer may name another courier
            // code than the one asked with.
            after =
                store->get(store->record(answered_from(asked, result, outcome, now_in_seconds())),
                           store::ParcelStore::Page::without);
        } catch (const store::StoreError&) {
        }
    }
    if (after) {
        if (after->changed != before.changed) ++progress_.changed;
        if (recorded_) recorded_(*after);
    }
    asked_one();
}

// Going through the main loop also keeps a run of failing parcels from nesting ask_next() calls
// ever deeper.
void RefreshAll::asked_one() {
    ++progress_.asked;
    // The next parcel once the runner has handed this one back.
    next_ = Glib::signal_idle().connect([this] {
        ask_next();
        return false;
    });
}

}  // namespace vesk
