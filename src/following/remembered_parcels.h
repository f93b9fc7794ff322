#pragma once
// The parcel store as the window holds it: opened, and its list read, on a thread of its own
// once the window is up, so that start-up never waits for the file.

#include <glibmm/dispatcher.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "page/result_page.h"
#include "query/interfaces.h"
#include "query/query_result.h"
#include "store/parcel_store.h"

namespace vesk {

/// What the store keeps of the answer to `asked`: for the current query the courier as the
/// answer names or the service recognised it, the state and the latest event; the page as
/// shown, and the answer as data.
store::Answered answered_from(const AskedParcel& asked, const QueryResult& result,
                              const QueryOutcome& outcome, store::Seconds checked);
/// The same without the page and the answer as data.
store::Answered answered_summary(const AskedParcel& asked, const QueryResult& result,
                                 store::Seconds checked);

/// Now, to the second.
store::Seconds now_in_seconds();

/// What find() and get() throw while the store is still opening after kOpenWait: nothing is
/// known of the parcels yet, which is no fault of the store (a slow disk, a large store, a
/// loaded machine); a store that cannot be opened says so when its opening ends.
class StoreStillOpening : public store::StoreError {
  public:
    using store::StoreError::StoreError;
};

/// The store's work runs on one thread of its own, in the order it was asked for, so that
/// writing a page of up to 16 MiB never holds up the window; what it gives is handed back on
/// the UI thread, in the same order. Closing waits for the writes still queued.
class RememberedParcels {
  public:
    /// Called on the UI thread once the store is open (or could not be): its parcels, most
    /// recent first, and the message naming the file when something was wrong with it. Called
    /// again when a store another program held at first is opened later.
    using Ready = std::function<void(std::vector<store::Parcel> parcels, std::string problem)>;
    /// Runs on the store's thread; what it returns then runs on the UI thread.
    using Work = std::function<std::function<void()>(store::ParcelStore& store)>;
    /// A failure of queued work, with the message naming the file; on the UI thread.
    using ProblemHandler = std::function<void(std::string problem)>;

    explicit RememberedParcels(std::string path = store::ParcelStore::default_path());
    /// Finishes the writes still queued (each bounded by the store's busy timeout), drops
    /// the reads, and hands nothing more back.
    ~RememberedParcels();
    RememberedParcels(const RememberedParcels&) = delete;
    RememberedParcels& operator=(const RememberedParcels&) = delete;

    /// Starts opening the store, unless it is open or opening; `ready` follows.
    void open(Ready ready);
    /// Whether open() was called.
    bool opened() const { return started_; }
    /// The store on the UI thread's own connection, once open() has finished (waiting for it
    /// kOpenWait at most); null when there is none (never opened, still opening, or the file
    /// could not be used).
    /// Its reads never wait for a write on the store's thread; its writes do, as a second
    /// window's would.
    store::ParcelStore* store();
    const std::string& path() const { return path_; }

    void set_problem_handler(ProblemHandler handler) { problem_ = std::move(handler); }
    /// Called on the UI thread for each answer that could not be written because another
    /// program held the store; every one is said, as the answer was shown as usual.
    void set_not_remembered_handler(ProblemHandler handler) {
        not_remembered_ = std::move(handler);
    }

    /// Called on the UI thread with each parcel whose place a recorded answer took (a try of
    /// the same number under another courier that brought nothing), before the record's
    /// `done`.
    void set_replaced_handler(std::function<void(std::int64_t id)> handler) {
        replaced_ = std::move(handler);
    }

    /// How long a read on the UI thread waits for the store to open before it gives up.
    static constexpr std::chrono::milliseconds kOpenWait{100};

    /// Queues the answer to be written; `done` gets the parcel as stored, without its page.
    /// A later answer for the same parcel that comes while this one still waits takes its
    /// place (and only its `done` runs).
    void record(store::Answered answer, std::function<void(store::Parcel)> done);
    /// Queues `work`. Work that `writes` is done before the store closes; other work still
    /// waiting then is dropped.
    void queue(Work work, bool writes);
    /// The parcel with this key as it stands once the queued writes are done, without its
    /// page; read at once (on a connection of its own, which a running write does not hold
    /// up). Throws store::StoreError; StoreStillOpening while the store is still opening after
    /// kOpenWait.
    std::optional<store::Parcel> find(const store::ParcelKey& key);
    /// The parcel with this id, without its page, read at once. Throws store::StoreError.
    std::optional<store::Parcel> get(std::int64_t id);

    /// Whether work is queued, running, or done and not yet handed back.
    bool busy();

  private:
    struct Job {
        Work work;  // empty for a record
        bool writes = false;
        // A record: its answer (page included), what to call with the stored parcel, and its
        // place among pending_.
        std::optional<store::Answered> answer;
        std::function<void(store::Parcel)> recorded;
        std::uint64_t pending = 0;
    };
    struct Pending {
        std::uint64_t id;
        store::Answered answer;  // its page is left out
    };

    void serve();
    bool next_job(std::unique_lock<std::mutex>& lock, store::ParcelStore* store);
    std::function<void()> run(store::ParcelStore& store, Job& job);
    void on_done();
    bool wait_open();
    [[noreturn]] void still_opening() const;
    store::ParcelStore* reader();
    void open_store(std::unique_lock<std::mutex>& lock, bool again);
    void recorded(std::uint64_t pending);
    void hand_back(std::function<void()> then);

    std::string path_;
    bool started_ = false;
    std::thread thread_;
    Glib::Dispatcher done_;
    Ready ready_;
    ProblemHandler problem_;
    ProblemHandler not_remembered_;
    std::function<void(std::int64_t)> replaced_;
    // Records queued and not yet handed back, oldest first; UI thread only.
    std::vector<Pending> pending_;
    std::uint64_t next_pending_ = 1;

    // Shared with the store's thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool open_done_ = false;
    bool closing_ = false;
    bool running_ = false;
    std::deque<Job> jobs_;
    std::deque<std::function<void()>> finished_;
    // The store's thread's connection and the UI thread's; once set, never changed.
    std::unique_ptr<store::ParcelStore> writer_;
    std::unique_ptr<store::ParcelStore> reader_;
    bool held_ = false;  // none, as another program held the file: a record tries again
};

}  // namespace vesk
