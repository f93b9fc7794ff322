#include "shell/keyed_settings.h"

#include <exception>
#include <utility>

namespace vesk {

void KeyedSettingsReader::read(std::string path, Done done) {
    // For a query: the keys of the interface it is for, and no other.
    auto file_only = read_settings(path, KeyringKeys::left_out, KeyringRows::chosen);
    if (!file_only.keys_left_in_keyring) {
        done(std::move(file_only));
        return;
    }
    reads_.run(
        [path = std::move(path)] {
            SettingsRead result;
            try {
                result = read_settings(path, KeyringKeys::asked, KeyringRows::chosen);
            } catch (const std::exception& error) {
                result.problem = error.what();
            }
            return result;
        },
        std::move(done));
}

}  // namespace vesk
