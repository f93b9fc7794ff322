// vesk-bench: measures vesk's exchange, query, start-up and memory, each side by side with a
// reference in the same run, and prints one line per figure:
//   NAME VALUE UNIT ratio=R target=T
// followed by the reference figures (ref_…) on lines of their own. Needs an X display; starts
// a private Xvfb when DISPLAY is unset.
#include <sys/socket.h>

#include <X11/keysym.h>
#include <gtkmm/entry.h>
#include <gtkmm/main.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/answer_server.h"
#include "bench/answers_bench.h"
#include "bench/children.h"
#include "bench/clipboard_bench.h"
#include "bench/curl_fetch.h"
#include "bench/measure.h"
#include "bench/parcels_bench.h"
#include "bench/service_bench.h"
#include "bench/ui_stall.h"
#include "bench/view_probe.h"
#include "bench/x_watch.h"
#include "courier/courier_box.h"
#include "page/result_page.h"
#include "query/composition.h"
#include "query/current_answer.h"
#include "query/current_query.h"
#include "query/fetch.h"
#include "sample_service/server.h"
#include "settings/settings.h"
#include "shell/error_box.h"
#include "shell/main.h"
#include "support/temp_dir.h"
#include "view/result_view.h"

namespace {

using namespace vesk::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kServiceKey[] = "5a3f0c7e9b1d2468";

// The benchmark's settings for the sample service at `base`: the same parcel is asked for
// again and again, so it is not remembered (a remembered parcel asked for again within half
// an hour shows its kept page instead of a query).
vesk::QuerySettings bench_settings(const std::string& base) {
    vesk::QuerySettings settings(base, kServiceKey);
    settings.Parcels.Remember = "false";
    return settings;
}

constexpr char kUsage[] =
    "usage: vesk-bench [--exchanges N] [--queries N] [--starts N] [--memory-runs N] [--only "
    "PARTS]\n"
    "  --exchanges N    timed exchanges of each kind (default 200)\n"
    "  --queries N      timed queries and floor runs in the window (default 100)\n"
    "  --starts N       cold starts of each window (default 10)\n"
    "  --memory-runs N  memory runs of each window (default 5)\n"
    "  --only PARTS     only these, comma-separated: exchange, startup, from_ok, couriers,\n"
    "                   idle, wakeups, memory, large, ok_press, query, stall, parcels,\n"
    "                   answers, service, clipboard\n"
    "                   (default all)\n"
    "Needs an X display; starts a private Xvfb when DISPLAY is unset.\n";

struct Options {
    int exchanges = 200;
    int queries = 100;
    int starts = 10;
    int memory_runs = 5;
    std::string only;
};

// One printed line: a figure of the program, or a reference figure (ref_…) or other detail
// printed after all figures. Only figures with a target can miss it.
struct Figure {
    std::string line;
    bool reference = true;
    bool met = true;
};

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

Figure ratio_figure(const std::string& name, double value, const std::string& unit, int decimals,
                    double reference, double target) {
    const double ratio = value / reference;
    return {name + " " + fixed(value, decimals) + " " + unit + " ratio=" + fixed(ratio, 3) +
                " target=" + fixed(target, target * 10 == std::round(target * 10) ? 1 : 2),
            false, ratio <= target};
}

Figure reference_figure(const std::string& name, double value, const std::string& unit,
                        int decimals) {
    return {name + " " + fixed(value, decimals) + " " + unit};
}

void progress(const std::string& text) {
    std::cerr << "vesk-bench: " << text << std::endl;
}

double ms_between(std::int64_t from_ns, std::int64_t to_ns) {
    return static_cast<double>(to_ns - from_ns) / 1e6;
}

std::string own_binary() {
    return fs::read_symlink("/proc/self/exe");
}

// 1. The exchange alone: FetchQueryResult against libcurl, alternating, same request.
std::vector<Figure> measure_exchange(const std::string& address, int count) {
    progress("exchange: " + std::to_string(count) + " queries each way");
    auto time_one = [&](const std::function<std::string()>& fetch, std::string& body) {
        const auto start = monotonic_ns();
        body = fetch();
        return ms_between(start, monotonic_ns());
    };
    const auto vesk_fetch = [&] { return FetchQueryResult(address, vesk::TextEncoding::Gbk); };
    const auto curl = [&] { return curl_fetch(address); };
    std::string vesk_body;
    std::string curl_body;
    for (int i = 0; i < 20; ++i) {
        time_one(vesk_fetch, vesk_body);
        time_one(curl, curl_body);
    }
    if (vesk_body != curl_body || vesk_body.find("showtablecontext") == std::string::npos)
        throw std::runtime_error("FetchQueryResult and libcurl got different answers");

    std::vector<double> vesk_ms;
    std::vector<double> curl_ms;
    for (int i = 0; i < count; ++i) {
        // Each goes first half of the time, so neither gains from following the other.
        if (i % 2 == 0) {
            vesk_ms.push_back(time_one(vesk_fetch, vesk_body));
            curl_ms.push_back(time_one(curl, curl_body));
        } else {
            curl_ms.push_back(time_one(curl, curl_body));
            vesk_ms.push_back(time_one(vesk_fetch, vesk_body));
        }
    }
    const double vesk_median = median(vesk_ms);
    const double curl_median = median(curl_ms);
    return {ratio_figure("exchange", vesk_median, "ms", 3, curl_median, 1.0),
            reference_figure("ref_exchange_curl", curl_median, "ms", 3)};
}

std::string wait_for(Child& child, const std::string& word,
                     const std::function<void(const std::string&)>& on_other = {}) {
    for (;;) {
        const std::string line = child.read_line(60s);
        if (line == word) return line;
        if (on_other) on_other(line);
    }
}

fs::path build_directory() {
    return fs::path(own_binary()).parent_path();
}

// The windows timed from outside, each a process of its own as a user would start it.
struct Contender {
    std::string name;
    std::vector<std::string> argv;
    StartPlan plan;
    std::vector<std::string> environment = {};
};

// What the program's start-up sets unless the user did, set back to the libraries' defaults.
const std::vector<std::string> kWithGl = {"GDK_GL=", "WEBKIT_DISABLE_DMABUF_RENDERER=0"};

std::vector<Contender> contenders(const fs::path& page) {
    const fs::path build = build_directory();
    const std::string webkit = build / "vesk-bench-webkit";
    return {
        {"vesk", {build / "vesk"}, StartPlan::TypeAndQuery},
        {"ref", {webkit, "--default", page}, StartPlan::TypeAndWaitForPage},
        {"ref_like", {webkit, "--like", page}, StartPlan::TypeAndWaitForPage},
        {"ref_gtk", {build / "vesk-bench-gtk"}, StartPlan::Type},
        // The program with GL and GPU buffers allowed, to show what turning them off gains.
        {"vesk_with_gl", {build / "vesk"}, StartPlan::TypeAndQuery, kWithGl},
    };
}

StartTimes start_once(XWatch& x, const std::vector<std::string>& argv, StartPlan plan,
                      const std::vector<std::string>& environment = {}) {
    Child child(argv, environment);
    const StartTimes times = x.follow(child.pid(), child.started_ns(), plan, 60s);
    child.terminate(10s);
    return times;
}

// Runs `once(i)` for each of `count` kinds `rounds` times, the kinds in turn, each going
// first equally often, after one start of each so that all find their files in the page
// cache.
void alternate(std::size_t count, int rounds, const std::function<void(std::size_t)>& once) {
    for (std::size_t k = 0; k < count; ++k) once(k);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < count; ++k) {
            std::this_thread::sleep_for(200ms);
            once((k + static_cast<std::size_t>(round)) % count);
        }
    }
}

