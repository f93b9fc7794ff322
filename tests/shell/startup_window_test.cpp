// The window as the program builds it, in a process that, like the program, does not link
// the web engine: the engine comes in from the result view module, loaded on a thread once
// the window is drawn, and the window takes typing meanwhile.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/application.h"
#include "dialogs/error_box.h"
#include "settings/settings.h"
#include "shell/main.h"
#include "support/gtk_test.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using vesk::test::run_until;
using vesk::test::send_key;

bool web_engine_loaded() {
    void* engine = dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (engine) dlclose(engine);
    return engine != nullptr;
}

class StartupWindowTest : public testing::Test {
  protected:
    void TearDown() override {
        for (auto* box : vesk::test::error_boxes()) box->hide();
    }

    TfMain& open_window(const std::string& module) {
        window_ = std::make_unique<TfMain>(std::filesystem::path(), module);
        vesk::install_default_error_handler(window_.get());
        EXPECT_TRUE(vesk::test::show_and_wait(*window_));
        return *window_;
    }

    // Types `text` into the number field as the keyboard would.
    void type_number(const std::string& text) {
        window_->enNo.grab_focus();
        for (const char c : text) send_key(*window_, gdk_unicode_to_keyval(c));
    }

    // Presses OK against a service that answers at once, and waits for the answer.
    void query() {
        // Remembering nothing: each case's press of the same number reaches the service.
        vesk::QuerySettings settings{server_.base_address(), ""};
        settings.Parcels.Remember = "false";
        vesk::save_settings(vesk::settings_file_path(), settings);
        const auto before = server_.requests().size();
        window_->btnOK.clicked();
        ASSERT_TRUE(run_until(
            [&] { return server_.requests().size() == before + 1 && !window_->query_running(); }));
    }

    vesk::test::ScriptedServer server_{
        {"HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\n<p>answer</p>\n"}};
    std::unique_ptr<TfMain> window_;
};

TEST_F(StartupWindowTest, EngineLoadsAfterTheFirstFrameAndTheFirstAnswerReplacesTheStandIn) {
    ASSERT_FALSE(web_engine_loaded());
    TfMain& window = open_window(VESK_RESULT_VIEW_MODULE);
    // Typed the moment the window is drawn, while the engine may still be loading.
    ASSERT_TRUE(run_until([&] { return window.get_child()->get_allocated_width() > 1; }));
    type_number("773248605012");
    EXPECT_EQ(window.enNo.get_text(), "773248605012");
    EXPECT_EQ(window.webpage, nullptr);
    EXPECT_EQ(window.result_pane()->get_accessible()->get_name(), "结果");
    EXPECT_TRUE(run_until(web_engine_loaded));
    // Typing asked for the view, which is made once the engine is in; the stand-in stays
    // until the first answer.
    ASSERT_TRUE(run_until([&] { return window.webpage != nullptr; }));
    EXPECT_EQ(window.result_pane()->get_accessible()->get_name(), "结果");
    EXPECT_NE(window.result_pane(), Glib::wrap(GTK_WIDGET(window.webpage)));

    query();
    EXPECT_EQ(window.result_pane(), Glib::wrap(GTK_WIDGET(window.webpage)));
    EXPECT_TRUE(vesk::test::error_boxes().empty()) << vesk::test::error_box_text();
}

// A window nobody types into holds no web process; the first key in either field has the
// view made, so that it is there when OK is pressed.
TEST_F(StartupWindowTest, TheViewIsMadeWhenTypingStartsInEitherField) {
    for (const bool courier : {true, false}) {
        SCOPED_TRACE(courier ? "公司" : "快递号码");
        TfMain& window = open_window(VESK_RESULT_VIEW_MODULE);
        ASSERT_TRUE(run_until(web_engine_loaded));
        vesk::test::run_for(300ms);
        EXPECT_EQ(window.webpage, nullptr);
        Gtk::Widget& field = courier ? static_cast<Gtk::Widget&>(*window.cbList.get_entry())
                                     : static_cast<Gtk::Widget&>(window.enNo);
        field.grab_focus();
        send_key(window, GDK_KEY_7);
        EXPECT_TRUE(run_until([&] { return window.webpage != nullptr; }));
    }
}

