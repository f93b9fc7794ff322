// The result view: the pages it shows, where a page may lead, its links and its menus.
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

// The view as the program makes it runs no script at all, not even one of the program's.
TEST(ResultViewScripts, TheViewAsMadeRunsNoScript) {
    WebKitWebView* view = vesk::create_result_view([](std::exception_ptr) {});
    Gtk::Window window;
    window.add(*Glib::wrap(GTK_WIDGET(view)));
    window.show_all();
    ASSERT_TRUE(vesk::test::show_and_wait(window));
    ShowResultPage(view, "<p>answer</p>");
    ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(view); }));
    EXPECT_EQ(vesk::test::evaluate_javascript(view, "document.body.textContent"),
              "error: Cannot execute JavaScript in this document");
}

TEST_F(ResultViewTest, ShowsChineseTextDecodedAsUtf8) {
    ASSERT_TRUE(show("<html><body><p>快件已签收，签收人：前台</p></body></html>"));
    EXPECT_EQ(evaluate("document.body.textContent"), "快件已签收，签收人：前台\n");
    EXPECT_EQ(evaluate("document.characterSet"), "UTF-8");
}

TEST_F(ResultViewTest, KeepsTheAnswerAfterANulByte) {
    ASSERT_TRUE(show("<p id='a'>before\0after</p><p id='b'>rest of the answer</p>"s));
    // The HTML parser drops the NUL itself, as browsers do, and reads on.
    EXPECT_EQ(evaluate("document.getElementById('a').textContent + '|' + "
                       "document.getElementById('b').textContent"),
              "beforeafter|rest of the answer");
}

// A large classic answer is shown as its text with as few references as its "&" and "<"
// allow: the parser must read back every byte of that text, at a block's start, middle and
// end, and form no reference of its own.
TEST_F(ResultViewTest, ALargeAnswersTextComesBackExactlyWhateverItsAmpersands) {
    const char* const cases[] = {"&",    "&#",     "&amp;", "&amp", "&x",   "&1",  "& ",
                                 "&#1;", "&#x41;", "&#X",   "&#a",  "&lt;", "<b>", "&&#&"};
    for (const std::string text : cases) {
        SCOPED_TRACE(text);
        std::string answer = text + "." + text;
        answer.resize(4096 - text.size(), '.');
        answer += text;  // ends the first block
        answer.resize(2 * 4096 - 1, '.');
        answer += text;  // starts on the second block's last byte
        while (answer.size() <= vesk::kLargestClassicPage) answer += text + "," + text + text;
        const std::string page = vesk::classic_page(answer);
        ASSERT_NE(page.find("太大，不能按网页显示"), std::string::npos);
        ASSERT_TRUE(show(page));
        std::string shown = vesk::page_text(answer);
        shown.pop_back();  // the last line's end is the last block's end
        EXPECT_TRUE(evaluate("Array.from(document.querySelectorAll('pre'), "
                             "p => p.textContent).join('\\n')") == shown);
    }
}

