// vesk-query-soak: presses OK again and again in the real window, against the sample service
// on 127.0.0.1, and waits each time until the answer is shown. Run under a heap profiler
// (scripts/leak-check.sh) with different counts, it shows what a query leaves behind.
#include <gtkmm/main.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "sample_service/server.h"
#include "settings/settings.h"
#include "shell/main.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"

namespace {

constexpr char kUsage[] =
    "usage: vesk-query-soak [--queries N]\n"
    "  --queries N  presses of OK, each waiting for its answer page (default 100)\n";

using vesk::test::run_until;

void count_finished_load(WebKitWebView*, WebKitLoadEvent event, gpointer count) {
    if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(count);
}

// Presses OK `queries` times; the number of answer pages shown.
int press_ok_and_wait(int queries) {
    TfMain window;
    window.show();
    if (!run_until([&] { return window.get_mapped(); })) return 0;
    // The view the first press of OK would make, made now so that its first load is not
    // counted as an answer.
    window.create_result_pane();
    if (!window.webpage) return 0;
    int loads_finished = 0;
    g_signal_connect(window.webpage, "load-changed", G_CALLBACK(count_finished_load),
                     &loads_finished);
    run_until([&] { return !webkit_web_view_is_loading(window.webpage); });

    window.cbList.get_entry()->set_text("申通|shentong");
    window.enNo.set_text("773248605012");
    for (int i = 0; i < queries; ++i) {
        const int before = loads_finished;
        window.btnOK.clicked();
        if (!run_until([&] {
                return loads_finished > before && !webkit_web_view_is_loading(window.webpage) &&
                       !window.query_running();
            }))
            return i;
    }
    return queries;
}

}  // namespace

int main(int argc, char* argv[]) {
    int queries = 100;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--queries" && i + 1 < argc) {
            queries = std::atoi(argv[++i]);
        } else {
            std::fputs(kUsage, arg == "--help" ? stdout : stderr);
            return arg == "--help" ? 0 : 2;
        }
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("vesk-query-soak needs a display (run it under xvfb-run).\n", stderr);
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();

    boost::asio::io_context io;
    vesk::sample_service::SampleService service(io, "");
    service.listen(0);
    std::thread server([&] { io.run(); });

    // Settings of its own, pointing at the sample service, never at the real one.
    const vesk::test::TempConfigHome config;
    vesk::save_settings(vesk::settings_file_path(), {service.base_address(), "soak"});

    const int shown = press_ok_and_wait(queries);

    io.stop();
    server.join();
    std::printf("queries=%d shown=%d\n", queries, shown);
    return shown == queries ? 0 : 1;
}
