#pragma once
// Running the default GLib main loop until something has happened, for the tests and for the
// tools that drive the real window.

#include <glib.h>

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

}  // namespace vesk::test
