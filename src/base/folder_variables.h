#pragma once
// The environment variables that name the user's folders, kept to folders.

namespace vesk {

/// Drops each of XDG_CACHE_HOME, XDG_CONFIG_HOME and XDG_DATA_HOME that names a file, or a
/// path through a file, and each such folder of XDG_DATA_DIRS (the variable itself when none
/// is left), so that the defaults count, as they do for a relative value; HOME naming a file
/// becomes the account's home folder, when that is one. A folder that does not exist yet
/// stays. To be called first thing, before GLib reads them: WebKit hands folders under each
/// to the web process's sandbox, which does not start on a path through a file, and that
/// ended the program.
void keep_folder_variables_to_folders();

}  // namespace vesk
