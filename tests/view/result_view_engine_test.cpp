// The result view and its web engine: what a page may load, the start, the sandbox, the GL
// driver, tooltips and option menus of any size, and the web process.
#include "view/result_view.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/page_text.h"
#include "page/result_page.h"
#include "query/current_answer.h"
#include "support/atspi_probe.h"
#include "support/gtk_test.h"
#include "support/web_view_test.h"
#include "view/result_view_fixture.h"
#include "view/web_processes.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using vesk::test::run_for;
using vesk::test::run_until;

using vesk::test::Navigation;
using vesk::test::ResourceServer;
using vesk::test::ResultViewTest;

// A page that names something from elsewhere in every way HTML and CSS know, each at the
// address `u` of a server followed by a path that says which way it was named.
std::string page_naming_everything(const std::string& u) {
    std::string page = R"html(<html><head>
<link rel="stylesheet" href="{u}/link-stylesheet.css">
<link rel="preload" as="image" href="{u}/link-preload.png">
<link rel="prefetch" href="{u}/link-prefetch">
<link rel="preconnect" href="{u}/">
<link rel="icon" href="{u}/link-icon.png">
<style>
@import url({u}/import.css);
@font-face { font-family: remote; src: url({u}/font.woff); }
p { font-family: remote; }
div.bg { background: url({u}/css-background.png); height: 10px; }
div.cursor { cursor: url({u}/cursor.png), auto; height: 10px; }
li { list-style-image: url({u}/list-image.png); }
</style></head>
<body background="{u}/body-background.png">
<a id="ping" ping="{u}/ping" href="http://127.0.0.1:45678/elsewhere">ping</a>
<p>font</p><div class="bg"></div><div class="cursor"></div><ul><li>item</li></ul>
<img src="{u}/img.png">
<img srcset="{u}/img-srcset.png 2x">
<picture><source srcset="{u}/picture-source.png"><img></picture>
<embed src="{u}/embed">
<object data="{u}/object"></object>
<input type="image" src="{u}/input-image.png">
<table background="{u}/table-background.png"><tr><td>cell</td></tr></table>
<svg width="10" height="10"><image href="{u}/svg-image.png" width="10" height="10"/></svg>
<iframe src="{u}/iframe"></iframe>
<video poster="{u}/video-poster.png"></video>
<img id="own" src="data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='7' height='5'/%3E">
</body></html>)html";
    for (std::size_t at; (at = page.find("{u}")) != std::string::npos;) page.replace(at, 3, u);
    return page;
}

// The rules are compiled while the view starts; a page shown at once waits for them.
TEST(ResultViewStart, APageShownAtOnceWaitsForTheRulesAndLoadsNothingElse) {
    ResourceServer server;
    Gtk::Window window;
    auto* view = vesk::create_result_view([](std::exception_ptr) {});
    vesk::test::enable_test_scripts(view);
    window.add(*Glib::wrap(GTK_WIDGET(view)));
    window.show_all();
    ShowResultPage(view, "<p id='p'>first</p><img src='" + server.base() + "/img.png'>");
    ASSERT_TRUE(run_until([&] {
        return !webkit_web_view_is_loading(view) &&
               vesk::test::evaluate_javascript(
                   view, "(p => p ? p.textContent : '')(document.getElementById('p'))") == "first";
    }));
    run_for(300ms);
    EXPECT_EQ(server.connections(), 0) << testing::PrintToString(server.paths());
}

// However long the rules take, the page waits for them: held back here until the test puts
// them in place, it neither shows nor fetches anything meanwhile.
TEST(ResultViewStart, APageWaitsForItsRulesHoweverLongTheyTake) {
    ResourceServer server;
    Gtk::Window window;
    std::function<void()> put_in_place;
    auto* view =
        vesk::create_result_view([](std::exception_ptr) {},
                                 [&](std::function<void()> put) { put_in_place = std::move(put); });
    vesk::test::enable_test_scripts(view);
    window.add(*Glib::wrap(GTK_WIDGET(view)));
    window.show_all();
    ShowResultPage(view, "<p id='p'>first</p><img src='" + server.base() + "/img.png'>");
    const auto shown = [&] {
        return vesk::test::evaluate_javascript(
            view, "(p => p ? p.textContent : '')(document.getElementById('p'))");
    };
    ASSERT_TRUE(run_until([&] { return bool(put_in_place); }));
    run_for(500ms);  // long enough for the page to load and ask for its picture
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(server.connections(), 0) << testing::PrintToString(server.paths());

    put_in_place();
    ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(view) && shown() == "first"; }));
    run_for(300ms);
    EXPECT_EQ(server.connections(), 0) << testing::PrintToString(server.paths());
}

