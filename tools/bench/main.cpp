// vesk-bench: measures vesk's exchange, query, start-up and memory, each side by side with a
// reference in the same run, and prints one line per figure:
//   NAME VALUE UNIT ratio=R target=T
// followed by the reference figures (ref_…) on lines of their own. Needs an X display; starts
// a private Xvfb when DISPLAY is unset.
#include <gtkmm/entry.h>
#include <gtkmm/main.h>
#include <webkit2/webkit2.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/children.h"
#include "bench/curl_fetch.h"
#include "bench/measure.h"
#include "bench/view_probe.h"
#include "query/composition.h"
#include "query/fetch.h"
#include "query/settings.h"
#include "sample_service/server.h"
#include "shell/error_box.h"
#include "shell/main.h"
#include "support/temp_dir.h"
#include "view/result_view.h"

namespace {

using namespace vesk::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kServiceKey[] = "5a3f0c7e9b1d2468";

constexpr char kUsage[] =
    "usage: vesk-bench [--exchanges N] [--queries N] [--starts N] [--memory-runs N]\n"
    "  --exchanges N    timed exchanges of each kind (default 200)\n"
    "  --queries N      timed queries and floor runs in the window (default 100)\n"
    "  --starts N       cold starts of each window (default 10)\n"
    "  --memory-runs N  memory runs of each window (default 5)\n"
    "Needs an X display; starts a private Xvfb when DISPLAY is unset.\n";

struct Options {
    int exchanges = 200;
    int queries = 100;
    int starts = 10;
    int memory_runs = 5;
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
                " target=" + fixed(target, 1),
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
    const auto vesk_fetch = [&] { return FetchQueryResult(address); };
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

struct StartTimes {
    double drawn_ms;
    double ready_ms;
};

std::string wait_for(Child& child, const std::string& word,
                     const std::function<void(const std::string&)>& on_other = {}) {
    for (;;) {
        const std::string line = child.read_line(60s);
        if (line == word) return line;
        if (on_other) on_other(line);
    }
}

StartTimes start_once(const std::string& mode) {
    Child child({own_binary(), mode});
    std::int64_t drawn = 0;
    std::int64_t ready = 0;
    wait_for(child, "started", [&](const std::string& line) {
        if (line.rfind("drawn ", 0) == 0) drawn = std::stoll(line.substr(6));
        if (line.rfind("ready ", 0) == 0) ready = std::stoll(line.substr(6));
    });
    child.finish(10s);
    return {ms_between(child.started_ns(), drawn), ms_between(child.started_ns(), ready)};
}

// 3. Start-up: the program's window against the minimal one, alternating.
std::vector<Figure> measure_startup(int count) {
    progress("start-up: " + std::to_string(count) + " starts of each window");
    // One start of each first, so both find the same files in the page cache.
    start_once("--child-startup");
    start_once("--child-reference");
    std::vector<double> drawn, ready, ref_drawn, ref_ready;
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 2; ++k) {
            const bool own = (k == 0) == (i % 2 == 0);
            std::this_thread::sleep_for(200ms);
            const StartTimes times = start_once(own ? "--child-startup" : "--child-reference");
            (own ? drawn : ref_drawn).push_back(times.drawn_ms);
            (own ? ready : ref_ready).push_back(times.ready_ms);
        }
    }
    return {ratio_figure("window_drawn", median(drawn), "ms", 1, median(ref_drawn), 0.5),
            ratio_figure("view_ready", median(ready), "ms", 1, median(ref_ready), 1.1),
            reference_figure("ref_window_drawn", median(ref_drawn), "ms", 1),
            reference_figure("ref_view_ready", median(ref_ready), "ms", 1)};
}

// Memory settles a little after the last load; this is when it is read.
constexpr auto kMemorySettle = 2s;

double pss_mb(pid_t pid) {
    return static_cast<double>(tree_pss_kb(pid)) / 1024;
}

