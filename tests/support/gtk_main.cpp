// main() for tests that need a real display: GTK is set up once per process.
#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "query/settings.h"
#include "support/scripted_server.h"

int main(int argc, char** argv) {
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
    char pattern[] = "/tmp/vesk-window-tests-XXXXXX";
    const std::filesystem::path config = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    vesk::save_settings(vesk::settings_file_path(), {silent.base_address(), ""});

    const int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(config);
    return status;
}