// The web process runs inside WebKit's sandbox wherever bubblewrap can make its namespaces:
// it has no network of its own and sees its own process tree.
TEST_F(ResultViewTest, WebProcessRunsInTheSandbox) {
    if (const auto problem = vesk::web_sandbox_problem(); !problem.empty())
        GTEST_SKIP() << "no sandbox on this machine: " << problem;
    ASSERT_TRUE(show("<p>sandboxed</p>"));
    const auto processes = vesk::web_processes();
    ASSERT_FALSE(processes.empty());
    const auto namespace_of = [](const std::string& pid, const char* kind) {
        return std::filesystem::read_symlink("/proc/" + pid + "/ns/" + kind);
    };
    for (const pid_t pid : processes) {
        const std::string web = std::to_string(pid);
        EXPECT_NE(namespace_of(web, "net"), namespace_of("self", "net"));
        EXPECT_NE(namespace_of(web, "pid"), namespace_of("self", "pid"));
    }
}

// Where the sandbox cannot run, the reason is told once on stderr, however many views start.
TEST(ResultViewSandbox, WithoutBubblewrapTheReasonIsLoggedOnce) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(err[1], STDERR_FILENO);
        setenv("PATH", "/nonexistent", 1);
        const std::string problem = vesk::web_sandbox_problem();
        // Empty: this process had asked before the fork (a run of several tests in one).
        if (problem.empty()) _exit(77);
        _exit(vesk::web_sandbox_problem() == problem ? 0 : 1);
    }
    close(err[1]);
    std::string logged;
    char buffer[512];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) logged.append(buffer, n);
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "the sandbox was looked at before in this process";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(logged,
              "vesk: the result view runs without WebKit's sandbox: bwrap is not installed\n");
}

// A view made now, in a window of its own, shows a page.
void expect_a_new_view_shows_a_page() {
    WebKitWebView* view = vesk::create_result_view([](std::exception_ptr) {});
    vesk::test::enable_test_scripts(view);
    Gtk::Window window;
    window.add(*Glib::wrap(GTK_WIDGET(view)));
    window.show_all();
    ASSERT_TRUE(vesk::test::show_and_wait(window));
    ShowResultPage(view, "<p>shown</p>");
    const auto shown = [&] {
        return vesk::test::evaluate_javascript(
            view, "(p => p ? p.textContent : '')(document.querySelector('p'))");
    };
    ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(view) && shown() != ""; }));
    EXPECT_EQ(shown(), "shown");
}

// WebKit binds each folder of LD_LIBRARY_PATH into its sandbox; with one of these the sandbox
// of its bus proxy failed to start, which ended the program at its first answer (SIGTRAP).
TEST(ResultViewSandbox, NoLibraryPathKeepsTheViewFromShowingAPage) {
    const std::string home = g_get_home_dir();
    for (const std::string& value : {std::string("."), std::string("/"), home}) {
        SCOPED_TRACE("LD_LIBRARY_PATH=" + value);
        setenv("LD_LIBRARY_PATH", value.c_str(), 1);
        expect_a_new_view_shows_a_page();
    }
    unsetenv("LD_LIBRARY_PATH");
}

// Whether Mesa's EGL driver is loaded in this process.
bool egl_driver_loaded_here() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libEGL_mesa") != std::string::npos;
}

struct EglCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;  // a null value: unset
    bool driver_loaded_here;
};

constexpr char kMesaVendorFile[] = "/usr/share/glvnd/egl_vendor.d/50_mesa.json";

std::ostream& operator<<(std::ostream& out, const EglCase& c) {
    return out << c.name;
}

class ResultViewEgl : public testing::TestWithParam<EglCase> {};

