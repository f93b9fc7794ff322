#pragma once
// Following parcels, with or without a window: the store and its thread, the half-hour rule
// at OK, forgetting with its undo and clearing, the watch and the desktop notifications of a
// changed state. Whoever shows things (a window, or nobody in the background) hears of it
// through the signals; nothing here touches a widget.

#include <giomm/application.h>
#include <glibmm/main.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "following/parcel_watch.h"
#include "following/refresh_all.h"
#include "following/remembered_parcels.h"
#include "query/interfaces.h"
#include "settings/settings.h"
#include "store/parcel_store.h"

namespace vesk {

/// The notification's text of a parcel whose state went from `before`'s to `after`'s: the
/// user's name for it when it has one, its courier by name (the code when no name is known)
/// and number, then the change, e.g. "妈妈的鞋 — 圆通速递 YT7707406318813：揽收 → 在途"; a
/// state not known before is left out.
std::string state_change_text(const store::Parcel& before, const store::Parcel& after);

/// A parcel as the user hears of it: the user's name for it when it has one, its courier by
/// name (the code when no name is known), its number and, when known, its state, e.g.
/// "妈妈的鞋 — 圆通速递 YT7707406318813（在途）".
std::string parcel_words(const store::Parcel& parcel);

/// What a screen reader hears when the kept page of `parcel` is shown with `line` above it,
/// as for a fresh answer: which number, then its courier, state and latest event's time, then
/// the line, e.g. "已收到 YT7707406318813 的查询结果：圆通速递 在途 2026-12-25 10:00:00。上次
/// 查询 12-25 10:05（12 分钟前）的结果。"
std::string kept_page_announcement(const store::Parcel& parcel, const std::string& line);

class Following {
  public:
    /// The store at `store_path`, the settings read from `settings_path`; the store opens on
    /// open() or at the first use that needs it, the watch runs as the settings say.
    explicit Following(std::string store_path = store::ParcelStore::default_path(),
                       std::string settings_path = settings_file_path());
    ~Following();
    Following(const Following&) = delete;
    Following& operator=(const Following&) = delete;

    /// Reads [Parcels] from the settings file again and starts, stops or retimes the watch.
    void read_options();
    /// Takes [Parcels] as read for an OK press; only a change restarts the watch's timing.
    void set_options(const ParcelOptions& options);
    const ParcelOptions& options() const { return options_; }

    /// Opens the store, unless it is open or opening, when parcels are remembered.
    void open();
    /// The store as this part holds it.
    RememberedParcels& parcels() { return parcels_; }

    /// Counts an OK press or a parcel asked to be shown: a kept page read for an earlier one
    /// is then not handed over what the later one brings.
    void new_press() { ++page_wanted_; }
    /// `values` with the phone digits given earlier for the parcel `asked`, when it has any.
    QuerySettings with_parcel_phone(QuerySettings values, const AskedParcel& asked);
    /// Whether OK for `asked` keeps to the service's half-hour rule: true when its last
    /// answer is younger, unless that answer's page was just handed over for the same
    /// parcel (a second press asks after all). Its kept page follows through signal_page().
    /// A second press that names no courier (自动识别) gets the kept parcel's courier in
    /// `asked`: it is asked about, not recognised again.
    bool keep_within_half_hour(AskedParcel& asked);
    /// Keeps the answer to `asked` for recording; `phone` holds the digits given for this
    /// parcel alone. Nothing is written until remember_page() brings its page.
    void remember_answer(const AskedParcel& asked, const QueryResult& result,
                         const std::string& phone = {});
    /// Records the answer remember_answer() kept, with its page.
    void remember_page(std::string page);

    /// Reads the parcel `id` with its last page: signal_parcel_opened() and signal_page()
    /// follow, unless a press came meanwhile.
    void show_parcel(std::int64_t id);
    /// The stored parcel `id` without its page; none when there is no store, no such parcel,
    /// or the store failed (which is reported).
    std::optional<store::Parcel> stored_parcel(std::int64_t id);
    /// Gives the parcel `id` the name `name` (as store::parcel_name makes it; empty takes it
    /// away); signal_renamed() follows with the name kept.
    void rename(std::int64_t id, const std::string& name);
    /// Forgets the parcel `id`; signal_removed() and signal_undo_offered() follow, and the
    /// offer ends after kUndoSeconds (signal_undo_ended()).
    void forget(std::int64_t id);
    /// Brings back the parcel forgotten last, or every parcel cleared last, while its offer
    /// stands.
    void undo_forget();
    /// Forgets every parcel; signal_cleared() and signal_undo_offered() follow, as for
    /// forget().
    void clear();
    /// How long a forgotten parcel can be brought back.
    static constexpr unsigned kUndoSeconds = 8;