struct StartSeries {
    std::vector<double> mapped, drawn, typed, page, lag;
};

// 3. Start-up, timed from outside by what the X server sees: the window mapped, its first
// frame, the tracking number typed the moment that frame lands showing as glyphs, and for
// vesk the first answer's page after OK (the references show the same page, loaded at
// start). Against a GTK window holding a WebKit view with default settings, one with the
// settings of vesk's view, and a GTK window with the same controls and no WebKit.
std::vector<Figure> measure_startup(XWatch& x, const fs::path& page, int count) {
    progress("start-up: " + std::to_string(count) + " starts of each window");
    const auto kinds = contenders(page);
    std::vector<StartSeries> series(kinds.size());
    alternate(kinds.size(), count, [&](std::size_t k) {
        const StartTimes times = start_once(x, kinds[k].argv, kinds[k].plan, kinds[k].environment);
        auto& s = series[k];
        s.mapped.push_back(times.mapped);
        s.drawn.push_back(times.drawn);
        s.typed.push_back(times.typed);
        s.lag.push_back(times.typed - times.drawn);
        if (times.page) s.page.push_back(times.page);
    });
    // The warm-up starts count too little to matter but are left out.
    for (auto& s : series)
        for (auto* values : {&s.mapped, &s.drawn, &s.typed, &s.lag}) values->erase(values->begin());
    for (auto& s : series)
        if (!s.page.empty()) s.page.erase(s.page.begin());
    const auto& own = series[0];
    const auto& ref = series[1];
    const auto& gtk = series[3];
    std::vector<Figure> figures = {
        ratio_figure("window_drawn", median(own.drawn), "ms", 1, median(ref.drawn), 0.5),
        ratio_figure("window_drawn_vs_gtk", median(own.drawn), "ms", 1, median(gtk.drawn), 1.2),
        ratio_figure("input_ready", median(own.typed), "ms", 1, median(ref.typed), 0.55),
        ratio_figure("input_ready_vs_gtk", median(own.typed), "ms", 1, median(gtk.typed), 1.2),
        ratio_figure("first_answer", median(own.page), "ms", 1, median(ref.page), 1.1),
        reference_figure("window_mapped", median(own.mapped), "ms", 1),
        reference_figure("input_lag", median(own.lag), "ms", 1),
    };
    for (std::size_t k = 1; k < kinds.size(); ++k) {
        const auto& s = series[k];
        const std::string& name = kinds[k].name;
        figures.push_back(reference_figure(name + "_window_mapped", median(s.mapped), "ms", 1));
        figures.push_back(reference_figure(name + "_window_drawn", median(s.drawn), "ms", 1));
        figures.push_back(reference_figure(name + "_input_ready", median(s.typed), "ms", 1));
        figures.push_back(reference_figure(name + "_input_lag", median(s.lag), "ms", 1));
        if (!s.page.empty())
            figures.push_back(reference_figure(
                name + (kinds[k].plan == StartPlan::TypeAndQuery ? "_first_answer" : "_view_ready"),
                median(s.page), "ms", 1));
    }
    return figures;
}

