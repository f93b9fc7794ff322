#include "store/store_file.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/file_descriptor.h"
#include "base/messages.h"

namespace vesk::store {
namespace {

using messages::StoreProblem;

bool open_to_others(const struct stat& st) {
    return st.st_uid == geteuid() && (st.st_mode & 077) != 0;
}

PreparedFile problem(StoreProblem what, const std::string& path, std::string_view detail = {}) {
    return {{}, messages::store_problem(what, path, detail)};
}

/// Why a file in the store's folder cannot be used as it is, from lstat; none when it is a
/// regular file or is not there.
std::optional<StoreProblem> not_plain(int folder, const std::string& name) {
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return StoreProblem::link;
    if (!S_ISREG(st.st_mode)) return StoreProblem::not_regular;
    return std::nullopt;
}

/// Opens the store's file in `folder` for reading and writing, making it 0600 when it is not
/// there, never through a link. Returns the descriptor, or -1 with `why` set.
int open_store_file(int folder, const std::string& folder_path, const std::string& path,
                    const std::string& name, PreparedFile& why) {
    int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    int error = errno;
    if (error != EEXIST) {
        // Nothing there, and it cannot be made.
        if (error == EACCES || error == EPERM || error == EROFS)
            why = problem(StoreProblem::folder_read_only, folder_path);
        else if (error == ENOSPC || error == EDQUOT)
            why = problem(StoreProblem::disk_full, path);
        else
            why = problem(StoreProblem::other, path, std::strerror(error));
        return -1;
    }
    // O_NONBLOCK: a FIFO put there opens at once and is then refused as no regular file.
    fd = openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return fd;
    error = errno;
    if (error == ELOOP)
        why = problem(StoreProblem::link, path);
    else if (error == EISDIR || error == ENXIO)
        why = problem(StoreProblem::not_regular, path);
    else if (error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY)
        why = problem(StoreProblem::read_only, path);
    else
        why = problem(StoreProblem::other, path, std::strerror(error));
    return -1;
}

}  // namespace

PreparedFile prepare_store_file(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string folder_path =
        file.has_parent_path() ? file.parent_path().string() : std::string(".");
    const std::string name = file.filename().string();
    // Each folder it makes is 0700; a part that is no folder fails it with ENOTDIR.
    if (g_mkdir_with_parents(folder_path.c_str(), 0700) != 0)
        return problem(StoreProblem::folder_unmade, folder_path, std::strerror(errno));
    // The folder is followed through any link; from here on every name is looked up in it.
    const int folder_fd = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0)
        return problem(StoreProblem::folder_unmade, folder_path, std::strerror(errno));
    const FileDescriptor folder(folder_fd);
    struct stat st;
    if (fstat(folder.get(), &st) == 0 && open_to_others(st)) fchmod(folder.get(), 0700);

    // SQLite makes the log and the shared memory beside the file; one that is a link or a
    // folder would fail later as a write that cannot be done.
    for (const char* suffix : {"-wal", "-shm"}) {
        if (auto why = not_plain(folder.get(), name + suffix)) return problem(*why, path + suffix);
    }
    PreparedFile prepared;
    const int fd = open_store_file(folder.get(), folder_path, path, name, prepared);
    if (fd < 0) return prepared;
    const FileDescriptor opened(fd);
    if (fstat(opened.get(), &st) != 0)
        return problem(StoreProblem::other, path, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return problem(StoreProblem::not_regular, path);
    if (open_to_others(st)) fchmod(opened.get(), 0600);
    if (st.st_size > 0) {
        static constexpr std::string_view kHeader{"SQLite format 3\0", 16};
        char header[16] = {};
        const ssize_t got = pread(opened.get(), header, sizeof header, 0);
        prepared.not_a_database = got != static_cast<ssize_t>(sizeof header) ||
                                  std::string_view(header, sizeof header) != kHeader;
    }

    const std::unique_ptr<char, decltype(&std::free)> real(realpath(folder_path.c_str(), nullptr),
                                                           &std::free);
    if (!real) return problem(StoreProblem::other, path, std::strerror(errno));
    prepared.real_path = std::string(real.get()) + "/" + name;
    return prepared;
}

std::string set_store_file_aside(const std::string& path) {
    std::string target;
    for (int n = 1;; ++n) {
        target = path + ".broken";
        if (n > 1) target += '.' + std::to_string(n);
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 && errno == ENOENT) break;
    }
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return {};
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string from = path + suffix;
        renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, (target + suffix).c_str(), RENAME_NOREPLACE);
    }
    return target;
}

}  // namespace vesk::store
