#include "view/result_view.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "base/messages.h"
#include "view/compile_folder.h"
#include "view/line_ends.h"
#include "view/page_keys.h"
#include "view/web_context.h"
#include "view/web_processes.h"

namespace vesk {
namespace {

constexpr char kBlankAddress[] = "about:blank";
constexpr char kLauncherKey[] = "vesk-link-launcher";
constexpr char kOwnLinkKey[] = "vesk-own-link-handler";
constexpr char kOwnScheme[] = "vesk";
constexpr char kReporterKey[] = "vesk-failure-reporter";
constexpr char kPaneKey[] = "vesk-pane-state";

// The page is the whole answer: nothing it names is fetched, from any host or scheme, but
// what it holds itself (about:blank is its address, data: its embedded pictures).
constexpr char kOnlyThePageItself[] = R"json([
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^about:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}}
])json";

// How often the web process's memory is looked at while a page loads and settles. A page has
// settled once its web process has been asleep and nearly idle for kSettledLooks looks in a
// row after the load: a page still being laid out keeps that process's main thread busy, or
// waiting for a processor on a busy machine. A web process that cannot be found is not
// watched for longer than kMemoryWatchAfterLoadUs after the load.
constexpr guint kMemoryWatchIntervalMs = 100;
constexpr gint64 kMemoryWatchAfterLoadUs = 5 * G_USEC_PER_SEC;
constexpr int kSettledLooks = 2;
constexpr long long kIdleTicksPerLook = 1;  // clock ticks of 10 ms

// The web processes that a view watches, so that two views never watch the same one.
std::set<pid_t>& watched_web_processes() {
    static std::set<pid_t> watched;
    return watched;
}

// What the view holds besides WebKit's own state.
struct PaneState {
    ~PaneState() {
        if (memory_watch) g_source_remove(memory_watch);
        watched_web_processes().erase(web_process);
    }
    bool filter_ready = false;
    std::optional<std::string> pending;  // the latest page, until the filter is in place
    bool pending_own = false;            // whether that page is one of the program's own
    // Whether the latest page the view was told to show is one the program wrote itself, and
    // whether the document on show is that page: set when its load commits, cleared as each
    // load starts. Only then do its vesk: links reach the window. Nothing the page holds (its
    // address, its markup) has a say in it.
    bool latest_own = false;
    bool shown_own = false;
    std::string filter_folder;       // where the filter is compiled, removed after
    FilterCompiled filter_compiled;  // may hold the compiled filter back (tests)
    guint memory_watch = 0;          // the timer of watch_memory while it runs
    pid_t web_process = 0;           // the web process it watches, once found
    gint64 watch_until = 0;          // monotonic µs, 5 s after the load; 0 while it loads
    long long cpu_ticks = -1;        // the web process's processor time at the last look
    std::size_t page_bytes = 0;      // the size of the page shown last
    bool ended_at_limit = false;     // the watch ended the web process at the mark
    int idle_looks = 0;              // looks in a row since the load that found it idle
};

PaneState& pane_of(WebKitWebView* view) {
    return *static_cast<PaneState*>(g_object_get_data(G_OBJECT(view), kPaneKey));
}

constexpr char kMenuItemKey[] = "vesk-context-menu-item";

struct MenuItem {
    std::string label;
    std::function<void()> action;
    WebKitWebView* view;
};
using MenuItems = std::list<MenuItem>;  // the menu keeps pointers to its items

