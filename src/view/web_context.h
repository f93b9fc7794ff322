#pragma once
// The result view's web engine context: ephemeral, its web process's memory capped, in
// WebKit's sandbox where the machine can run it, and with no EGL driver in this process.

#include <webkit2/webkit2.h>

namespace vesk {

/// Past this the web process is ended, so a hostile page ends in the "stopped" path instead
/// of taking the machine's memory; a result page needs a small part of it.
inline constexpr guint kWebProcessMemoryLimitMiB = 1024;
inline constexpr double kWebProcessKillThreshold = 0.75;

/// A context of its own for one result view, set up before its web process starts.
WebKitWebContext* create_result_context();

}  // namespace vesk
