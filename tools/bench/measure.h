#pragma once
// What the benchmark's parent side needs: a shared clock, order statistics, child processes
// that talk over pipes, and the memory of a process tree.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/processes.h"

namespace vesk::bench {

/// CLOCK_MONOTONIC in nanoseconds: one clock for this process and the children it starts.
std::int64_t monotonic_ns();

/// The median of `values` (the mean of the two middle ones for an even count); 0 when empty.
double median(std::vector<double> values);

/// The `p`-th percentile (0 < p <= 100) of `values` by nearest rank; 0 when empty.
double percentile(std::vector<double> values, double p);

/// A child process whose stdin and stdout are pipes to this process.
class Child {
  public:
    /// Starts `argv[0]` with `argv`; `started_ns` is the clock read just before the spawn.
    /// `environment` holds NAME=VALUE settings that replace or add to this process's own.
    explicit Child(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    std::int64_t started_ns() const { return started_ns_; }

    /// The next line the child writes, without its line end; throws when none comes in time.
    std::string read_line(std::chrono::milliseconds limit);
    /// Writes `line` and a line end to the child's stdin.
    void send(const std::string& line);
    /// Asks the child to end (SIGTERM), then finishes it as finish() does.
    void terminate(std::chrono::milliseconds limit);
    /// Waits for the child to end (killing it after `limit`) and for the processes it started
    /// to be gone too, so that the next run starts on an idle machine.
    void finish(std::chrono::milliseconds limit);

  private:
    pid_t pid_ = -1;
    std::int64_t started_ns_ = 0;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string pending_;
    std::vector<pid_t> descendants_;
    bool terminate_ = false;
};

using test::process_tree;

/// The summed Pss (kB) of /proc/PID/smaps_rollup over `root` and every process below it.
std::int64_t tree_pss_kb(pid_t root);

/// The resident memory (kB) of `root` and every process below it with each physical page
/// counted once, however many of them map it (/proc/PID/pagemap): unlike PSS, it does not
/// move with what other processes on the machine map. Needs root to see page frames.
std::int64_t tree_resident_union_kb(pid_t root);

/// How often each thread of `root` and of every process below it has been switched in so far
/// (voluntary and involuntary context switches, /proc/PID/task/TID/status), keyed by
/// "PID/TID name": a thread that sleeps and wakes is switched in once per wake.
std::map<std::string, std::int64_t> tree_thread_switches(pid_t root);

// The wake-ups of every thread of a process's tree over a span of rest, per second, and the
// threads that woke, most first, each with the times into the rest at which it woke.
struct RestWakeups {
    struct Thread {
        std::string name;
        std::int64_t woke = 0;
        std::vector<double> at;  // seconds into the rest
    };
    double per_second = 0;
    std::vector<Thread> threads;
};

/// The wake-ups of `child`'s tree over the next `span` (looked at every half second: reading
/// /proc wakes none of its threads).
RestWakeups wakeups_at_rest(pid_t child, std::chrono::seconds span);

// The longest time the main loop went without running a callback of the highest priority
// that asks to run every millisecond, from its making on.
class StallWatch {
  public:
    StallWatch();
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    /// The longest stall so far, in milliseconds, the one going on now included.
    double longest_ms();

  private:
    static int tick(void* data);

    unsigned source_ = 0;
    std::int64_t last_ns_ = 0;
    std::int64_t longest_ns_ = 0;
};

/// VmRSS (kB) of the process `pid` alone.
std::int64_t resident_kb(pid_t pid);

/// "nproc=… cpu=\"…\" kernel=…" of this machine.
std::string machine_description();

/// Today's date and time, "YYYY-MM-DD hh:mm:ss" local time.
std::string now_text();

/// An X server for the run: when DISPLAY is unset, a private Xvfb is started and DISPLAY set
/// to it; it is stopped when this object goes.
class PrivateDisplay {
  public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    /// "Xvfb :N" when one was started, else "DISPLAY=…".
    const std::string& description() const { return description_; }

  private:
    pid_t xvfb_ = -1;
    std::string description_;
};

}  // namespace vesk::bench
