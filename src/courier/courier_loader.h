#pragma once
// The courier list as the window reads it: com.txt read, split, decoded for display and
// indexed for completion on a thread of its own, so that a list of any length costs the
// window's start no more than its first line.

#include <glibmm/dispatcher.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "courier/courier_completion.h"
#include "courier/courier_list.h"

namespace vesk {

/// A courier list made ready for the window.
struct LoadedCouriers {
    std::shared_ptr<const CourierList> list = std::make_shared<CourierList>();
    /// The entries as shown (UTF-8): the list's own entries when they are valid UTF-8.
    std::shared_ptr<const CourierEntries> texts = std::make_shared<CourierEntries>();
    std::shared_ptr<const CompletionIndex> index;
    /// Why com.txt could not be read whole; `list` then holds the entries read before.
    std::exception_ptr failure;
};

/// Reads, splits, decodes and indexes `directory`/com.txt (see read_courier_file).
LoadedCouriers load_couriers(const std::filesystem::path& directory);

/// What query_bytes(*couriers.list, text) gives, found by the index.
std::string courier_query_bytes(const LoadedCouriers& couriers, std::string_view text);

/// The first entry of `directory`/com.txt as shown, read from the file's first line only;
/// empty when there is none or the file cannot be read (the whole read says why).
std::string first_courier_text(const std::filesystem::path& directory);

/// Runs load_couriers on a thread of its own.
class CourierLoader {
  public:
    CourierLoader();
    /// Waits for a load still going.
    ~CourierLoader();
    CourierLoader(const CourierLoader&) = delete;
    CourierLoader& operator=(const CourierLoader&) = delete;

    /// Starts loading from `directory` on a thread, if no load has started yet.
    void start(const std::filesystem::path& directory);
    /// Whether the load has ended, so that get() returns without waiting.
    bool ready() const { return ready_; }
    /// The loaded list, starting the load or waiting for it as needed (from `directory`
    /// when it has not started).
    const LoadedCouriers& get(const std::filesystem::path& directory);
    /// Emitted on the main loop once the load has ended.
    sigc::signal<void()>& signal_ready() { return signal_ready_; }

  private:
    std::once_flag started_;
    std::thread thread_;
    LoadedCouriers loaded_;  // written by the thread before it ends; read after joining it
    std::atomic<bool> ready_{false};
    Glib::Dispatcher load_ended_;
    sigc::signal<void()> signal_ready_;
};

}  // namespace vesk