// 3b. The first answer timed from the click on OK, the number typed by hand: the program,
// which makes its view when the typing starts, against the same start-up with the view
// made as soon as the window is drawn (vesk-bench --child-startup).
std::vector<Figure> measure_first_answer_from_ok(XWatch& x, int count) {
    progress("first answer from OK: " + std::to_string(count) + " starts of each window");
    const std::vector<std::string> windows[] = {{build_directory() / "vesk"},
                                                {own_binary(), "--child-startup"}};
    std::vector<double> from_ok[2];
    alternate(2, count, [&](std::size_t k) {
        const StartTimes times = start_once(x, windows[k], StartPlan::TypeByHandAndQuery);
        from_ok[k].push_back(times.page - times.clicked);
    });
    for (auto& values : from_ok) values.erase(values.begin());
    return {
        ratio_figure("first_answer_from_ok", median(from_ok[0]), "ms", 1, median(from_ok[1]), 1.0),
        reference_figure("ref_view_made_first_answer_from_ok", median(from_ok[1]), "ms", 1)};
}

// Memory settles a little after start; this is when it is read.
constexpr auto kIdleAfterStart = 3s;

// 5. Memory of each window's process tree 3 s after its start, with no query: PSS, and the
// union of the distinct pages resident in the tree.
std::vector<Figure> measure_memory_idle(XWatch& x, const fs::path& page, int runs) {
    progress("idle memory: " + std::to_string(runs) + " runs of each window");
    const auto kinds = contenders(page);
    std::vector<std::vector<double>> pss(kinds.size()), pages(kinds.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            Child child(kinds[k].argv, kinds[k].environment);
            x.follow(child.pid(), child.started_ns(), StartPlan::Look, 60s);
            const auto at = std::chrono::nanoseconds(child.started_ns()) + kIdleAfterStart;
            std::this_thread::sleep_for(at - std::chrono::nanoseconds(monotonic_ns()));
            pss[k].push_back(static_cast<double>(tree_pss_kb(child.pid())) / 1024);
            pages[k].push_back(static_cast<double>(tree_resident_union_kb(child.pid())) / 1024);
            child.terminate(10s);
        }
    }
    std::vector<Figure> figures = {
        ratio_figure("memory_idle", median(pss[0]), "MB", 1, median(pss[1]), 0.3),
        {"memory_idle_pages " + fixed(median(pages[0]), 1) +
             " MB ratio=" + fixed(median(pages[0]) / median(pages[1]), 3) + " target=-",
         false},
    };
    for (std::size_t k = 1; k < kinds.size(); ++k) {
        figures.push_back(
            reference_figure(kinds[k].name + "_memory_idle", median(pss[k]), "MB", 1));
        figures.push_back(
            reference_figure(kinds[k].name + "_memory_idle_pages", median(pages[k]), "MB", 1));
    }
    return figures;
}

// The wake-ups of every thread of `child`'s tree over `span` of rest, per second, and the
// threads that woke, most first, each with the times into the rest at which it woke (looked
// at every half second: reading /proc wakes none of them).
struct RestWakeups {
    struct Thread {
        std::string name;
        std::int64_t woke = 0;
        std::vector<double> at;  // seconds into the rest
    };
    double per_second = 0;
    std::vector<Thread> threads;
};

