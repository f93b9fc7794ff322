#pragma once
// The settings read with their keys from the desktop's keyring, on a thread of their own: a
// keyring that does not answer holds that thread for its 2 s, never the window.

#include <glibmm/dispatcher.h>

#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "settings/settings.h"

namespace vesk {

/// Reads settings files with their keys on threads of their own and hands each read to its
/// callback on the main loop, in the order the reads end.
class KeyedSettingsReader {
  public:
    using Done = std::function<void(SettingsRead read)>;
    KeyedSettingsReader();
    /// Waits for the reads still going (each ends within about 2.5 s); their callbacks are
    /// not called.
    ~KeyedSettingsReader();
    KeyedSettingsReader(const KeyedSettingsReader&) = delete;
    KeyedSettingsReader& operator=(const KeyedSettingsReader&) = delete;

    /// Starts reading the settings file `path`, keys and all; `done` gets the read.
    void read(std::string path, Done done);

  private:
    struct Read {
        std::thread thread;
        std::optional<SettingsRead> result;  // set by the thread when it is done
        Done done;
    };
    void hand_over_one();

    std::mutex mutex_;
    std::list<Read> reads_;
    Glib::Dispatcher read_ended_;
};

}  // namespace vesk