// A key typed the moment the window shows is drawn before loading starts (starting it takes
// the main loop milliseconds, and the courier list reaching the box a frame, after which the
// key's frame would wait for the next); loading starts right after that frame.
TEST_F(StartupWindowTest, AKeyTypedAtTheFirstFrameIsDrawnBeforeLoadingStarts) {
    window_ = std::make_unique<TfMain>(std::filesystem::path(), VESK_RESULT_VIEW_MODULE);
    TfMain& window = *window_;
    vesk::install_default_error_handler(&window);
    window.enNo.grab_focus();
    bool typed = false;
    std::optional<bool> started_when_drawn;
    window.signal_draw().connect(
        [&](const Cairo::RefPtr<Cairo::Context>&) {
            if (!std::exchange(typed, true)) send_key(window, GDK_KEY_7);
            return false;
        },
        true);
    window.enNo.signal_draw().connect(
        [&](const Cairo::RefPtr<Cairo::Context>&) {
            if (!started_when_drawn && window.enNo.get_text() == "7")
                started_when_drawn = window.loading_started();
            return false;
        },
        false);
    ASSERT_TRUE(vesk::test::show_and_wait(window));
    ASSERT_TRUE(run_until([&] { return started_when_drawn.has_value(); }));
    EXPECT_FALSE(*started_when_drawn);
    EXPECT_TRUE(run_until([&] { return window.loading_started(); }));
    // The key asked for the view, made once the engine is in.
    EXPECT_TRUE(run_until([&] { return window.webpage != nullptr; }, 30s));
    EXPECT_TRUE(vesk::test::error_boxes().empty()) << vesk::test::error_box_text();
}

// GTK hides the pointer at the first key and Xlib then loads a library, which would wait for
// the loading thread to let go of the dynamic loader: the key would show only once the
// module is in.
TEST_F(StartupWindowTest, KeysAreTakenWhileTheModuleIsStillLoading) {
    int entered[2], release[2];
    ASSERT_EQ(pipe2(entered, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    setenv("VESK_TEST_MODULE_GATE",
           (std::to_string(entered[1]) + "," + std::to_string(release[0])).c_str(), 1);
    std::string gate;
    const auto read_gate = [&] {
        char c;
        while (read(entered[0], &c, 1) == 1) gate += c;
        return gate;
    };

    TfMain& window = open_window(VESK_GATED_MODULE);
    ASSERT_TRUE(run_until([&] { return read_gate() == "e"; }));
    type_number("42");
    vesk::test::run_for(100ms);
    EXPECT_EQ(window.enNo.get_text(), "42");
    EXPECT_EQ(read_gate(), "e") << "the keys waited for the module";

    ASSERT_EQ(write(release[1], "r", 1), 1);
    ASSERT_TRUE(run_until([&] { return read_gate() == "ex"; }));
    unsetenv("VESK_TEST_MODULE_GATE");
    for (int fd : {entered[0], entered[1], release[0], release[1]}) close(fd);
}

// Without a usable module the window goes on working and each answer says why it is not shown.
// A cut module would otherwise end the program on its first page past the end (SIGBUS), and a
// FIFO would keep the loader, and so the window, waiting for good.
TEST_F(StartupWindowTest, UnusableModuleIsExplainedAtTheAnswer) {
    const vesk::test::TempDir dir;
    std::ifstream real(VESK_RESULT_VIEW_MODULE, std::ios::binary);
    std::string head(8192, '\0');
    real.read(head.data(), static_cast<std::streamsize>(head.size()));
    dir.write("cut.so", head);
    const std::string fifo = (dir.path() / "fifo.so").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "folder.so");
    dir.write("text.so", std::string(4096, 'x'));
    // The module whole, but marked an executable (e_type ET_EXEC): not a shared object either.
    std::ifstream whole(VESK_RESULT_VIEW_MODULE, std::ios::binary);
    std::string executable((std::istreambuf_iterator<char>(whole)),
                           std::istreambuf_iterator<char>());
    ASSERT_GT(executable.size(), 18u);
    executable[16] = ET_EXEC;
    executable[17] = 0;
    dir.write("executable.so", executable);
    const std::string d = dir.path().string();

    struct Case {
        std::string module;
        std::string message;
    };
    const Case cases[] = {
        {"/nonexistent/vesk-result-view.so",
         "The result view cannot be shown: /nonexistent/vesk-result-view.so: cannot open "
         "shared object file: No such file or directory."},
        {VESK_GATED_MODULE, std::string("The result view cannot be shown: ") + VESK_GATED_MODULE +
                                " is not the result view module of this program."},
        {d + "/cut.so", "The result view cannot be shown: " + d + "/cut.so is cut short."},
        {fifo, "The result view cannot be shown: " + fifo + " is not a regular file."},
        {d + "/folder.so",
         "The result view cannot be shown: " + d + "/folder.so is not a regular file."},
        {"/dev/zero", "The result view cannot be shown: /dev/zero is not a regular file."},
        {d + "/text.so",
         "The result view cannot be shown: " + d + "/text.so is not a shared object."},
        {d + "/executable.so",
         "The result view cannot be shown: " + d + "/executable.so is not a shared object."},
    };
    // Should the loader open the FIFO after all, a writer that comes and goes lets it read the
    // end of the file, so the case fails on its message instead of hanging the test.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(10ms);
        }
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        TfMain& window = open_window(c.module);
        type_number("1");
        query();
        ASSERT_TRUE(run_until([] { return !vesk::test::error_boxes().empty(); }));
        EXPECT_EQ(vesk::test::error_box_text(), c.message);
        EXPECT_EQ(window.webpage, nullptr);
        EXPECT_EQ(window.enNo.get_text(), "1");
        for (auto* box : vesk::test::error_boxes()) box->hide();
    }
    done = true;
    writer.join();
}