RestWakeups wakeups_at_rest(pid_t child, std::chrono::seconds span) {
    constexpr auto kLook = 500ms;
    const auto start = std::chrono::steady_clock::now();
    const auto before = tree_thread_switches(child);
    auto last = before;
    std::map<std::string, std::vector<double>> at;
    for (auto next = start + kLook; next <= start + span; next += kLook) {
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

// 8. Wake-ups at rest of the real program's whole process tree, thread by thread: 30 s
// before any query (from 3 s after start), 30 s after a query (from 2 s after its page
// showed) and the 30 s after those, when the web engine's own one-off timers of a page
// (due up to about 30 s after it) are behind it.
std::vector<Figure> measure_idle_wakeups(XWatch& x) {
    constexpr auto kRest = 30s;
    progress("wake-ups at rest: 3 x " + std::to_string(kRest.count()) + " s");
    const std::string program = build_directory() / "vesk";
    std::vector<Figure> figures;
    std::vector<Figure> threads;
    auto add = [&](const std::string& name, const RestWakeups& rest) {
        const double target = 0.2;
        figures.push_back(
            {name + " " + fixed(rest.per_second, 2) + " /s target=" + fixed(target, 1), false,
             rest.per_second <= target});
        for (std::size_t i = 0; i < rest.threads.size() && i < 5; ++i) {
            std::string at;
            for (const double seconds : rest.threads[i].at) at += " " + fixed(seconds, 1);
            threads.push_back(reference_figure(
                name + "_thread " + rest.threads[i].name,
                static_cast<double>(rest.threads[i].woke) / static_cast<double>(kRest.count()),
                "/s at" + at + " s", 2));
        }
    };
    for (const bool query : {true, false}) {
        Child child({program});
        x.follow(child.pid(), child.started_ns(), query ? StartPlan::TypeAndQuery : StartPlan::Look,
                 60s);
        std::this_thread::sleep_for(query ? 2s : kIdleAfterStart);
        add(query ? "idle_wakeups" : "idle_wakeups_before_query",
            wakeups_at_rest(child.pid(), kRest));
        if (query) add("idle_wakeups_later", wakeups_at_rest(child.pid(), kRest));
        child.terminate(10s);
    }
    figures.insert(figures.end(), threads.begin(), threads.end());
    return figures;
}

// A copy of the program in a directory of its own, with `list` as its courier list.
fs::path program_copy(const fs::path& directory, const std::string& list) {
    fs::create_directories(directory);
    for (const auto& entry : fs::directory_iterator(build_directory())) {
        const std::string name = entry.path().filename();
        if (name == "vesk" || name.ends_with(".so"))
            fs::copy_file(entry.path(), directory / name, fs::copy_options::overwrite_existing);
    }
    std::ofstream(directory / "com.txt", std::ios::binary) << list;
    return directory / "vesk";
}

// A courier list of `lines` made-up entries, as a long com.txt would be.
std::string long_courier_list(int lines) {
    std::string list;
    char line[64];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "courier %06d|c%06d\r\n", i, i);
        list += line;
    }
    return list;
}

// 6. The window drawn with courier lists of 100,000 and 1,000,000 lines, against the shipped
// list; with a million, each key typed into 公司 from the first frame on (one every 100 ms
// for 4 s: a courier name, then the text taken back) until the window shows it, and the
// memory each entry takes beyond the file's bytes once the list is in.
std::vector<Figure> measure_couriers(XWatch& x, const fs::path& scratch, int count) {
    progress("courier list: " + std::to_string(count) + " starts with each list");
    std::ifstream shipped_file(build_directory() / "com.txt", std::ios::binary);
    std::ostringstream shipped;
    shipped << shipped_file.rdbuf();
    const std::string million = long_courier_list(1000000);
    const std::string programs[] = {program_copy(scratch / "shipped", shipped.str()),
                                    program_copy(scratch / "100k", long_courier_list(100000)),
                                    program_copy(scratch / "1m", million)};
    std::vector<double> drawn[3];
    alternate(3, count, [&](std::size_t k) {
        drawn[k].push_back(start_once(x, {programs[k]}, StartPlan::Look).drawn);
    });
    for (auto& values : drawn) values.erase(values.begin());

    std::vector<unsigned long> keys;
    for (const char c : std::string("courier 5")) keys.push_back(c == ' ' ? XK_space : c);
    for (std::size_t i = 0, typed = keys.size(); i < typed; ++i) keys.push_back(XK_BackSpace);
    while (keys.size() < 40) keys.insert(keys.end(), keys.begin(), keys.begin() + 18);
    keys.resize(40);
    std::vector<double> first_key, slowest_key;
    for (int run = 0; run < 3; ++run) {
        Child child({programs[2]});
        const auto latencies = x.key_latencies(child.pid(), keys, 100ms, 60s);
        child.terminate(10s);
        first_key.push_back(latencies.front());
        slowest_key.push_back(*std::max_element(latencies.begin(), latencies.end()));
    }

    // The list is in the box within a few seconds; its memory is read after 8.
    std::vector<double> per_entry;
    for (int run = 0; run < 3; ++run) {
        std::int64_t resident[2] = {};
        for (const int k : {0, 2}) {
            Child child({programs[k]});
            x.follow(child.pid(), child.started_ns(), StartPlan::Look, 60s);
            std::this_thread::sleep_for(8s);
            resident[k == 0 ? 0 : 1] = resident_kb(child.pid());
            child.terminate(10s);
        }
        const double beyond = static_cast<double>(resident[1] - resident[0]) * 1024 -
                              static_cast<double>(million.size());
        per_entry.push_back(beyond / 1e6);
    }
    fs::remove_all(scratch);
    const double per_entry_bytes = median(per_entry);
    return {ratio_figure("couriers_100k", median(drawn[1]), "ms", 1, median(drawn[0]), 1.5),
            ratio_figure("couriers_1m", median(drawn[2]), "ms", 1, median(drawn[0]), 1.5),
            {"first_key_1m " + fixed(median(first_key), 1) + " ms target=50", false,
             median(first_key) <= 50},
            {"slowest_key_1m " + fixed(median(slowest_key), 1) + " ms target=50", false,
             median(slowest_key) <= 50},
            {"memory_per_entry " + fixed(per_entry_bytes, 1) + " B target=100", false,
             per_entry_bytes <= 100},
            reference_figure("couriers_shipped", median(drawn[0]), "ms", 1)};
}

// Memory settles a little after the last load; this is when it is read.
constexpr auto kMemorySettle = 2s;

double pss_mb(pid_t pid) {
    return static_cast<double>(tree_pss_kb(pid)) / 1024;
}

