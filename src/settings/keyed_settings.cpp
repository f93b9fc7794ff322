/*
 * Reads settings in two steps, the file first and the keyring only if keys are still missing, and
 * refills unread keys before a save.
 */
#include "settings/keyed_settings.h"

#include <exception>
#include <utility>

#include "settings/keyring.h"

namespace vesk {

void KeyedSettingsReader::read(std::string path, Done done, KeyringRows rows) {
    // This pass leaves the keyring out, so it can run on the caller's thread.
    auto file_only = read_settings(path, KeyringKeys::left_out, rows);
    if (!file_only.keys_left_in_keyring) {
        done(std::move(file_only));
        return;
    }
    reads_.run(
        [path = std::move(path), rows] {
            SettingsRead result;
            try {
                result = read_settings(path, KeyringKeys::asked, rows);
            } catch (const std::exception& error) {
                // A failure becomes the read's problem text, so `done` still receives a result.
                result.problem = error.what();
            }
            return result;
        },
        std::move(done));
}

void save_settings_after_reading(const std::string& path, QuerySettings values,
                                 const std::vector<const SettingRow*>& unread) {
    // Every key is fetched before the save begins; if one throws, nothing has been written.
    for (const SettingRow* row : unread) row->value(values) = keyring_key(path, row->key);
    save_settings(path, values);
}

}  // namespace vesk
