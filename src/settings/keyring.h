#pragma once
// The settings' keys in the desktop's keyring: a Secret Service on the session bus
// (GNOME Keyring, KWallet), reached through libsecret. Each key is kept under the settings
// file it belongs to, so two settings files (a demo's, a test's) never share one.

#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk {

/// The keyring did not answer within about 2 s; every call below throws it then, having
/// waited no longer.
struct KeyringSilent : std::runtime_error {
    KeyringSilent();
};

/// Whether a Secret Service runs on the session bus now. None is started for this: where the
/// desktop runs none, the settings file keeps the keys.
bool keyring_available();

/// The key `name` (the settings file's key name: "QueryKey", "Key") kept for the settings
/// file `path`, or "" when the keyring holds none. Throws std::runtime_error, saying why and
/// never quoting a key, when the keyring cannot be read. It waits for the keyring: the window
/// calls it on a thread of its own.
std::string keyring_key(const std::string& path, std::string_view name);

/// Keeps `value` as the key `name` of the settings file `path`; an empty value removes it.
/// Throws std::runtime_error, never quoting the key, when the keyring cannot keep it.
void keep_in_keyring(const std::string& path, std::string_view name, const std::string& value);

/// Makes this process undumpable (no core file, no ptrace by other processes of the user),
/// so that a key it holds cannot be read out of it; once set it stays for the run. With
/// VESK_CORE_DUMPS=1 in the environment it does nothing, for whoever needs a core file.
void keep_keys_out_of_core_dumps();

}  // namespace vesk
