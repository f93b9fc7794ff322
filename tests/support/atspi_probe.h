#pragma once
// What a screen reader sees of this test process, read by vesk-atspi-probe from a process of
// its own while this one keeps running its GTK main loop (and so keeps answering).

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::test {

namespace detail {
struct ProbeProcess;
}

/// One object of the accessible tree: its depth below the application, its role (as AT-SPI
/// names it, e.g. "alert", "push button"), its name, for text objects its text, and its
/// description.
struct AccessibleNode {
    int depth = 0;
    std::string role;
    std::string name;
    std::string text;
    std::string description;
};

/// This process's accessible tree (or that of the process `pid`, when not 0) as an
/// accessibility client reads it, in depth-first order (asking every object for its states and
/// its place on screen, as a screen reader does); empty when the client could not read it
/// within `limit` (the test's expectation then fails).
std::vector<AccessibleNode> read_accessible_tree(
    std::chrono::milliseconds limit = std::chrono::seconds(20), int pid = 0);

/// Listens to this process's announcements from another process, as a screen reader does.
/// Construction waits until an announcement of this process is known to reach the listener.
class AtspiProbe {
  public:
    AtspiProbe();
    ~AtspiProbe();
    AtspiProbe(const AtspiProbe&) = delete;
    AtspiProbe& operator=(const AtspiProbe&) = delete;

    /// Whether the listener is running and has heard this process.
    bool ready() const { return ready_; }

    /// The next announcement heard, waiting up to `limit` while the main loop runs.
    std::optional<std::string> wait_for_announcement(
        std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    std::unique_ptr<detail::ProbeProcess> child_;
    std::deque<std::string> heard_;
    bool ready_ = false;
};

}  // namespace vesk::test
