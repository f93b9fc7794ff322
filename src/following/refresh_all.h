#pragma once
// 全部刷新: every followed parcel still on its way asked again, one at a time, but those asked
// within the half hour, which the service's rule keeps waiting.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "following/query_runner.h"
#include "following/remembered_parcels.h"

namespace vesk {

/// How far a round of 全部刷新 is.
struct RefreshProgress {
    std::size_t asked = 0;    // parcels asked so far (answered or failed)
    std::size_t total = 0;    // parcels the round asks
    std::size_t changed = 0;  // of those answered, how many came with a new state or event
    std::size_t failed = 0;   // of those asked, how many got no answer
    std::size_t waiting = 0;  // parcels left out for the half-hour rule
    bool finished = false;
};

/// The line the list shows for `progress`: "正在刷新 3/7", then "已刷新 7 件，2 件有变化"...
std::string refresh_progress_text(const RefreshProgress& progress);

class RefreshAll {
  public:
    /// A parcel's new answer was recorded, as the store now holds it.
    using Recorded = std::function<void(const store::Parcel& parcel)>;
    /// How far the round is, after it starts and after each parcel.
    using Progressed = std::function<void(const RefreshProgress& progress)>;

    RefreshAll(RememberedParcels& parcels, std::string settings_path, Recorded recorded,
               Progressed progressed);
    ~RefreshAll();
    RefreshAll(const RefreshAll&) = delete;
    RefreshAll& operator=(const RefreshAll&) = delete;

    /// Starts a round, unless one is running; throws std::runtime_error with the user's message
    /// when there is no account to ask with or no store.
    void start();
    /// Whether a round is running.
    bool running() const { return running_; }
    /// Ends the round under way; what was asked is kept.
    void cancel();

  private:
    void ask_next();
    void on_result(const store::Parcel& before, const AskedParcel& asked, const QueryResult& result,
                   const QueryOutcome& outcome);
    void asked_one();

    RememberedParcels& parcels_;
    std::string settings_path_;
    Recorded recorded_;
    Progressed progressed_;
    QueryRunner runner_;
    std::vector<std::int64_t> due_;
    RefreshProgress progress_;
    bool running_ = false;
    sigc::connection next_;
};

}  // namespace vesk
