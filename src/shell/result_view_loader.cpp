#include "shell/result_view_loader.h"

#include <dlfcn.h>
#include <gdkmm/cursor.h>
#include <gdkmm/display.h>

#include <stdexcept>

#include "base/messages.h"
#include "shell/courier_list.h"

namespace vesk {
namespace {

// GTK hides the pointer at the first key typed and shows the busy shape while a query runs.
// Xlib loads the cursor library the first time a shape is made; made on the main thread
// while the module loads, that would wait for the loading thread to finish.
void make_pointer_shapes() {
    const auto display = Gdk::Display::get_default();
    if (!display) return;
    // GDK keeps the shapes it made for the display, so these are reused.
    static const auto blank = Gdk::Cursor::create(display, Gdk::BLANK_CURSOR);
    static const auto busy = Gdk::Cursor::create(display, "progress");
    static const auto text = Gdk::Cursor::create(display, "text");
}

}  // namespace

ResultViewLoader::ResultViewLoader(std::filesystem::path module_path)
    : module_path_(std::move(module_path)) {
    load_ended_.connect([this] { signal_loaded_.emit(); });
}

ResultViewLoader::~ResultViewLoader() {
    if (thread_.joinable()) thread_.join();
}

void ResultViewLoader::start() {
    std::call_once(started_, [this] {
        make_pointer_shapes();
        thread_ = std::thread([this] {
            load();
            loaded_ = true;
            load_ended_.emit();
        });
    });
}

const ResultViewModule& ResultViewLoader::get() {
    start();
    if (thread_.joinable()) thread_.join();
    if (!module_) throw std::runtime_error(problem_);
    return *module_;
}

void ResultViewLoader::load() {
    if (module_path_.empty()) {
        try {
            module_path_ = result_view_module_path();
        } catch (const std::exception& e) {
            problem_ = messages::result_view_unusable(e.what());
            return;
        }
    }
    // Never unloaded: the web engine cannot be.
    void* handle = dlopen(module_path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        problem_ = messages::result_view_unusable(dlerror());
        return;
    }
    auto entry = reinterpret_cast<ResultViewModuleEntry>(dlsym(handle, kResultViewModuleEntry));
    const ResultViewModule* module = entry ? entry() : nullptr;
    if (!module || module->version != kResultViewModuleVersion) {
        problem_ = messages::not_the_result_view_module(module_path_.string());
        return;
    }
    // Whether WebKit's sandbox can run here is found by starting bubblewrap once, which takes
    // milliseconds that the first view would otherwise spend on the main thread.
    module->web_sandbox_problem();
    module_ = module;
}

std::filesystem::path result_view_module_path() {
    return executable_directory() / kResultViewModuleFile;
}

}  // namespace vesk
