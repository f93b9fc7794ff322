#pragma once
// Where the query goes: the service's base address and its access key, kept in
// $XDG_CONFIG_HOME/vesk/settings.ini (group [Query]).

#include <string>
#include <string_view>

namespace vesk {

inline constexpr std::string_view kDefaultBaseAddress = "http://api.kuaidi100.com";

/// The two settings of a query. The key is a secret: it is never put in a message.
struct QuerySettings {
    std::string QueryBaseAddress{kDefaultBaseAddress};
    std::string QueryKey;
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
