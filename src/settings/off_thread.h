#pragma once
// Work that may wait (on the keyring, on another program's clipboard) done on threads of its
// own, its results handed to the main loop.

#include <glib.h>
#include <glibmm/exceptionhandler.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>

namespace vesk {

/// Runs each work on a thread of its own and hands its result to its callback on the main
/// loop (the process's default main context), in the order the works end. When it goes, the
/// works still running are left to end on their own and their callbacks are never called: its
/// owner (a dialog closed, a watch restarted) is never held by a keyring that does not answer.
/// A work must not throw, and must touch nothing its owner owns.
template <typename Result>
class OffThread {
  public:
    using Work = std::function<Result()>;
    using Done = std::function<void(Result)>;
    OffThread() = default;
    OffThread(const OffThread&) = delete;
    OffThread& operator=(const OffThread&) = delete;

    /// Starts `work` on a thread; `done` gets its result on the main loop, unless this is gone
    /// by then. Call it on the main loop's thread.
    void run(Work work, Done done) {
        const std::uint64_t id = ++waiting_->last;
        waiting_->done.emplace(id, std::move(done));
        std::thread([answer = Answer{waiting_, id}, work = std::move(work)]() mutable {
            answer.result = work();
            hand_over(std::make_unique<Answer>(std::move(answer)));
        }).detach();
    }

  private:
    // The callbacks still waiting for their works, touched on the main loop's thread only.
    struct Waiting {
        std::uint64_t last = 0;
        std::map<std::uint64_t, Done> done;
    };
    // A work's result on its way to the main loop.
    struct Answer {
        std::weak_ptr<Waiting> waiting;  // expired once the OffThread is gone
        std::uint64_t id = 0;
        Result result{};
    };

    // Attaching a source to a context is safe from any thread, and wakes the loop that runs it.
    static void hand_over(std::unique_ptr<Answer> answer) {
        GSource* idle = g_idle_source_new();
        g_source_set_priority(idle, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            idle,
            +[](gpointer data) -> gboolean {
                Answer& answer = *static_cast<Answer*>(data);
                const auto waiting = answer.waiting.lock();
                if (!waiting) return G_SOURCE_REMOVE;
                const auto done = waiting->done.find(answer.id);
                if (done == waiting->done.end()) return G_SOURCE_REMOVE;
                Done call = std::move(done->second);
                waiting->done.erase(done);
                // A callback may throw, to the window's error handler (as from any signal of
                // glibmm's); the other answers still come, each from a source of its own.
                try {
                    call(std::move(answer.result));
                } catch (...) {
                    Glib::exception_handlers_invoke();
                }
                return G_SOURCE_REMOVE;
            },
            answer.release(), +[](gpointer data) { delete static_cast<Answer*>(data); });
        g_source_attach(idle, g_main_context_default());
        g_source_unref(idle);
    }

    std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
};

}  // namespace vesk