GtkWindow* toplevel_of(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void report_failure(WebKitWebView* view, std::exception_ptr error) {
    auto* report =
        static_cast<ViewFailureReporter*>(g_object_get_data(G_OBJECT(view), kReporterKey));
    if (report && *report) (*report)(std::move(error));
}

// WebKit's own memory check runs on the web process's main thread, which a page of millions
// of nested elements keeps busy for many seconds while it takes gigabytes: the view looks at
// the process from outside while a page loads and settles, and ends it at the limit.
gboolean watch_memory(gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(data);
    auto& pane = pane_of(view);
    auto& watched = watched_web_processes();
    if (pane.web_process && process_status_kb(pane.web_process, "VmRSS") < 0) {
        watched.erase(pane.web_process);
        pane.web_process = 0;
        pane.cpu_ticks = -1;
    }
    if (!pane.web_process)
        for (const pid_t pid : web_processes())
            if (watched.insert(pid).second) {
                pane.web_process = pid;
                break;
            }
    constexpr long kill_kb =
        static_cast<long>(kWebProcessMemoryLimitMiB * 1024 * kWebProcessKillThreshold);
    if (pane.web_process && process_status_kb(pane.web_process, "VmRSS") > kill_kb) {
        pane.ended_at_limit = true;
        webkit_web_view_terminate_web_process(view);
    }
    const ProcessActivity activity =
        pane.web_process ? process_activity(pane.web_process) : ProcessActivity{};
    const bool idle = activity.state == 'S' && pane.cpu_ticks >= 0 &&
                      activity.cpu_ticks - pane.cpu_ticks <= kIdleTicksPerLook;
    pane.cpu_ticks = activity.cpu_ticks;
    if (!pane.watch_until) return G_SOURCE_CONTINUE;  // still loading
    pane.idle_looks = idle ? pane.idle_looks + 1 : 0;
    if (pane.idle_looks >= kSettledLooks ||
        (!pane.web_process && g_get_monotonic_time() > pane.watch_until)) {
        pane.memory_watch = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void start_memory_watch(PaneState& pane, WebKitWebView* view) {
    pane.idle_looks = 0;
    if (!pane.memory_watch)
        pane.memory_watch = g_timeout_add(kMemoryWatchIntervalMs, watch_memory, view);
}

// Pages run no scripts, so once one has settled only the user can make its web process
// work again: scrolling, a click, a key, a new size lay it out and draw it anew. The watch
// then runs again until the page has settled once more.
gboolean on_user_action(GtkWidget* widget, GdkEvent*, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(widget);
    auto& pane = pane_of(view);
    if (!pane.memory_watch) {
        pane.watch_until = g_get_monotonic_time() + kMemoryWatchAfterLoadUs;
        start_memory_watch(pane, view);
    }
    return FALSE;
}

void on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer) {
    on_user_action(widget, nullptr, nullptr);
}

// Makes `text` the view's whole document; `own` when the program wrote it. WebKit takes no
// empty bytes; the empty HTML string gives the same empty document. The bytes are handed
// over, not copied: a page may be 16 MiB.
void load_document(WebKitWebView* view, std::string text, bool own) {
    auto& pane = pane_of(view);
    pane.latest_own = own;
    pane.shown_own = false;
    pane.watch_until = 0;
    pane.page_bytes = text.size();
    start_memory_watch(pane, view);
    if (text.empty()) {
        webkit_web_view_load_html(view, "", kBlankAddress);
        return;
    }
    auto* owned = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        owned);
    webkit_web_view_load_bytes(view, bytes, "text/html", "UTF-8", kBlankAddress);
    g_bytes_unref(bytes);
}

void open_in_browser(WebKitWebView* view, const std::string& uri) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(toplevel_of(view), uri.c_str(), GDK_CURRENT_TIME, &error)) {
        const std::string message = "Cannot open " + uri + " in the web browser: " + error->message;
        g_error_free(error);
        throw std::runtime_error(message);
    }
}

// Hands `uri` to the function stored on `view` under `key`, if there is one.
void hand_link(WebKitWebView* view, const char* key, const std::string& uri) {
    auto* launcher = static_cast<LinkLauncher*>(g_object_get_data(G_OBJECT(view), key));
    if (!launcher || !*launcher) return;
    // We are inside a WebKit signal, which no exception may cross; the window tells the user.
    try {
        (*launcher)(uri);
    } catch (...) {
        report_failure(view, std::current_exception());
    }
}

// The scheme in lower case (g_uri_peek_scheme's own string), or null.
const char* scheme_of(const char* uri) {
    return uri ? g_uri_peek_scheme(uri) : nullptr;
}

