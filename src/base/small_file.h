#pragma once
// The one way the program reads a file of its own (the settings, the courier list): without
// ever waiting on it.

#include <cstddef>
#include <limits>
#include <string>

namespace vesk {

/// What read_small_file found at a path.
struct SmallFile {
    enum class Status {
        read,           // `bytes` holds the whole file
        missing,        // nothing there (or a part of the path is not a folder)
        dangling_link,  // a symbolic link to nothing: something was meant to be there
        directory,      // a folder
        not_regular,    // a FIFO, a device, a socket: it may never end, and is not read
        too_large,      // larger than the limit; `bytes` holds what was read
        open_failed,    // `error` says why
        read_failed,    // `error` says why; `bytes` holds what was read before
    };
    Status status = Status::read;
    int error = 0;  // errno of open_failed and read_failed
    std::string bytes;
};

/// Reads the file at `path` with O_NONBLOCK, checking what it is before a byte is read, so
/// that a FIFO, a device or a huge file there costs no wait. Reads at most one byte past
/// `max_bytes`: a file that is, or has grown, larger is too_large.
SmallFile read_small_file(const std::string& path,
                          std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace vesk