// The window's process loads no EGL driver where nothing of it draws with EGL, and the web
// process, which needs its own, still shows the page. The choice is made once per process, at
// the first view: each case runs where it is that (as ctest runs them, one to a process).
TEST_P(ResultViewEgl, TheDriverIsLoadedHereOnlyWhereSomethingDrawsWithIt) {
    static bool made_before = false;
    if (std::exchange(made_before, true) || egl_driver_loaded_here())
        GTEST_SKIP() << "a view was made before in this process";
    if (!std::filesystem::exists(kMesaVendorFile)) GTEST_SKIP() << "no Mesa EGL driver here";
    for (const auto& [name, value] : GetParam().environment)
        value ? setenv(name, value, 1) : unsetenv(name);
    const char* vendors_before = std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES");
    const std::string vendors = vendors_before ? vendors_before : "(unset)";

    expect_a_new_view_shows_a_page();
    EXPECT_EQ(egl_driver_loaded_here(), GetParam().driver_loaded_here);
    const char* vendors_after = std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES");
    EXPECT_EQ(vendors_after ? vendors_after : "(unset)", vendors);
}

const EglCase kEglCases[] = {
    {"AsTheProgramSetsIt",
     {{"GDK_GL", "disable"},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      {"__EGL_VENDOR_LIBRARY_FILENAMES", nullptr}},
     false},
    {"WithTheDmabufRenderer",
     {{"GDK_GL", "disable"},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", nullptr},
      {"__EGL_VENDOR_LIBRARY_FILENAMES", nullptr}},
     true},
    {"WithGlInGdk",
     {{"GDK_GL", nullptr},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      {"__EGL_VENDOR_LIBRARY_FILENAMES", nullptr}},
     true},
    {"WithDriversTheUserNamed",
     {{"GDK_GL", "disable"},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      {"__EGL_VENDOR_LIBRARY_FILENAMES", kMesaVendorFile}},
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResultViewEgl, testing::ValuesIn(kEglCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The texts of GTK's tooltip windows, shown or not.
std::vector<std::string> tooltip_texts() {
    std::vector<std::string> texts;
    GList* windows = gtk_window_list_toplevels();
    for (GList* window = windows; window; window = window->next) {
        if (std::strcmp(G_OBJECT_TYPE_NAME(window->data), "GtkTooltipWindow") != 0) continue;
        std::vector<GtkWidget*> todo{GTK_WIDGET(window->data)};
        while (!todo.empty()) {
            GtkWidget* widget = todo.back();
            todo.pop_back();
            if (GTK_IS_LABEL(widget)) texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
            if (GTK_IS_CONTAINER(widget)) {
                GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
                for (GList* c = children; c; c = c->next) todo.push_back(GTK_WIDGET(c->data));
                g_list_free(children);
            }
        }
    }
    g_list_free(windows);
    return texts;
}

// Moves the mouse to `x`,`y` of the GDK window `target` as far as the view can tell: the
// tests share one X server, whose real pointer other tests' windows may lie under.
void send_motion(GdkWindow* target, int x, int y) {
    GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.window = GDK_WINDOW(g_object_ref(target));
    event->motion.send_event = TRUE;
    event->motion.time = GDK_CURRENT_TIME;
    event->motion.x = x;
    event->motion.y = y;
    int origin_x = 0, origin_y = 0;
    gdk_window_get_origin(target, &origin_x, &origin_y);
    event->motion.x_root = origin_x + x;
    event->motion.y_root = origin_y + y;
    gdk_event_set_device(
        event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(target))));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// GTK lays a tooltip out on the window's thread whatever its length (a title of 16 MiB held
// the window for 41 s): a page's title shows as its first two lines at most. The view is
// asked for its tooltip as GTK asks once the pointer rests, into a tooltip of the test's own.
TEST_F(ResultViewTest, APagesTitleShowsAsAShortTooltip) {
    struct Case {
        std::string title;  // as written in the attribute
        std::string shown;
    };
    const Case cases[] = {
        {"short title", "short title"},
        {std::string(1 << 20, 'x'), std::string(120, 'x') + "…"},
        {"first&#10;second&#10;third", "first\nsecond…"},
        {"中" + std::string(200, 'y'), "中" + std::string(119, 'y') + "…"},
    };
    std::string page = "<style>div{height:60px}</style>";
    for (const auto& c : cases) page += "<div title=\"" + c.title + "\">here</div>";
    ASSERT_TRUE(show(page));
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.substr(0, 20));
        // Away from the titles first, so that the view takes its tooltip away.
        send_motion(target, 300, 380);
        ASSERT_TRUE(run_until([&] { return !gtk_widget_get_has_tooltip(GTK_WIDGET(view_)); }));
        send_motion(target, 100, 38 + 60 * row++);
        ASSERT_TRUE(run_until([&] { return gtk_widget_get_has_tooltip(GTK_WIDGET(view_)); }));
        auto* tooltip = GTK_TOOLTIP(g_object_new(GTK_TYPE_TOOLTIP, nullptr));
        gboolean shown = FALSE;
        g_signal_emit_by_name(view_, "query-tooltip", 100, 38, FALSE, tooltip, &shown);
        EXPECT_TRUE(shown);
        const auto texts = tooltip_texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.shown), texts.end());
        for (const auto& text : texts) EXPECT_LE(text.size(), 400u);
        g_object_unref(tooltip);
    }
}

