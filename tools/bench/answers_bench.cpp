#include "bench/answers_bench.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "bench/answer_server.h"
#include "bench/children.h"
#include "bench/measure.h"
#include "page/result_page.h"
#include "settings/settings.h"
#include "support/temp_dir.h"
#include "view/web_processes.h"

namespace vesk::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where the result view ends its web process (3/4 of its 1024 MiB limit).
constexpr double kMemoryMarkMb = 768;

constexpr const char* kPlaces[] = {"上海市",       "北京市",       "广东省广州市", "浙江省杭州市",
                                   "四川省成都市", "湖北省武汉市", "江苏省南京市", "河北省唐山市"};

std::string event_time(int i) {
    // Newest first, a minute apart.
    const int minutes = 1'000'000 - i;
    char text[32];
    std::snprintf(text, sizeof text, "2026-%02d-%02d %02d:%02d:00", 1 + minutes / 43200 % 12,
                  1 + minutes / 1440 % 28, minutes / 60 % 24, minutes % 60);
    return text;
}

std::string event_context(int i) {
    const char* place = kPlaces[i % std::size(kPlaces)];
    const char* next = kPlaces[(i + 3) % std::size(kPlaces)];
    char text[256];
    std::snprintf(text, sizeof text, "【%s】发往%s %d", place, next, i + 1);
    return text;
}

// A classic answer of about `bytes`, as the service writes one: its table, a row per event.
std::string classic_answer_of(std::size_t bytes) {
    std::string html =
        "<table id='showtablecontext' cellspacing='0' cellpadding='4' border='1' "
        "style='width:100%;border-collapse:collapse;font-size:13px'>"
        "<tr style='background:#e8eef7;font-weight:bold'>"
        "<td style='width:150px'>时间</td><td>地点和跟踪进度</td></tr>";
    for (int i = 0; html.size() < bytes; ++i)
        html += "<tr><td>" + event_time(i) + "</td><td>" + event_context(i) + "</td></tr>";
    return html + "</table>";
}

// A current answer of `events` events, newest first, as the service writes one.
std::string current_answer_of(int events) {
    std::string json =
        "{\"message\":\"ok\",\"status\":\"200\",\"state\":\"0\",\"condition\":\"F00\","
        "\"ischeck\":\"0\",\"com\":\"shentong\",\"nu\":\"773248605012\",\"data\":[";
    for (int i = 0; i < events; ++i) {
        if (i) json += ',';
        const std::string time = event_time(i);
        json += "{\"time\":\"" + time + "\",\"ftime\":\"" + time + "\",\"context\":\"" +
                event_context(i) + "\"}";
    }
    return json + "]}";
}

// The peak memory of a window's process and of the web processes below it, looked at every
// 20 ms from a thread of its own while it lives, and whether those web processes have gone
// idle.
class MemoryWatch {
  public:
    explicit MemoryWatch(pid_t root) : root_(root), thread_([this] { run(); }) {}
    ~MemoryWatch() {
        stop_ = true;
        thread_.join();
    }
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

    // The highest VmHWM of any web process of the tree (its whole life's peak) or its highest
    // VmRSS since the watch began, in MB; a web process ended and started anew keeps its count.
    double web_peak_mb() const { return static_cast<double>(web_hwm_kb_) / 1024; }
    double web_resident_peak_mb() const { return static_cast<double>(web_rss_kb_) / 1024; }
    double own_peak_mb() const { return static_cast<double>(own_hwm_kb_) / 1024; }

