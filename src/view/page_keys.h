#pragma once
// The keys of the result pane that WebKit leaves to editable text, given their reading
// everywhere else.

#include <webkit2/webkit2.h>

namespace vesk {

/// Makes Ctrl+Home and Ctrl+End in `view` go to the page's start and end, as Home and End do
/// (and as in a browser): WebKit takes them only where text can be edited.
void take_page_keys(WebKitWebView* view);

}  // namespace vesk
