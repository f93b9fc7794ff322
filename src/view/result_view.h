#pragma once

#include <functional>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace vesk {

/// Opens a link the user clicked in the result view; it gets the link's http(s) address.
using LinkLauncher = std::function<void(const std::string& uri)>;

/// Creates the web view that shows result pages, already loading an empty page so that its
/// web process starts now. Pages are shown as data: their scripts do not run, they get no
/// plugins, files or windows, and navigation they start never replaces them; a clicked
/// http(s) link goes to the link launcher (by default the desktop's web browser). If the
/// web process stops, the view shows an empty page again and says so in the error box.
WebKitWebView* create_result_view();

/// Makes the result view `view` hand clicked http(s) links to `launcher`.
void set_link_launcher(WebKitWebView* view, LinkLauncher launcher);

}  // namespace vesk

/// Makes `webpage` show `page` (the result page's bytes, HTML decoded as UTF-8, line ends
/// made CR LF), replacing the whole previous document. Returns at once; the view loads it
/// from memory with about:blank as its address.
void ShowResultPage(WebKitWebView* webpage, std::string_view page);