// The text page of a large classic answer ends with its last row, however it was reached:
// End and Ctrl+End show that row at the foot of the pane, where it stays; and its blocks are
// there for a screen reader past the first one.
TEST_F(ResultViewTest, TheEndOfALargeAnswersTextPageIsItsLastRow) {
    std::string answer = "<table>";
    int rows = 0;
    for (; answer.size() <= vesk::kLargestClassicPage; ++rows)
        answer += "<tr><td>2026-12-20 09:15:02</td><td>【上海市】快件已签收 第 " +
                  std::to_string(rows) + " 行</td></tr>";
    answer += "</table>";
    ASSERT_TRUE(show(vesk::classic_page(answer)));
    // The window gets the keyboard as a window manager would give it (Xvfb has none).
    GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
    focus->focus_change.window = GDK_WINDOW(g_object_ref(window_.get_window()->gobj()));
    focus->focus_change.send_event = TRUE;
    focus->focus_change.in = TRUE;
    gdk_event_set_device(focus, gdk_seat_get_keyboard(gdk_display_get_default_seat(
                                    gdk_window_get_display(window_.get_window()->gobj()))));
    gtk_main_do_event(focus);
    gdk_event_free(focus);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    ASSERT_TRUE(run_until([&] { return evaluate("document.hasFocus()") == "true"; }));
    // Where the last row's bottom is, against the pane's; "at end" when it is at the foot.
    const std::string where =
        "(() => { const pres = document.querySelectorAll('pre');"
        " const bottom = pres[pres.length - 1].getBoundingClientRect().bottom;"
        " const end = scrollY + innerHeight >= document.scrollingElement.scrollHeight - 1;"
        " return (end && bottom <= innerHeight + 1 && bottom > innerHeight - 40) ? 'at end'"
        " : bottom + ' of ' + innerHeight + ', ' + scrollY; })()";
    // Every block is there for a screen reader, the last one too.
    const auto tree = vesk::test::read_accessible_tree();
    const std::string last_row =
        "2026-12-20 09:15:02 【上海市】快件已签收 第 " + std::to_string(rows - 1) + " 行";
    EXPECT_TRUE(std::any_of(
        tree.begin(), tree.end(),
        [&](const vesk::test::AccessibleNode& n) { return n.text.ends_with(last_row); }))
        << tree.size() << " accessible objects";
    for (const GdkModifierType modifiers : {GdkModifierType(0), GDK_CONTROL_MASK}) {
        SCOPED_TRACE(modifiers);
        evaluate("scrollTo(0, 0)");
        ASSERT_TRUE(run_until([&] { return evaluate("scrollY") == "0"; }));
        // As a click into the pane does; a page newly shown leaves the view without it.
        gtk_widget_grab_focus(GTK_WIDGET(view_));
        run_for(std::chrono::milliseconds(300));
        vesk::test::send_key(window_, GDK_KEY_End, modifiers);
        EXPECT_TRUE(run_until([&] { return evaluate(where) == "at end"; })) << evaluate(where);
        run_for(std::chrono::milliseconds(300));
        EXPECT_EQ(evaluate(where), "at end");
        EXPECT_EQ(evaluate("(pres => pres[pres.length - 1].textContent.split('\\n').pop())"
                           "(document.querySelectorAll('pre'))"),
                  last_row);
    }
}

TEST_F(ResultViewTest, EmptyPageReplacesThePreviousOneWithAnEmptyBody) {
    ASSERT_TRUE(show("<p>previous answer</p>"));
    ASSERT_TRUE(show(""));
    EXPECT_EQ(evaluate("document.body.innerHTML"), "");
}

TEST_F(ResultViewTest, OfTwoPagesInARowOnlyTheSecondIsShown) {
    const int before = loads_finished_;
    ShowResultPage(view_, "<p>first</p>");
    ShowResultPage(view_, "<p>second</p>");
    ASSERT_TRUE(
        run_until([&] { return loads_finished_ > before && !webkit_web_view_is_loading(view_); }));
    EXPECT_EQ(evaluate("document.body.innerHTML"), "<p>second</p>\n");
}

TEST_F(ResultViewTest, ScriptsInThePageDoNotRun) {
    ASSERT_TRUE(
        show("<html><head><script>document.title += 'script '</script>"
             "<meta http-equiv='refresh' content=\"0;url=javascript:document.title+='refresh '\">"
             "</head><body onload=\"document.title += 'onload '\">"
             "<img src='no-such-image' onerror=\"document.title += 'onerror '\">"
             "<svg><script>document.title += 'svg '</script></svg><p>answer</p></body></html>"));
    run_for(300ms);  // room for the refresh timer
    EXPECT_EQ(evaluate("document.title"), "");
    EXPECT_EQ(evaluate("document.body.textContent"), "answer\n");
}

