#include "following/remembered_parcels.h"

#include "base/messages.h"

#include <boost/json/serialize.hpp>
#include <chrono>
#include <type_traits>

#include "query/result_json.h"

namespace vesk {
namespace {

// How often the store's thread tries again to fold away what was forgotten while a reader
// held the log.
constexpr std::chrono::milliseconds kTraceRetry{250};

}  // namespace

store::Answered answered_from(const AskedParcel& asked, const QueryResult& result,
                              const QueryOutcome& outcome, store::Seconds checked) {
    store::Answered answered = answered_summary(asked, result, checked);
    answered.outcome.page = outcome.page;
    if (const auto* current = std::get_if<CurrentResult>(&result))
        answered.outcome.answer = boost::json::serialize(current_result_object(*current));
    return answered;
}

store::Answered answered_summary(const AskedParcel& asked, const QueryResult& result,
                                 store::Seconds checked) {
    store::Answered answered;
    answered.key = {asked.interface, asked.courier_code, asked.number};
    answered.checked = checked;
    if (const auto* current = std::get_if<CurrentResult>(&result)) {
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
    done_.connect(sigc::mem_fun(*this, &RememberedParcels::on_done));
}

RememberedParcels::~RememberedParcels() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void RememberedParcels::open(Ready ready) {
    if (started_) return;
    started_ = true;
    ready_ = std::move(ready);
    thread_ = std::thread([this] { serve(); });
}

bool RememberedParcels::wait_open() {
    if (!started_) return true;
    // Opening waits for a file another program holds (up to the busy timeout, 5 s): the
    // window never waits that long, it goes on as if nothing were remembered.
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, kOpenWait, [this] { return open_done_; });
}

store::ParcelStore* RememberedParcels::reader() {
    std::lock_guard lock(mutex_);
    return reader_.get();
}

store::ParcelStore* RememberedParcels::store() {
    if (!wait_open()) return nullptr;
    // The UI thread's own connection: what it does there never waits for the store's thread
    // to finish a write.
    return reader();
}

void RememberedParcels::hand_back(std::function<void()> then) {
    // Called with mutex_ held. Once closing, the window is going: nothing is handed back.
    if (closing_ || !then) return;
    finished_.push_back(std::move(then));
    done_.emit();
}

// Called with `lock` on mutex_ held; unlocks it while the files are opened. `again`: a later
// try for a store another program held, which hands back nothing unless it opened.
void RememberedParcels::open_store(std::unique_lock<std::mutex>& lock, bool again) {
    lock.unlock();
    auto opened = store::ParcelStore::open(path_);
    std::unique_ptr<store::ParcelStore> reader;
    auto parcels = std::make_shared<std::vector<store::Parcel>>();
    if (opened.store) {
        try {
            *parcels = opened.store->recent();
            // The window's own reads go through a connection of their own: in the write-ahead
            // log a reader never waits for a write that is under way.
            auto second = store::ParcelStore::open(path_);
            if (!second.store) throw store::StoreError(second.problem);
            reader = std::move(second.store);
        } catch (const store::StoreError& error) {
            opened.problem = error.what();
            opened.store.reset();
        }
    }
    lock.lock();
    held_ = !opened.store && opened.held;
    if (opened.store) {
        writer_ = std::move(opened.store);
        reader_ = std::move(reader);
    }
    open_done_ = true;
    wake_.notify_all();
    if (again && !writer_) return;  // the caller says what became of its answer
    hand_back([this, parcels, problem = std::move(opened.problem)] {
        if (ready_) ready_(std::move(*parcels), problem);
    });
}

void RememberedParcels::serve() {
    std::unique_lock lock(mutex_);
    open_store(lock, false);
    store::ParcelStore* store = writer_.get();
    while (next_job(lock, store)) {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
        if (!store && job.answer && held_ && !closing_) {
            // Held by another program when it was opened: that may be over now.
            open_store(lock, true);
            store = writer_.get();
            if (!store) {
                hand_back([this, pending = job.pending] {
                    recorded(pending);
                    if (not_remembered_)
                        not_remembered_(messages::store_problem(
                            messages::StoreProblem::busy_not_remembered, path_));
                });
                running_ = false;
                continue;
            }
        }
        if (!store || (closing_ && !job.writes)) {
            if (job.answer) hand_back([this, pending = job.pending] { recorded(pending); });
            running_ = false;
            continue;
        }
        lock.unlock();
        std::function<void()> then = run(*store, job);
        job = {};  // the page goes now, not when the next job comes
        lock.lock();
        running_ = false;
        hand_back(std::move(then));
    }
}

// Waits, `lock` held, for a job or for the end; false once closing with every write done.
// While a forgotten parcel is still in the file, a reader holding the log, it tries again
// every kTraceRetry meanwhile.
bool RememberedParcels::next_job(std::unique_lock<std::mutex>& lock, store::ParcelStore* store) {
    const auto woken = [this] { return closing_ || !jobs_.empty(); };
    while (store && store->traces_left() && !wake_.wait_for(lock, kTraceRetry, woken)) {
        lock.unlock();
        try {
            store->leave_no_trace();
        } catch (const store::StoreError&) {
        }
        lock.lock();
    }
    wake_.wait(lock, woken);
    return !jobs_.empty();
}

// Does `job` on the store's thread, the lock not held; what is to follow on the main loop.
std::function<void()> RememberedParcels::run(store::ParcelStore& store, Job& job) {
    try {
        if (!job.answer) return job.work(store);
        std::vector<std::int64_t> replaced;
        const auto id = store.record(*job.answer, &replaced);
        auto parcel = store.get(id, store::ParcelStore::Page::without);
        return [this, pending = job.pending, recorded = std::move(job.recorded),
                parcel = std::move(parcel), replaced = std::move(replaced)]() mutable {
            this->recorded(pending);
            if (replaced_)
                for (const auto gone : replaced) replaced_(gone);
            if (recorded && parcel) recorded(std::move(*parcel));
        };
    } catch (const store::StoreError& error) {
        return [this, pending = job.pending, problem = std::string(error.what())] {
            if (pending) recorded(pending);
            if (problem_) problem_(problem);
        };
    }
}

bool RememberedParcels::busy() {
    std::lock_guard lock(mutex_);
    return started_ && (!open_done_ || running_ || !jobs_.empty() || !finished_.empty());
}

void RememberedParcels::on_done() {
    std::deque<std::function<void()>> finished;
    {
        std::lock_guard lock(mutex_);
        finished.swap(finished_);
    }
    for (auto& then : finished) then();
}

void RememberedParcels::recorded(std::uint64_t pending) {
    std::erase_if(pending_, [&](const Pending& entry) { return entry.id == pending; });
}

void RememberedParcels::record(store::Answered answer, std::function<void(store::Parcel)> done) {
    if (!started_) return;
    // The summary without the page, which goes to the store's thread uncopied.
    std::string page = std::move(answer.outcome.page);
    store::Answered summary = answer;
    answer.outcome.page = std::move(page);
    std::lock_guard lock(mutex_);
    if (open_done_ && !writer_ && !held_) return;
    // A later answer for a parcel whose write has not begun takes that write's place: the
    // earlier page would only be overwritten.
    for (auto& job : jobs_) {
        if (job.answer && job.answer->key == answer.key) {
            for (auto& entry : pending_)
                if (entry.id == job.pending) entry.answer = std::move(summary);
            job.answer = std::move(answer);
            job.recorded = std::move(done);
            return;
        }
    }
    const auto id = next_pending_++;
    pending_.push_back({id, std::move(summary)});
    Job job;
    job.writes = true;
    job.answer = std::move(answer);
    job.recorded = std::move(done);
    job.pending = id;
    jobs_.push_back(std::move(job));
    wake_.notify_all();
}

void RememberedParcels::queue(Work work, bool writes) {
    if (!started_) return;
    std::lock_guard lock(mutex_);
    if (open_done_ && !writer_ && !held_) return;
    Job job;
    job.work = std::move(work);
    job.writes = writes;
    jobs_.push_back(std::move(job));
    wake_.notify_all();
}

namespace {

bool same_parcel(const store::ParcelKey& asked, const store::ParcelKey& key) {
    return asked.interface == key.interface && asked.number == key.number &&
           (asked.courier_code.empty() || asked.courier_code == key.courier_code);
}

}  // namespace

void RememberedParcels::still_opening() const {
    throw StoreStillOpening(messages::store_problem(messages::StoreProblem::opening, path_));
}

std::optional<store::Parcel> RememberedParcels::find(const store::ParcelKey& key) {
    if (!wait_open()) still_opening();
    store::ParcelStore* store = reader();
    if (!store) return std::nullopt;
    auto stored = store->find(key, store::ParcelStore::Page::without);
    // A record still queued is what the store will hold once it is written.
    for (auto entry = pending_.rbegin(); entry != pending_.rend(); ++entry) {
        const store::Answered& answer = entry->answer;
        if (!same_parcel(key, answer.key)) continue;
        store::Parcel parcel;
        if (stored && stored->key == answer.key) parcel = *stored;
        parcel.key = answer.key;
        if (!answer.courier_name.empty()) parcel.courier_name = answer.courier_name;
        if (!answer.phone.empty()) parcel.phone = answer.phone;
        parcel.outcome = answer.outcome;
        parcel.last_checked = answer.checked;
        if (parcel.id == 0) parcel.first_added = answer.checked;
        return parcel;
    }
    return stored;
}

std::optional<store::Parcel> RememberedParcels::get(std::int64_t id) {
    if (!wait_open()) still_opening();
    store::ParcelStore* store = reader();
    return store ? store->get(id, store::ParcelStore::Page::without) : std::nullopt;
}

}  // namespace vesk
