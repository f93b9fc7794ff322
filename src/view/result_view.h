#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace vesk {

/// Opens a link the user clicked in the result view; it gets the link's http(s) address.
using LinkLauncher = std::function<void(const std::string& uri)>;

/// Takes a link of the program's own pages (scheme "vesk:", e.g. "vesk:courier?code=ems")
/// that the user clicked; it gets the whole address.
using OwnLinkHandler = std::function<void(const std::string& uri)>;

/// Tells the user of a failure of the result view: its web process stopped, or a link could
/// not be opened (what the link launcher threw). The window shows it as it shows its own.
using ViewFailureReporter = std::function<void(std::exception_ptr error)>;

/// Called when the rules that keep pages to themselves are compiled, with what puts them in
/// place (and then shows the page held back meanwhile); it may call that later. Tests use it
/// to hold the rules back; the program leaves it empty, and the rules go in at once.
using FilterCompiled = std::function<void(std::function<void()> put_in_place)>;

/// Creates the result view, already loading an empty page so its web process starts now.
/// Pages are data to it: no scripts, files or pop-ups, and no navigation of their own; a
/// clicked http(s) link goes to the link launcher (by default the desktop's browser).
/// Failures go to `on_failure`.
WebKitWebView* create_result_view(ViewFailureReporter on_failure,
                                  FilterCompiled on_filter_compiled = {});

/// Why the result view's web process cannot run in WebKit's sandbox on this machine, or
/// empty when it can (and then does). Asked once per run; a reason goes to stderr once.
std::string web_sandbox_problem();

/// Whether `view` is looking at its web process's memory now: from the start of each page's
/// load until the page has settled (its web process nearly idle), at most 5 s after it has
/// loaded. A view at rest runs no timer.
bool watching_web_process(WebKitWebView* view);

/// Makes the result view `view` hand clicked http(s) links to `launcher`.
void set_link_launcher(WebKitWebView* view, LinkLauncher launcher);

/// Makes the result view `view` hand clicked links of the scheme "vesk:" to `handler`. Until
/// one is set, such links do nothing; nothing but a click on a page shown by show_own_page
/// reaches it.
void set_own_link_handler(WebKitWebView* view, OwnLinkHandler handler);

/// Ends the context menu of `view` with an item of the window's own, labelled `label` (after
/// those added before; one of the same label is replaced); choosing it calls `action`. The
/// view's menu otherwise offers copying only.
void set_context_menu_item(WebKitWebView* view, const std::string& label,
                           std::function<void()> action);

/// Shows `page` as ShowResultPage does, as a page the program wrote itself: its clicked
/// "vesk:" links go to the own link handler.
void show_own_page(WebKitWebView* view, std::string_view page);

}  // namespace vesk

/// Makes `webpage` show `page` (the result page's bytes, HTML decoded as UTF-8, line ends
/// made CR LF), replacing the whole previous document. Returns at once; the view loads it
/// from memory with about:blank as its address. It is a page from outside: its "vesk:" links
/// do nothing.
void ShowResultPage(WebKitWebView* webpage, std::string_view page);
