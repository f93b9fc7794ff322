/*
 * Starts and ends child processes, and measures time, memory and thread switches, largely from
 * /proc. Child talks to its process over two pipes, one line at a time, and finish must see the
 * process tree before the child is gone. The tree_ functions each walk process_tree(root) and add
 * up what they read, skipping processes that have vanished meanwhile; wakeups_at_rest compares
 * such readings over time. StallWatch instead times the GLib main loop of its own process.
 * PrivateDisplay sets DISPLAY, so it has to exist before anything connects to X.
 */
#include "bench/measure.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace vesk::bench {
namespace {

[[noreturn]] void fail_errno(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

bool process_exists(pid_t pid) {
    // Signal 0 delivers nothing and only checks the pid; EPERM means that the process exists but
    // may not be signalled.
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Returns an empty string both for a file that cannot be opened and for a missing line, which
// callers take as "nothing to count".
std::string first_line_of(const std::string& path, const std::string& prefix) {
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(prefix, 0) == 0) return line;
    }
    return {};
}

}  // namespace

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Takes its own copy because it sorts. An even count averages the middle two: {1, 2, 4, 9} gives
// 3. No values give 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank, counted from 1: the 90th percentile of 12 values is ceil(10.8) = 11, so index
    // 10. The clamp makes p = 0 the smallest value instead of index -1.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100 * values.size()));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    int in[2];
    int out[2];
    // Close-on-exec keeps these ends out of other children. One that inherited the write end of
    // this child's stdin would hold it open, and closing to_child_ would no longer end the input.
    // The dup2 copies on 0 and 1 do survive exec.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) fail_errno("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> own;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        // The name keeps its '=', so an override of "GDK_GL=" does not also drop a variable such
        // as GDK_GLX. Inherited entries with an override are left out, so the child gets one value
        // for that name.
        const auto name = text.substr(0, text.find('=') + 1);
        if (std::none_of(environment.begin(), environment.end(),
                         [&](const std::string& e) { return e.starts_with(name); }))
            own.emplace_back(text);
    }
    own.insert(own.end(), environment.begin(), environment.end());
    // These pointers lead into the strings of `own`, which must not grow or move from here until
    // the spawn.
    std::vector<char*> env;
    for (auto& entry : own) env.push_back(entry.data());
    env.push_back(nullptr);
    // Taken before the spawn, so times counted from it include creating and loading the process.
    started_ns_ = monotonic_ns();
    // posix_spawn does not search PATH: argv[0] has to be a path to the program.
    const int status = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends; with its own copy of out[1] open, read_line would
    // never see end of file when the child dies.
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    if (status != 0) {
        // posix_spawn returns its error number, while fail_errno reads errno.
        errno = status;
        fail_errno("cannot start " + argv[0]);
    }
}

Child::~Child() {
    // After finish the pid is -1 and this does nothing; otherwise the child is killed and reaped,
    // so no zombie stays behind.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (to_child_ >= 0) close(to_child_);
    if (from_child_ >= 0) close(from_child_);
}

