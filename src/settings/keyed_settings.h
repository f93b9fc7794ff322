#pragma once
// The settings read with their keys from the desktop's keyring, on a thread of their own: a
// keyring that does not answer holds that thread for its 2 s, never the window.

#include <functional>
#include <string>

#include "settings/off_thread.h"
#include "settings/settings.h"

namespace vesk {

/// Reads settings files with their keys, those from the keyring on threads of their own.
class KeyedSettingsReader {
  public:
    using Done = std::function<void(SettingsRead read)>;

    /// Reads the settings file `path`, keys and all, and hands the read to `done`: at once
    /// when the keyring has nothing to give (the file holds the keys, or no keyring runs),
    /// else from the main loop once the keyring has answered or had its 2 s. The press of
    /// OK that waits for it goes on with the fields as they are then. Reads still going when
    /// it goes end on their own threads (each within about 2.5 s); their callbacks are not
    /// called.
    /// `rows` as for read_settings: the chosen interface's keys for a press of OK, every
    /// interface's for the watch, which asks with the current interface whichever is chosen.
    void read(std::string path, Done done, KeyringRows rows = KeyringRows::chosen);

  private:
    OffThread<SettingsRead> reads_;
};

}  // namespace vesk