// What the page starts never replaces the result; only a clicked http(s) link leaves the
// view, to the launcher, and a clicked vesk: link of the program's own page goes to the window.
struct PageNavigationCase {
    const char* name;
    std::string page;
    bool own;            // shown as a page of the program's own
    std::string script;  // run by the program; empty when the page starts it alone
    Navigation asked;    // what the view is asked to decide
    std::vector<std::string> launched;
    std::vector<std::string> owned = {};
};

void PrintTo(const PageNavigationCase& row, std::ostream* out) {
    *out << row.name;
}

class PageNavigation : public ResultViewTest,
                       public testing::WithParamInterface<PageNavigationCase> {};

TEST_P(PageNavigation, LeavesTheResultInPlace) {
    const auto& row = GetParam();
    ASSERT_TRUE(show(row.page + "<p id='result'>result</p>", row.own));
    if (!row.script.empty()) evaluate(row.script);
    ASSERT_TRUE(run_until([&] { return saw(row.asked); }))
        << "asked to decide only " << testing::PrintToString(navigations_);
    run_for(300ms);  // room for a load, had the navigation been let through
    EXPECT_EQ(launched_, row.launched);
    EXPECT_EQ(owned_, row.owned);
    EXPECT_EQ(evaluate("document.getElementById('result').textContent"), "result");
}

constexpr auto kNavigate = WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
constexpr auto kNewWindow = WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
constexpr auto kClick = "document.querySelector('a').click()";
constexpr auto kSubmit = "document.forms[0].submit()";