// The limit covers the whole line, not each read. Bytes after the newline stay in pending_ for the
// next call: "ready\n12" returns "ready" and keeps "12".
std::string Child::read_line(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const auto lf = pending_.find('\n'); lf != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd fd{from_child_, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) == 0)
            throw std::runtime_error("the child process " + std::to_string(pid_) +
                                     " said nothing in time");
        char buffer[4096];
        const ssize_t n = read(from_child_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file throws even if pending_ holds an unfinished line.
        if (n <= 0)
            throw std::runtime_error("the child process " + std::to_string(pid_) + " ended");
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void Child::send(const std::string& line) {
    const std::string text = line + "\n";
    // A partial write counts as a failure too; lines are expected to fit in the pipe at once.
    if (write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        fail_errno("cannot write to the child process");
}

void Child::terminate(std::chrono::milliseconds limit) {
    // Only sets the flag: finish sends the SIGTERM, after it has listed the tree and closed the
    // child's stdin.
    terminate_ = true;
    finish(limit);
}

void Child::finish(std::chrono::milliseconds limit) {
    // Taken before the child ends: its web processes lose their parent then.
    auto tree = process_tree(pid_);
    // The child itself is waited for with waitpid below. The rest are not this process's own
    // children, so they can only be polled.
    tree.erase(std::remove(tree.begin(), tree.end(), pid_), tree.end());
    // End of input is the request to end for a child that reads stdin until it closes.
    close(to_child_);
    to_child_ = -1;
    if (terminate_) kill(pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Once reaped, the number may be given to another process, which the destructor must not kill.
    pid_ = -1;
    // The same deadline holds for the child and all its descendants; once it has passed, those
    // still there are killed without further waiting.
    for (pid_t pid : tree) {
        while (process_exists(pid)) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

// Takes a thread's context switches as its wake-ups. It blocks for the whole span and looks every
// 500 ms, so 10 s give 20 looks; `at` keeps the seconds at which a thread's count had changed.
RestWakeups wakeups_at_rest(pid_t child, std::chrono::seconds span) {
    constexpr auto kLook = std::chrono::milliseconds(500);
    const auto start = std::chrono::steady_clock::now();
    const auto before = tree_thread_switches(child);
    auto last = before;
    std::map<std::string, std::vector<double>> at;
    for (auto next = start + kLook; next <= start + span; next += kLook) {
        // Sleeping until a fixed time keeps the cost of reading /proc from pushing later looks
        // back.
        std::this_thread::sleep_until(next);
        const auto now = tree_thread_switches(child);
        const double seconds = std::chrono::duration<double>(next - start).count();
        for (const auto& [thread, count] : now) {
            const auto old = last.find(thread);
            if (old == last.end() || old->second != count) at[thread].push_back(seconds);
        }
        last = now;
    }
    RestWakeups rest;
    std::int64_t total = 0;
    // Goes over the threads present at the last look. One that went from 40 to 47 switches woke 7
    // times, even if all 7 fell between two looks and left a single time in `at`.
    for (const auto& [thread, count] : last) {
        // A thread started during the rest counts whole: starting it was a wake-up too.
        const auto old = before.find(thread);
        const std::int64_t woke = count - (old == before.end() ? 0 : old->second);
        total += woke;
        if (woke > 0) rest.threads.push_back({thread, woke, at[thread]});
    }
    std::sort(rest.threads.begin(), rest.threads.end(),
              [](const auto& a, const auto& b) { return a.woke > b.woke; });
    rest.per_second = static_cast<double>(total) / static_cast<double>(span.count());
    return rest;
}

StallWatch::StallWatch() {
    last_ns_ = monotonic_ns();
    // Due every millisecond at high priority, so a longer gap between ticks means the loop was
    // busy elsewhere. The source holds `this`: the object must stay where it is until the
    // destructor removes it.
    source_ = g_timeout_add_full(G_PRIORITY_HIGH, 1, &StallWatch::tick, this, nullptr);
}

StallWatch::~StallWatch() {
    g_source_remove(source_);
}

double StallWatch::longest_ms() {
    // Counts the time since the last tick as well, or a stall that the loop has not yet come back
    // from would be missed.
    tick(this);
    return static_cast<double>(longest_ns_) / 1e6;
}

int StallWatch::tick(void* data) {
    auto* self = static_cast<StallWatch*>(data);
    const auto now = monotonic_ns();
    self->longest_ns_ = std::max(self->longest_ns_, now - self->last_ns_);
    self->last_ns_ = now;
    return G_SOURCE_CONTINUE;
}

// Pss splits each shared page among the processes that map it, so the sum does not count it twice:
// 4000 kB shared by four processes adds 1000 kB for each.
std::int64_t tree_pss_kb(pid_t root) {
    std::int64_t total = 0;
    for (pid_t pid : process_tree(root)) {
        const std::string line =
            first_line_of("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
        if (!line.empty()) total += std::stoll(line.substr(4));
    }
    return total;
}

// Counts each physical page once, however many processes of the tree map it. Two processes with
// 100 pages in common and 50 of their own each make 200 frames, or 800 kB with 4 KiB pages.
std::int64_t tree_resident_union_kb(pid_t root) {
    // In a pagemap entry, bit 63 says the page is in memory and bits 0 to 54 hold its frame
    // number.
    constexpr std::uint64_t kPresent = std::uint64_t{1} << 63;
    constexpr std::uint64_t kFrameMask = (std::uint64_t{1} << 55) - 1;
    const long page_size = sysconf(_SC_PAGESIZE);
    std::vector<std::uint64_t> frames;
    bool frames_hidden = false;
    for (pid_t pid : process_tree(root)) {
        const std::string dir = "/proc/" + std::to_string(pid);
        const int pagemap = open((dir + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
        if (pagemap < 0) continue;
        // Only mappings with resident pages are read: the JavaScript engine reserves tens of
        // gigabytes of address space that it never touches.
        std::ifstream smaps(dir + "/smaps");
        std::uint64_t start = 0, end = 0;
        std::vector<std::uint64_t> entries;
        for (std::string line; std::getline(smaps, line);) {
            // A mapping's header starts with its range, as in "7f1000-7f3000 r--p": a hex digit
            // first and a dash before the first space. The range is kept for the Rss line that
            // follows it.
            if (const auto dash = line.find('-'); dash != std::string::npos && dash > 0 &&
                                                  std::isxdigit(line[0]) && line.find(' ') > dash) {
                start = std::stoull(line.substr(0, dash), nullptr, 16);
                end = std::stoull(line.substr(dash + 1), nullptr, 16);
                continue;
            }
            if (line.rfind("Rss:", 0) != 0 || std::stoll(line.substr(4)) == 0) continue;
            const std::uint64_t pages = (end - start) / page_size;
            entries.resize(pages);
            const auto bytes = static_cast<ssize_t>(pages * sizeof(std::uint64_t));
            // pagemap has one 8-byte entry per virtual page: a mapping from 0x5000 with 4 KiB
            // pages begins at entry 5, byte 40. A short read, as when the process ends, skips the
            // mapping.
            if (pread(pagemap, entries.data(), bytes,
                      static_cast<off_t>(start / page_size * sizeof(std::uint64_t))) != bytes)
                continue;
            for (const std::uint64_t entry : entries) {
                if (!(entry & kPresent)) continue;
                // The kernel shows frame number 0 to readers without the privilege. All pages
                // would then merge into one frame, so the function throws after the loop instead
                // of returning a tiny total.
                if ((entry & kFrameMask) == 0) frames_hidden = true;
                frames.push_back(entry & kFrameMask);
            }
        }
        close(pagemap);
    }
    if (frames_hidden) throw std::runtime_error("page frame numbers need root (CAP_SYS_ADMIN)");
    // std::unique drops only neighbouring duplicates, so the frames have to be sorted first.
    std::sort(frames.begin(), frames.end());
    const auto distinct = std::unique(frames.begin(), frames.end()) - frames.begin();
    return static_cast<std::int64_t>(distinct) * page_size / 1024;
}

// Keys are "PID/TID NAME", so threads with the same name stay apart, and a thread that changes its
// name appears under a new key.
std::map<std::string, std::int64_t> tree_thread_switches(pid_t root) {
    std::map<std::string, std::int64_t> switches;
    for (pid_t pid : process_tree(root)) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        std::error_code error;
        // With the error code, a process that is already gone gives an empty loop instead of an
        // exception.
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream status(task.path() / "status");
            std::string name;
            std::int64_t count = 0;
            bool seen = false;
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("Name:", 0) == 0) {
                    // Matches both the voluntary and the nonvoluntary line, so 12 and 3 make 15.
                    name = line.substr(line.find_first_not_of(" \t", 5));
                } else if (line.find("ctxt_switches:") != std::string::npos) {
                    count += std::stoll(line.substr(line.find(':') + 1));
                    seen = true;
                }
            }
            // A thread that ended before its status was read is left out, not entered with 0.
            if (seen)
                switches[std::to_string(pid) + "/" + task.path().filename().string() + " " + name] =
                    count;
        }
    }
    return switches;
}

std::int64_t resident_kb(pid_t pid) {
    const std::string line = first_line_of("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
    // 0 when the process is gone or its status has no such line.
    return line.empty() ? 0 : std::stoll(line.substr(6));
}

std::string machine_description() {
    std::string cpu = first_line_of("/proc/cpuinfo", "model name");
    // Skips the colon and the space after it.
    if (const auto colon = cpu.find(':'); colon != std::string::npos) cpu = cpu.substr(colon + 2);
    utsname name{};
    uname(&name);
    return "nproc=" + std::to_string(std::thread::hardware_concurrency()) + " cpu=\"" + cpu +
           "\" kernel=" + name.release;
}

std::string now_text() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    return text;
}

PrivateDisplay::PrivateDisplay() {
    if (const char* display = std::getenv("DISPLAY"); display && *display) {
        description_ = std::string("DISPLAY=") + display;
        return;
    }
    // Xvfb picks a free display itself and writes its number to the pipe once it listens.
    int ready[2];
    // Made without close-on-exec, unlike Child's pipes: Xvfb must inherit the write end under the
    // very number given to -displayfd.
    if (pipe(ready) != 0) fail_errno("pipe");
    const std::string fd = std::to_string(ready[1]);
    const char* args[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          "1280x1024x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int status =
        posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr, const_cast<char* const*>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy open, the read below would wait forever if Xvfb died without writing a
    // number.
    close(ready[1]);
    if (status != 0) {
        close(ready[0]);
        errno = status;
        fail_errno("cannot start Xvfb (install xvfb, or run under xvfb-run -a)");
    }
    std::string number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    // Children started later inherit this; "99" from the pipe becomes ":99".
    setenv("DISPLAY", (":" + number).c_str(), 1);
    description_ = "Xvfb :" + number;
}

PrivateDisplay::~PrivateDisplay() {
    if (xvfb_ > 0) {
        kill(xvfb_, SIGTERM);
        waitpid(xvfb_, nullptr, 0);
    }
}

}  // namespace vesk::bench
