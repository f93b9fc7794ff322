#pragma once
// The per-user autostart entry that starts vesk in the background at login, so that parcels
// are followed from the start of the session: there exactly while the watch is on.

#include <string>

namespace vesk {

/// The entry's path: autostart/io.github.vesk.vesk.desktop in XDG_CONFIG_HOME (or ~/.config).
std::string autostart_entry_path();

/// The entry as vesk writes it.
extern const char kAutostartEntry[];

/// What keep_autostart_entry found or did.
enum class AutostartEntry {
    written,  // the entry is there, as vesk writes it
    removed,  // there is none
    users,    // a file there that is not vesk's, left as it is
};

/// Writes the entry (atomically) when `watch_on`, removes it when not. A file at that path
/// that is not the entry vesk writes (one of the user's own, or vesk's edited by hand, say
/// to X-GNOME-Autostart-enabled=false) is the user's choice and is left alone either way.
/// Throws Glib::Error or std::system_error when the entry cannot be written or removed.
AutostartEntry keep_autostart_entry(bool watch_on);

}  // namespace vesk
