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

/// Reads settings files with their keys, those from the keyring on threads of their own.
class KeyedSettingsReader {
  public:
    using Done = std::function<void(SettingsRead read)>;
    KeyedSettingsReader();
    /// Waits for the reads still going (each ends within about 2.5 s); their callbacks are
    /// not called.
    ~KeyedSettingsReader();
    KeyedSettingsReader(const KeyedSettingsReader&) = delete;
    KeyedSettingsReader& operator=(const KeyedSettingsReader&) = delete;

    /// Reads the settings file `path`, keys and all, and hands the read to `done`: at once
    /// when the keyring has nothing to give (the file holds the keys, or no keyring runs),
    /// else from the main loop once the keyring has answered or had its 2 s. The press of
    /// OK that waits for it goes on with the fields as they are then.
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
