#pragma once
// The folder WebKit compiles the view's content filter in. It lives under the user's runtime
// folder (the user cache folder without one) and its name carries the process id, so that the
// folder of a window killed while it compiled is found and removed at the next start.

#include <sys/types.h>

#include <string>

namespace vesk {

/// Makes a new private folder (0700) for this process to compile in, after removing those of
/// processes that are gone. Empty when none can be made.
std::string make_compile_folder();

/// The folder the compile folders go in: $XDG_RUNTIME_DIR when it is an absolute path to a
/// folder of ours, else "vesk" in the user cache folder ($XDG_CACHE_HOME, ~/.cache), made 0700
/// when missing, else (no cache folder can be made) the temporary folder.
std::string compile_folder_parent();

/// Removes the compile folders in `parent` whose process is gone; folders of running processes,
/// and anything else in `parent`, are left.
void remove_stale_compile_folders(const std::string& parent);

}  // namespace vesk
