#pragma once
// Where the query goes and with which account, kept in $XDG_CONFIG_HOME/vesk/settings.ini:
// group [Query] for the classic query and the choice of interface, group [Current] for the
// account of the current query.

#include <string>
#include <string_view>
#include <utility>

namespace vesk {

inline constexpr std::string_view kDefaultBaseAddress = "http://api.kuaidi100.com";
inline constexpr std::string_view kDefaultCurrentAddress = "https://poll.kuaidi100.com";
inline constexpr std::string_view kDefaultRecognitionAddress = "https://www.kuaidi100.com";

/// The values of [Query] Interface: the classic query (the default) or the current one.
inline constexpr std::string_view kClassicInterface = "classic";
inline constexpr std::string_view kCurrentInterface = "current";

/// The account of the current query (group [Current]). The key is a secret: it is never
/// sent, and never put in a message.
struct CurrentSettings {
    std::string Address{kDefaultCurrentAddress};
    std::string Customer;
    std::string Key;
    std::string Phone;  // the sender's or recipient's phone, or its last four digits; optional
    std::string RecognitionAddress{kDefaultRecognitionAddress};
};

/// The settings of a query. The keys are secrets: they are never put in a message.
struct QuerySettings {
    QuerySettings() = default;
    /// The classic query's two settings, the rest at their defaults.
    QuerySettings(std::string base_address, std::string key)
        : QueryBaseAddress(std::move(base_address)), QueryKey(std::move(key)) {}

    std::string QueryBaseAddress{kDefaultBaseAddress};
    std::string QueryKey;
    std::string Interface{kClassicInterface};
    CurrentSettings Current;
};

/// What reading the settings file gave: the values to use, and a message for the user
/// when the file exists but cannot be used (the defaults are used then).
struct SettingsRead {
    QuerySettings values;
    std::string problem;
};

/// $XDG_CONFIG_HOME/vesk/settings.ini, or ~/.config/vesk/settings.ini without it.
std::string settings_file_path();

/// Reads the settings file at `path`; a missing file gives the defaults and no problem.
SettingsRead read_settings(const std::string& path);

/// Writes `values` to `path` atomically and readable by the owner only, keeping any
/// other content of a readable file. Throws std::runtime_error with the user's message.
void save_settings(const std::string& path, const QuerySettings& values);

/// Why `address` cannot be a base address (it must be http://host, http://host:port,
/// https://host or https://host:port, with no path and no trailing slash); empty when it can.
std::string base_address_problem(std::string_view address);

}  // namespace vesk