bool is_web_scheme(const char* scheme) {
    return scheme && (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
}

// Pages run no scripts, so all they can start is a link (LINK_CLICKED), a form (FORM_*),
// a meta refresh (RELOAD when it names about:blank, OTHER for any other address) or a frame
// (OTHER). An OTHER load of about:blank is therefore one of ours; a frame of about:blank
// that also passes stays empty and cannot replace the result.
bool is_own_load(WebKitNavigationAction* action) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER &&
           !webkit_navigation_action_is_redirect(action) && uri &&
           std::strcmp(uri, kBlankAddress) == 0;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_load(action)) {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
            webkit_policy_decision_ignore(decision);
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (webkit_navigation_action_get_navigation_type(action) !=
                WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
                return TRUE;
            // The program's own links are the window's to follow, from the program's own pages
            // only; web links go to the browser.
            const char* scheme = scheme_of(uri);
            if (scheme && std::strcmp(scheme, kOwnScheme) == 0) {
                if (pane_of(view).shown_own) hand_link(view, kOwnLinkKey, uri);
            } else if (is_web_scheme(scheme)) {
                hand_link(view, kLauncherKey, uri);
            }
            return TRUE;
        }
        default:
            // Responses: only the view's own documents get this far.
            return FALSE;
    }
}

bool is_copy_action(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return true;
        default:
            return false;
    }
}

void on_menu_item_activate(GSimpleAction*, GVariant*, gpointer data) {
    const auto* item = static_cast<const MenuItem*>(data);
    // Called from the menu's signal, which no exception may cross.
    try {
        item->action();
    } catch (...) {
        report_failure(item->view, std::current_exception());
    }
}

// The menu offers copying only: its other items either write files (downloads) or start
// navigation that the view refuses anyway (open, back, forward, reload). The window's own
// item comes last.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult*, gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* entry = items; entry; entry = entry->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
        if (!is_copy_action(webkit_context_menu_item_get_stock_action(item)))
            webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    if (auto* own = static_cast<MenuItems*>(g_object_get_data(G_OBJECT(view), kMenuItemKey))) {
        if (webkit_context_menu_get_n_items(menu) > 0 && !own->empty())
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        int number = 0;
        for (auto& item : *own) {
            // Each item's action has a name of its own: WebKit tells them apart by it.
            const std::string name = "vesk-own-item-" + std::to_string(number++);
            GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
            g_signal_connect(action, "activate", G_CALLBACK(on_menu_item_activate), &item);
            webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                                 G_ACTION(action), item.label.c_str(), nullptr));
            g_object_unref(action);
        }
    }
    return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu at all
}

// A page's title texts become the tooltip of the element under the pointer, and GTK lays a
// tooltip out on this thread whatever its length: a title of 16 MiB held the window for 41 s.
// WebKit keeps the text to itself and hands it to GTK's own tooltip window; what reaches that
// window is cut to its first lines before GTK measures it.
constexpr int kTooltipLines = 2;
constexpr long kTooltipLineChars = 120;

// `text` (UTF-8, as WebKit gives it) cut to kTooltipLines lines of kTooltipLineChars
// characters each; "…" marks where something was left out.
std::string short_tooltip(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    for (int line = 0; line < kTooltipLines && at < text.size(); ++line) {
        const std::size_t newline = std::min(text.find('\n', at), text.size());
        const std::string_view whole = text.substr(at, newline - at);
        const char* start = whole.data();
        const char* end = start + whole.size();
        // A character takes at most four bytes, so a line longer than four times the
        // characters kept is cut without counting it all.
        const bool longer =
            whole.size() > 4 * kTooltipLineChars ||
            g_utf8_strlen(start, static_cast<gssize>(whole.size())) > kTooltipLineChars;
        const char* cut = longer ? g_utf8_offset_to_pointer(start, kTooltipLineChars) : end;
        if (line > 0) out += '\n';
        out.append(start, cut);
        if (cut < end) {
            out += "…";
            return out;
        }
        at = newline + 1;
    }
    if (at < text.size()) out += "…";
    return out;
}

void cut_labels(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) {
        const char* text = gtk_label_get_text(GTK_LABEL(widget));
        const std::string_view whole = text ? text : "";
        const std::string cut = short_tooltip(whole);
        if (cut.size() < whole.size()) gtk_label_set_text(GTK_LABEL(widget), cut.c_str());
    } else if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child; child = child->next)
            cut_labels(GTK_WIDGET(child->data));
        g_list_free(children);
    }
}

gboolean on_query_tooltip(GtkWidget* view, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                          gpointer) {
    // WebKit's own handler puts the text into GTK's tooltip window, which is shown, and so
    // measured, only once this returns.
    const auto query = GTK_WIDGET_GET_CLASS(view)->query_tooltip;
    if (!query || !query(view, x, y, keyboard, tooltip)) return FALSE;
    GList* windows = gtk_window_list_toplevels();
    for (GList* window = windows; window; window = window->next)
        if (std::strcmp(G_OBJECT_TYPE_NAME(window->data), "GtkTooltipWindow") == 0)
            cut_labels(GTK_WIDGET(window->data));
    g_list_free(windows);
    return TRUE;
}