// WebKit builds a select's menu in the window's process, one row at a time, in time that grows
// faster than the rows (20,000 options held the window for 2.6 s): a menu that long is not
// shown at all, a short one as usual. What the view lets through reaches a handler of the
// test's, which takes the menu's place: a real menu would hold the grab of the X server that
// the window tests share.
TEST_F(ResultViewTest, AnOptionMenuIsShownOnlyWhenItIsShort) {
    struct Menus {
        guint asked = 0;    // items of the menu WebKit asked for
        guint reached = 0;  // items of the menu let through to be shown
    } menus;
    const gulong hook = g_signal_add_emission_hook(
        g_signal_lookup("show-option-menu", WEBKIT_TYPE_WEB_VIEW), 0,
        [](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
            static_cast<Menus*>(data)->asked =
                webkit_option_menu_get_n_items(WEBKIT_OPTION_MENU(g_value_get_object(&params[1])));
            return TRUE;
        },
        &menus, nullptr);
    const gulong stand_in = g_signal_connect(
        view_, "show-option-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle*,
                       gpointer data) -> gboolean {
            static_cast<Menus*>(data)->reached = webkit_option_menu_get_n_items(menu);
            webkit_option_menu_close(menu);
            return TRUE;
        }),
        &menus);
    for (const guint options : {3u, 1000u, 20000u}) {
        SCOPED_TRACE(options);
        std::string page = "<select style='width:300px'>";
        for (guint i = 0; i < options; ++i) page += "<option>option " + std::to_string(i);
        ASSERT_TRUE(show(page + "</select>"));
        menus = {};
        click("select", 1);
        ASSERT_TRUE(run_until([&] { return menus.asked != 0; }));
        EXPECT_EQ(menus.asked, options);
        run_for(100ms);
        EXPECT_EQ(menus.reached, options <= 1000 ? options : 0u);
    }
    g_signal_handler_disconnect(view_, stand_in);
    g_signal_remove_emission_hook(g_signal_lookup("show-option-menu", WEBKIT_TYPE_WEB_VIEW), hook);
}

// A hostile answer: 16 MiB of `unit` over and over.
std::string huge_page(const std::string& unit) {
    std::string page;
    page.reserve(16 * 1024 * 1024);
    while (page.size() + unit.size() <= 16 * 1024 * 1024) page += unit;
    return page;
}

