#pragma once

#include <functional>

namespace Gtk {
class Application;
}
class TfMain;

namespace vesk {

/// Ways for a tool that measures the running program to watch it; the program sets none.
struct ProgramHooks {
    /// Runs each time the main window is built, before it is first shown.
    std::function<void(Gtk::Application& app, TfMain& window)> window_built;
    /// Runs after the event loop has ended, while the window still exists.
    std::function<void()> loop_ended;
    /// Leaves the allocator as the C library sets it, to measure what tuning it gains.
    bool keep_allocator_defaults = false;
};

/// The program: the one application of the session (or, for --print, --help, --version and
/// --quit, this process alone); builds and shows the main window fMain when asked, and runs
/// the event loop until the window is closed, or, while the watch is on, until it is asked
/// to end. Returns the exit status.
int run_program(int argc, char* argv[], const ProgramHooks& hooks = {});

}  // namespace vesk
