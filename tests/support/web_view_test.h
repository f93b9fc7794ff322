#pragma once
// Reading back what a web view shows, through scripts of the test's own.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "support/gtk_test.h"

namespace vesk::test {

/// Lets the test run scripts of its own in `view` (see evaluate_javascript). The program's
/// view runs none at all; scripts of the pages stay off, as the view's markup setting keeps
/// them.
inline void enable_test_scripts(WebKitWebView* view) {
    webkit_settings_set_enable_javascript(webkit_web_view_get_settings(view), TRUE);
}

/// A script's expression for the text of the page the pane shows, less the line the window
/// puts at the top of every page (the way back to the list, the parcel's name): the text of
/// the answer itself, as document.body.innerText reads it.
inline constexpr char kAnswerText[] =
    "(() => { const top = document.querySelector('.vesk-top'); if (top) top.hidden = true;"
    " const text = document.body.innerText; if (top) top.hidden = false; return text; })()";

/// The value of `script`, run by the test in the document `view` shows, as text ("error: ..."
/// when the script fails, or when enable_test_scripts was not called for `view`).
inline std::string evaluate_javascript(WebKitWebView* view, const std::string& script) {
    struct Answer {
        bool done = false;
        std::string text;
    };
    auto answer = std::make_shared<Answer>();
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Answer>> answer(
                static_cast<std::shared_ptr<Answer>*>(data));
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, &error)) {
                char* text = jsc_value_to_string(value);
                (*answer)->text = text;
                g_free(text);
                g_object_unref(value);
            } else {
                (*answer)->text = std::string("error: ") + error->message;
                g_error_free(error);
            }
            (*answer)->done = true;
        },
        new std::shared_ptr<Answer>(answer));
    EXPECT_TRUE(run_until([&] { return answer->done; })) << script;
    return answer->text;
}

}  // namespace vesk::test