// 4. Memory of the whole process tree: the program after 10 and 100 queries, the minimal
// window after its one load; and the program after 100 queries with GL allowed, with the
// JavaScript engine's JIT on, and with an EGL driver in the window's process, to show what
// turning each off is worth.
std::vector<Figure> measure_memory(int runs) {
    progress("memory: " + std::to_string(runs) + " runs of each window");
    struct Variant {
        std::string name;
        std::vector<std::string> environment;
    };
    const Variant variants[] = {
        {"memory", {}},
        {"memory_with_gl", kWithGl},
        {"memory_jit_on", {"JSC_useJIT=1"}},
        // EGL drivers named (where the GL dispatch library looks anyway): the window's process
        // then loads its own, as it did before it kept it out.
        {"memory_egl_here", {"__EGL_VENDOR_LIBRARY_DIRS=/usr/share/glvnd/egl_vendor.d"}}};
    const auto pages_mb = [](pid_t pid) {
        return static_cast<double>(tree_resident_union_kb(pid)) / 1024;
    };
    std::vector<double> after_10, growth, pages_growth, reference, reference_pages;
    std::vector<std::vector<double>> after_100(std::size(variants)), pages_100(std::size(variants));
    for (int run = 0; run < runs; ++run) {
        for (std::size_t v = 0; v < std::size(variants); ++v) {
            Child child({own_binary(), "--child-startup"}, variants[v].environment);
            wait_for(child, "started");
            child.send("query 10");
            wait_for(child, "done");
            std::this_thread::sleep_for(kMemorySettle);
            const double ten = pss_mb(child.pid());
            const double ten_pages = pages_mb(child.pid());
            child.send("query 90");
            wait_for(child, "done");
            std::this_thread::sleep_for(kMemorySettle);
            const double hundred = pss_mb(child.pid());
            const double hundred_pages = pages_mb(child.pid());
            child.finish(10s);
            after_100[v].push_back(hundred);
            pages_100[v].push_back(hundred_pages);
            if (v == 0) {
                after_10.push_back(ten);
                growth.push_back(hundred - ten);
                pages_growth.push_back(hundred_pages - ten_pages);
            }
        }
        {
            Child child({own_binary(), "--child-reference"});
            wait_for(child, "started");
            std::this_thread::sleep_for(kMemorySettle);
            reference.push_back(pss_mb(child.pid()));
            reference_pages.push_back(pages_mb(child.pid()));
            child.finish(10s);
        }
    }
    const double growth_mb = median(pages_growth);
    std::vector<Figure> figures = {
        ratio_figure("memory", median(after_100[0]), "MB", 1, median(reference), 0.8),
        {"memory_pages " + fixed(median(pages_100[0]), 1) + " MB ratio=" +
             fixed(median(pages_100[0]) / median(reference_pages), 3) + " target=0.8",
         false, median(pages_100[0]) / median(reference_pages) <= 0.8},
        // Growth in distinct pages: PSS moves with whatever else maps the same libraries.
        {"memory_growth " + fixed(growth_mb, 2) + " MB target=2", false, growth_mb < 2},
        reference_figure("memory_growth_pss", median(growth), "MB", 2),
        reference_figure("memory_after_10", median(after_10), "MB", 1),
        reference_figure("ref_memory", median(reference), "MB", 1),
        reference_figure("ref_memory_pages", median(reference_pages), "MB", 1)};
    for (std::size_t v = 1; v < std::size(variants); ++v) {
        figures.push_back(reference_figure(variants[v].name, median(after_100[v]), "MB", 1));
        figures.push_back(
            reference_figure(variants[v].name + "_pages", median(pages_100[v]), "MB", 1));
    }
    return figures;
}

// 7. The window's own process after five answers of 10 MB, with the allocator as the
// program tunes it and as the C library leaves it.
std::vector<Figure> measure_large_answers(int runs) {
    progress("large answers: " + std::to_string(runs) + " runs of each allocator setting");
    // Answers of 10 MB each.
    AnswerServer server("<p>" + std::string(10 << 20, 'x') + "</p>");
    const vesk::test::TempConfigHome own_config;  // settings of their own for these windows
    vesk::save_settings(vesk::settings_file_path(), bench_settings(server.base_address()));
    const std::string config = "XDG_CONFIG_HOME=" + own_config.path().string();
    std::vector<double> kept[2];
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            Child child(
                {own_binary(), k == 0 ? "--child-startup" : "--child-startup-default-malloc"},
                {config});
            wait_for(child, "started");
            std::this_thread::sleep_for(kMemorySettle);
            const auto before = resident_kb(child.pid());
            child.send("query 5");
            wait_for(child, "done");
            std::this_thread::sleep_for(kMemorySettle);
            kept[k].push_back(static_cast<double>(resident_kb(child.pid()) - before) / 1024);
            child.finish(10s);
        }
    }
    return {reference_figure("memory_kept_after_large_answers", median(kept[0]), "MB", 1),
            reference_figure("memory_kept_after_large_answers_default_malloc", median(kept[1]),
                             "MB", 1)};
}

