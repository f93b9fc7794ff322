#pragma once
// The vesk running in this session, as another process reaches it over the session bus.

#include <cstdio>

namespace vesk {

/// The application's id: its name on the session bus, the name of its desktop entry, its
/// AppStream data and its icon.
inline constexpr char kAppId[] = "io.github.vesk.vesk";
/// Where the application's actions are on the bus.
inline constexpr char kAppObjectPath[] = "/io/github/vesk/vesk";

/// Whether a vesk runs in this session (its name on the session bus has an owner); false
/// without a session bus.
bool vesk_is_running();

/// Asks the vesk running in this session, if any, to end, and waits until it has. Starts
/// none. Returns the exit status of vesk --quit; what went wrong goes to `err`.
int quit_running_vesk(std::FILE* err);

}  // namespace vesk
