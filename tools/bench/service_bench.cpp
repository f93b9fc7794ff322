#include "bench/service_bench.h"

#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "bench/figures.h"
#include "bench/measure.h"
#include "sample_service/server.h"
#include "settings/settings.h"
#include "store/parcel_store.h"
#include "support/sample_settings.h"
#include "support/stored_parcels.h"
#include "support/x11_hints.h"

// Last: Xlib's macros (None, Status) would break the headers above.
#include <X11/Xlib.h>

namespace vesk::bench {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Numbers the sample service knows on its current interface, each recognised: every second
// launch asks a number of its own, as within the half hour the window would show the answer
// it kept instead of asking.
const char* const kNumbers[] = {
    "773248605012",    "YT7459236018824", "4315628709534",   "1187460293514", "JDV004185296370",
    "SF1402857369145", "DPK6038417529",   "JT5093817264053", "9872635410298", "557203948617",
    "EA204817365CN",   "EB730591846CN",   "EC481920573CN",   "ED915063728CN", "668012937455",
};
constexpr int kMostRuns = sizeof kNumbers / sizeof kNumbers[0];

// How long the background vesk rests after its window closed before its memory is read, and
// over how long its wake-ups are counted.
constexpr auto kSettle = 5s;
constexpr auto kWakeupSpan = 60s;

// A session bus of the run's own: vesk is unique on its bus, and one the user runs must
// neither take these command lines nor be ended by them.
class PrivateBus {
  public:
    PrivateBus() {
        gchar* daemon = g_find_program_in_path("dbus-daemon");
        if (!daemon) throw std::runtime_error("no dbus-daemon (package dbus-daemon)");
        child_ = std::make_unique<Child>(
            std::vector<std::string>{daemon, "--session", "--nofork", "--print-address=1"});
        g_free(daemon);
        address_ = child_->read_line(10s);
    }
    ~PrivateBus() { child_->terminate(10s); }
    const std::string& address() const { return address_; }

  private:
    std::unique_ptr<Child> child_;
    std::string address_;
};

// Waits for the answer to `number`; the time from `since_ns` to it, in milliseconds.
double wait_for_answer(const fs::path& data_home, const std::string& number,
                       std::int64_t since_ns) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!test::page_kept(test::store_file_in(data_home), number)) {
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("no answer shown for " + number);
        std::this_thread::sleep_for(1ms);
    }
    return static_cast<double>(monotonic_ns() - since_ns) / 1e6;
}

// Closes the windows of `pid` as the window manager does when the user closes one. A window
// may go while it is looked at: the X errors that gives are ignored.
void close_windows(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) throw std::runtime_error("no X display");
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    for (const Window window : test::windows_of(display, pid))
        test::send_window_manager_close(display, window);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
}

// Whether `pid` runs (an ended child not yet reaped is a zombie).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

void wait_until(const std::function<bool()>& done, std::chrono::seconds limit,
                const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) throw std::runtime_error(what);
        std::this_thread::sleep_for(10ms);
    }
}

// The settings of these runs: the current interface of the sample service, its demo account,
// parcels remembered and watched.
void save_service_settings(const fs::path& config_home, const std::string& base) {
    QuerySettings settings;
    test::point_at_sample_service(settings, base);
    settings.Current.Phone = "5621";
    settings.Parcels.Remember = "true";
    settings.Parcels.Watch = "true";
    settings.Parcels.WatchMinutes = "30";
    save_settings((config_home / "vesk" / "settings.ini").string(), settings);
}

// A parcel on its way, answered a moment ago: the watch has it to follow, and nothing due
// for half an hour.
void remember_one_on_its_way(const fs::path& data_home) {
    store::Answered answer;
    answer.key = {"current", "zhongtong", "78631405927361"};
    answer.courier_name = "中通快递";
    answer.outcome.state_code = "0";
    answer.outcome.state_words = "在途";
    answer.outcome.page = "<p>在途</p>";
    answer.checked = test::ago(0s);
    test::remember(test::store_file_in(data_home), {answer});
}

}  // namespace

