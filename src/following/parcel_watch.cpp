#include "following/parcel_watch.h"

#include <algorithm>
#include <vector>

#include "query/current_query.h"
#include "store/parcel_rules.h"

namespace vesk {

ParcelWatch::ParcelWatch(RememberedParcels& parcels, std::string settings_path, Recorded recorded,
                         Changed changed, Timing timing)
    : parcels_(parcels),
      settings_path_(std::move(settings_path)),
      recorded_(std::move(recorded)),
      changed_(std::move(changed)),
      timing_(timing),
      first_round_at_(std::chrono::steady_clock::now() + timing.first_round),
      self_(std::make_shared<ParcelWatch*>(this)),
      runner_([this](QueryOutcome) { schedule(timing_.between); },
              // A check that fails says nothing: the parcel waits its interval and is asked
              // again then; the user asks with OK whenever they like.
              [this](std::exception_ptr) {
                  failed_[checking_id_] = now_in_seconds();
                  schedule(timing_.between);
              }) {}

ParcelWatch::~ParcelWatch() {
    timer_.disconnect();
}

void ParcelWatch::set_options(const ParcelOptions& options) {
    options_ = options;
    if (!on()) {
        timer_.disconnect();
        timer_at_.reset();
        runner_.cancel();
        reading_ = 0;  // a read still under way comes back to nothing
        return;
    }
    schedule_first_due();  // the interval may have changed
}

void ParcelWatch::parcels_changed() {
    schedule_first_due();
}

std::optional<std::chrono::steady_clock::time_point> ParcelWatch::next_check() const {
    return timer_at_;
}

void ParcelWatch::schedule(std::chrono::milliseconds delay) {
    timer_.disconnect();
    timer_at_.reset();
    if (!on()) return;
    // GLib's timeouts take milliseconds in an unsigned int: about 49 days at most.
    const auto longest = std::chrono::milliseconds(std::chrono::hours(24 * 40));
    delay = std::clamp(delay, std::chrono::milliseconds(0), longest);
    timer_at_ = std::chrono::steady_clock::now() + delay;
    timer_ = Glib::signal_timeout().connect(
        [this] {
            timer_at_.reset();
            check_next();
            return false;
        },
        static_cast<unsigned>(delay.count()));
}

namespace {

// The first parcel due, a failed check counting as a check; none when none is followed.
std::optional<store::DueCheck> first_due(std::vector<store::Parcel> list,
                                         const std::map<std::int64_t, store::Seconds>& failed,
                                         int interval_minutes) {
    for (auto& parcel : list)
        if (auto found = failed.find(parcel.id); found != failed.end())
            parcel.last_checked = std::max(parcel.last_checked, found->second);
    return store::next_due(list, interval_minutes);
}

}  // namespace

void ParcelWatch::schedule_first_due() {
    timer_.disconnect();
    timer_at_.reset();
    // A check under way sets the timer when it ends; a store still to be opened, once open.
    if (!on() || busy() || !parcels_.opened()) return;
    // Read on the store's thread, behind the writes queued before, which the UI would
    // otherwise wait for. Readings come back in the order they were asked for: the last one
    // sets the timer or leaves none.
    std::weak_ptr<ParcelWatch*> watch = self_;
    parcels_.queue(
        [watch, failed = failed_,
         minutes = options_.watch_minutes](store::ParcelStore& store) -> std::function<void()> {
            std::optional<store::DueCheck> due;
            bool broken = false;
            try {
                due = first_due(store.recent(), failed, minutes);
            } catch (const store::StoreError&) {
                broken = true;
            }
            return [watch, due, broken, minutes] {
                const auto alive = watch.lock();
                if (!alive) return;  // the watch went meanwhile
                ParcelWatch& self = **alive;
                self.timer_.disconnect();
                self.timer_at_.reset();
                if (!self.on() || self.busy()) return;
                if (broken) {
                    self.schedule(std::chrono::minutes(minutes));
                    return;
                }
                if (!due) return;  // nothing followed: no timer until a parcel is remembered
                using std::chrono::duration_cast;
                using std::chrono::milliseconds;
                const auto until_due = duration_cast<milliseconds>(due->due - now_in_seconds());
                const auto until_first_round = duration_cast<milliseconds>(
                    self.first_round_at_ - std::chrono::steady_clock::now());
                self.schedule(std::max({until_due, until_first_round, milliseconds(0)}));
            };
        },
        false);
}

// The parcel due first is read on the store's thread, behind every write queued before. The
// answer of the check before is one of those writes: read on the window's own connection, the
// parcel it was for would still be due, be asked again and be compared with its state from
// before that answer, which told its change a second time.
void ParcelWatch::check_next() {
    if (busy() || !parcels_.opened()) return;
    std::weak_ptr<ParcelWatch*> watch = self_;
    parcels_.queue(
        [watch, failed = failed_,
         minutes = options_.watch_minutes](store::ParcelStore& store) -> std::function<void()> {
            std::optional<store::DueCheck> due;
            std::optional<store::Parcel> parcel;
            bool broken = false;
            try {
                due = first_due(store.recent(), failed, minutes);
                if (due) parcel = store.get(due->id, store::ParcelStore::Page::without);
            } catch (const store::StoreError&) {
                broken = true;
            }
            return [watch, due, parcel = std::move(parcel), broken] {
                if (const auto alive = watch.lock()) (**alive).check(due, parcel, broken);
            };
        },
        false);
}

void ParcelWatch::check(const std::optional<store::DueCheck>& due,
                        const std::optional<store::Parcel>& parcel, bool broken) {
    if (!on() || busy()) return;
    const auto interval = std::chrono::minutes(options_.watch_minutes);
    if (broken) {
        schedule(interval);
        return;
    }
    if (!due) return;  // nothing followed any more
    const auto now = now_in_seconds();
    if (due->due > now) {
        schedule(std::chrono::duration_cast<std::chrono::milliseconds>(due->due - now));
        return;
    }
    if (!parcel) {
        schedule(interval);
        return;
    }
    const std::uint64_t token = ++last_read_;
    reading_ = token;
    settings_reader_.read(
        settings_path_,
        [this, token, parcel = *parcel](SettingsRead read) {
            if (reading_ != token) return;  // the watch was stopped meanwhile
            reading_ = 0;
            if (on()) ask(parcel, read);
        },
        KeyringRows::all);
}

void ParcelWatch::ask(const store::Parcel& parcel, const SettingsRead& read) {
    const auto now = now_in_seconds();
    const QueryInterface* current = find_interface(kCurrentInterface);
    if (!read.problem.empty() || !current ||
        !current->problem(read.values, settings_path_).empty()) {
        // No account to ask with (or a keyring that did not answer): look again after an
        // interval (the settings may change).
        schedule(std::chrono::minutes(options_.watch_minutes));
        return;
    }
    QuerySettings values = read.values;
    if (!parcel.phone.empty()) values.Current.Phone = parcel.phone;
    const auto same = [](std::string_view text) { return std::string(text); };
    // Asked as the courier box would give it, its name with its code, so that the page the
    // watch keeps names the courier as the user's own answer did.
    const std::string courier = parcel.courier_name.empty()
                                    ? parcel.key.courier_code
                                    : parcel.courier_name + "|" + parcel.key.courier_code;
    const OkPress press{courier, parcel.key.number, same, same, TextEncoding::Utf8};
    try {
        const AskedParcel asked = current->asked(values, press);
        checking_id_ = parcel.id;
        runner_.start(
            current->work(values, press),
            [this, before = parcel, asked](const QueryResult& result, const QueryOutcome& outcome) {
                on_result(before, asked, result, outcome);
            });
    } catch (const std::exception&) {
        failed_[parcel.id] = now;
        schedule(timing_.between);
    }
}

void ParcelWatch::on_result(const store::Parcel& before, const AskedParcel& asked,
                            const QueryResult& result, const QueryOutcome& outcome) {
    failed_.erase(before.id);
    // Written on the store's thread like every other write; the next check is read behind it.
    std::weak_ptr<ParcelWatch*> watch = self_;
    parcels_.record(answered_from(asked, result, outcome, now_in_seconds()),
                    [watch, before](const store::Parcel& after) {
                        const auto alive = watch.lock();
                        if (!alive) return;  // the watch went meanwhile
                        ParcelWatch& self = **alive;
                        if (self.recorded_) self.recorded_(after);
                        if (after.outcome.state_code != before.outcome.state_code && self.changed_)
                            self.changed_(before, after);
                    });
}

}  // namespace vesk