// 9. A press of OK (its work on the main loop: the settings read, the courier's bytes found,
// the query started) with a courier text that is no entry, in a window with a courier list
// of a million lines against one with the shipped list, in this process, alternating.
std::vector<Figure> measure_ok_press(const fs::path& scratch, int count) {
    progress("OK press: " + std::to_string(count) + " presses in each window");
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    Gtk::Main::init_gtkmm_internals();
    fs::create_directories(scratch / "shipped");
    fs::create_directories(scratch / "1m");
    fs::copy_file(build_directory() / "com.txt", scratch / "shipped" / "com.txt",
                  fs::copy_options::overwrite_existing);
    std::ofstream(scratch / "1m" / "com.txt", std::ios::binary) << long_courier_list(1000000);
    std::vector<double> press_ms[2];
    {
        std::unique_ptr<TfMain> windows[2];
        for (int k = 0; k < 2; ++k) {
            windows[k] = std::make_unique<TfMain>(scratch / (k == 0 ? "shipped" : "1m"));
            vesk::install_default_error_handler(windows[k].get());
            windows[k]->show();
        }
        for (auto& window : windows)
            if (!run_until([&] { return vesk::courier_items_ready(window->cbList); },
                           std::chrono::seconds(60)))
                throw std::runtime_error("the courier list did not reach the box");
        settle(300);
        for (int i = 0; i < count + 5; ++i) {
            for (int j = 0; j < 2; ++j) {
                const int k = (i + j) % 2;
                TfMain& window = *windows[k];
                window.cbList.get_entry()->set_text("no such courier|nowhere");
                window.enNo.set_text(std::string(kTrackingNumber));
                const auto start = monotonic_ns();
                window.btnOK.clicked();
                const double ms = ms_between(start, monotonic_ns());
                if (i >= 5) press_ms[k].push_back(ms);
                if (!run_until([&] { return !window.query_running(); }))
                    throw std::runtime_error("a query did not end");
                settle(20);
            }
        }
    }
    fs::remove_all(scratch);
    return {ratio_figure("ok_press_1m", median(press_ms[1]), "ms", 2, median(press_ms[0]), 1.1),
            reference_figure("ok_press_shipped", median(press_ms[0]), "ms", 2)};
}

// One kind of query that the window is timed with: the settings that choose it, and the
// floor's own exchange, which returns the page that the floor then shows.
struct QueryKind {
    std::string name;  // "query" or "current_query"; the figures are named after it
    vesk::QuerySettings settings;
    std::function<std::string()> floor_exchange;
};

// 2. Press of OK to the result page loaded, in one running window, against the floor: the
// exchange alone plus loading the same page into the same view; for each kind of query.
std::vector<Figure> measure_query(const std::vector<QueryKind>& kinds, int count) {
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    Gtk::Main::init_gtkmm_internals();

    TfMain window;
    vesk::install_default_error_handler(&window);
    std::optional<LoadWatch> load;
    on_result_view(window, [&](WebKitWebView* view) { load.emplace(view); });
    window.show();
    if (!run_until([&] { return load && load->finished() >= 1 && window.get_mapped(); }))
        throw std::runtime_error("the window did not come up");
    settle(300);
    window.cbList.get_entry()->set_text(std::string(kCourierEntry));
    window.enNo.set_text(std::string(kTrackingNumber));

    auto wait_loaded = [&](int before) {
        if (!run_until([&] { return load->finished() > before; }))
            throw std::runtime_error("a result page did not finish loading (see the error box)");
    };
    auto timed_query = [&] {
        const int before = load->finished();
        const auto start = monotonic_ns();
        window.btnOK.clicked();
        wait_loaded(before);
        return ms_between(start, load->last_finished_ns());
    };

    std::vector<Figure> figures;
    std::vector<Figure> references;
    for (const auto& kind : kinds) {
        progress(kind.name + ": " + std::to_string(count) +
                 " queries and floor runs in one window");
        vesk::save_settings(vesk::settings_file_path(), kind.settings);
        std::vector<double> floor_exchange;
        auto timed_floor = [&] {
            const int before = load->finished();
            const auto start = monotonic_ns();
            const std::string page = kind.floor_exchange();
            const auto fetched = monotonic_ns();
            ShowResultPage(window.webpage, page);
            wait_loaded(before);
            floor_exchange.push_back(ms_between(start, fetched));
            return ms_between(start, load->last_finished_ns());
        };

        for (int i = 0; i < 5; ++i) {
            timed_query();
            settle(20);
            timed_floor();
            settle(20);
        }
        floor_exchange.clear();
        std::vector<double> query_ms, floor_ms;
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < 2; ++k) {
                const bool query = (k == 0) == (i % 2 == 0);
                (query ? query_ms : floor_ms).push_back(query ? timed_query() : timed_floor());
                settle(20);
            }
        }
        std::vector<double> floor_load(floor_ms.size());
        for (std::size_t i = 0; i < floor_ms.size(); ++i)
            floor_load[i] = floor_ms[i] - floor_exchange[i];
        const double floor_p50 = median(floor_ms);
        const double floor_p95 = percentile(floor_ms, 95);
        const double query_p95 = percentile(query_ms, 95);
        const std::string floor = "ref_" + kind.name + "_floor";
        figures.push_back(
            ratio_figure(kind.name + "_p50", median(query_ms), "ms", 2, floor_p50, 1.3));
        figures.push_back({kind.name + "_p95 " + fixed(query_p95, 2) +
                               " ms ratio=" + fixed(query_p95 / floor_p95, 3) + " target=-",
                           false});
        references.push_back(reference_figure(floor + "_p50", floor_p50, "ms", 2));
        references.push_back(reference_figure(floor + "_p95", floor_p95, "ms", 2));
        references.push_back(
            reference_figure(floor + "_exchange_p50", median(floor_exchange), "ms", 2));
        references.push_back(reference_figure(floor + "_load_p50", median(floor_load), "ms", 2));
    }
    figures.insert(figures.end(), references.begin(), references.end());
    return figures;
}

