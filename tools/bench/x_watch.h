#pragma once
// Watching a window of another process from the X server's side: when it is mapped, when
// its first frame lands, when a key typed into it shows as glyphs, and when a page shows in
// its result pane. Keys and clicks are sent as the keyboard and mouse would (XTEST).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::bench {

/// What to do with the window once its first frame lands.
enum class StartPlan {
    /// Nothing: only the map and the first frame count.
    Look,
    /// Type Tab and the tracking number into the number field; wait for it to show.
    Type,
    /// As Type, and also wait for a page to show in the result pane.
    TypeAndWaitForPage,
    /// As Type, then press OK, and wait for the answer's page in the result pane.
    TypeAndQuery,
    /// As TypeAndQuery, but as a person would: the typing starts 1 s after the first frame,
    /// one key every 100 ms.
    TypeByHandAndQuery,
};

/// Times since the spawn, in milliseconds; 0 for what was not asked for.
struct StartTimes {
    double mapped = 0;
    double drawn = 0;
    double typed = 0;
    double page = 0;
    double clicked = 0;  // when OK was clicked
    /// Other windows the process mapped after its first (a message box), up to the end.
    int other_windows = 0;
};

/// An X connection of the benchmark's own to the display in DISPLAY.
class XWatch {
  public:
    XWatch();
    ~XWatch();
    XWatch(const XWatch&) = delete;
    XWatch& operator=(const XWatch&) = delete;

    /// Follows the first top-level window that process `pid` (spawned at `spawned_ns`,
    /// CLOCK_MONOTONIC) maps, as `plan` says. The window's controls are where vesk's window
    /// has them. Throws when it does not get there within `limit`.
    StartTimes follow(pid_t pid, std::int64_t spawned_ns, StartPlan plan,
                      std::chrono::milliseconds limit);

    /// Follows the first window that process `pid` maps, as follow() does, and from its first
    /// frame types `keys` (X key symbols) into the control that has the focus, one every
    /// `every`; returns for each key the time from sending it to the window's next frame, in
    /// milliseconds.
    std::vector<double> key_latencies(pid_t pid, const std::vector<unsigned long>& keys,
                                      std::chrono::milliseconds every,
                                      std::chrono::milliseconds limit);

  private:
    struct Impl;
    Impl* impl_;
};

}  // namespace vesk::bench
