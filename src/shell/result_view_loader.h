#pragma once
// Loading the result view module beside the program, on a thread of its own.

#include <glibmm/dispatcher.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "view/result_view_module.h"

namespace vesk {

/// Loads the result view module from a file. Mapping and relocating the web engine's
/// libraries takes longer than the window's whole start, so it runs on a thread of its own
/// while the main loop goes on; only the dynamic loader's lock is shared, which is why
/// start() first makes the pointer shapes GTK would otherwise load a library for on the
/// main thread while the thread holds that lock.
class ResultViewLoader {
  public:
    /// Loads from `module_path` (beside the program when empty), once start() or get() is
    /// called.
    explicit ResultViewLoader(std::filesystem::path module_path);
    /// Waits for a load still going.
    ~ResultViewLoader();
    ResultViewLoader(const ResultViewLoader&) = delete;
    ResultViewLoader& operator=(const ResultViewLoader&) = delete;

    /// Starts loading on a thread, if it has not started yet.
    void start();
    /// The module's functions, loading or waiting for the load as needed. Throws
    /// std::runtime_error saying why when the module cannot be used; it is not tried again.
    const ResultViewModule& get();
    /// Whether the load has ended (well or not), so that get() returns without waiting.
    bool loaded() const { return loaded_; }
    /// Emitted on the main loop once the load has ended, well or not.
    sigc::signal<void()>& signal_loaded() { return signal_loaded_; }

  private:
    void load();

    std::filesystem::path module_path_;
    std::once_flag started_;
    std::thread thread_;
    // Written by the loading thread before it ends; read after joining it.
    const ResultViewModule* module_ = nullptr;
    std::string problem_;
    std::atomic<bool> loaded_{false};
    Glib::Dispatcher load_ended_;
    sigc::signal<void()> signal_loaded_;
};

/// The path of the module beside the running program (see executable_directory()).
std::filesystem::path result_view_module_path();

}  // namespace vesk
