#include "bench/children.h"

#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/application.h"
#include "bench/measure.h"
#include "bench/view_probe.h"
#include "shell/main.h"

namespace vesk::bench {
namespace {

constexpr char kSmallPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>reference</title></head>"
    "<body><p>A small page loaded from memory.</p></body></html>";

// Presses OK again and again, each time after the page of the last press has loaded.
class QueryDriver {
  public:
    explicit QueryDriver(TfMain& window) : window_(window), load_(window.webpage) {
        load_.on_finished = [this] {
            if (events_asked_ns_) {
                const auto ms =
                    static_cast<double>(load_.last_finished_ns() - events_asked_ns_) / 1e6;
                events_asked_ns_ = 0;
                say("events " + std::to_string(ms));
                return;
            }
            if (remaining_ == 0) return;
            if (--remaining_ == 0) {
                say("done");
                return;
            }
            // Not from inside WebKit's signal: the next press comes from the main loop.
            Glib::signal_idle().connect_once([this] { press(); });
        };
    }

    void run(int count) {
        if (count <= 0) {
            say("done");
            return;
        }
        remaining_ = count;
        press();
    }

    // What a click on the current page's "显示全部 N 条" does; says "events MS" once that
    // page has loaded, MS from the click.
    void show_all_events() {
        events_asked_ns_ = monotonic_ns();
        window_.follow_own_link("vesk:events?all");
    }

  private:
    void press() {
        window_.cbList.get_entry()->set_text(std::string(kCourierEntry));
        window_.enNo.set_text(std::string(kTrackingNumber));
        window_.btnOK.clicked();
    }

    TfMain& window_;
    LoadWatch load_;
    int remaining_ = 0;
    std::int64_t events_asked_ns_ = 0;
};

}  // namespace

void on_result_view(TfMain& window, std::function<void(WebKitWebView*)> ready) {
    if (window.webpage) {
        ready(window.webpage);
        return;
    }
    // The view the first press of OK would make, made once the window is drawn, so that
    // the timed queries all find it there.
    auto first_draw = std::make_shared<sigc::connection>();
    *first_draw = window.signal_draw().connect(
        [&window, ready, first_draw](const Cairo::RefPtr<Cairo::Context>&) {
            first_draw->disconnect();
            Glib::signal_idle().connect_once([&window, ready] {
                window.create_result_pane();
                if (!window.webpage) throw std::runtime_error("no result view module");
                ready(window.webpage);
            });
            return false;
        },
        true);
}

int run_vesk_child(bool keep_allocator_defaults) {
    // The program's own start-up, plus the probes.
    std::optional<StartupProbe> probe;
    std::optional<QueryDriver> driver;
    vesk::ProgramHooks hooks;
    hooks.keep_allocator_defaults = keep_allocator_defaults;
    hooks.window_built = [&](Gtk::Application& app, TfMain& window) {
        probe.emplace(GTK_WIDGET(window.gobj()), [&] {
            driver.emplace(window);
            watch_stdin(
                [&](const std::string& line) {
                    if (line.rfind("query ", 0) == 0) driver->run(std::stoi(line.substr(6)));
                    if (line == "events") driver->show_all_events();
                },
                [&] { app.quit(); });
        });
        on_result_view(window, [&](WebKitWebView* view) { probe->watch_view(view); });
    };
    hooks.loop_ended = [&] {
        driver.reset();
        probe.reset();
    };
    char name[] = "vesk";
    char* argv[] = {name, nullptr};
    return vesk::run_program(1, argv, hooks);
}

int run_reference_child() {
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 614, 474);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kSmallPage, nullptr);
    StartupProbe probe(window,
                       [] { watch_stdin([](const std::string&) {}, [] { gtk_main_quit(); }); });
    probe.watch_view(WEBKIT_WEB_VIEW(view));
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

}  // namespace vesk::bench
