#pragma once
// The parcel store's file on disk, before SQLite opens it: its folder made and private, the
// file itself (and its -wal and -shm) checked to be plain files and not links, and a file that
// cannot be used moved aside. Links in the folders above are followed: on some systems /home
// or ~/.local/share is one.

#include <string>

namespace vesk::store {

/// What preparing the store's file gave: the path SQLite is to open, whose folders hold no
/// link (SQLite's no-follow open refuses a link anywhere in the path), or the user's message.
struct PreparedFile {
    std::string real_path;
    std::string problem;
    /// The file holds bytes that are no SQLite database. SQLite is not to open it: on closing,
    /// it would fold or delete the log beside it, which is kept with the file.
    bool not_a_database = false;
};

/// Makes the folder (0700) and the file (0600) of the store at `path` when they are missing,
/// and tightens either when it is ours and open to others. The file and its -wal and -shm
/// must not be links and must be regular files.
PreparedFile prepare_store_file(const std::string& path);

/// Moves the file at `path` and its -wal and -shm (a log must never be replayed onto a new
/// store) aside to PATH.broken, or .broken.2, .3... when that is taken, never overwriting
/// anything. Returns the new name, or empty when the file could not be moved.
std::string set_store_file_aside(const std::string& path);

}  // namespace vesk::store
