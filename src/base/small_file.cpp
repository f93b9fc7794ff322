/*
 * Reads a whole small file and reports the outcome as a status. The open, the type check and the
 * reads share one `SmallFile`, and `fail` stamps it with a status and moves it out, along with the
 * bytes read so far. The type is taken from the open descriptor, so it describes the very file
 * that is then read.
 */
#include "base/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_descriptor.h"

namespace vesk {

SmallFile read_small_file(const std::string& path, std::size_t max_bytes) {
    SmallFile file;
    const auto fail = [&file](SmallFile::Status status, int error) {
        file.status = status;
        file.error = error;
        return std::move(file);
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Saved because the `lstat` below may change errno.
        const int error = errno;
        struct stat link {};
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return fail(SmallFile::Status::dangling_link, error);
        if (error == ENOENT || error == ENOTDIR) return fail(SmallFile::Status::missing, error);
        // A folder that may not be read is still a folder, not a file that may not be read.
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return fail(SmallFile::Status::directory, 0);
        return fail(SmallFile::Status::open_failed, error);
    }
    const FileDescriptor owned(fd);
    struct stat info {};
    if (::fstat(owned.get(), &info) != 0) return fail(SmallFile::Status::open_failed, errno);
    if (S_ISDIR(info.st_mode)) return fail(SmallFile::Status::directory, 0);
    if (!S_ISREG(info.st_mode)) return fail(SmallFile::Status::not_regular, 0);
    char buffer[64 * 1024];
    // At exactly `max_bytes` the loop goes on, so that the end can still be seen: with a limit of
    // 100, a 100-byte file gets one more read, which returns 0, and counts as read, while 101
    // bytes end the loop as too large.
    while (file.bytes.size() <= max_bytes) {
        const ssize_t n = ::read(owned.get(), buffer, sizeof buffer);
        if (n > 0) {
            file.bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return file;
        } else if (errno != EINTR) {
            return fail(SmallFile::Status::read_failed, errno);
        }
    }
    return fail(SmallFile::Status::too_large, 0);
}

}  // namespace vesk