// A page that would take gigabytes (16 MiB of nested marquees took 2.2 GB and a minute)
// ends with its web process below the memory limit of 1 GiB, in the path of a crash: one
// report that says the answer was too large and how large, an empty page, and the next page
// shows as usual.
TEST_F(ResultViewTest, AHugeNestedPageEndsInTheStoppedPathUnderTheMemoryLimit) {
    ShowResultPage(view_, huge_page("<marquee>x"));
    long peak_kb = 0;
    const auto start = std::chrono::steady_clock::now();
    // Looked at every 20 ms, so that the main loop keeps most of its time for the view.
    auto next_look = start;
    const bool stopped = run_until(
        [&] {
            if (std::chrono::steady_clock::now() >= next_look) {
                for (const pid_t pid : vesk::web_processes())
                    peak_kb = std::max(peak_kb, vesk::process_status_kb(pid, "VmHWM"));
                next_look = std::chrono::steady_clock::now() + 20ms;
            }
            return !failures_.empty();
        },
        std::chrono::seconds(60));
    std::printf("%s after %.1f s, web process peak %ld MiB\n", stopped ? "stopped" : "not stopped",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                peak_kb / 1024);
    ASSERT_TRUE(stopped);
    EXPECT_LT(peak_kb, 1024 * 1024);
    // CR LF line ends: the page as shown is the 16 MiB of the answer.
    EXPECT_EQ(failures_, std::vector<std::string>{
                             "查询结果太大（16.0 MiB），显示它所需的内存超过了上限 (the answer is "
                             "too large to show: 16.0 MiB)"});
    ASSERT_TRUE(show("<p>after</p>"));
    EXPECT_EQ(evaluate("document.body.innerHTML"), "<p>after</p>\n");
}

// The view looks at its web process while a page loads and settles, and then rests: no
// timer of its own wakes the window until the next page.
TEST_F(ResultViewTest, WatchesTheWebProcessOnlyUntilThePageHasSettled) {
    ASSERT_TRUE(run_until([&] { return !vesk::watching_web_process(view_); }, 6s));
    for (const char* page : {"<p>first</p>", "<table><tr><td>second</td></tr></table>"}) {
        SCOPED_TRACE(page);
        ShowResultPage(view_, page);
        EXPECT_TRUE(vesk::watching_web_process(view_));
        const auto shown = std::chrono::steady_clock::now();
        ASSERT_TRUE(run_until([&] { return !vesk::watching_web_process(view_); }, 6s));
        // Well before the 5 s after the load at which the watch would end in any case.
        EXPECT_LT(std::chrono::steady_clock::now() - shown, 4s);
        run_for(500ms);
        EXPECT_FALSE(vesk::watching_web_process(view_));
    }
    // A click makes the page work again: it is watched until it has settled once more.
    vesk::test::send_click(gtk_widget_get_window(GTK_WIDGET(view_)), 10, 10, 1);
    ASSERT_TRUE(run_until([&] { return vesk::watching_web_process(view_); }, 2s));
    EXPECT_TRUE(run_until([&] { return !vesk::watching_web_process(view_); }, 4s));
}

// The pane shows the page and nothing else: whatever it names elsewhere is never asked for,
// so no host learns that a parcel was looked up, and no cookie comes or goes; its own data:
// picture still shows. The rules hold for the web process that replaces a crashed one too.
TEST_F(ResultViewTest, LoadsNothingButThePageItself) {
    ResourceServer server;
    const std::string page = page_naming_everything(server.base());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first web process" : "after a crash");
        if (round == 1) {
            const int before = loads_finished_;
            webkit_web_view_terminate_web_process(view_);
            ASSERT_TRUE(run_until([&] { return loads_finished_ > before; }));
        }
        ASSERT_TRUE(show(page));
        EXPECT_EQ(evaluate("(i => i.naturalWidth + 'x' + i.naturalHeight)"
                           "(document.getElementById('own'))"),
                  "7x5");
        evaluate("document.getElementById('ping').click()");
        ASSERT_TRUE(run_until([&] { return launched_.size() == std::size_t(round + 1); }));
        run_for(500ms);  // room for late loads: fonts, pings, the frame
        EXPECT_EQ(server.connections(), 0) << testing::PrintToString(server.paths());
    }

    // The server does answer whoever asks.
    GSocketClient* client = g_socket_client_new();
    GSocketConnection* connection =
        g_socket_client_connect_to_uri(client, server.base().c_str(), 0, nullptr, nullptr);
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(run_until([&] { return server.connections() == 1; }));
    g_object_unref(connection);
    g_object_unref(client);
}

