// The one symbol of the result view module.
#include "view/result_view_module.h"

#include <utility>

namespace {

// A default argument is not part of a function's type, so the table's one-parameter pointer needs
// this wrapper, which leaves on_filter_compiled empty.
WebKitWebView* create_result_view(vesk::ViewFailureReporter on_failure) {
    return vesk::create_result_view(std::move(on_failure));
}

void show_result_page(WebKitWebView* webpage, std::string_view page) {
    ShowResultPage(webpage, page);
}

// Entries are matched by position, so their order must follow the fields of ResultViewModule.
constexpr vesk::ResultViewModule kModule{vesk::kResultViewModuleVersion,
                                         create_result_view,
                                         show_result_page,
                                         vesk::show_own_page,
                                         vesk::set_context_menu_item,
                                         vesk::set_own_link_handler,
                                         vesk::web_sandbox_problem};

}  // namespace

// C linkage keeps the exported name unmangled, so it must stay equal to kResultViewModuleEntry.
extern "C" __attribute__((visibility("default"))) const vesk::ResultViewModule*
vesk_result_view_module() {
    return &kModule;
}
