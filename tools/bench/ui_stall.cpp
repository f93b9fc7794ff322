#include "bench/ui_stall.h"

#include <gtkmm/main.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "base/page_text.h"
#include "bench/answer_server.h"
#include "bench/children.h"
#include "bench/measure.h"
#include "bench/view_probe.h"
#include "settings/settings.h"
#include "shell/main.h"
#include "support/gtk_test.h"
#include "support/temp_dir.h"

namespace vesk::bench {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kPageBytes = 16 * 1024 * 1024 - 4096;  // under the answer limit
// Under the size past which a classic answer is shown as its text: these reach WebKit as
// pages, with their tooltip and option menu.
constexpr std::size_t kShownPageBytes = 1900 * 1024;

std::string repeated(const std::string& unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes);
    while (out.size() + unit.size() <= bytes) out += unit;
    return out;
}

// What a page is, and what is done with it once it has loaded.
struct HostilePage {
    std::string name;
    std::string body;
    enum class Then { nothing, point, click } then = Then::nothing;
};

std::vector<HostilePage> hostile_pages() {
    // Each covers the pane's top-left corner, where the pointer goes.
    const std::string place = "position:fixed;left:0;top:0;width:400px;height:200px";
    const auto select = [&](int options) {
        std::string page = "<select style='" + place + "'>";
        for (int i = 0; i < options; ++i) page += "<option>option " + std::to_string(i);
        return page + "</select>";
    };
    const auto title = [&](std::size_t bytes) {
        return "<div style='" + place + "' title=\"" + repeated("x", bytes - 200) + "\">here</div>";
    };
    return {
        {"ui_stall_title", title(kPageBytes), HostilePage::Then::point},
        {"ui_stall_title_shown", title(kShownPageBytes), HostilePage::Then::point},
        {"ui_stall_select", select(100000), HostilePage::Then::click},
        {"ui_stall_select_shown", select(20000), HostilePage::Then::click},
        {"ui_stall_amp", repeated("&", kPageBytes)},
        {"ui_stall_amp_hash", repeated("&#", kPageBytes)},
        {"ui_stall_amp_name", repeated("&amp", kPageBytes)},
    };
}

}  // namespace

std::vector<Timing> measure_ui_stalls(int runs) {
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    Gtk::Main::init_gtkmm_internals();
    AnswerServer server("<p>ready</p>");
    // The run's own settings and parcel store (XDG_DATA_HOME), remembering each answer as the
    // user's window does by default.
    const test::TempConfigHome config;
    QuerySettings settings{server.base_address(), ""};
    settings.Parcels.Remember = "true";
    save_settings(settings_file_path(), settings);

    TfMain window;
    std::optional<LoadWatch> load;
    on_result_view(window, [&](WebKitWebView* view) { load.emplace(view); });
    window.show();
    if (!run_until([&] { return load && load->finished() >= 1 && window.get_mapped(); }))
        throw std::runtime_error("the window did not come up");
    window.cbList.get_entry()->set_text("申通|shentong");
    // A number of its own for each press: the window shows the page it keeps of a number
    // asked for within the half hour instead of asking again.
    long long number = 773248605012;
    const auto press_ok = [&] {
        window.enNo.set_text(std::to_string(++number));
        window.btnOK.clicked();
    };
    // A first answer, so that the view has taken the stand-in's place.
    const int first = load->finished();
    press_ok();
    if (!run_until([&] { return load->finished() > first; }))
        throw std::runtime_error("the first answer did not load");
    settle(300);
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    int origin_x = 0, origin_y = 0;

    std::vector<Timing> timings;
    const auto pages = hostile_pages();
    for (const auto& page : pages) {
        std::vector<double> stalls;
        for (int run = 0; run < runs; ++run) {
            server.set_body(page.body);
            // The view's own window, once it has taken the stand-in's place.
            GdkWindow* pane = gtk_widget_get_window(GTK_WIDGET(window.webpage));
            gdk_window_get_origin(pane, &origin_x, &origin_y);
            gdk_device_warp(pointer, gdk_screen_get_default(), origin_x + 500, origin_y + 300);
            settle(200);
            StallWatch watch;
            const int before = load->finished();
            press_ok();
            if (!run_until([&] { return load->finished() > before; }, 60s))
                throw std::runtime_error(page.name + ": the page did not load");
            if (page.then == HostilePage::Then::point)
                gdk_device_warp(pointer, gdk_screen_get_default(), origin_x + 50, origin_y + 50);
            else if (page.then == HostilePage::Then::click)
                test::send_click(pane, 50, 50, 1);
            // Long enough for the tooltip's delay and a menu to come up.
            test::run_for(1500ms);
            stalls.push_back(watch.longest_ms());
            // Closes a menu that came up, and leaves the tooltip.
            gdk_device_warp(pointer, gdk_screen_get_default(), origin_x + 500, origin_y + 300);
            test::send_key(window, GDK_KEY_Escape);
            server.set_body("<p>ready</p>");
            const int reset = load->finished();
            press_ok();
            run_until([&] { return load->finished() > reset; }, 60s);
        }
        timings.push_back({page.name, median(stalls)});
    }
    // Every answer was remembered: the figures include the store's work.
    if ((!run_until([&] { return !window.store_working(); }, 60s) ||
         window.parcel_list().size() < pages.size() * static_cast<std::size_t>(runs)))
        throw std::runtime_error("the answers were not remembered");
    return timings;
}

std::vector<Timing> measure_first_line_scan(int runs) {
    const std::pair<std::string, std::string> kinds[] = {
        {"amp", "&"}, {"amp_hash", "&#"}, {"amp_name", "&amp"}};
    std::vector<Timing> timings;
    for (const auto& [name, unit] : kinds) {
        for (const std::size_t mib : {1, 2, 4, 8, 16}) {
            const std::string page = repeated(unit, mib << 20);
            std::vector<double> times;
            for (int run = 0; run < runs; ++run) {
                const auto start = monotonic_ns();
                const std::string line = first_text_line(page);
                times.push_back(static_cast<double>(monotonic_ns() - start) / 1e6);
                if (line.empty()) throw std::runtime_error("the scan found no text");
            }
            timings.push_back(
                {"first_line_" + name + "_" + std::to_string(mib) + "mib", median(times)});
        }
    }
    return timings;
}

}  // namespace vesk::bench