// Not only http: from the server's own address is kept out, but every scheme a page or a
// script of it could reach the network or other content with, and any other host name.
TEST_F(ResultViewTest, NoSchemeOrHostGetsPastTheRules) {
    ResourceServer server;
    const std::string port = std::to_string(server.port());
    const struct {
        const char* name;
        std::string page;
        std::string script;  // run by the test once the page is shown
    } cases[] = {
        {"https", "<img src='https://127.0.0.1:" + port + "/https.png'>", ""},
        {"another host name", "<img src='http://localhost:" + port + "/localhost.png'>", ""},
        {"ws", "<p>ws</p>", "new WebSocket('ws://127.0.0.1:" + port + "/ws'); 'sent'"},
        {"wss", "<p>wss</p>", "new WebSocket('wss://127.0.0.1:" + port + "/wss'); 'sent'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = server.connections();
        // A load that got out would wait on the server, which answers no TLS: not shown then.
        EXPECT_TRUE(show(c.page));
        if (!c.script.empty()) {
            EXPECT_EQ(evaluate(c.script), "sent");
        }
        run_for(300ms);
        EXPECT_EQ(server.connections(), before) << testing::PrintToString(server.paths());
    }

    // A blob: holds what a script made; the page has no business showing it.
    ASSERT_TRUE(show("<p>blob</p>"));
    evaluate(
        "(() => { const svg = new Blob([\"<svg xmlns='http://www.w3.org/2000/svg' width='7' "
        "height='5'/>\"], {type: 'image/svg+xml'}); const img = document.createElement('img'); "
        "img.id = 'blob'; img.src = URL.createObjectURL(svg); document.body.append(img); "
        "return 'made'; })()");
    run_for(300ms);
    EXPECT_EQ(evaluate("document.getElementById('blob').naturalWidth"), "0");
}

TEST_F(ResultViewTest, MarkupInACurrentAnswerIsShownAsTextAndRequestsNothing) {
    ResourceServer server;
    const std::string markup = "<img src='" + server.base() +
                               "/box.svg'><link rel='stylesheet' href='" + server.base() +
                               "/style.css'><b>粗</b>";
    const std::string answer =
        R"({"state":"5","data":[{"time":"2026-12-20 14:03:11","context":")" + markup + R"("}]})";
    const auto outcome = vesk::render_tracking_answer(vesk::parse_tracking_answer(answer),
                                                      "773248605012", {"申通", "shentong"});
    ASSERT_TRUE(show(outcome.page));
    run_for(300ms);  // room for any request the page might start
    EXPECT_EQ(evaluate("document.querySelector('td:nth-child(2)').textContent"), markup);
    EXPECT_EQ(evaluate("document.querySelectorAll('img, link, b, script').length"), "0");
    EXPECT_TRUE(server.paths().empty());
}

TEST_F(ResultViewTest, AfterTheWebProcessStopsTheFailureIsReportedAndTheNextPageLoads) {
    ASSERT_TRUE(show("<p>before</p>"));
    const int before = loads_finished_;
    webkit_web_view_terminate_web_process(view_);

    ASSERT_TRUE(run_until([&] { return !failures_.empty(); }));
    EXPECT_EQ(failures_, std::vector<std::string>{"The result view stopped unexpectedly"});
    // The view is back on an empty page without waiting for the next query.
    ASSERT_TRUE(run_until([&] { return loads_finished_ > before; }));
    EXPECT_EQ(evaluate("document.body.innerHTML"), "");

    ASSERT_TRUE(show("<p>after</p>"));
    EXPECT_EQ(evaluate("document.body.innerHTML"), "<p>after</p>\n");
}

TEST_F(ResultViewTest, ALauncherThatFailsIsReportedAndTheResultStays) {
    vesk::set_link_launcher(view_, [](const std::string& uri) -> void {
        throw std::runtime_error("Cannot open " + uri);
    });
    ASSERT_TRUE(show("<a href='http://127.0.0.1:45678/track'>track</a><p id='result'>result</p>"));
    evaluate("document.querySelector('a').click()");
    ASSERT_TRUE(run_until([&] { return !failures_.empty(); }));
    EXPECT_EQ(failures_, std::vector<std::string>{"Cannot open http://127.0.0.1:45678/track"});
    EXPECT_EQ(evaluate("document.getElementById('result').textContent"), "result");
}

}  // namespace