// vesk NUMBER --courier CODE: the window opens with both filled in and asks at once.
TEST_F(StartupWindowTest, ANumberOnTheCommandLineFillsTheWindowAndIsAskedAtOnce) {
    vesk::save_settings(vesk::settings_file_path(), {server_.base_address(), ""});
    std::string courier, number;
    vesk::ProgramHooks hooks;
    hooks.window_built = [&](Gtk::Application& app, TfMain& window) {
        const auto started = g_get_monotonic_time();
        Glib::signal_timeout().connect(
            [&, started] {
                const bool timed_out = g_get_monotonic_time() - started > 20 * G_USEC_PER_SEC;
                if (!timed_out && (server_.requests().empty() || window.query_running()))
                    return true;
                courier = window.cbList.get_entry()->get_text();
                number = window.enNo.get_text();
                app.quit();
                return false;
            },
            20);
    };
    char program[] = "vesk", option[] = "--courier", code[] = "shunfeng", parcel[] = "773248605012";
    char* argv[] = {program, option, code, parcel, nullptr};
    EXPECT_EQ(vesk::run_program(4, argv, hooks), 0);
    // The shipped courier list beside the program names the code.
    EXPECT_EQ(courier, "顺丰|shunfeng");
    EXPECT_EQ(number, "773248605012");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_NE(server_.requests()[0].find("&com=shunfeng&nu=773248605012&"), std::string::npos)
        << server_.requests()[0];
}

// Whatever else is handed to the program is not sent, with either interface: a file dropped
// on the menu entry, say.
TEST_F(StartupWindowTest, WhatIsNotATrackingNumberOnTheCommandLineIsExplainedAndNotSent) {
    vesk::save_settings(vesk::settings_file_path(), {server_.base_address(), ""});
    std::string number, message;
    vesk::ProgramHooks hooks;
    hooks.window_built = [&](Gtk::Application& app, TfMain& window) {
        const auto started = g_get_monotonic_time();
        Glib::signal_timeout().connect(
            [&, started] {
                const bool timed_out = g_get_monotonic_time() - started > 20 * G_USEC_PER_SEC;
                if (!timed_out && vesk::test::error_boxes().empty()) return true;
                vesk::test::run_for(200ms);  // room for a query, had one been started
                number = window.enNo.get_text();
                message = vesk::test::error_box_text();
                for (auto* box : vesk::test::error_boxes()) box->hide();
                app.quit();
                return false;
            },
            20);
    };
    char program[] = "vesk", end[] = "--", dropped[] = "file:///home/user/order.pdf";
    char* argv[] = {program, end, dropped, nullptr};
    EXPECT_EQ(vesk::run_program(3, argv, hooks), 0);
    EXPECT_EQ(number, "file:///home/user/order.pdf");
    EXPECT_NE(message.find("快递单号应为 6 到 32 位字母或数字"), std::string::npos) << message;
    EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
