#pragma once
// The program's window as the window tests open it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "dialogs/error_box.h"
#include "shell/main.h"
#include "support/gtk_test.h"
#include "support/web_view_test.h"

namespace vesk::test {

/// Makes `window` the program's window with the courier list of the folder `couriers`, its
/// failures in its error box, shown and drawn, with the result view the first press of OK
/// would make made now so that the test can watch it, and the test's scripts allowed there.
inline TfMain& open_main_window(std::unique_ptr<TfMain>& window,
                                const std::filesystem::path& couriers) {
    window = std::make_unique<TfMain>(couriers);
    install_default_error_handler(window.get());
    EXPECT_TRUE(show_and_wait(*window));
    window->create_result_pane();
    if (window->webpage) enable_test_scripts(window->webpage);
    return *window;
}

}  // namespace vesk::test
