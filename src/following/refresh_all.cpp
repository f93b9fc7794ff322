#include "following/refresh_all.h"

#include <glibmm/main.h>

#include <stdexcept>

#include "base/messages.h"
#include "query/current_query.h"
#include "settings/settings.h"
#include "store/parcel_rules.h"

namespace vesk {

std::string refresh_progress_text(const RefreshProgress& progress) {
    if (!progress.finished)
        return "正在刷新 " + std::to_string(progress.asked + 1) + "/" +
               std::to_string(progress.total);
    std::string text;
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
    next_.disconnect();
}

void RefreshAll::start() {
    if (running_) return;
    store::ParcelStore* store = parcels_.store();
    if (!store) throw std::runtime_error(bilingual(messages::kRefreshWithoutStore));
    const auto read = read_settings(settings_path_);
    const QueryInterface* current = find_interface(kCurrentInterface);
    if (!read.problem.empty()) throw std::runtime_error(read.problem);
    if (!current || !current->problem(read.values, settings_path_).empty())
        throw std::runtime_error(bilingual(messages::kRefreshNeedsCurrent));
    const auto parcels = store->recent();
    due_ = store::due_for_refresh(parcels, now_in_seconds());
    progress_ = {};
    progress_.total = due_.size();
    for (const auto& parcel : parcels)
        if (parcel.key.interface == kCurrentInterface &&
            !store::final_state(parcel.outcome.state_code) &&
            store::checked_recently(parcel.last_checked, now_in_seconds()))
            ++progress_.waiting;
    running_ = true;
    ask_next();
}

void RefreshAll::cancel() {
    next_.disconnect();
    runner_.cancel();
    running_ = false;
    due_.clear();
}

void RefreshAll::ask_next() {
    if (!running_) return;
    store::ParcelStore* store = parcels_.store();
    if (progress_.asked >= due_.size() || !store) {
        running_ = false;
        progress_.finished = true;
        if (progressed_) progressed_(progress_);
        return;
    }
    if (progressed_) progressed_(progress_);
    std::optional<store::Parcel> parcel;
    try {
        parcel = store->get(due_[progress_.asked], store::ParcelStore::Page::without);
    } catch (const store::StoreError&) {
    }
    const auto read = read_settings(settings_path_);
    const QueryInterface* current = find_interface(kCurrentInterface);
    if (!parcel || !current) {  // forgotten meanwhile
        ++progress_.failed;
        asked_one();
        return;
    }
    QuerySettings values = read.values;
    if (!parcel->phone.empty()) values.Current.Phone = parcel->phone;
    const auto same = [](std::string_view text) { return std::string(text); };
    const OkPress press{parcel->key.courier_code, parcel->key.number, same, same,
                        TextEncoding::Utf8};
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

void RefreshAll::asked_one() {
    ++progress_.asked;
    // The next parcel once the runner has handed this one back.
    next_ = Glib::signal_idle().connect([this] {
        ask_next();
        return false;
    });
}

}  // namespace vesk
