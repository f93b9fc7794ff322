#include "app/application.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <glib.h>
#include <glibmm/miscutils.h>
#include <gtkmm/application.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <linux/close_range.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/autostart.h"
#include "app/command_line.h"
#include "app/print_answer.h"
#include "app/running_vesk.h"
#include "base/display_text.h"
#include "base/folder_variables.h"
#include "base/messages.h"
#include "dialogs/error_box.h"
#include "dialogs/error_text.h"
#include "following/following.h"
#include "query/current_query.h"
#include "shell/main.h"

namespace vesk {
namespace {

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
    "the service at once (the window of the vesk already running, if there is one); with\n"
    "--print the answer is printed, without a window; --list prints the parcels vesk follows.\n"
    "While the parcels are watched, vesk goes on checking them with its window closed.";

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

// Whether a process started by this one (the web engine's, a browser) still runs.
bool has_child_processes() {
    const pid_t self = getpid();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        // The command name may hold blanks and parentheses; the fields after it do not.
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == self && state != 'Z') return true;
    }
    return false;
}

// Replaces the program's image by a fresh one started as the session bus starts it, without
// a window; returns only when that fails, which it reports.
void continue_in_background() {
    char name[] = "vesk";
    char service[] = "--gapplication-service";
    char* args[] = {name, service, nullptr};
    // Nothing of this image's files reaches the next (a socket of the web engine left open
    // would keep its far end waiting).
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // By its own path, so that the process keeps its name "vesk" (from /proc/self/exe it would
    // be "exe"); that link still starts it should the path be gone.
    if (gchar* path = g_file_read_link("/proc/self/exe", nullptr)) {
        execv(path, args);
        g_free(path);
    }
    execv("/proc/self/exe", args);
    std::fprintf(stderr, "vesk: cannot go on in the background: %s\n", g_strerror(errno));
}

