/*
 * Drives real main windows inside the benchmark's own process: it fills in their fields, clicks OK
 * and turns the main loop until the outcome is there. One measurement times the click alone with a
 * short and a very long courier list; the other times the way from click to loaded page against a
 * floor without the window's own query work. Each QueryKind brings the settings for the window and
 * the matching bare exchange for the floor. Both measurements alternate their two sides, leave out
 * five warm-up rounds and throw when an awaited step does not come in time.
 */
#include "bench/query_bench.h"

#include <gtkmm/entry.h>
#include <gtkmm/main.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <optional>
#include <stdexcept>

#include "bench/children.h"
#include "bench/view_probe.h"
#include "courier/courier_box.h"
#include "dialogs/error_box.h"
#include "page/result_page.h"
#include "query/composition.h"
#include "query/current_answer.h"
#include "query/current_query.h"
#include "query/fetch.h"
#include "sample_service/server.h"
#include "shell/main.h"
#include "support/sample_settings.h"
#include "view/result_view.h"

namespace vesk::bench {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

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
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a window can read it.
    std::ofstream(scratch / "1m" / "com.txt", std::ios::binary) << long_courier_list(1000000);
    std::vector<double> press_ms[2];
    {
        // The block ends the windows' lives before their directories are removed below. Index 0 is
        // the shipped list, index 1 the long one, as in press_ms.
        std::unique_ptr<TfMain> windows[2];
        for (int k = 0; k < 2; ++k) {
            windows[k] = std::make_unique<TfMain>(scratch / (k == 0 ? "shipped" : "1m"));
            vesk::install_default_error_handler(windows[k].get());
            windows[k]->show();
        }
        // The list reaches the box some time after the window is shown. Presses made before that
        // would not be measured against the full list.
        for (auto& window : windows)
            if (!run_until([&] { return vesk::courier_items_ready(window->cbList); },
                           std::chrono::seconds(60)))
                throw std::runtime_error("the courier list did not reach the box");
        settle(300);
        for (int i = 0; i < count + 5; ++i) {
            for (int j = 0; j < 2; ++j) {
                // Even rounds press the shipped window first, odd rounds the other, so neither
                // side always follows the same neighbour.
                const int k = (i + j) % 2;
                TfMain& window = *windows[k];
                // Both fields are set anew before the clock starts, so each press begins from the
                // same texts and setting them is not timed.
                window.cbList.get_entry()->set_text("no such courier|nowhere");
                window.enNo.set_text(std::string(kTrackingNumber));
                const auto start = monotonic_ns();
                // The click runs its handlers before it returns, so the time holds what the press
                // costs the main loop and not the wait for the answer.
                window.btnOK.clicked();
                const double ms = ms_between(start, monotonic_ns());
                if (i >= 5) press_ms[k].push_back(ms);
                // The query has to end before the next press, or its remaining work would run into
                // the other window's time.
                if (!run_until([&] { return !window.query_running(); }))
                    throw std::runtime_error("a query did not end");
                settle(20);
            }
        }
    }
    // Removes the whole directory, so the caller must pass one that holds nothing else. After an
    // exception it stays behind.
    fs::remove_all(scratch);
    return {ratio_figure("ok_press_1m", median(press_ms[1]), "ms", 2, median(press_ms[0]), 1.1),
            reference_figure("ok_press_shipped", median(press_ms[0]), "ms", 2)};
}

