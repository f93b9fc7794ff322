/*
 * Turns a query's answer into the record the store keeps, and opens that store on a thread of its
 * own. The opener thread fills result_ and parcels_, then wakes the main loop through the
 * dispatcher, where on_opened() joins it and hands the list to the caller's callback. store() may
 * join earlier, and so blocks while the opening is still going on. Both go through finish(), so
 * neither member is read before the join.
 */
#include "shell/remembered_parcels.h"

#include <chrono>
#include <type_traits>

namespace vesk {

store::Answered answered_from(const AskedParcel& asked, const QueryResult& result,
                              const QueryOutcome& outcome, store::Seconds checked) {
    store::Answered answered;
    answered.key = {asked.interface, asked.courier_code, asked.number};
    answered.outcome.page = outcome.page;
    answered.checked = checked;
    if (const auto* current = std::get_if<CurrentResult>(&result)) {
        // What was asked stands unless the answer brings a non-empty value: asked with no courier
        // code and answered with "sf", the key gets "sf".
        if (!current->courier.code.empty()) answered.key.courier_code = current->courier.code;
        if (!current->number.empty()) answered.key.number = current->number;
        answered.courier_name = current->courier.name;
        answered.outcome.state_code = current->answer.state;
        if (!current->answer.state.empty())
            answered.outcome.state_words =
                state_in_words(current->answer.state, current->answer.state_name);
        if (!current->answer.events.empty()) {
            answered.outcome.latest_event = current->answer.events.front().context;
            answered.outcome.latest_event_time = current->answer.events.front().time;
        }
    }
    return answered;
}

store::Seconds now_in_seconds() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

RememberedParcels::RememberedParcels(std::string path) : path_(std::move(path)) {
    opened_.connect(sigc::mem_fun(*this, &RememberedParcels::on_opened));
}

RememberedParcels::~RememberedParcels() {
    if (opener_.joinable()) opener_.join();
}

void RememberedParcels::open(Ready ready) {
    if (started_) return;
    started_ = true;
    ready_ = std::move(ready);
    opener_ = std::thread([this] {
        result_ = store::ParcelStore::open(path_);
        if (result_.store) {
            try {
                parcels_ = result_.store->recent();
            } catch (const store::StoreError& error) {
                result_.problem = error.what();
                // A store whose list can't be read counts as none: store() then returns null and
                // the problem text goes to the callback.
                result_.store.reset();
            }
        }
        opened_.emit();
    });
}

void RememberedParcels::finish() {
    // Joining a thread that was never started, or joining twice, would throw.
    if (finished_ || !started_) return;
    opener_.join();
    finished_ = true;
}

store::ParcelStore* RememberedParcels::store() {
    finish();
    return result_.store.get();
}

void RememberedParcels::on_opened() {
    if (finished_ && !ready_) return;
    finish();
    // Emptied before the call, so the callback runs once.
    if (auto ready = std::exchange(ready_, nullptr))
        ready(std::move(parcels_), std::move(result_.problem));
}

}  // namespace vesk
