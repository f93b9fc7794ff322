// main() for tests that need a real display: GTK is set up once per process.
#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <cstdio>

#include "shell/error_box.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        if (!gtk_init_check(&argc, &argv)) {
            std::fprintf(stderr, "These tests need a display (run them under xvfb-run).\n");
            return 1;
        }
        Gtk::Main::init_gtkmm_internals();
    }
    return RUN_ALL_TESTS();
}