// 4. Memory of the whole process tree: the program after 10 and 100 queries, the minimal
// window after its one load.
std::vector<Figure> measure_memory(int runs) {
    progress("memory: " + std::to_string(runs) + " runs of each window");
    std::vector<double> after_10, after_100, growth, reference;
    for (int run = 0; run < runs; ++run) {
        {
            Child child({own_binary(), "--child-startup"});
            wait_for(child, "started");
            child.send("query 10");
            wait_for(child, "done");
            std::this_thread::sleep_for(kMemorySettle);
            const double ten = pss_mb(child.pid());
            child.send("query 90");
            wait_for(child, "done");
            std::this_thread::sleep_for(kMemorySettle);
            const double hundred = pss_mb(child.pid());
            child.finish(10s);
            after_10.push_back(ten);
            after_100.push_back(hundred);
            growth.push_back(hundred - ten);
        }
        {
            Child child({own_binary(), "--child-reference"});
            wait_for(child, "started");
            std::this_thread::sleep_for(kMemorySettle);
            reference.push_back(pss_mb(child.pid()));
            child.finish(10s);
        }
    }
    const double growth_mb = median(growth);
    return {ratio_figure("memory", median(after_100), "MB", 1, median(reference), 0.8),
            {"memory_growth " + fixed(growth_mb, 2) + " MB target=2", false, growth_mb < 2},
            reference_figure("memory_after_10", median(after_10), "MB", 1),
            reference_figure("ref_memory", median(reference), "MB", 1)};
}

// 2. Press of OK to the result page loaded, in one running window, against the floor: the
// exchange alone plus loading the same page into the same view.
std::vector<Figure> measure_query(const std::string& address, int count) {
    progress("query: " + std::to_string(count) + " queries and floor runs in one window");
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
    std::vector<double> floor_exchange;
    auto timed_floor = [&] {
        const int before = load->finished();
        const auto start = monotonic_ns();
        const std::string answer = FetchQueryResult(address);
        const auto fetched = monotonic_ns();
        ShowResultPage(window.webpage, vesk::build_result_page(answer));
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
    return {ratio_figure("query_p50", median(query_ms), "ms", 2, floor_p50, 1.3),
            {"query_p95 " + fixed(query_p95, 2) + " ms ratio=" + fixed(query_p95 / floor_p95, 3) +
                 " target=-",
             false},
            reference_figure("ref_query_floor_p50", floor_p50, "ms", 2),
            reference_figure("ref_query_floor_p95", floor_p95, "ms", 2),
            reference_figure("ref_query_floor_exchange_p50", median(floor_exchange), "ms", 2),
            reference_figure("ref_query_floor_load_p50", median(floor_load), "ms", 2)};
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
    vesk::save_settings(vesk::settings_file_path(), {service.base_address(), kServiceKey});
    const std::string address = vesk::build_query_address(service.base_address(), kServiceKey,
                                                          kCourierEntry, kTrackingNumber);

    std::cout << "# vesk-bench " << now_text() << " " << machine_description()
              << " webkitgtk=" << webkit_get_major_version() << "." << webkit_get_minor_version()
              << "." << webkit_get_micro_version() << " display=\"" << display.description() << "\""
              << std::endl;

    int status = 0;
    try {
        // The windows in child processes go before the one in this process, which keeps its
        // web processes to the end.
        const auto exchange = measure_exchange(address, options.exchanges);
        const auto startup = measure_startup(options.starts);
        const auto memory = measure_memory(options.memory_runs);
        const auto query = measure_query(address, options.queries);

        std::vector<Figure> figures;
        for (const auto* group : {&exchange, &query, &startup, &memory})
            figures.insert(figures.end(), group->begin(), group->end());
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
        return vesk::bench::run_vesk_child();
    if (argc == 2 && std::strcmp(argv[1], "--child-reference") == 0)
        return vesk::bench::run_reference_child();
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
