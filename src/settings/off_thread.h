#pragma once
// Work that may wait (on the keyring, on another program's clipboard) done on threads of its
// own, its results handed to the main loop.

#include <glibmm/dispatcher.h>

#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace vesk {

/// Runs each work on a thread of its own and hands its result to its callback on the main
/// loop, in the order the works end. The callbacks of works still running when it goes are
/// not called; it waits for those works, which must end on their own.
template <typename Result>
class OffThread {
  public:
    using Work = std::function<Result()>;
    using Done = std::function<void(Result)>;
    OffThread() {
        ended_.connect([this] { hand_over_one(); });
    }
    ~OffThread() {
        for (auto& run : runs_) run.thread.join();
    }
    OffThread(const OffThread&) = delete;
    OffThread& operator=(const OffThread&) = delete;

    /// Starts `work` on a thread; `done` gets its result on the main loop. The work must not
    /// throw.
    void run(Work work, Done done) {
        std::lock_guard lock(mutex_);
        auto& run = runs_.emplace_back();
        run.done = std::move(done);
        run.thread = std::thread([this, &run, work = std::move(work)] {
            Result result = work();
            {
                std::lock_guard lock(mutex_);
                run.result = std::move(result);
            }
            ended_.emit();
        });
    }

  private:
    struct Run {
        std::thread thread;
        std::optional<Result> result;  // set by the thread when it is done
        Done done;
    };

    // One emission for each work that ended: a callback may throw, to the window's error
    // handler, and the others still come.
    void hand_over_one() {
        std::unique_lock lock(mutex_);
        for (auto run = runs_.begin(); run != runs_.end(); ++run) {
            if (!run->result) continue;
            run->thread.join();
            Result result = std::move(*run->result);
            Done done = std::move(run->done);
            runs_.erase(run);
            lock.unlock();
            done(std::move(result));
            return;
        }
    }

    std::mutex mutex_;
    std::list<Run> runs_;
    Glib::Dispatcher ended_;
};

}  // namespace vesk
