#pragma once
// Running the default GLib main loop until something has happened, for the tests and for the
// tools that drive the real window.

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace vesk::test {

/// Runs the default main context until `done` holds or `limit` passes; returns whether it
/// holds. Events are handled as they come; `done` is also looked at every few milliseconds,
/// for what other threads (a test server) change.
inline bool run_until(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Wakes the blocking iteration below, so that the limit and other threads' changes are
    // seen even when the loop has nothing to do.
    const guint tick = g_timeout_add(
        5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            held = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return held;
}

/// Runs the default main context for `period`, whatever happens.
inline void run_for(std::chrono::milliseconds period) {
    run_until([] { return false; }, period);
}

// The loop's turns, each timed from the making of this on: run_until turns it at least every
// few milliseconds, so a wait on the loop's thread shows as the longest gap between two turns.
class LoopTurns {
  public:
    /// Runs the loop as run_until does, timing its turns.
    bool run_until(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return test::run_until(
            [&] {
                turned();
                return done();
            },
            limit);
    }
    /// Ends a turn: what the loop's thread did since the last one (a call made outside the
    /// loop, such as a press) counts as a turn.
    void turned() {
        const auto now = std::chrono::steady_clock::now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    /// The longest time between two turns so far.
    std::chrono::steady_clock::duration longest_gap() const { return longest_; }

  private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest_{};
};

}  // namespace vesk::test
