#pragma once
// The watch: while vesk runs, remembered parcels that are not delivered yet are asked about
// again, one at a time and each no sooner than its interval (never under the half-hour rule)
// after its last answer; a change of state is reported.

#include <glibmm/main.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "query/settings.h"
#include "shell/query_runner.h"
#include "shell/remembered_parcels.h"

namespace vesk {

/// When the watch asks.
struct WatchTiming {
    /// From start to the first round, for parcels already due.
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
    /// Whether a check is under way.
    bool checking() const { return runner_.busy(); }

  private:
    void schedule(std::chrono::milliseconds delay);
    void check_next();
    void on_result(const store::Parcel& before, const AskedParcel& asked,
                   const QueryResult& result, const QueryOutcome& outcome);

    RememberedParcels& parcels_;
    std::string settings_path_;
    Recorded recorded_;
    Changed changed_;
    Timing timing_;
    ParcelOptions options_;
    bool started_ = false;
    sigc::connection timer_;
    QueryRunner runner_;
    std::int64_t checking_id_ = 0;
    // Parcels whose last check failed, and when: they wait their interval like the others.
    std::map<std::int64_t, store::Seconds> failed_;
};

}  // namespace vesk
