#include "view/result_view.h"

#include <webkit2/webkit2.h>

namespace vesk {

WebKitWebView* create_result_view() {
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    webkit_web_view_load_html(view, "", "about:blank");
    return view;
}

}  // namespace vesk

void ShowResultPage(WebKitWebView* webpage, std::string_view page) {
    GBytes* bytes = g_bytes_new(page.data(), page.size());
    webkit_web_view_load_bytes(webpage, bytes, "text/html", "UTF-8", "about:blank");
    g_bytes_unref(bytes);
}
