#include "app/application.h"

#include <glib.h>
#include <glibmm/miscutils.h>
#include <gtkmm/application.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/print_answer.h"
#include "query/current_query.h"
#include "shell/error_box.h"
#include "shell/error_text.h"
#include "shell/main.h"

namespace vesk {
namespace {

// Desktops match the window to its menu entry and icon by these two names: the application
// id, under which the desktop entry, the AppStream data and the icon are installed, and the
// program name, which GTK puts in the window's WM_CLASS. Setting the program name keeps
// WM_CLASS "vesk" whatever name the program was started by.
constexpr char kAppId[] = "io.github.vesk.vesk";
constexpr char kProgramName[] = "vesk";

// Nothing of the window or the result view draws with OpenGL (the view draws in software),
// yet GDK probes for it at start and the web engine sets up buffers shared with the GPU: both
// load Mesa's renderer, which costs start-up time and memory. Pages run no scripts, so the
// JavaScript engine's compiler (in the web process, which inherits the environment) would only
// take memory. WebKit's memory checks would wake the program and the web process every few
// seconds for as long as the window is open; the result view watches its web process itself
// whenever a page can make it grow. A value the user set stays.
void choose_lean_engines() {
    g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
    g_setenv("GDK_GL", "disable", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("JSC_useJIT", "0", FALSE);
}

// Answers can be megabytes; the allocator keeps what a freed large block leaves at the top of
// its heap once it has seen a few, so the window would keep growing to its largest answers.
// Blocks of 1 MiB or more are mapped on their own and given back when freed.
void give_back_large_blocks() {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

// What --help shows above the options.
constexpr char kSummary[] =
    "Looks up the delivery status of a parcel. With a NUMBER the window opens with it and asks\n"
    "the service at once; with --print the answer is printed, without a window; --list prints\n"
    "the parcels vesk follows.";

void add_command_line(Gtk::Application& app) {
    GApplication* application = G_APPLICATION(app.gobj());
    g_application_add_main_option_entries(application, kCommandLineOptions);
    g_application_set_option_context_summary(application, kSummary);
}

// Fills the window's fields with what the command line gave and presses OK once the window
// is on screen, so that a message about the query has its window.
void ask_for(TfMain& window, const CommandLine& line) {
    window.fill_query(line.number, line.courier);
    // Whatever was handed to the program (a file dropped on its menu entry, a word) is asked
    // only when it is a tracking number, with either interface.
    const std::string problem = tracking_number_problem(clean_tracking_number(line.number));
    if (!problem.empty()) {
        Glib::signal_idle().connect_once(
            sigc::track_obj([&window, problem] { show_error_box(&window, problem); }, window));
        return;
    }
    Glib::signal_idle().connect_once(sigc::mem_fun(window, &TfMain::btnOKClick));
}

}  // namespace

int run_program(int argc, char* argv[], const ProgramHooks& hooks) {
    choose_lean_engines();
    if (!hooks.keep_allocator_defaults) give_back_large_blocks();
    Glib::set_prgname(kProgramName);
    // gtkmm's own constructor opens the display at once; GTK itself does only at start-up,
    // after the command line is read, so that --print, --help and --version need none.
    Gtk::Main::init_gtkmm_internals();
    auto app = Glib::wrap(gtk_application_new(kAppId, G_APPLICATION_NON_UNIQUE));
    Glib::set_application_name(std::string(kAppTitle));

    add_command_line(*app.get());
    // GApplication reports an option it cannot parse with status 1 and never gets this far.
    bool options_read = false;
    std::optional<CommandLine> asked;
    app->signal_handle_local_options().connect(
        [&](const Glib::RefPtr<Glib::VariantDict>& options) -> int {
            options_read = true;
            try {
                const CommandLine line = read_command_line(options->gobj());
                if (line.version) {
                    std::printf("vesk %s\n", kProgramVersion);
                    return kExitAnswer;
                }
                if (line.print) return print_answer(line, stdout, stderr);
                // Like --print, a process of its own that needs no display.
                if (line.list) return print_parcels(line, stdout, stderr);
                if (!line.number.empty()) asked = line;
            } catch (const UsageError& error) {
                std::fprintf(stderr, "vesk: %s\nTry vesk --help\n", error.what());
                return kExitUsage;
            }
            return -1;  // on to the window
        },
        false);

    std::unique_ptr<TfMain> window;
    app->signal_activate().connect([&] {
        window = std::make_unique<TfMain>();
        // The icon is the desktop's (its task list), not the first frame's: looking it up in
        // the theme and handing it to the X server would delay the keys typed at that frame.
        // A window realised before there was a default icon does not take one set later, so
        // the window gets it by name too; dialogs made afterwards take the default.
        window->signal_result_view_loaded().connect([&window] {
            Gtk::Window::set_default_icon_name(kAppId);
            window->set_icon_name(kAppId);
        });
        fMain = window.get();
        install_default_error_handler(fMain);
        app->add_window(*window);
        if (hooks.window_built) hooks.window_built(*app.get(), *window);
        window->show();
        if (asked) ask_for(*window, *asked);
    });
    int status = app->run(argc, argv);
    if (!options_read && status != 0) status = kExitUsage;
    if (hooks.loop_ended) hooks.loop_ended();
    fMain = nullptr;
    return status;
}

}  // namespace vesk
