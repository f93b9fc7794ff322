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
#include "settings/keyed_settings.h"
#include "settings/settings.h"

namespace vesk {

/// How far a round of 全部刷新 is.
struct RefreshProgress {
    std::size_t asked = 0;    // parcels asked so far (answered or failed)
    std::size_t total = 0;    // parcels the round asks
    std::size_t changed = 0;  // of those answered, how many came with a new state or event
    std::size_t failed = 0;   // of those asked, how many got no answer
    std::size_t waiting = 0;  // parcels left out for the half-hour rule
    bool finished = false;
    // Why the round asked nothing (no account, a keyring that did not answer, a settings file
    // that cannot be read): the user's message. Set only on a finished round.
    std::string problem;
};

/// The line the list shows for `progress`: "正在刷新 3/7", then "已刷新 7 件，2 件有变化"...;
/// none for a round that could not start, whose problem is said in a message box.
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

    /// Starts a round, unless one is running: it runs from here, while its settings are read
    /// with their keys off the loop's thread; throws std::runtime_error with the user's message
    /// when there is no store. A round with no account to ask with, or whose keyring does not
    /// answer, ends asking nothing, its problem in the finished progress.
    void start();
    /// Whether a round is running.
    bool running() const { return running_; }
    /// Ends the round under way; what was asked is kept.
    void cancel();

  private:
    void begin(const SettingsRead& read);
    void finish(std::string problem = {});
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
    // What every parcel of the round is asked with (a parcel's own phone aside), read once at
    // its start.
    QuerySettings values_;
    // The read of a round's settings under way (0: none): one that comes back after the round
    // was cancelled, or for an earlier round, does nothing.
    std::uint64_t reading_ = 0;
    std::uint64_t last_read_ = 0;
    // Last, so that it goes first: a read still out then never reaches the members above.
    KeyedSettingsReader settings_reader_;
};

}  // namespace vesk