// The current query of the benchmark's parcel against the sample service: its settings, and
// its exchange alone (the same signed POST), which gives the page the window shows for it.
QueryKind current_query_kind(const std::string& base) {
    vesk::QuerySettings settings = bench_settings(base);
    settings.Interface = vesk::kCurrentInterface;
    settings.Current.Address = base;
    settings.Current.RecognitionAddress = base;
    settings.Current.Customer = std::string(vesk::sample_service::kDemoCustomer);
    settings.Current.Key = std::string(vesk::sample_service::kDemoKey);
    const std::string code(vesk::courier_code_from_entry(kCourierEntry));
    const std::string form = vesk::current_query_form(settings.Current, code, kTrackingNumber);
    auto exchange = [address = base + "/poll/query.do", form] {
        return vesk::fetch_answer(
            address, vesk::TextEncoding::Utf8,
            [&form](const vesk::RequestAddress& to) { return vesk::build_form_request(to, form); });
    };
    const std::string page = vesk::render_tracking_answer(vesk::parse_tracking_answer(exchange()),
                                                          kTrackingNumber, {"申通", code})
                                 .page;
    if (page.find("已签收") == std::string::npos)
        throw std::runtime_error("the current query of the benchmark's parcel got no answer");
    return {"current_query", settings, [exchange, page] {
                exchange();
                return page;
            }};
}

// A figure of a part that gives its own rows: against a reference and its target, against
// its target alone, beside a reference with no target (a ratio, never missed), or a detail.
Figure row_figure(const ParcelFigure& f) {
    if (f.ratio != 0 && f.target != 0)
        return ratio_figure(f.name, f.value, f.unit, f.decimals, f.value / f.ratio, f.target);
    if (f.ratio != 0)
        return {f.name + " " + fixed(f.value, f.decimals) + " " + f.unit +
                " ratio=" + fixed(f.ratio, 3) + " target=-"};
    if (f.target != 0)
        return {f.name + " " + fixed(f.value, f.decimals) + " " + f.unit +
                    " target=" + fixed(f.target, f.target < 1 ? 2 : 0),
                false, f.value <= f.target};
    return reference_figure(f.name, f.value, f.unit, f.decimals);
}

int read_count(int argc, char** argv, int& i) {
    if (i + 1 >= argc) throw std::invalid_argument(std::string(argv[i]) + " needs a number");
    const int value = std::atoi(argv[++i]);
    if (value <= 0) throw std::invalid_argument(std::string("not a count: ") + argv[i]);
    return value;
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--exchanges")
            options.exchanges = read_count(argc, argv, i);
        else if (arg == "--queries")
            options.queries = read_count(argc, argv, i);
        else if (arg == "--starts")
            options.starts = read_count(argc, argv, i);
        else if (arg == "--memory-runs")
            options.memory_runs = read_count(argc, argv, i);
        else if (arg == "--only" && i + 1 < argc)
            options.only = argv[++i];
        else
            throw std::invalid_argument("unknown argument: " + arg);
    }
    return options;
}