const PageNavigationCase kPageNavigationCases[] = {
    {"HttpLinkGoesToTheLauncher",
     "<a href='http://127.0.0.1:45678/track?nu=1'>track</a>",
     false,
     kClick,
     {kNavigate, WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, "http://127.0.0.1:45678/track?nu=1"},
     {"http://127.0.0.1:45678/track?nu=1"}},
    {"HttpsLinkForANewWindowGoesToTheLauncher",
     "<a target='_blank' href='https://127.0.0.1:45678/news'>news</a>",
     false,
     kClick,
     {kNewWindow, WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, "https://127.0.0.1:45678/news"},
     {"https://127.0.0.1:45678/news"}},
    {"LinkToAboutBlankIsRefused",
     "<a href='about:blank'>blank</a>",
     false,
     kClick,
     {kNavigate, WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, "about:blank"},
     {}},
    {"LinkToAnotherSchemeIsRefused",
     "<a href='data:text/html,replaced'>data</a>",
     false,
     kClick,
     {kNavigate, WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, "data:text/html,replaced"},
     {}},
    {"OwnLinkGoesToTheWindow",
     "<a href='vesk:courier?code=yunda'>韵达</a>",
     true,
     kClick,
     {kNavigate, WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, "vesk:courier?code=yunda"},
     {},
     {"vesk:courier?code=yunda"}},
    {"OwnLinkForANewWindowGoesToTheWindow",
     "<a target='_blank' href='vesk:events?all'>all</a>",
     true,
     kClick,
     {kNewWindow, WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, "vesk:events?all"},
     {},
     {"vesk:events?all"}},
    {"OwnFormIsNotSent",
     "<form action='vesk:parcel'><input name='id' value='1'></form>",
     true,
     kSubmit,
     {kNavigate, WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED, "vesk:parcel?id=1"},
     {}},
    {"MetaRefreshToAnOwnLinkIsRefused",
     "<meta http-equiv='refresh' content='0;url=vesk:events?all'>",
     true,
     "",
     {kNavigate, WEBKIT_NAVIGATION_TYPE_OTHER, "vesk:events?all"},
     {}},
    {"FormIsNotSent",
     "<form method='post' action='http://127.0.0.1:45678/form'><input name='nu' value='1'></form>",
     false,
     kSubmit,
     {kNavigate, WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED, "http://127.0.0.1:45678/form"},
     {}},
    {"FormForANewWindowIsNotSent",
     "<form target='_blank' action='http://127.0.0.1:45678/form'><input name='nu' "
     "value='1'></form>",
     false,
     kSubmit,
     {kNewWindow, WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED, "http://127.0.0.1:45678/form?nu=1"},
     {}},
    {"MetaRefreshToAboutBlankIsRefused",
     "<meta http-equiv='refresh' content='0;url=about:blank'>",
     false,
     "",
     {kNavigate, WEBKIT_NAVIGATION_TYPE_RELOAD, "about:blank"},
     {}},
    {"MetaRefreshToAnotherPageIsRefused",
     "<meta http-equiv='refresh' content='0;url=http://127.0.0.1:45678/next'>",
     false,
     "",
     {kNavigate, WEBKIT_NAVIGATION_TYPE_OTHER, "http://127.0.0.1:45678/next"},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PageNavigation, testing::ValuesIn(kPageNavigationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultViewTest, LinkClickedWithTheMouseGoesToTheLauncher) {
    ASSERT_TRUE(show("<p><a href='http://127.0.0.1:45678/track'>track</a></p>"));
    click("a", 1);
    ASSERT_TRUE(run_until([&] { return !launched_.empty(); }));
    EXPECT_EQ(launched_, std::vector<std::string>{"http://127.0.0.1:45678/track"});
    EXPECT_EQ(evaluate("document.body.textContent"), "track\n");
}

// A link of the scheme vesk: reaches the window only from a page the program wrote itself,
// whatever the page on show holds: a service's page may plant one over the whole pane or for
// a new window. (Frames stay empty: the view lets them load nothing.) The user really clicks
// it, through the pointer.
struct PlantedLinkCase {
    const char* name;
    std::vector<std::pair<std::string, bool>> pages;  // shown in turn; true: the program's own
    std::vector<std::string> owned;
};

void PrintTo(const PlantedLinkCase& row, std::ostream* out) {
    *out << row.name;
}

class PlantedLink : public ResultViewTest, public testing::WithParamInterface<PlantedLinkCase> {};

constexpr char kPlantedQuery[] = "vesk:courier?code=ems&number=999999999999";
const std::string kFullPane =
    "style='position:fixed;left:0;top:0;width:100%;height:100%;display:block;border:0;margin:0'";
const std::string kPlanted = "<a " + kFullPane + " href='" + kPlantedQuery + "'>EMS</a>";
const std::string kPlantedForANewWindow =
    "<a " + kFullPane + " target='_blank' href='" + kPlantedQuery + "'>EMS</a>";

TEST_P(PlantedLink, ReachesTheWindowFromTheProgramsOwnPageOnly) {
    const auto& row = GetParam();
    for (const auto& [page, own] : row.pages) ASSERT_TRUE(show(page, own));
    const int decided = static_cast<int>(navigations_.size());
    vesk::test::send_click(gtk_widget_get_window(GTK_WIDGET(view_)), 300, 200, 1);
    ASSERT_TRUE(run_until([&] {
        return std::any_of(navigations_.begin() + decided, navigations_.end(),
                           [](const Navigation& n) { return n.uri == kPlantedQuery; });
    })) << "asked to decide only "
        << testing::PrintToString(navigations_);
    run_for(300ms);  // room for the window's handler, had the link been handed on
    EXPECT_EQ(owned_, row.owned);
    EXPECT_EQ(launched_, std::vector<std::string>{});
}

const PlantedLinkCase kPlantedLinkCases[] = {
    {"OverTheWholePaneOfAServicePage", {{kPlanted, false}}, {}},
    {"ForANewWindowOnAServicePage", {{kPlantedForANewWindow, false}}, {}},
    {"OnAServicePageThatNamesItselfTheProgramsOwn",
     {{"<head><title>vesk</title><meta name='generator' content='vesk'></head>" + kPlanted, false}},
     {}},
    {"OnAServicePageShownAfterAnOwnPage", {{"<p>own</p>", true}, {kPlanted, false}}, {}},
    {"OnTheProgramsOwnPage", {{kPlanted, true}}, {kPlantedQuery}},
    {"ForANewWindowOnTheProgramsOwnPage", {{kPlantedForANewWindow, true}}, {kPlantedQuery}},
    {"OnAnOwnPageShownAfterAServicePage",
     {{"<p>service</p>", false}, {kPlanted, true}},
     {kPlantedQuery}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlantedLink, testing::ValuesIn(kPlantedLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultViewTest, ContextMenuOffersCopyingOnly) {
    // The view's own handler trims the menu first; this one sees what the user would get
    // and keeps it from popping up.
    std::vector<std::vector<WebKitContextMenuAction>> menus;
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult*, gpointer data) -> gboolean {
                         std::vector<WebKitContextMenuAction> actions;
                         for (GList* item = webkit_context_menu_get_items(menu); item;
                              item = item->next)
                             actions.push_back(webkit_context_menu_item_get_stock_action(
                                 WEBKIT_CONTEXT_MENU_ITEM(item->data)));
                         static_cast<decltype(menus)*>(data)->push_back(actions);
                         return TRUE;
                     }),
                     &menus);
    int emitted = 0;
    const guint signal = g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW);
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        [](GSignalInvocationHint*, guint, const GValue*, gpointer count) -> gboolean {
            ++*static_cast<int*>(count);
            return TRUE;
        },
        &emitted, nullptr);
    ASSERT_TRUE(
        show("<p style='margin: 50px'><a href='http://127.0.0.1:45678/'>link</a></p>"
             "<div id='empty' style='height: 100px'></div>"));

    click("a", 3);
    ASSERT_TRUE(run_until([&] { return emitted == 1; }));
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], std::vector{WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD});

    // Back, forward, stop and reload would all be refused: no menu at all.
    click("#empty", 3);
    ASSERT_TRUE(run_until([&] { return emitted == 2; }));
    EXPECT_EQ(menus.size(), 1u);
    g_signal_remove_emission_hook(signal, hook);
}

