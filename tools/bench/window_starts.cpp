#include "bench/window_starts.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "bench/children.h"
#include "bench/measure.h"

namespace vesk::bench {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The windows timed from outside, each a process of its own as a user would start it.
struct Contender {
    std::string name;
    std::vector<std::string> argv;
    StartPlan plan;
    std::vector<std::string> environment = {};
};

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

}  // namespace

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

namespace {

// Memory settles a little after start; this is when it is read.
constexpr auto kIdleAfterStart = 3s;

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace vesk::bench
