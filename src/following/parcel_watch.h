#pragma once
// The watch: while vesk runs, remembered parcels that are not delivered yet are asked about
// again, one at a time and each no sooner than its interval (never under the half-hour rule)
// after its last answer; a change of state is reported. Its one timer is set for the first
// parcel due, so a window that follows nothing, or nothing due for a while, sleeps.

#include <glibmm/main.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "following/query_runner.h"
#include "following/remembered_parcels.h"
#include "settings/keyed_settings.h"
#include "settings/settings.h"
#include "store/parcel_rules.h"

namespace vesk {

/// When the watch asks.
struct WatchTiming {
    /// From start to the first round, for parcels already due at start.
    std::chrono::milliseconds first_round{std::chrono::seconds(20)};
    /// Between one parcel's check and the next parcel's.
    std::chrono::milliseconds between{std::chrono::seconds(3)};
};

class ParcelWatch {
  public:
    using Timing = WatchTiming;
    /// A parcel's new answer was recorded.
    using Recorded = std::function<void(const store::Parcel& parcel)>;
    /// A parcel's state changed from `before`'s to `after`'s.
    using Changed = std::function<void(const store::Parcel& before, const store::Parcel& after)>;

    ParcelWatch(RememberedParcels& parcels, std::string settings_path, Recorded recorded,
                Changed changed, Timing timing = {});
    ~ParcelWatch();
    ParcelWatch(const ParcelWatch&) = delete;
    ParcelWatch& operator=(const ParcelWatch&) = delete;

    /// Starts or stops the watch, and sets its interval, as `options` say.
    void set_options(const ParcelOptions& options);
    /// Sets the timer anew for the first parcel due; called once the store is open and
    /// whenever a parcel is remembered or forgotten.
    void parcels_changed();
    /// Whether a check is under way (its settings being read, or its query asked).
    bool checking() const { return busy(); }
    /// When the timer is set for, or nothing while none is set.
    std::optional<std::chrono::steady_clock::time_point> next_check() const;

  private:
    bool on() const { return options_.watch && options_.remember; }
    bool busy() const { return reading_ != 0 || runner_.busy(); }
    void schedule(std::chrono::milliseconds delay);
    void schedule_first_due();
    void check_next();
    void check(const std::optional<store::DueCheck>& due,
               const std::optional<store::Parcel>& parcel, bool broken);
    void ask(const store::Parcel& parcel, const SettingsRead& read);
    void on_result(const store::Parcel& before, const AskedParcel& asked, const QueryResult& result,
                   const QueryOutcome& outcome);

    RememberedParcels& parcels_;
    std::string settings_path_;
    Recorded recorded_;
    Changed changed_;
    Timing timing_;
    ParcelOptions options_;
    // No check before the first round, so that start-up has the machine to itself.
    std::chrono::steady_clock::time_point first_round_at_;
    std::optional<std::chrono::steady_clock::time_point> timer_at_;
    // What a reading of the store finds the watch by: one that comes back after the watch
    // went does nothing.
    std::shared_ptr<ParcelWatch*> self_;
    sigc::connection timer_;
    QueryRunner runner_;
    std::int64_t checking_id_ = 0;
    // The settings of a check are read with their keys off the window's thread: a keyring
    // that does not answer holds that thread, not the watch's loop. `reading_` names the read
    // under way (0: none); one that comes back after the watch was stopped or another read
    // began does nothing.
    KeyedSettingsReader settings_reader_;
    std::uint64_t reading_ = 0;
    std::uint64_t last_read_ = 0;
    // Parcels whose last check failed, and when: they wait their interval like the others.
    std::map<std::int64_t, store::Seconds> failed_;
};

}  // namespace vesk