std::vector<ParcelFigure> measure_service(XWatch& x, const std::string& program,
                                          const std::string& bare_window, const fs::path& scratch,
                                          const std::string& service_base, int runs) {
    runs = std::min(runs, kMostRuns);
    progress("service: " + std::to_string(runs) +
             " runs of the background and of the bare window, and of a second and a cold "
             "vesk NUMBER; " +
             std::to_string(kWakeupSpan.count()) + " s of wake-ups in the background");
    PrivateBus bus;
    const fs::path config_home = scratch / "config";
    save_service_settings(config_home, service_base);
    const auto environment = [&](const fs::path& data_home) {
        return std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                        "XDG_CONFIG_HOME=" + config_home.string(),
                                        "XDG_DATA_HOME=" + data_home.string()};
    };

    // Memory: the background vesk a few seconds after its window closed, against the bare
    // window at rest; the last background vesk then rests for the wake-ups.
    std::vector<double> background_pss, bare_pss;
    RestWakeups rest;
    for (int run = 0; run < runs; ++run) {
        {
            Child bare({bare_window}, environment(scratch / "bare"));
            x.follow(bare.pid(), bare.started_ns(), StartPlan::Look, 60s);
            std::this_thread::sleep_for(kSettle);
            bare_pss.push_back(static_cast<double>(tree_pss_kb(bare.pid())) / 1024);
            bare.terminate(10s);
        }
        const fs::path data_home = scratch / ("background-" + std::to_string(run));
        remember_one_on_its_way(data_home);
        Child vesk({program, kNumbers[run]}, environment(data_home));
        x.follow(vesk.pid(), vesk.started_ns(), StartPlan::Look, 60s);
        wait_for_answer(data_home, kNumbers[run], vesk.started_ns());
        close_windows(vesk.pid());
        wait_until([&] { return !test::has_web_process(vesk.pid()); }, 30s,
                   "the web processes stayed after the window closed");
        std::this_thread::sleep_for(kSettle);
        if (!running(vesk.pid())) throw std::runtime_error("vesk ended with its window");
        background_pss.push_back(static_cast<double>(tree_pss_kb(vesk.pid())) / 1024);
        if (run == runs - 1) rest = wakeups_at_rest(vesk.pid(), kWakeupSpan);
        vesk.terminate(10s);
    }

    // From a second vesk NUMBER to its answer in the running window, against a cold vesk
    // NUMBER to its answer, alternating.
    std::vector<double> second_ms, cold_ms;
    {
        const fs::path running_home = scratch / "running";
        fs::create_directories(running_home);
        Child running({program}, environment(running_home));
        x.follow(running.pid(), running.started_ns(), StartPlan::Look, 60s);
        std::this_thread::sleep_for(1s);
        for (int run = 0; run < runs; ++run) {
            const std::string number = kNumbers[run];
            {
                Child second({program, number}, environment(running_home));
                second_ms.push_back(wait_for_answer(running_home, number, second.started_ns()));
                second.finish(10s);
            }
            std::this_thread::sleep_for(200ms);
            {
                const fs::path cold_home = scratch / ("cold-" + std::to_string(run));
                fs::create_directories(cold_home);
                // The running vesk is the session's one: a cold start needs a bus of its own.
                PrivateBus own;
                auto cold_environment = environment(cold_home);
                cold_environment[0] = "DBUS_SESSION_BUS_ADDRESS=" + own.address();
                Child cold({program, number}, cold_environment);
                cold_ms.push_back(wait_for_answer(cold_home, number, cold.started_ns()));
                cold.terminate(10s);
            }
            std::this_thread::sleep_for(200ms);
        }
        running.terminate(10s);
    }

    std::vector<ParcelFigure> figures = {
        {"service_memory", median(background_pss), "MB", 1,
         median(background_pss) / median(bare_pss), 1.5},
        {"service_wakeups", rest.per_second, "/s", 3, 0, 0.05},
        {"second_launch_answer", median(second_ms), "ms", 1, median(second_ms) / median(cold_ms),
         0.5},
        {"ref_bare_window_memory_idle", median(bare_pss), "MB", 1, 0, 0},
        {"ref_cold_launch_answer", median(cold_ms), "ms", 1, 0, 0},
    };
    for (std::size_t i = 0; i < rest.threads.size() && i < 5; ++i)
        figures.push_back(
            {"service_wakeups_thread " + rest.threads[i].name,
             static_cast<double>(rest.threads[i].woke) / static_cast<double>(kWakeupSpan.count()),
             "/s", 3, 0, 0});
    return figures;
}

}  // namespace vesk::bench
