#pragma once
// The settings read with their keys from the desktop's keyring, on a thread of their own: a
// keyring that does not answer holds that thread for its 2 s, never the window.

#include <functional>
#include <string>
#include <vector>

#include "settings/off_thread.h"
#include "settings/setting_rows.h"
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

/// Saves `values` to `path` as save_settings does, once the keys of the `unread` rows (keys
/// the keyring holds that were not read, or not in time) are the keyring's again: a key is
/// never saved empty over the keyring's because a read was slow. Throws std::runtime_error as
/// save_settings does, or with the keyring's own message when it still cannot give one of them;
/// the file and the keyring are left as they were then. It waits for the keyring: the window
/// calls it on a thread of its own.
void save_settings_after_reading(const std::string& path, QuerySettings values,
                                 const std::vector<const SettingRow*>& unread);

}  // namespace vesk
