// main() for tests that need a real display: GTK is set up once per process.
#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <openssl/crypto.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace {

[[noreturn]] void fail_set_up(const char* what, GError* error) {
    std::fprintf(stderr, "%s: %s\n", what, error ? error->message : "unknown error");
    std::exit(1);
}

// The session's last services may still be ending when dbus-run-session returns; what they
// add meanwhile is removed on a second look.
void remove_runtime_directory(const std::string& runtime) {
    std::error_code error;
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::filesystem::remove_all(runtime, error);
        g_usleep(50000);
        if (!std::filesystem::exists(runtime, error)) return;
    }
}

bool listing_tests(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    return false;
}

// Starts Xvfb on a display it chooses itself and points DISPLAY at it; returns its pid, or 0
// (DISPLAY left as it is) when there is no Xvfb or VESK_TEST_SHARED_DISPLAY is set.
pid_t start_own_x_server() {
    if (std::getenv("VESK_TEST_SHARED_DISPLAY")) return 0;
    gchar* xvfb = g_find_program_in_path("Xvfb");
    if (!xvfb) return 0;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        g_free(xvfb);
        return 0;
    }
    const pid_t server = fork();
    if (server == 0) {
        // Only the write end of the pipe is kept open, for Xvfb to write its display to.
        const int display_fd = dup(pipe_ends[1]);
        const std::string fd = std::to_string(display_fd);
        execl(xvfb, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
              "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    g_free(xvfb);
    close(pipe_ends[1]);
    std::string number;
    char c;
    while (server > 0 && read(pipe_ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_ends[0]);
    if (server <= 0 || number.empty()) {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        return 0;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return server;
}

// Tests of the program started by the bus add the build tree's service files.
std::string test_service_dirs() {
#ifdef VESK_TEST_SERVICE_DIR
    return "<servicedir>" VESK_TEST_SERVICE_DIR "</servicedir>";
#else
    return "";
#endif
}

// The tests talk to accessibility clients, so each test process runs on a session bus of its
// own: no screen reader of the desktop hears them, and parallel tests never share a bus. The
// accessibility bus's socket is named after the display in the runtime directory, so each
// gets a runtime directory of its own too (removed by main when the tests end).
void run_on_own_session_bus(int argc, char** argv) {
    if (std::getenv("VESK_TEST_OWN_SESSION_BUS")) return;
    std::string runtime =
        (std::filesystem::temp_directory_path() / "vesk-window-tests-runtime-XXXXXX").string();
    if (!mkdtemp(runtime.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("VESK_TEST_OWN_SESSION_BUS", runtime.c_str(), 1);
    // Given a display, the accessibility bus would also be announced on its root window, and
    // the registry started on demand would take whatever bus the root window names: another
    // test's, as all tests share one X server. The session's services get no display; the
    // tests get theirs back once on the session bus.
    // Each test process gets an X server of its own too, where there is one to start:
    // pop-ups, grabs, the focus and the selections of one test then never reach another
    // running beside it.
    const pid_t x_server = start_own_x_server();
    if (const char* display = std::getenv("DISPLAY")) {
        setenv("VESK_TEST_DISPLAY", display, 1);
        unsetenv("DISPLAY");
    }
    // The bus's own socket goes into the runtime directory too: the session's standard
    // configuration would leave one in /tmp for each test process.
    const std::string config = runtime + "/session.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=)" << runtime
                          << R"(</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>)"
                          << test_service_dirs() << R"(
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    std::string config_option = "--config-file=" + config;
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), config_option.data(),
                            const_cast<char*>("--")};
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    // The session's services (the accessibility bus, dconf) write into the runtime directory
    // until the session ends, after the tests: it is removed once dbus-run-session is done.
    const pid_t session = fork();
    if (session < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (session == 0) {
        execvp(args[0], args.data());
        std::perror("dbus-run-session (package dbus-daemon)");
        _exit(1);
    }
    int status = 0;
    while (waitpid(session, &status, 0) < 0 && errno == EINTR) {
    }
    if (x_server > 0) {
        kill(x_server, SIGTERM);
        while (waitpid(x_server, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    remove_runtime_directory(runtime);
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// GTK and the probe find the accessibility bus through the X root window when no address is
// given, and all tests share one X server: name this session's own bus explicitly.
void use_own_accessibility_bus() {
    if (const char* display = std::getenv("VESK_TEST_DISPLAY")) setenv("DISPLAY", display, 1);
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GVariant* reply = session ? g_dbus_connection_call_sync(
                                    session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                    "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                    G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error)
                              : nullptr;
    if (!reply) fail_set_up("No accessibility bus (package at-spi2-core)", error);
    const char* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    setenv("AT_SPI_BUS_ADDRESS", address, 1);

    // The registry that lists applications for clients is started on demand. Start it now,
    // before GTK registers the test process with it: on a loaded machine, starting it from
    // inside GTK's registration could take longer than that registration waits.
    GDBusConnection* a11y = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GVariant* started =
        a11y ? g_dbus_connection_call_sync(
                   a11y, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "StartServiceByName", g_variant_new("(su)", "org.a11y.atspi.Registry", 0u),
                   G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error)
             : nullptr;
    if (!started) fail_set_up("No accessibility registry (package at-spi2-core)", error);
    g_variant_unref(started);
    g_object_unref(a11y);
    g_variant_unref(reply);
}

}  // namespace

int main(int argc, char** argv) {
    // As the program's query runner does, before anything here (a test CA) uses OpenSSL
    // first: a query's worker may still be inside OpenSSL when the tests end.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    if (!listing_tests(argc, argv)) {
        run_on_own_session_bus(argc, argv);
        use_own_accessibility_bus();
    }
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "These tests need a display (run them under xvfb-run).\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();

    // Every press of OK in these tests goes to a local server that never answers, unless a
    // test points the settings elsewhere: never to the real service, never off this machine.
    vesk::test::ScriptedServer silent({}, vesk::test::ScriptedServer::End::stall);
    const vesk::test::TempConfigHome config;
    vesk::save_settings(vesk::settings_file_path(), {silent.base_address(), ""});

    return RUN_ALL_TESTS();
}
