// vesk-bench: measures vesk's exchange, query, start-up and memory, each side by side with a
// reference in the same run, and prints one line per figure:
//   NAME VALUE UNIT ratio=R target=T
// followed by the reference figures (ref_…) on lines of their own. Needs an X display; starts
// a private Xvfb when DISPLAY is unset.
#include <webkit2/webkit2.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/answers_bench.h"
#include "bench/children.h"
#include "bench/clipboard_bench.h"
#include "bench/curl_fetch.h"
#include "bench/figures.h"
#include "bench/measure.h"
#include "bench/memory_bench.h"
#include "bench/parcels_bench.h"
#include "bench/query_bench.h"
#include "bench/service_bench.h"
#include "bench/ui_stall.h"
#include "bench/window_starts.h"
#include "bench/x_watch.h"
#include "page/result_page.h"
#include "query/composition.h"
#include "query/fetch.h"
#include "sample_service/server.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace {

using namespace vesk::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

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

    // Whether the run measures `part`: all of them unless --only names some.
    bool wants(const std::string& part) const {
        return only.empty() || ("," + only + ",").find("," + part + ",") != std::string::npos;
    }
};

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

// What the parts of a run share: the sample service, the benchmark's classic query of it,
// the run's own folder and the answer's page written there.
struct Run {
    std::string base;
    std::string address;
    fs::path folder;
    fs::path page;
};

// The parts that time windows in processes of their own, and the exchange.
void measure_first_parts(const Options& options, XWatch& x, const Run& run,
                         std::vector<Figure>& figures) {
    const auto wanted = [&options](const std::string& part) { return options.wants(part); };
    auto add = [&](const std::vector<Figure>& group) {
        figures.insert(figures.end(), group.begin(), group.end());
    };
    // The windows in child processes go before the one in this process, which keeps its
    // web processes to the end.
    if (wanted("exchange")) add(measure_exchange(run.address, options.exchanges));
    if (wanted("startup")) add(measure_startup(x, run.page, options.starts));
    if (wanted("from_ok")) add(measure_first_answer_from_ok(x, options.starts));
    if (wanted("couriers")) add(measure_couriers(x, run.folder / "couriers", options.starts));
    if (wanted("idle")) add(measure_memory_idle(x, run.page, options.memory_runs));
    if (wanted("wakeups")) add(measure_idle_wakeups(x));
    if (wanted("memory")) add(measure_memory(options.memory_runs));
    if (wanted("large")) add(measure_large_answers(options.memory_runs));
    if (wanted("answers")) {
        // An answer that never shows is a missed figure of its own; the other parts still run.
        try {
            for (const auto& f :
                 measure_answers(x, (build_directory() / "vesk").string(),
                                 (build_directory() / "vesk-bench-webkit").string(), own_binary(),
                                 run.folder / "answers", options.memory_runs))
                figures.push_back(row_figure(f));
        } catch (const std::exception& e) {
            figures.push_back({std::string("answers_not_shown ") + e.what(), false, false});
        }
    }
}

// The window in this process, then the parts that come after it.
void measure_later_parts(const Options& options, XWatch& x, const Run& run,
                         std::vector<Figure>& figures) {
    const auto wanted = [&options](const std::string& part) { return options.wants(part); };
    auto add = [&](const std::vector<Figure>& group) {
        figures.insert(figures.end(), group.begin(), group.end());
    };
    if (wanted("ok_press"))
        add(measure_ok_press(run.folder / "ok_press", std::max(20, options.queries / 5)));
    if (wanted("query")) {
        add(measure_query({{"query", bench_settings(run.base),
                            [address = run.address] {
                                return vesk::build_result_page(
                                    FetchQueryResult(address, vesk::TextEncoding::Gbk));
                            }},
                           current_query_kind(run.base)},
                          options.queries));
    }
    if (wanted("parcels")) {
        std::ifstream page_file(run.page, std::ios::binary);
        std::ostringstream page_bytes;
        page_bytes << page_file.rdbuf();
        const fs::path scratch = run.folder / "parcels";
        std::vector<ParcelFigure> parcels = measure_parcel_starts(
            x, (build_directory() / "vesk").string(), scratch, page_bytes.str(), options.starts);
        for (const auto& figure : measure_parcel_work(scratch, page_bytes.str()))
            parcels.push_back(figure);
        for (const auto& f : parcels) figures.push_back(row_figure(f));
    }
    if (wanted("service"))
        for (const auto& f : measure_service(x, (build_directory() / "vesk").string(),
                                             (build_directory() / "vesk-bench-gtk").string(),
                                             run.folder / "service", run.base, options.starts))
            figures.push_back(row_figure(f));
    if (wanted("clipboard")) add(measure_clipboard(options.memory_runs));
    if (wanted("stall")) {
        progress("stalls: hostile pages in one window, " + std::to_string(options.memory_runs) +
                 " runs each");
        // The window's longest stall; a frame is 16.7 ms, and a stall the user feels as the
        // window hanging starts at about 100 ms.
        for (const auto& stall : measure_ui_stalls(options.memory_runs))
            figures.push_back(
                {stall.name + " " + fixed(stall.ms, 1) + " ms target=100", false, stall.ms <= 100});
        for (const auto& scan : measure_first_line_scan(options.memory_runs))
            figures.push_back(reference_figure(scan.name, scan.ms, "ms", 3));
    }
}

// The figures with a target first, then the references, then which targets were missed.
void print_figures(const std::vector<Figure>& figures) {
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
        const Run run{service.base_address(), address, config.path(), page};
        std::vector<Figure> figures;
        measure_first_parts(options, x, run, figures);
        measure_later_parts(options, x, run, figures);
        print_figures(figures);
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