// The one vesk of the session: its window while it has one, and the following of parcels
// that goes on without it while the watch is on.
class Program {
  public:
    Program(Gtk::Application& app, const ProgramHooks& hooks) : app_(app), hooks_(hooks) {}
    ~Program() {
        for (const guint source : signal_sources_) g_source_remove(source);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The primary instance starts: the actions others call, the end on SIGTERM and SIGINT,
    // and the background as the settings say.
    void start() {
        following_ = std::make_unique<Following>();
        following_->set_application(Glib::wrap(G_APPLICATION(app_.gobj()), true));
        // A window opens the store once it is drawn; without one the watch needs it now.
        if (app_.get_flags() & Gio::APPLICATION_IS_SERVICE) following_->open();
        app_.add_action("quit", [this] { app_.quit(); });
        app_.add_action_with_parameter("show-parcel", Glib::VARIANT_TYPE_INT64,
                                       sigc::mem_fun(*this, &Program::show_parcel));
        for (const int signal : {SIGTERM, SIGINT})
            signal_sources_.push_back(g_unix_signal_add(signal, &Program::on_signal, &app_));
        follow_watch_setting();
    }

    // The desktop's launcher, or a second vesk without a number.
    void activate() { window().present(); }

    // A command line, this process's own or one forwarded by a second vesk, which has already
    // read it: the window comes to the front with the number asked.
    int command_line(const Glib::RefPtr<Gio::ApplicationCommandLine>& command) {
        try {
            const CommandLine line =
                read_command_line(g_application_command_line_get_options_dict(command->gobj()));
            TfMain& shown = window();
            shown.present();
            if (!line.number.empty()) ask_for(shown, line);
        } catch (const UsageError& error) {
            command->printerr("vesk: " + messages::usage_problem(error.what()) + "\n");
            return kExitUsage;
        }
        return kExitAnswer;
    }

    // The desktop hands over what was dropped on the menu entry, as a file: it is asked as
    // a number would be, should it be one.
    void open(const Gio::Application::type_vec_files& files, const Glib::ustring&) {
        TfMain& shown = window();
        shown.present();
        if (files.empty()) return;
        CommandLine line;
        line.number = display_text(files.front()->get_uri());
        ask_for(shown, line);
    }

    /// Whether the program is to go on in the background once its loop has ended.
    bool going_to_background() const { return go_to_background_; }

    // The event loop has ended: the window and the store close with this.
    void end() {
        if (hooks_.loop_ended) hooks_.loop_ended();
        close_window();
        following_.reset();
    }

  private:
    TfMain& window() {
        if (window_) return *window_;
        const bool listed = following_->parcels().opened();
        window_ = std::make_unique<TfMain>(*following_);
        TfMain& made = *window_;
        // The store was opened for a window before this one, or for the background: this one
        // lists what it holds now.
        if (listed) list_parcels_in(made);
        // The icon is the desktop's (its task list), not the first frame's: looking it up in
        // the theme and handing it to the X server would delay the keys typed at that frame.
        // A window realised before there was a default icon does not take one set later, so
        // the window gets it by name too; dialogs made afterwards take the default.
        made.signal_result_view_loaded().connect([&made] {
            Gtk::Window::set_default_icon_name(kAppId);
            made.set_icon_name(kAppId);
        });
        fMain = &made;
        install_default_error_handler(fMain);
        app_.add_window(made);
        made.signal_hide().connect([this] {
            // Freed when idle, not inside its own signal: its web view and the view's web
            // processes go with it. The web engine's libraries, loaded for the view, cannot
            // be unloaded again: while the watch is on, the program goes on in the background
            // as a fresh image of itself that never loaded them (after run_program's loop).
            Glib::signal_idle().connect_once([this] {
                if (!window_ || window_->get_visible()) return;
                close_window();
                if (held_) leave_for_background();
            });
        });
        made.signal_settings_closed().connect(sigc::mem_fun(*this, &Program::follow_watch_setting));
        if (hooks_.window_built) hooks_.window_built(app_, made);
        return made;
    }

    void list_parcels_in(TfMain& made) {
        std::weak_ptr<bool> alive = window_alive_;
        following_->parcels().queue(
            [&made, alive](store::ParcelStore& store) {
                return [&made, alive, parcels = store.recent()]() mutable {
                    if (alive.lock()) made.parcel_list().fill(std::move(parcels));
                };
            },
            false);
    }

    // Ends the loop once the web engine's processes have ended (WebKit reaps them from this
    // loop), so that none is left behind the fresh image; a few seconds at most.
    void leave_for_background() {
        const gint64 until = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
        Glib::signal_timeout().connect(
            [this, until] {
                if (window_) return false;  // asked for again meanwhile: it stays
                if (has_child_processes() && g_get_monotonic_time() < until) return true;
                go_to_background_ = true;
                app_.quit();
                return false;
            },
            50);
    }

    void close_window() {
        if (!window_) return;
        window_alive_ = std::make_shared<bool>(true);
        fMain = nullptr;
        install_default_error_handler(nullptr);
        window_.reset();
    }

    // A notification's click, or a caller over D-Bus: the window opens on the parcel.
    void show_parcel(const Glib::VariantBase& target) {
        const auto id = Glib::VariantBase::cast_dynamic<Glib::Variant<gint64>>(target).get();
        TfMain& shown = window();
        shown.present();
        shown.show_parcel(id);
    }

    // While the watch is on, the program outlives its window and starts with the session.
    void follow_watch_setting() {
        const bool on = following_->options().remember && following_->options().watch;
        if (on != held_) {
            held_ = on;
            if (on)
                app_.hold();
            else
                app_.release();
        }
        try {
            keep_autostart_entry(on);
        } catch (...) {
            if (window_) show_error_box(window_.get(), message_of(std::current_exception()));
        }
    }

    static gboolean on_signal(gpointer app) {
        static_cast<Gtk::Application*>(app)->quit();
        return G_SOURCE_CONTINUE;
    }

    Gtk::Application& app_;
    const ProgramHooks& hooks_;
    std::unique_ptr<Following> following_;
    std::unique_ptr<TfMain> window_;
    // Replaced when a window closes: what was queued for it finds it gone.
    std::shared_ptr<bool> window_alive_ = std::make_shared<bool>(true);
    bool held_ = false;
    bool go_to_background_ = false;
    std::vector<guint> signal_sources_;
};

// GApplication reports an option it cannot parse (in GLib's words, through g_printerr) with
// status 1 and never gets to the options: its words are framed as vesk's, with the way on.
void frame_option_errors() {
    g_set_printerr_handler([](const gchar* message) {
        std::string text(message);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        std::fprintf(stderr, "vesk: %s\n",
                     display_text(messages::command_line_unreadable(text)).c_str());
    });
}

// What needs no window is done here, before the application registers on the bus: a status
// to end with, or -1 to go on to the window, this process's or the running vesk's.
int answer_without_window(Gtk::Application& app, GVariantDict* options) {
    try {
        const CommandLine line = read_command_line(options);
        if (line.version) {
            std::printf("vesk %s\n", kProgramVersion);
            return kExitAnswer;
        }
        if (line.quit) return quit_running_vesk(stderr);
        if (line.print) return print_answer(line, stdout, stderr);
        // Like --print, a process of its own that needs no display.
        if (line.list) return print_parcels(line, stdout, stderr);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "vesk: %s\n", messages::usage_problem(error.what()).c_str());
        return kExitUsage;
    }
    const bool running = vesk_is_running();
    // Started for the background (at login, say) while vesk runs: that one goes on, and this
    // one has nothing to do.
    if (running && (app.get_flags() & Gio::APPLICATION_IS_SERVICE)) return kExitAnswer;
    // A window of this process needs a display, where GTK would only warn in its own words
    // and end the program; a vesk already running shows the number in its own.
    if (!running && !gtk_init_check(nullptr, nullptr)) {
        const char* display = gdk_get_display_arg_name();
        if (display == nullptr) display = g_getenv("DISPLAY");
        std::fprintf(stderr, "vesk: %s\n",
                     display_text(messages::no_display(display ? display : "")).c_str());
        return kExitFailure;
    }
    return -1;
}

}  // namespace