TEST_F(ResultViewTest, ContextMenuEndsWithTheWindowsOwnItem) {
    int chosen = 0;
    vesk::set_context_menu_item(view_, "设置…", [&] { ++chosen; });
    struct Seen {
        std::vector<WebKitContextMenuAction> actions;
        GAction* last = nullptr;
    };
    std::vector<Seen> menus;
    g_signal_connect(
        view_, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer data) -> gboolean {
            Seen seen;
            for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
                auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
                seen.actions.push_back(webkit_context_menu_item_get_stock_action(entry));
                seen.last = webkit_context_menu_item_get_gaction(entry);
            }
            if (seen.last) g_object_ref(seen.last);
            static_cast<std::vector<Seen>*>(data)->push_back(seen);
            return TRUE;
        }),
        &menus);
    ASSERT_TRUE(
        show("<p style='margin: 50px'><a href='http://127.0.0.1:45678/'>link</a></p>"
             "<div id='empty' style='height: 100px'></div>"));

    click("a", 3);
    ASSERT_TRUE(run_until([&] { return menus.size() == 1; }));
    // Where nothing else is offered, the own item makes a menu of its own.
    click("#empty", 3);
    ASSERT_TRUE(run_until([&] { return menus.size() == 2; }));
    EXPECT_EQ(menus[0].actions, (std::vector{WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                                             WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                                             WEBKIT_CONTEXT_MENU_ACTION_CUSTOM}));
    EXPECT_EQ(menus[1].actions, std::vector{WEBKIT_CONTEXT_MENU_ACTION_CUSTOM});
    for (auto& menu : menus) {
        ASSERT_NE(menu.last, nullptr);
        g_action_activate(menu.last, nullptr);
        g_object_unref(menu.last);
    }
    EXPECT_EQ(chosen, 2);
}

}  // namespace