// WebKit builds a select's option menu in this process, one row at a time, in time that grows
// faster than the number of options: 20,000 options held the window for 2.6 s. A menu longer
// than this is not shown; the select keeps its value.
constexpr guint kOptionMenuMaxItems = 1000;

gboolean on_show_option_menu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle*,
                             gpointer) {
    if (webkit_option_menu_get_n_items(menu) <= kOptionMenuMaxItems) return FALSE;
    webkit_option_menu_close(menu);
    return TRUE;
}

// Folders whose filter is still being compiled. They are removed as each compile ends; a
// process that ends sooner (a window closed at once) removes the rest on its way out.
class CompileFolders {
  public:
    ~CompileFolders() {
        std::error_code ignored;
        for (const auto& folder : folders_) std::filesystem::remove_all(folder, ignored);
    }
    void add(const std::string& folder) { folders_.insert(folder); }
    void remove(const std::string& folder) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        folders_.erase(folder);
    }

  private:
    std::set<std::string> folders_;
};

CompileFolders& compile_folders() {
    static CompileFolders folders;
    return folders;
}

// Puts the compiled filter in place and shows what was held back meanwhile.
void put_filter_in_place(WebKitWebView* view, WebKitUserContentFilter* filter) {
    auto& pane = pane_of(view);
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view), filter);
    pane.filter_ready = true;
    if (pane.pending)
        load_document(view, *std::exchange(pane.pending, std::nullopt), pane.pending_own);
}

// Shows what was held back while the filter was compiled, or says why nothing can be shown.
void on_filter_compiled(GObject* store, GAsyncResult* result, gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(data);
    auto& pane = pane_of(view);
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    // The compiled rules are mapped into memory by now; the files are not read again.
    compile_folders().remove(pane.filter_folder);
    if (filter && pane.filter_compiled) {
        // The view and the filter stay alive for as long as the hold lasts.
        auto held =
            std::shared_ptr<WebKitUserContentFilter>(filter, webkit_user_content_filter_unref);
        auto own = std::shared_ptr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view)),
                                                  [](WebKitWebView* v) { g_object_unref(v); });
        pane.filter_compiled([own, held] { put_filter_in_place(own.get(), held.get()); });
    } else if (filter) {
        put_filter_in_place(view, filter);
        webkit_user_content_filter_unref(filter);
    } else {
        const std::string message = messages::content_filter_failed(error->message);
        g_error_free(error);
        report_failure(view, std::make_exception_ptr(std::runtime_error(message)));
    }
    g_object_unref(view);
}

// Compiles the rules that keep the page to itself; pages wait for them (see ShowResultPage).
void install_content_filter(WebKitWebView* view) {
    auto& pane = pane_of(view);
    pane.filter_folder = make_compile_folder();
    if (!pane.filter_folder.empty()) compile_folders().add(pane.filter_folder);
    WebKitUserContentFilterStore* store =
        webkit_user_content_filter_store_new(pane.filter_folder.c_str());
    GBytes* rules = g_bytes_new_static(kOnlyThePageItself, std::strlen(kOnlyThePageItself));
    webkit_user_content_filter_store_save(store, "only-the-page-itself", rules, nullptr,
                                          on_filter_compiled, g_object_ref(view));
    g_bytes_unref(rules);
    g_object_unref(store);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    auto& pane = pane_of(view);
    if (event == WEBKIT_LOAD_COMMITTED) pane.shown_own = pane.latest_own;
    if (event == WEBKIT_LOAD_FINISHED)
        pane.watch_until = g_get_monotonic_time() + kMemoryWatchAfterLoadUs;
}

// A crash or the memory limit ends the web process; a fresh one starts with the next load.
// A page that took the process past the memory mark says so, with its size: the user can
// tell a huge answer from a crash.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
    auto& pane = pane_of(view);
    const bool too_large = std::exchange(pane.ended_at_limit, false) ||
                           reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
    const std::string message = too_large ? messages::answer_too_large(pane.page_bytes)
                                          : std::string(messages::kResultViewStopped);
    load_document(view, "", false);
    report_failure(view, std::make_exception_ptr(std::runtime_error(message)));
}

