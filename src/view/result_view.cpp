#include "view/result_view.h"

#include <webkit2/webkit2.h>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "view/line_ends.h"

namespace vesk {
namespace {

constexpr char kBlankAddress[] = "about:blank";
constexpr char kLauncherKey[] = "vesk-link-launcher";
constexpr char kReporterKey[] = "vesk-failure-reporter";
constexpr char kMenuItemKey[] = "vesk-context-menu-item";

struct MenuItem {
    std::string label;
    std::function<void()> action;
    WebKitWebView* view;
};

GtkWindow* toplevel_of(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void report_failure(WebKitWebView* view, std::exception_ptr error) {
    auto* report =
        static_cast<ViewFailureReporter*>(g_object_get_data(G_OBJECT(view), kReporterKey));
    if (report && *report) (*report)(std::move(error));
}

// Makes `text` the view's whole document. WebKit takes no empty bytes; the empty HTML
// string gives the same empty document.
void load_document(WebKitWebView* view, const std::string& text) {
    if (text.empty()) {
        webkit_web_view_load_html(view, "", kBlankAddress);
        return;
    }
    GBytes* bytes = g_bytes_new(text.data(), text.size());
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

void launch_link(WebKitWebView* view, const std::string& uri) {
    auto* launcher = static_cast<LinkLauncher*>(g_object_get_data(G_OBJECT(view), kLauncherKey));
    if (!launcher || !*launcher) return;
    // We are inside a WebKit signal, which no exception may cross; the window tells the user.
    try {
        (*launcher)(uri);
    } catch (...) {
        report_failure(view, std::current_exception());
    }
}

bool is_web_address(const char* uri) {
    const char* scheme = g_uri_peek_scheme(uri);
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
            if (webkit_navigation_action_get_navigation_type(action) ==
                    WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                uri && is_web_address(uri))
                launch_link(view, uri);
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
    if (auto* own = static_cast<MenuItem*>(g_object_get_data(G_OBJECT(view), kMenuItemKey))) {
        if (webkit_context_menu_get_n_items(menu) > 0)
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        GSimpleAction* action = g_simple_action_new("vesk-own-item", nullptr);
        g_signal_connect(action, "activate", G_CALLBACK(on_menu_item_activate), own);
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                             G_ACTION(action), own->label.c_str(), nullptr));
        g_object_unref(action);
    }
    return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu at all
}

// A crash or the memory limit ends the web process; a fresh one starts with the next load.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    load_document(view, "");
    report_failure(
        view, std::make_exception_ptr(std::runtime_error("The result view stopped unexpectedly")));
}

}  // namespace

WebKitWebView* create_result_view(ViewFailureReporter on_failure) {
    // The answer comes over plain HTTP from outside: it is shown as a document, never run.
    // Plugins need no line: this engine has none any more (enable-plugins is a dead setting).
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
    webkit_settings_set_auto_load_images(settings, TRUE);  // images of the answer load
    webkit_settings_set_default_charset(settings, "UTF-8");

    // A context of its own: ephemeral, so nothing goes to disk, and with a document viewer's
    // cache. WebKit has no shared process model any more; one view in its own context keeps
    // to one web process.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(context);
    g_object_unref(settings);

    g_object_set_data_full(G_OBJECT(view), kReporterKey,
                           new ViewFailureReporter(std::move(on_failure)),
                           [](gpointer data) { delete static_cast<ViewFailureReporter*>(data); });
    set_link_launcher(view, [view](const std::string& uri) { open_in_browser(view, uri); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     nullptr);

    load_document(view, "");
    return view;
}

void set_link_launcher(WebKitWebView* view, LinkLauncher launcher) {
    g_object_set_data_full(G_OBJECT(view), kLauncherKey, new LinkLauncher(std::move(launcher)),
                           [](gpointer data) { delete static_cast<LinkLauncher*>(data); });
}

void set_context_menu_item(WebKitWebView* view, const std::string& label,
                           std::function<void()> action) {
    g_object_set_data_full(G_OBJECT(view), kMenuItemKey,
                           new MenuItem{label, std::move(action), view},
                           [](gpointer data) { delete static_cast<MenuItem*>(data); });
}

}  // namespace vesk

void ShowResultPage(WebKitWebView* webpage, std::string_view page) {
    vesk::load_document(webpage, vesk::crlf_lines(page));
}
