#pragma once
// The processes the benchmark starts from its own binary, and the query they send.

#include <functional>
#include <string_view>

#include "shell/main.h"

namespace vesk::bench {

/// The demo parcel every timed query asks for: six events, shentong.
inline constexpr std::string_view kCourierEntry = "申通|shentong";
inline constexpr std::string_view kTrackingNumber = "773248605012";

/// Calls `ready` with the window's result view: at once when it exists, else once the
/// window is drawn, making it then as the first press of OK would (its first load has not
/// finished by then).
void on_result_view(TfMain& window, std::function<void(WebKitWebView*)> ready);

/// vesk-bench --child-startup: the program's own start-up and window, built as the program
/// builds them, reporting when the window is first drawn and the web view is ready (see
/// StartupProbe). Then, per line "query N" on stdin, presses OK N times, each after the last
/// page finished loading, and writes "done"; per line "events", follows the current page's
/// link to all its events and writes "events MS" (from the click to that page loaded).
/// Ends when stdin closes.
/// With `keep_allocator_defaults`, the allocator is left as the C library sets it.
int run_vesk_child(bool keep_allocator_defaults);

/// vesk-bench --child-reference: a minimal GTK window holding a WebKit view with default
/// settings that loads a small page from memory, reporting like run_vesk_child. Ends when
/// stdin closes.
int run_reference_child();

}  // namespace vesk::bench