    /// 全部刷新: asks every followed parcel on its way that was not asked within the half hour,
    /// one at a time; signal_refresh() tells how far it is, and each answer is put
    /// (signal_put()). Throws std::runtime_error with the user's message when there is no
    /// store; a round that finds no account to ask with, or a keyring that does not answer,
    /// finishes with its problem in signal_refresh(). The keyring is asked off the loop's
    /// thread.
    void refresh_all();
    /// Whether a round of refresh_all() is under way.
    bool refreshing() const { return refresh_.running(); }

    /// Starts the watch anew with `timing` (tests ask sooner than the program does).
    void restart_watch(WatchTiming timing);
    const ParcelWatch& watch() const { return *watch_; }

    /// The application that sends the notifications; without one, the process's default
    /// application, and none is sent while there is neither.
    void set_application(Glib::RefPtr<Gio::Application> app) { app_ = std::move(app); }

    /// The store opened (or could not be): its parcels, most recent first.
    sigc::signal<void(const std::vector<store::Parcel>&)>& signal_listed() { return listed_; }
    /// A parcel was recorded or brought back, as the store now holds it (without its page).
    sigc::signal<void(const store::Parcel&)>& signal_put() { return put_; }
    /// A parcel was forgotten.
    sigc::signal<void(std::int64_t id)>& signal_removed() { return removed_; }
    /// Every parcel was forgotten.
    sigc::signal<void()>& signal_cleared() { return cleared_; }
    /// The parcel show_parcel() read, before its page.
    sigc::signal<void(const store::Parcel&)>& signal_parcel_opened() { return opened_; }
    /// A kept page to show, with what a screen reader says about it and the parcel's name.
    sigc::signal<void(const std::string& page, const std::string& announcement,
                      const std::string& name)>&
    signal_page() {
        return page_;
    }
    /// How far 全部刷新 is.
    sigc::signal<void(const RefreshProgress& progress)>& signal_refresh() { return refreshed_; }
    /// A parcel was given a name (empty: its name was taken away).
    sigc::signal<void(std::int64_t id, const std::string& name)>& signal_renamed() {
        return renamed_;
    }
    /// A forgotten parcel can be brought back (undo_forget()); the text says which, by
    /// parcel_words().
    sigc::signal<void(const std::string& text)>& signal_undo_offered() { return undo_offered_; }
    /// The offer of signal_undo_offered() has ended.
    sigc::signal<void()>& signal_undo_ended() { return undo_ended_; }
    /// Something is wrong with the store: the message naming the file. Once a run; the
    /// parcels are followed on without the store meanwhile. An answer that could not be
    /// remembered because another program held the store is said each time.
    sigc::signal<void(const std::string& problem)>& signal_store_problem() { return problem_; }

  private:
    void report_problem(const std::string& problem);
    void offer_undo(std::optional<store::Parcel> parcel);
    void offer_undo(const std::string& text, std::vector<store::Parcel> parcels);
    void end_undo();
    void notify_state_change(const store::Parcel& before, const store::Parcel& after);

    std::string settings_path_;
    ParcelOptions options_;
    RememberedParcels parcels_;
    std::unique_ptr<ParcelWatch> watch_;
    RefreshAll refresh_;
    Glib::RefPtr<Gio::Application> app_;
    bool problem_reported_ = false;
    // The parcel whose kept page was handed over last for an OK, as it was asked and the
    // courier it is stored under, until the next press.
    std::optional<AskedParcel> kept_shown_;
    std::string kept_courier_;
    std::uint64_t page_wanted_ = 0;
    // The answer being shown, to be recorded with its page.
    std::optional<store::Answered> to_remember_;
    // What forget() or clear() took last, pages and all, while its undo is offered.
    std::vector<store::Parcel> forgotten_;
    sigc::connection undo_timer_;

    sigc::signal<void(const std::vector<store::Parcel>&)> listed_;
    sigc::signal<void(const store::Parcel&)> put_;
    sigc::signal<void(std::int64_t)> removed_;
    sigc::signal<void()> cleared_;
    sigc::signal<void(const store::Parcel&)> opened_;
    sigc::signal<void(const std::string&, const std::string&, const std::string&)> page_;
    sigc::signal<void(std::int64_t, const std::string&)> renamed_;
    sigc::signal<void(const RefreshProgress&)> refreshed_;
    sigc::signal<void(const std::string&)> undo_offered_;
    sigc::signal<void()> undo_ended_;
    sigc::signal<void(const std::string&)> problem_;
};

}  // namespace vesk