    // Waits until the web processes have used no processor time for 1 s (or `limit` passed);
    // returns the clock at their last use of it.
    std::int64_t wait_settled(std::chrono::milliseconds limit) const {
        const auto end = monotonic_ns() + limit.count() * 1'000'000;
        while (monotonic_ns() < end && monotonic_ns() - last_busy_ns_ < 1'000'000'000)
            std::this_thread::sleep_for(50ms);
        return last_busy_ns_;
    }

  private:
    void run() {
        while (!stop_) {
            long long ticks = 0;
            for (const pid_t pid : process_tree(root_)) {
                if (pid == root_) {
                    own_hwm_kb_ = std::max(own_hwm_kb_.load(), process_status_kb(pid, "VmHWM"));
                    continue;
                }
                if (!test::process_name(pid).starts_with("WebKitWebProces")) continue;
                web_hwm_kb_ = std::max(web_hwm_kb_.load(), process_status_kb(pid, "VmHWM"));
                web_rss_kb_ = std::max(web_rss_kb_.load(), process_status_kb(pid, "VmRSS"));
                ticks += std::max(0LL, process_activity(pid).cpu_ticks);
            }
            if (ticks != ticks_) {
                ticks_ = ticks;
                last_busy_ns_ = monotonic_ns();
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    pid_t root_;
    std::atomic<bool> stop_ = false;
    std::atomic<long> web_hwm_kb_ = 0, web_rss_kb_ = 0, own_hwm_kb_ = 0;
    std::atomic<std::int64_t> last_busy_ns_ = monotonic_ns();
    long long ticks_ = -1;
    std::thread thread_;
};

// One window's run: from the click on OK to the page showing (as the X server sees it) and
// to its web process settling, and the peaks of memory.
struct Shown {
    double shown_ms = 0;
    double settled_ms = 0;
    double web_peak_mb = 0;
    double own_peak_mb = 0;
};

Shown show_once(XWatch& x, const std::vector<std::string>& argv,
                const std::vector<std::string>& environment) {
    Child child(argv, environment);
    Shown shown;
    {
        const MemoryWatch memory(child.pid());
        const StartTimes times =
            x.follow(child.pid(), child.started_ns(), StartPlan::TypeAndQuery, 120s);
        const std::int64_t clicked_ns =
            child.started_ns() + static_cast<std::int64_t>(times.clicked * 1e6);
        const std::int64_t settled_ns = memory.wait_settled(60s);
        if (times.other_windows > 0)
            throw std::runtime_error(argv.front() +
                                     ": a message box came up where the answer's page was awaited");
        shown.shown_ms = times.page - times.clicked;
        shown.settled_ms = static_cast<double>(std::max(settled_ns, clicked_ns) - clicked_ns) / 1e6;
        shown.web_peak_mb = memory.web_peak_mb();
        shown.own_peak_mb = memory.own_peak_mb();
    }
    child.terminate(10s);
    return shown;
}

struct Series {
    std::vector<double> shown, settled, web, own;
    void add(const Shown& s) {
        shown.push_back(s.shown_ms);
        settled.push_back(s.settled_ms);
        web.push_back(s.web_peak_mb);
        own.push_back(s.own_peak_mb);
    }
    void drop_first() {
        for (auto* values : {&shown, &settled, &web, &own}) values->erase(values->begin());
    }
};

std::string wait_line(Child& child, const std::string& prefix) {
    for (;;) {
        const std::string line = child.read_line(120s);
        if (line.rfind(prefix, 0) == 0) return line;
    }
}

std::vector<std::string> config_of(const test::TempConfigHome& home) {
    return {"XDG_CONFIG_HOME=" + home.path().string()};
}

QuerySettings run_settings(const std::string& base) {
    QuerySettings settings(base, "5a3f0c7e9b1d2468");
    // The same parcel again and again: each press is a query, not a page kept from the last.
    settings.Parcels.Remember = "false";
    return settings;
}

// The classic answer of 10 MB: vesk from OK to its page, against the plain WebKit window
// showing the same page from memory at its own OK, alternating; and the largest answer the
// exchange reads, vesk alone.
void measure_classic_answers(XWatch& x, const std::string& program, const std::string& webkit,
                             const fs::path& scratch, int runs,
                             std::vector<ParcelFigure>& figures) {
    const std::string classic = classic_answer_of(10'000'000);
    std::cerr << "vesk-bench: answers: " << runs << " runs each of a " << classic.size()
              << "-byte classic answer" << std::endl;
    fs::create_directories(scratch);
    const fs::path page = scratch / "answer_10mb.html";
    std::ofstream(page, std::ios::binary) << build_result_page(classic);
    Series classic_runs[2], largest_runs;
    {
        AnswerServer server(classic, "text/html; charset=utf-8");
        const test::TempConfigHome home;
        save_settings(settings_file_path(), run_settings(server.base_address()));
        const std::vector<std::string> windows[] = {{program},
                                                    {webkit, "--default", page, "--on-ok"}};
        for (int round = 0; round <= runs; ++round)
            for (int k = 0; k < 2; ++k) {
                const int which = (k + round) % 2;
                std::this_thread::sleep_for(200ms);
                classic_runs[which].add(show_once(
                    x, windows[which], which == 0 ? config_of(home) : std::vector<std::string>{}));
            }
        // The largest answer the exchange reads, vesk alone: the plain window would take
        // gigabytes for it.
        server.set_body(classic_answer_of(16 * 1024 * 1024 - 4096));
        for (int run = 0; run <= runs; ++run)
            largest_runs.add(show_once(x, {program}, config_of(home)));
    }
    for (auto& series : classic_runs) series.drop_first();
    largest_runs.drop_first();
    const auto& own_classic = classic_runs[0];
    const auto& ref_classic = classic_runs[1];
    figures.push_back({"answer_10mb", median(own_classic.shown), "ms", 1,
                       median(own_classic.shown) / median(ref_classic.shown), 1.0});
    figures.push_back({"web_memory_peak_10mb", median(own_classic.web), "MB", 1, 0, kMemoryMarkMb});
    figures.push_back({"answer_10mb_settled", median(own_classic.settled), "ms", 1,
                       median(own_classic.settled) / median(ref_classic.settled), 0});
    figures.push_back({"vesk_memory_peak_10mb", median(own_classic.own), "MB", 1, 0, 0});
    figures.push_back({"ref_answer_10mb", median(ref_classic.shown), "ms", 1, 0, 0});
    figures.push_back({"ref_answer_10mb_settled", median(ref_classic.settled), "ms", 1, 0, 0});
    figures.push_back({"ref_web_memory_peak_10mb", median(ref_classic.web), "MB", 1, 0, 0});
    figures.push_back({"answer_16mib", median(largest_runs.shown), "ms", 1, 0, 0});
    figures.push_back(
        {"web_memory_peak_16mib", median(largest_runs.web), "MB", 1, 0, kMemoryMarkMb});
    figures.push_back({"vesk_memory_peak_16mib", median(largest_runs.own), "MB", 1, 0, 0});
    fs::remove(page);
}

// A current answer of 100,000 events: vesk from OK to its page, then its page of all events
// (a window in process of its own, which says when that page has loaded).
void measure_current_answers(XWatch& x, const std::string& program, const std::string& own,
                             int runs, std::vector<ParcelFigure>& figures) {
    const std::string current = current_answer_of(100'000);
    std::cerr << "vesk-bench: answers: " << runs << " runs of a " << current.size()
              << "-byte current answer" << std::endl;
    AnswerServer server(current, "application/json; charset=utf-8");
    // The window's courier box starts at 自动识别 for the current interface: the number is
    // recognised first, as the service does it.
    server.set_body_for("/autonumber/", R"([{"comCode":"shentong","name":"申通","lengthPre":12}])",
                        "application/json; charset=utf-8");
    const test::TempConfigHome home;
    QuerySettings settings = run_settings(server.base_address());
    settings.Interface = std::string(kCurrentInterface);
    settings.Current.Address = server.base_address();
    settings.Current.RecognitionAddress = server.base_address();
    settings.Current.Customer = "VESKBENCH";
    settings.Current.Key = "Bk3nQ7xLp2Rs9tZw";
    save_settings(settings_file_path(), settings);
    Series events_runs;
    for (int run = 0; run <= runs; ++run) events_runs.add(show_once(x, {program}, config_of(home)));
    events_runs.drop_first();

    std::vector<double> all_ms, all_web, all_own;
    for (int run = 0; run <= runs; ++run) {
        Child child({own, "--child-startup"}, config_of(home));
        wait_line(child, "started");
        child.send("query 1");
        wait_line(child, "done");
        std::this_thread::sleep_for(1s);
        const MemoryWatch memory(child.pid());
        child.send("events");
        const std::string line = wait_line(child, "events ");
        memory.wait_settled(30s);
        if (run > 0) {
            all_ms.push_back(std::stod(line.substr(7)));
            all_web.push_back(memory.web_resident_peak_mb());
            all_own.push_back(memory.own_peak_mb());
        }
        child.finish(10s);
    }
    figures.push_back({"answer_100k_events", median(events_runs.shown), "ms", 1, 0, 1000});
    figures.push_back({"web_memory_peak_100k", median(events_runs.web), "MB", 1, 0, kMemoryMarkMb});
    figures.push_back({"all_events_100k", median(all_ms), "ms", 1, 0, 1000});
    figures.push_back({"web_memory_all_events_100k", median(all_web), "MB", 1, 0, kMemoryMarkMb});
    figures.push_back({"answer_100k_events_settled", median(events_runs.settled), "ms", 1, 0, 0});
    figures.push_back({"vesk_memory_peak_100k", median(events_runs.own), "MB", 1, 0, 0});
    figures.push_back({"vesk_memory_peak_all_events_100k", median(all_own), "MB", 1, 0, 0});
    figures.push_back(
        {"answer_100k_bytes", static_cast<double>(current.size()) / 1e6, "MB", 1, 0, 0});
}

}  // namespace

std::vector<ParcelFigure> measure_answers(XWatch& x, const std::string& program,
                                          const std::string& webkit, const std::string& own,
                                          const fs::path& scratch, int runs) {
    std::vector<ParcelFigure> figures;
    measure_classic_answers(x, program, webkit, scratch, runs, figures);
    measure_current_answers(x, program, own, runs, figures);
    return figures;
}

}  // namespace vesk::bench