int run_program(int argc, char* argv[], const ProgramHooks& hooks) {
    keep_folder_variables_to_folders();
    choose_lean_engines();
    if (!hooks.keep_allocator_defaults) give_back_large_blocks();
    Glib::set_prgname(kProgramName);
    // gtkmm's own constructor opens the display at once; GTK itself does only at start-up,
    // after the command line is read, so that --print, --help and --version need none.
    Gtk::Main::init_gtkmm_internals();
    // One vesk per session: a second one hands its command line to the first and ends.
    auto app = Glib::wrap(gtk_application_new(
        kAppId,
        GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_HANDLES_OPEN)));
    Glib::set_application_name(std::string(kAppTitle));

    add_command_line(*app.get());
    bool options_read = false;
    frame_option_errors();
    app->signal_handle_local_options().connect(
        [&](const Glib::RefPtr<Glib::VariantDict>& options) -> int {
            options_read = true;
            g_set_printerr_handler(nullptr);
            return answer_without_window(*app.get(), options->gobj());
        },
        false);

    Program program(*app.get(), hooks);
    app->signal_startup().connect([&] { program.start(); });
    app->signal_activate().connect([&] { program.activate(); });
    app->signal_open().connect(sigc::mem_fun(program, &Program::open));
    app->signal_command_line().connect(sigc::mem_fun(program, &Program::command_line), false);
    int status = app->run(argc, argv);
    g_set_printerr_handler(nullptr);
    if (!options_read && status != 0) status = kExitUsage;
    program.end();
    if (program.going_to_background()) {
        // The store is closed and the window gone; the same process, by its pid, takes the
        // application's name again at once.
        app.reset();
        continue_in_background();
        status = kExitFailure;  // only when the program could not be started again
    }
    return status;
}

}  // namespace vesk