// The answer comes over plain HTTP from outside: it is shown as a document, never run.
// Plugins need no line: this engine has none any more (enable-plugins is a dead setting).
WebKitSettings* view_settings() {
    WebKitSettings* settings = webkit_settings_new();
    // No scripts at all: the program itself runs none in the view either. Should scripts ever
    // be turned on, those of the page are still dropped unparsed.
    webkit_settings_set_enable_javascript(settings, FALSE);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_allow_modal_dialogs(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_top_navigation_to_data_urls(settings, FALSE);
    webkit_settings_set_disable_web_security(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, FALSE);  // no state between runs
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);  // a table of events needs no media
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_fullscreen(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);  // old results are not kept
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_auto_load_images(settings, TRUE);  // the page's own (data:) pictures
    webkit_settings_set_default_charset(settings, "UTF-8");
    return settings;
}

}  // namespace

WebKitWebView* create_result_view(ViewFailureReporter on_failure,
                                  FilterCompiled on_filter_compiled) {
    WebKitSettings* settings = view_settings();
    WebKitWebContext* context = create_result_context();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                     settings, "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_unref(context);
    g_object_unref(settings);
    auto* pane = new PaneState;
    pane->filter_compiled = std::move(on_filter_compiled);
    g_object_set_data_full(G_OBJECT(view), kPaneKey, pane,
                           [](gpointer data) { delete static_cast<PaneState*>(data); });
    install_content_filter(view);

    g_object_set_data_full(G_OBJECT(view), kReporterKey,
                           new ViewFailureReporter(std::move(on_failure)),
                           [](gpointer data) { delete static_cast<ViewFailureReporter*>(data); });
    set_link_launcher(view, [view](const std::string& uri) { open_in_browser(view, uri); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), nullptr);
    g_signal_connect(view, "show-option-menu", G_CALLBACK(on_show_option_menu), nullptr);
    take_page_keys(view);
    for (const char* action : {"scroll-event", "button-press-event", "key-press-event"})
        g_signal_connect(view, action, G_CALLBACK(on_user_action), nullptr);
    g_signal_connect(view, "size-allocate", G_CALLBACK(on_size_allocate), nullptr);

    load_document(view, "", false);
    return view;
}

bool watching_web_process(WebKitWebView* view) {
    return pane_of(view).memory_watch != 0;
}

void set_link_launcher(WebKitWebView* view, LinkLauncher launcher) {
    g_object_set_data_full(G_OBJECT(view), kLauncherKey, new LinkLauncher(std::move(launcher)),
                           [](gpointer data) { delete static_cast<LinkLauncher*>(data); });
}

void set_own_link_handler(WebKitWebView* view, OwnLinkHandler handler) {
    g_object_set_data_full(G_OBJECT(view), kOwnLinkKey, new OwnLinkHandler(std::move(handler)),
                           [](gpointer data) { delete static_cast<OwnLinkHandler*>(data); });
}

void set_context_menu_item(WebKitWebView* view, const std::string& label,
                           std::function<void()> action) {
    auto* items = static_cast<MenuItems*>(g_object_get_data(G_OBJECT(view), kMenuItemKey));
    if (!items) {
        items = new MenuItems;
        g_object_set_data_full(G_OBJECT(view), kMenuItemKey, items,
                               [](gpointer data) { delete static_cast<MenuItems*>(data); });
    }
    for (auto& item : *items) {
        if (item.label == label) {
            item.action = std::move(action);
            return;
        }
    }
    items->push_back(MenuItem{label, std::move(action), view});
}

}  // namespace vesk

namespace vesk {
namespace {

void show_page(WebKitWebView* view, std::string_view page, bool own) {
    auto& pane = pane_of(view);
    // Until its filter is in place, the view would fetch what the page names: the page waits.
    if (!pane.filter_ready) {
        pane.pending = crlf_lines(page);
        pane.pending_own = own;
        pane.shown_own = false;
        return;
    }
    load_document(view, crlf_lines(page), own);
}

}  // namespace

void show_own_page(WebKitWebView* view, std::string_view page) {
    show_page(view, page, true);
}

}  // namespace vesk

void ShowResultPage(WebKitWebView* webpage, std::string_view page) {
    vesk::show_page(webpage, page, false);
}
