#pragma once
// Where the query goes and with which account, kept in $XDG_CONFIG_HOME/vesk/settings.ini:
// group [Query] for the classic query and the choice of interface, group [Current] for the
// account of the current query.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vesk {

inline constexpr std::string_view kDefaultBaseAddress = "http://api.kuaidi100.com";
inline constexpr std::string_view kDefaultCurrentAddress = "https://poll.kuaidi100.com";
inline constexpr std::string_view kDefaultRecognitionAddress = "https://www.kuaidi100.com";

/// The largest settings file that is read; anything larger is refused unread.
inline constexpr std::size_t kSettingsFileMaxBytes = 1024 * 1024;

/// The values of [Query] Interface: the classic query (the default) or the current one.
inline constexpr std::string_view kClassicInterface = "classic";
inline constexpr std::string_view kCurrentInterface = "current";

/// The account of the current query (group [Current]). The key is a secret: the query sends
/// only its signature, but the recognition request carries the key itself (the service asks
/// for it there); it is never put in a message.
struct CurrentSettings {
    std::string Address{kDefaultCurrentAddress};
    std::string Customer;
    std::string Key;
    std::string Phone;  // the sender's or recipient's phone, or its last four digits; optional
    std::string RecognitionAddress{kDefaultRecognitionAddress};
};

/// What vesk keeps of the parcels asked about (group [Parcels]), as the file gives it; see
/// parcel_options for the values in force.
struct ParcelSettings {
    std::string Remember{"true"};
    std::string Watch{"false"};
    std::string WatchMinutes{"120"};
};

/// The [Parcels] settings in force.
struct ParcelOptions {
    bool remember = true;  // parcels are written to the store
    bool watch = false;    // remembered parcels are checked again while vesk runs
    int watch_minutes = 120;
};

/// The shortest interval of the watch: the service's rule for one number.
inline constexpr int kShortestWatchMinutes = 30;

/// A true/false setting: true, 1, yes or false, 0, no in any case; else `fallback`.
bool switch_value(const std::string& value, bool fallback);

/// The options in force for `settings`: true/false (also 1/0, yes/no, any case) for the
/// switches, a whole number of minutes, never below kShortestWatchMinutes, for the interval;
/// a value that cannot be read keeps its default.
ParcelOptions parcel_options(const ParcelSettings& settings);

/// The settings of a query. The keys are secrets: they are never put in a message. Each
/// string is one key of the settings file (see settings.cpp's field table).
struct QuerySettings {
    QuerySettings() = default;
    /// The classic query's two settings, the rest at their defaults.
    QuerySettings(std::string base_address, std::string key)
        : QueryBaseAddress(std::move(base_address)), QueryKey(std::move(key)) {}

    std::string QueryBaseAddress{kDefaultBaseAddress};
    std::string QueryKey;
    std::string Interface{kClassicInterface};
    CurrentSettings Current;
    ParcelSettings Parcels;
};

/// What reading the settings file gave: the values to use, and a message for the user when
/// the file exists but cannot be used. Values the file does not give, or that cannot be
/// read, keep their defaults; a query must not be sent while `problem` is set.
struct SettingsRead {
    QuerySettings values;
    std::string problem;
    /// The file's text cannot be read as settings at all, so saving over it replaces it
    /// (keeping a copy beside it, see save_settings).
    bool unreadable_text = false;
    /// A key the file does not hold was left for the keyring to give (KeyringKeys::left_out).
    bool keys_left_in_keyring = false;
};

/// Whether read_settings asks the desktop's keyring for the keys the file does not hold.
/// Asking waits for the keyring (up to about 2 s when it does not answer): the window asks
/// on a thread of its own, and reads what needs no key with the keys left out.
enum class KeyringKeys { asked, left_out };

/// Whose keys read_settings looks for in the desktop's keyring where the file holds none:
/// every interface's (the settings dialog shows them all and saves them back), or only those
/// of the interface the file chooses, all a query needs: even asking whether a keyring runs is
/// a call over the session bus.
enum class KeyringRows { all, chosen };

/// $XDG_CONFIG_HOME/vesk/settings.ini, or ~/.config/vesk/settings.ini without it.
std::string settings_file_path();

/// Reads the settings file at `path` without ever blocking: a missing file gives the
/// defaults and no problem; a file that is not a regular file, is larger than
/// kSettingsFileMaxBytes, cannot be parsed or holds a value that is not text gives a
/// problem naming the file (and the line, when one line is at fault), never quoting a value.
/// A leading UTF-8 byte-order mark is accepted. The keys the file does not hold come from
/// the keyring as `keys` and `rows` say; values read with KeyringRows::chosen are never to be
/// saved.
SettingsRead read_settings(const std::string& path, KeyringKeys keys = KeyringKeys::asked,
                           KeyringRows rows = KeyringRows::all);

/// Writes `values` to `path` (to the file a symbolic link there points at), atomically and
/// readable by the owner only, keeping every other group, key and comment of the file. A file
/// whose text cannot be parsed is replaced, after its bytes are kept in PATH.broken. Throws
/// std::runtime_error with the user's message, leaving the file as it was, when the file is
/// not a regular file, is too large, or cannot be written, or the keyring does not answer.
void save_settings(const std::string& path, const QuerySettings& values);

}  // namespace vesk