// 2. Press of OK to the result page loaded, in one running window, against the floor: the
// exchange alone plus loading the same page into the same view; for each kind of query.
std::vector<Figure> measure_query(const std::vector<QueryKind>& kinds, int count) {
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    Gtk::Main::init_gtkmm_internals();

    TfMain window;
    vesk::install_default_error_handler(&window);
    // Empty until the window hands over its view. It is declared after the window and so is
    // destroyed before it.
    std::optional<LoadWatch> load;
    on_result_view(window, [&](WebKitWebView* view) { load.emplace(view); });
    window.show();
    // The window's own first load must be over, or its end would be taken for that of the first
    // query.
    if (!run_until([&] { return load && load->finished() >= 1 && window.get_mapped(); }))
        throw std::runtime_error("the window did not come up");
    settle(300);
    window.cbList.get_entry()->set_text(std::string(kCourierEntry));
    window.enNo.set_text(std::string(kTrackingNumber));

    // Waits for a load beyond the count in before, which the caller reads ahead of starting its
    // load. Read afterwards, the count could already include that load and the wait would run out.
    auto wait_loaded = [&](int before) {
        if (!run_until([&] { return load->finished() > before; }))
            throw std::runtime_error("a result page did not finish loading (see the error box)");
    };
    auto timed_query = [&] {
        const int before = load->finished();
        const auto start = monotonic_ns();
        window.btnOK.clicked();
        wait_loaded(before);
        // Ends at the time noted when the load finished, not when the waiting loop noticed it.
        return ms_between(start, load->last_finished_ns());
    };

    std::vector<Figure> figures;
    std::vector<Figure> references;
    for (const auto& kind : kinds) {
        progress(kind.name + ": " + std::to_string(count) +
                 " queries and floor runs in one window");
        // Written before this kind's first press, since a press reads the settings again; the same
        // window thus serves every kind.
        vesk::save_settings(vesk::settings_file_path(), kind.settings);
        std::vector<double> floor_exchange;
        // The floor fetches first and then loads the page into the window's own view, so both
        // sides share the cost of the view. The exchange part is also kept by itself, one entry
        // for each run.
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
        // Drops the warm-up entries, so that entry i here belongs to entry i of floor_ms. The
        // subtraction below relies on that.
        floor_exchange.clear();
        std::vector<double> query_ms, floor_ms;
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < 2; ++k) {
                // Round 0 runs query then floor, round 1 floor then query.
                const bool query = (k == 0) == (i % 2 == 0);
                (query ? query_ms : floor_ms).push_back(query ? timed_query() : timed_floor());
                settle(20);
            }
        }
        // Loading time run by run: a floor of 12 ms with an exchange of 4 ms leaves 8 ms. Since
        // medians are taken afterwards, the exchange and load medians need not add up to the
        // floor's median.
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
    // The references of all kinds follow after the figures of all kinds.
    figures.insert(figures.end(), references.begin(), references.end());
    return figures;
}

// The current query of the benchmark's parcel against the sample service: its settings, and
// its exchange alone (the same signed POST), which gives the page the window shows for it.
QueryKind current_query_kind(const std::string& base) {
    vesk::QuerySettings settings = bench_settings(base);
    vesk::test::point_at_sample_service(settings, base);
    const std::string code(vesk::courier_code_from_entry(kCourierEntry));
    const std::string form = vesk::current_query_form(settings.Current, code, kTrackingNumber);
    // Address and form are copied into the lambda because it lives on in the returned QueryKind,
    // after this function's locals are gone.
    auto exchange = [address = base + "/poll/query.do", form] {
        return vesk::fetch_answer(
            address, vesk::TextEncoding::Utf8,
            [&form](const vesk::RequestAddress& to) { return vesk::build_form_request(to, form); });
    };
    // One exchange is made here, ahead of all timing, to obtain the page.
    const std::string page = vesk::render_tracking_answer(vesk::parse_tracking_answer(exchange()),
                                                          kTrackingNumber, {"申通", code})
                                 .page;
    // Stops the benchmark when the page lacks the delivered state, so that an error page is not
    // measured as if it were an answer.
    if (page.find("已签收") == std::string::npos)
        throw std::runtime_error("the current query of the benchmark's parcel got no answer");
    // The floor makes the exchange, drops its answer and returns the page rendered above, so
    // parsing and rendering are not part of the floor.
    return {"current_query", settings, [exchange, page] {
                exchange();
                return page;
            }};
}

}  // namespace vesk::bench
