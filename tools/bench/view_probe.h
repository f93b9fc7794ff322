#pragma once
// Watching a window and its web view for the moments the benchmark times.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "support/main_loop.h"

namespace vesk::bench {

/// Counts the finished loads of a web view and keeps the clock of the last one.
class LoadWatch {
  public:
    explicit LoadWatch(WebKitWebView* view);
    ~LoadWatch();
    LoadWatch(const LoadWatch&) = delete;
    LoadWatch& operator=(const LoadWatch&) = delete;

    int finished() const { return finished_; }
    std::int64_t last_finished_ns() const { return last_finished_ns_; }
    /// Called on each finished load, after the count and clock are updated.
    std::function<void()> on_finished;

  private:
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

    WebKitWebView* view_;
    gulong handler_ = 0;
    int finished_ = 0;
    std::int64_t last_finished_ns_ = 0;
};

/// Writes "drawn NS" when `toplevel` is first drawn and "ready NS" when the first load of the
/// watched web view finishes (NS: CLOCK_MONOTONIC nanoseconds), then "started" once both
/// happened, each on a line of its own on stdout; `on_started` runs after that.
class StartupProbe {
  public:
    StartupProbe(GtkWidget* toplevel, std::function<void()> on_started);
    StartupProbe(const StartupProbe&) = delete;
    StartupProbe& operator=(const StartupProbe&) = delete;

    /// Watches `view`, whose first load must not have finished yet.
    void watch_view(WebKitWebView* view);

  private:
    static gboolean on_draw(GtkWidget* widget, cairo_t*, gpointer self);
    void check_started();

    std::optional<LoadWatch> load_;
    gulong draw_handler_ = 0;
    bool drawn_ = false;
    bool ready_ = false;
    std::function<void()> on_started_;
};

using test::run_until;

/// Handles what is pending in the main loop, then lets it idle for `ms` milliseconds, so that
/// one timed run does not inherit the drawing left over from the run before.
void settle(int ms);

/// Reads stdin line by line from the main loop: each line goes to `on_line`, and the end of
/// stdin (the parent closing it) to `on_end`.
void watch_stdin(std::function<void(const std::string&)> on_line, std::function<void()> on_end);

/// Writes `line` and a line end to stdout at once.
void say(const std::string& line);

}  // namespace vesk::bench
