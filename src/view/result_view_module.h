#pragma once
// The result view as the program reaches it: a module of its own, loaded at run time, so
// that the web engine's libraries stay out of the program's start-up. The module exports one
// function, which hands out the table below.

#include <functional>
#include <string>
#include <string_view>

#include "view/result_view.h"

namespace vesk {

/// Where the module is, relative to the program's directory.
inline constexpr char kResultViewModuleFile[] = "modules/vesk-result-view.so";
/// The name of the function the module exports.
inline constexpr char kResultViewModuleEntry[] = "vesk_result_view_module";
/// Changes whenever the table does, so that a program never calls a module of another build
/// through a table it does not have.
inline constexpr int kResultViewModuleVersion = 4;

/// What the module offers: the result view's functions, as result_view.h describes them.
struct ResultViewModule {
    int version;
    WebKitWebView* (*create_result_view)(ViewFailureReporter on_failure);
    void (*show_result_page)(WebKitWebView* webpage, std::string_view page);
    void (*show_own_page)(WebKitWebView* view, std::string_view page);
    void (*set_context_menu_item)(WebKitWebView* view, const std::string& label,
                                  std::function<void()> action);
    void (*set_own_link_handler)(WebKitWebView* view, OwnLinkHandler handler);
    std::string (*web_sandbox_problem)();
};

/// The type of the function the module exports.
using ResultViewModuleEntry = const ResultViewModule* (*)();

}  // namespace vesk