int run_benchmark(const Options& options) {
    PrivateDisplay display;

    // The service runs on a thread of this process for the whole run; every query of the
    // program, here and in the child windows, goes to it through a settings file of the run's
    // own, so the user's settings are never read or touched.
    boost::asio::io_context io;
    vesk::sample_service::SampleService service(io, kServiceKey);
    service.listen(0);
    std::thread service_thread([&io] { io.run(); });
    const vesk::test::TempConfigHome config;
    // The parcel store, too, is the run's own, in every window it starts.
    setenv("XDG_DATA_HOME", (config.path() / "data").c_str(), 1);
    vesk::save_settings(vesk::settings_file_path(), bench_settings(service.base_address()));
    const std::string address = vesk::build_query_address(service.base_address(), kServiceKey,
                                                          kCourierEntry, kTrackingNumber);

    std::cout << "# vesk-bench " << now_text() << " " << machine_description()
              << " webkitgtk=" << webkit_get_major_version() << "." << webkit_get_minor_version()
              << "." << webkit_get_micro_version() << " display=\"" << display.description() << "\""
              << std::endl;

    int status = 0;
    try {
        XWatch x;
        const fs::path page = config.path() / "page.html";
        std::ofstream(page, std::ios::binary)
            << vesk::build_result_page(FetchQueryResult(address, vesk::TextEncoding::Gbk));
        auto wanted = [&](const std::string& part) {
            return options.only.empty() ||
                   ("," + options.only + ",").find("," + part + ",") != std::string::npos;
        };
        std::vector<Figure> figures;
        auto add = [&](const std::vector<Figure>& group) {
            figures.insert(figures.end(), group.begin(), group.end());
        };
        // The windows in child processes go before the one in this process, which keeps its
        // web processes to the end.
        if (wanted("exchange")) add(measure_exchange(address, options.exchanges));
        if (wanted("startup")) add(measure_startup(x, page, options.starts));
        if (wanted("from_ok")) add(measure_first_answer_from_ok(x, options.starts));
        if (wanted("couriers"))
            add(measure_couriers(x, config.path() / "couriers", options.starts));
        if (wanted("idle")) add(measure_memory_idle(x, page, options.memory_runs));
        if (wanted("wakeups")) add(measure_idle_wakeups(x));
        if (wanted("memory")) add(measure_memory(options.memory_runs));
        if (wanted("large")) add(measure_large_answers(options.memory_runs));
        if (wanted("answers")) {
            // An answer that never shows is a missed figure of its own; the other parts still run.
            try {
                for (const auto& f :
                     measure_answers(x, (build_directory() / "vesk").string(),
                                     (build_directory() / "vesk-bench-webkit").string(),
                                     own_binary(), config.path() / "answers", options.memory_runs))
                    figures.push_back(row_figure(f));
            } catch (const std::exception& e) {
                figures.push_back({std::string("answers_not_shown ") + e.what(), false, false});
            }
        }
        if (wanted("ok_press"))
            add(measure_ok_press(config.path() / "ok_press", std::max(20, options.queries / 5)));
        if (wanted("query")) {
            add(measure_query({{"query", bench_settings(service.base_address()),
                                [&address] {
                                    return vesk::build_result_page(
                                        FetchQueryResult(address, vesk::TextEncoding::Gbk));
                                }},
                               current_query_kind(service.base_address())},
                              options.queries));
        }
        if (wanted("parcels")) {
            std::ifstream page_file(page, std::ios::binary);
            std::ostringstream page_bytes;
            page_bytes << page_file.rdbuf();
            const fs::path scratch = config.path() / "parcels";
            std::vector<ParcelFigure> parcels =
                measure_parcel_starts(x, (build_directory() / "vesk").string(), scratch,
                                      page_bytes.str(), options.starts);
            for (const auto& figure : measure_parcel_work(scratch, page_bytes.str()))
                parcels.push_back(figure);
            for (const auto& f : parcels) figures.push_back(row_figure(f));
        }
        if (wanted("service"))
            for (const auto& f :
                 measure_service(x, (build_directory() / "vesk").string(),
                                 (build_directory() / "vesk-bench-gtk").string(),
                                 config.path() / "service", service.base_address(), options.starts))
                figures.push_back(row_figure(f));
        if (wanted("clipboard"))
            for (const auto& f : measure_clipboard(options.memory_runs))
                figures.push_back({f.line, f.reference, f.met});
        if (wanted("stall")) {
            progress("stalls: hostile pages in one window, " + std::to_string(options.memory_runs) +
                     " runs each");
            // The window's longest stall; a frame is 16.7 ms, and a stall the user feels as the
            // window hanging starts at about 100 ms.
            for (const auto& stall : measure_ui_stalls(options.memory_runs))
                figures.push_back({stall.name + " " + fixed(stall.ms, 1) + " ms target=100", false,
                                   stall.ms <= 100});
            for (const auto& scan : measure_first_line_scan(options.memory_runs))
                figures.push_back(reference_figure(scan.name, scan.ms, "ms", 3));
        }
        std::vector<std::string> missed;
        for (const auto& figure : figures) {
            if (figure.reference) continue;
            std::cout << figure.line << "\n";
            if (!figure.met) missed.push_back(figure.line.substr(0, figure.line.find(' ')));
        }
        for (const auto& figure : figures) {
            if (figure.reference) std::cout << figure.line << "\n";
        }
        std::cout << "# targets missed: " << (missed.empty() ? "none" : "") << std::flush;
        for (const auto& name : missed) std::cout << name << " ";
        std::cout << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "vesk-bench: " << e.what() << std::endl;
        status = 1;
    }
    io.stop();
    service_thread.join();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--child-startup") == 0)
        return vesk::bench::run_vesk_child(false);
    if (argc == 2 && std::strcmp(argv[1], "--child-startup-default-malloc") == 0)
        return vesk::bench::run_vesk_child(true);
    if (argc == 2 && std::strcmp(argv[1], "--child-reference") == 0)
        return vesk::bench::run_reference_child();
    if (argc == 3 && std::strcmp(argv[1], "--child-clipboard-owner") == 0)
        return vesk::bench::run_clipboard_owner(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--child-clipboard-reader") == 0)
        return vesk::bench::run_clipboard_reader(std::strcmp(argv[2], "whole") == 0);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage;
        return 0;
    }
    try {
        return run_benchmark(parse_options(argc, argv));
    } catch (const std::invalid_argument& e) {
        std::cerr << "vesk-bench: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "vesk-bench: " << e.what() << std::endl;
        return 1;
    }
}
