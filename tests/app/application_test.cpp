// One vesk per session, as the desktop sees it: the real build/vesk on the test's own session
// bus and display, reached by a second vesk, by the bus starting it from the build tree's
// service file, and by a click on its notification; and left running without its window
// while the watch is on.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/autostart.h"
#include "sample_service/demo_parcels.h"
#include "sample_service/server.h"
#include "settings/settings.h"
#include "store/parcel_store.h"
#include "support/atspi_probe.h"
#include "support/bus_peer.h"
#include "support/main_loop.h"
#include "support/processes.h"
#include "support/sample_settings.h"
#include "support/stored_parcels.h"
#include "support/temp_dir.h"
#include "support/x11_hints.h"

// Last: Xlib's macros (None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vesk::test::has_web_process;
using vesk::test::run_for;
using vesk::test::run_until;

constexpr char kAppId[] = "io.github.vesk.vesk";
constexpr char kAppPath[] = "/io/github/vesk/vesk";

GDBusConnection* session_bus() {
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

// The process that owns the application's name on the bus, or 0.
pid_t owner_of_app() {
    GVariant* reply = g_dbus_connection_call_sync(
        session_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", kAppId), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
}

// A program the bus starts gets the bus's environment: this test's display, folders and
// accessibility bus, as a desktop session hands its own to the bus at login.
void hand_environment_to_bus() {
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("a{ss}"));
    for (const char* name :
         {"DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "AT_SPI_BUS_ADDRESS"})
        if (const char* value = std::getenv(name))
            g_variant_builder_add(&names, "{ss}", name, value);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        session_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "UpdateActivationEnvironment", g_variant_new("(a{ss})", &names), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_TRUE(reply) << error->message;
    g_variant_unref(reply);
}

// What GNOME Shell does with a click on a notification whose default action is
// app.show-parcel: the application's action, called by its id, which starts it if need be.
void activate_show_parcel(std::int64_t id) {
    GError* error = nullptr;
    GVariantBuilder target;
    g_variant_builder_init(&target, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&target, "v", g_variant_new_int64(id));
    GVariant* reply = g_dbus_connection_call_sync(
        session_bus(), kAppId, kAppPath, "org.gtk.Actions", "Activate",
        g_variant_new("(sav@a{sv})", "show-parcel", &target,
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error);
    ASSERT_TRUE(reply) << error->message;
    g_variant_unref(reply);
}

// A vesk started by the test, with the test's environment.
class Vesk {
  public:
    /// With the test's environment, `variables` set in it.
    explicit Vesk(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& variables = {}) {
        std::vector<char*> argv{const_cast<char*>(VESK_PROGRAM)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        gchar** env = g_get_environ();
        for (const auto& [name, value] : variables)
            env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
        // Under the sanitizers: LeakSanitizer's tracer of this toolchain dies on the dynamic
        // thread-local storage of the web engine, which the program loads on a thread, and
        // the program then ends with status 1. Its leaks are looked for by the window tests,
        // which run the window in process; here the sanitizers look for everything else.
        if (const char* options = g_environ_getenv(env, "ASAN_OPTIONS"))
            env = g_environ_setenv(env, "ASAN_OPTIONS",
                                   (std::string(options) + ":detect_leaks=0").c_str(), TRUE);
        GError* error = nullptr;
        const gboolean started = g_spawn_async(nullptr, argv.data(), env, G_SPAWN_DO_NOT_REAP_CHILD,
                                               nullptr, nullptr, &pid_, &error);
        g_strfreev(env);
        if (!started) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        watch_ = g_child_watch_add(
            pid_,
            [](GPid, gint status, gpointer self) {
                static_cast<Vesk*>(self)->status_ = status;
                static_cast<Vesk*>(self)->watch_ = 0;
            },
            this);
    }
    ~Vesk() {
        if (watch_) {
            kill(pid_, SIGKILL);
            run_until([this] { return watch_ == 0; });
        }
        if (watch_) g_source_remove(watch_);
    }
    Vesk(const Vesk&) = delete;
    Vesk& operator=(const Vesk&) = delete;

    pid_t pid() const { return pid_; }
    /// Waits for the end; its exit status, or none when it is still running or was killed.
    std::optional<int> wait(std::chrono::milliseconds limit = 20s) {
        run_until([this] { return status_.has_value(); }, limit);
        if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
        return WEXITSTATUS(*status_);
    }
    bool running() const { return !status_.has_value(); }

  private:
    GPid pid_ = 0;
    guint watch_ = 0;
    std::optional<int> status_;
};

Display* x_display() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

// The windows on screen of the process `pid`; the X errors of one going meanwhile are ignored.
std::vector<Window> windows_of(pid_t pid) {
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    std::vector<Window> found = vesk::test::windows_of(x_display(), pid);
    gdk_x11_display_error_trap_pop_ignored(gdk);
    return found;
}

// What the window manager sends when the user closes a window.
void close_window(Window window) {
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);  // it may have gone meanwhile
    vesk::test::send_window_manager_close(x_display(), window);
    gdk_x11_display_error_trap_pop_ignored(gdk);
}

// The names of the processes below `pid`, its children's children too.
std::multiset<std::string> processes_below(pid_t pid) {
    const auto tree = vesk::test::process_tree(pid);
    std::multiset<std::string> names;
    for (auto below = tree.begin() + 1; below != tree.end(); ++below)
        names.insert(vesk::test::process_name(*below));
    return names;
}

// Whether a text field of the process `pid` shows `text`, as a screen reader reads it.
bool field_shows(pid_t pid, const std::string& text) {
    for (const auto& node : vesk::test::read_accessible_tree(20s, pid))
        if (node.role == "text" && node.text == text) return true;
    return false;
}

// Whether anything of the process `pid` that a screen reader reads holds `text`.
bool anything_shows(pid_t pid, const std::string& text) {
    for (const auto& node : vesk::test::read_accessible_tree(20s, pid))
        if (node.name.find(text) != std::string::npos || node.text.find(text) != std::string::npos)
            return true;
    return false;
}

// org.gtk.Notifications as GNOME Shell has it, on a connection of its own to the test's bus:
// it records each AddNotification, and a click on one activates the notification's default
// action on the application's path by the application's id.
class ShellNotifications {
  public:
    struct Notice {
        std::string app_id, title, body, action;
        GVariant* target = nullptr;  // the default action's target, or null
    };

    ShellNotifications()
        : bus_("org.gtk.Notifications", "/org/gtk/Notifications", kInterface,
               &ShellNotifications::on_call, this) {}
    ~ShellNotifications() {
        for (auto& notice : received_)
            if (notice.target) g_variant_unref(notice.target);
    }
    ShellNotifications(const ShellNotifications&) = delete;
    ShellNotifications& operator=(const ShellNotifications&) = delete;

    bool ready() { return bus_.ready(); }
    const std::vector<Notice>& received() const { return received_; }

    /// The user clicks `notice`: "app.NAME" is the application's action NAME.
    void click(const Notice& notice) {
        GVariantBuilder target;
        g_variant_builder_init(&target, G_VARIANT_TYPE("av"));
        if (notice.target) g_variant_builder_add(&target, "v", notice.target);
        gchar* path = g_strconcat("/", notice.app_id.c_str(), nullptr);
        g_strdelimit(path, ".", '/');
        const std::string action = notice.action.substr(notice.action.find('.') + 1);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus_.connection(), notice.app_id.c_str(), path, "org.gtk.Actions", "Activate",
            g_variant_new("(sav@a{sv})", action.c_str(), &target,
                          g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error);
        g_free(path);
        ASSERT_TRUE(reply) << error->message;
        g_variant_unref(reply);
    }

  private:
    static constexpr char kInterface[] =
        "<node><interface name='org.gtk.Notifications'>"
        "<method name='AddNotification'><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/></method>"
        "<method name='RemoveNotification'><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/></method>"
        "</interface></node>";

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<ShellNotifications*>(data);
        if (std::string(method) == "AddNotification") {
            const gchar *app_id = nullptr, *id = nullptr;
            GVariant* fields = nullptr;
            g_variant_get(parameters, "(&s&s@a{sv})", &app_id, &id, &fields);
            Notice notice;
            notice.app_id = app_id;
            const gchar* text = nullptr;
            if (g_variant_lookup(fields, "title", "&s", &text)) notice.title = text;
            if (g_variant_lookup(fields, "body", "&s", &text)) notice.body = text;
            if (g_variant_lookup(fields, "default-action", "&s", &text)) notice.action = text;
            notice.target = g_variant_lookup_value(fields, "default-action-target", nullptr);
            g_variant_unref(fields);
            self->received_.push_back(std::move(notice));
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    std::vector<Notice> received_;
    vesk::test::BusPeer bus_;  // last: it goes first, before what its calls fill
};

class ApplicationTest : public testing::Test {
  protected:
    void SetUp() override {
        service_.listen(0);
        service_thread_ = std::thread([this] { io_.run(); });
        hand_environment_to_bus();
    }
    void TearDown() override {
        io_.stop();
        service_thread_.join();
    }

    fs::path store_path() const { return vesk::test::store_file_in(std::getenv("XDG_DATA_HOME")); }
    void use_current(bool watch) {
        vesk::QuerySettings settings;
        vesk::test::point_at_sample_service(settings, service_.base_address());
        settings.Parcels.Watch = watch ? "true" : "false";
        settings.Parcels.WatchMinutes = "30";
        vesk::save_settings(vesk::settings_file_path(), settings);
    }
    // Whether the answer for `number` is recorded with the page the window showed, as read
    // beside the running vesk (read only: this creates no store), in the store at `store`.
    bool answer_shown(const std::string& courier, const std::string& number,
                      std::optional<fs::path> store = std::nullopt) {
        return vesk::test::page_kept(store.value_or(store_path()), number, courier);
    }
    bool store_files_left() const {
        return fs::exists(store_path().string() + "-wal") ||
               fs::exists(store_path().string() + "-shm");
    }

    // Each test's own settings, store and autostart folder, for the programs the bus starts
    // too (hand_environment_to_bus).
    vesk::test::TempConfigHome config_;
    boost::asio::io_context io_;
    vesk::sample_service::SampleService service_{io_, ""};
    std::thread service_thread_;
};

TEST_F(ApplicationTest, ASecondVeskAsksInTheRunningWindowAndEnds) {
    use_current(false);
    Vesk first({"773248605012"});
    ASSERT_TRUE(run_until([&] { return answer_shown("shentong", "773248605012"); }, 30s));
    ASSERT_EQ(owner_of_app(), first.pid());

    // Started for the background meanwhile (at login, say), it leaves the running one be.
    Vesk background({"--gapplication-service"});
    EXPECT_EQ(background.wait(), 0);

    Vesk second({"--courier", "yuantong", "YT7459236018824"});
    EXPECT_EQ(second.wait(), 0);
    ASSERT_TRUE(run_until([&] { return answer_shown("yuantong", "YT7459236018824"); }, 30s));
    EXPECT_EQ(windows_of(first.pid()).size(), 1u);
    EXPECT_TRUE(field_shows(first.pid(), "YT7459236018824"));

    // --quit ends it, the store closed.
    Vesk quit({"--quit"});
    EXPECT_EQ(quit.wait(), 0);
    EXPECT_EQ(first.wait(), 0);
    EXPECT_FALSE(store_files_left());
    // With none running, --quit starts none.
    Vesk again({"--quit"});
    EXPECT_EQ(again.wait(), 0);
    EXPECT_EQ(owner_of_app(), 0);
}

TEST_F(ApplicationTest, AClickOnANotificationStartsVeskOnTheParcelAndSigtermOrSigintEndsItCleanly) {
    use_current(false);
    std::int64_t id = 0;
    {
        auto opened = vesk::store::ParcelStore::open(store_path().string());
        ASSERT_TRUE(opened.store) << opened.problem;
        vesk::store::Outcome outcome;
        outcome.state_code = "3";
        outcome.state_words = "已签收";
        outcome.latest_event = "签收";
        outcome.latest_event_time = "2024-05-08 13:26:09";
        outcome.page = "<html><body><p>kept</p></body></html>";
        id = opened.store->record(
            {{"current", "shentong", "773248605012"},
             "申通快递",
             "",
             outcome,
             std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now())});
    }
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        ASSERT_EQ(owner_of_app(), 0);
        activate_show_parcel(id);  // the bus starts build/vesk --gapplication-service
        const pid_t started = owner_of_app();
        ASSERT_NE(started, 0);
        ASSERT_TRUE(run_until([&] { return windows_of(started).size() == 1; }, 30s));
        EXPECT_TRUE(field_shows(started, "773248605012"));

        kill(started, signal);
        ASSERT_TRUE(run_until([&] { return kill(started, 0) != 0 && owner_of_app() == 0; }, 20s));
        EXPECT_FALSE(store_files_left());
    }
}

TEST_F(ApplicationTest, WithTheWatchOnClosingTheWindowLeavesVeskRunningWithoutWebProcesses) {
    use_current(true);
    Vesk shown({"773248605012"});
    ASSERT_TRUE(run_until([&] { return answer_shown("shentong", "773248605012"); }, 30s));
    EXPECT_TRUE(fs::exists(vesk::autostart_entry_path()));
    EXPECT_TRUE(has_web_process(shown.pid()));

    const auto windows = windows_of(shown.pid());
    ASSERT_EQ(windows.size(), 1u);
    close_window(windows[0]);
    ASSERT_TRUE(run_until([&] { return !has_web_process(shown.pid()); }, 20s))
        << testing::PrintToString(processes_below(shown.pid()));
    run_for(1s);
    EXPECT_TRUE(shown.running());
    EXPECT_TRUE(windows_of(shown.pid()).empty());
    EXPECT_EQ(owner_of_app(), shown.pid());

    // Asked again, it opens a window again, which lists the parcels remembered.
    Vesk again({});
    EXPECT_EQ(again.wait(), 0);
    EXPECT_TRUE(run_until([&] { return windows_of(shown.pid()).size() == 1; }, 20s));
    EXPECT_TRUE(run_until([&] { return anything_shows(shown.pid(), "773248605012"); }, 20s));
    Vesk quit({"--quit"});
    EXPECT_EQ(quit.wait(), 0);
    EXPECT_EQ(shown.wait(), 0);

    // With the watch off, the entry goes at the next start, and closing the window ends vesk.
    use_current(false);
    Vesk plain({});
    ASSERT_TRUE(run_until([&] { return windows_of(plain.pid()).size() == 1; }, 30s));
    EXPECT_FALSE(fs::exists(vesk::autostart_entry_path()));
    close_window(windows_of(plain.pid()).at(0));
    EXPECT_EQ(plain.wait(), 0);
}

// vesk started without a window, as at login: the watch checks a parcel that is due, the
// change reaches the desktop's notification service, and its click opens the window on it.
TEST_F(ApplicationTest, InTheBackgroundAChangeIsNotifiedAndItsClickOpensTheWindowOnTheParcel) {
    use_current(true);
    const std::string number(vesk::sample_service::kMovingNumber);
    // Asked once (揽收), as if three hours ago: the service has it moving on since.
    Vesk asked({"--print", number});
    ASSERT_EQ(asked.wait(), 0);
    std::int64_t id = 0;
    {
        auto opened = vesk::store::ParcelStore::open(store_path().string());
        ASSERT_TRUE(opened.store) << opened.problem;
        auto parcel = opened.store->find({"current", "yuantong", number});
        ASSERT_TRUE(parcel);
        ASSERT_EQ(parcel->outcome.state_words, "揽收");
        id = parcel->id;
        opened.store->record({parcel->key, parcel->courier_name, "", parcel->outcome,
                              parcel->last_checked - std::chrono::hours(3)});
    }
    ShellNotifications shell;
    ASSERT_TRUE(shell.ready());

    Vesk background({"--gapplication-service"});
    // The watch's first round comes some seconds after start.
    ASSERT_TRUE(run_until([&] { return !shell.received().empty(); }, 60s));
    EXPECT_TRUE(windows_of(background.pid()).empty());
    EXPECT_FALSE(has_web_process(background.pid()));
    const auto notice = shell.received().front();
    EXPECT_EQ(notice.app_id, kAppId);
    EXPECT_EQ(notice.title, "快递状态有变化");
    EXPECT_EQ(notice.body, "圆通速递 " + number + "：揽收 → 在途");
    EXPECT_EQ(notice.action, "app.show-parcel");
    ASSERT_TRUE(notice.target);
    EXPECT_EQ(g_variant_get_int64(notice.target), id);

    shell.click(notice);
    ASSERT_TRUE(run_until([&] { return windows_of(background.pid()).size() == 1; }, 30s));
    EXPECT_TRUE(field_shows(background.pid(), number));
    EXPECT_EQ(owner_of_app(), background.pid());
    Vesk quit({"--quit"});
    EXPECT_EQ(quit.wait(), 0);
    EXPECT_EQ(background.wait(), 0);
}

// A variable that names a file where a folder belongs is dropped at the start, for its
// default: WebKit handed folders below it to the web process's sandbox, which refused to start,
// and that ended vesk (SIGTRAP) at its first page. Where the sandbox cannot run, the web
// process starts without it and the case still asks for the answer shown.
class FolderVariableNamingAFile : public ApplicationTest,
                                  public testing::WithParamInterface<const char*> {};

TEST_P(FolderVariableNamingAFile, LeavesVeskRunningWithTheAnswerShown) {
    const char* name = GetParam();
    const vesk::test::TempDir home;
    home.write("file", "not a folder");
    std::vector<std::pair<std::string, std::string>> variables = {
        {"HOME", home.path().string()}, {"XDG_CACHE_HOME", (home.path() / "cache").string()}};
    variables.emplace_back(name, (home.path() / "file").string());
    use_current(false);
    // Where its default puts them, the settings are there as well.
    const fs::path default_settings = home.path() / ".config" / "vesk" / "settings.ini";
    fs::create_directories(default_settings.parent_path());
    fs::copy_file(vesk::settings_file_path(), default_settings);
    const fs::path store = std::string(name) == "XDG_DATA_HOME"
                               ? home.path() / ".local" / "share" / "vesk" / "parcels.sqlite3"
                               : store_path();

    Vesk shown({"773248605012"}, variables);
    ASSERT_TRUE(run_until([&] { return answer_shown("shentong", "773248605012", store); }, 30s));
    EXPECT_TRUE(shown.running());
    EXPECT_TRUE(has_web_process(shown.pid()));
    Vesk quit({"--quit"});
    EXPECT_EQ(quit.wait(), 0);
    EXPECT_EQ(shown.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Variables, FolderVariableNamingAFile,
                         testing::Values("XDG_CACHE_HOME", "XDG_CONFIG_HOME", "HOME",
                                         "XDG_DATA_DIRS", "XDG_DATA_HOME"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
