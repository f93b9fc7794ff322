#pragma once

#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace vesk {

/// Creates the web view that shows result pages, showing an empty page.
WebKitWebView* create_result_view();

}  // namespace vesk

/// Makes `webpage` show `page` (the result page's bytes, HTML decoded as UTF-8),
/// replacing whatever it showed before.
void ShowResultPage(WebKitWebView* webpage, std::string_view page);
