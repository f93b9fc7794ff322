#pragma once
// Tests that need a read-only folder or a full disk make one in a child process with a mount
// namespace of its own, so that the mounts vanish with the child and need no clean-up.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace vesk::test {

// Why a test in a private mount namespace cannot run here; it is then skipped.
struct NoMountHere : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline void mount_or_skip(const char* source, const std::string& target, const char* type,
                          unsigned long flags, const char* options) {
    if (mount(source, target.c_str(), type, flags, options) != 0)
        throw NoMountHere(std::string("mount on ") + target + " failed: " + std::strerror(errno));
}

// What the child of run_with_private_mounts found, or why it could not run.
struct ChildOutcome {
    bool skipped = false;
    std::string text;
};

// Runs `body` in a child process with its own mount namespace, so that mounts made there
// (a read-only folder, a tiny full disk) are gone with it; returns what `body` returned.
// The child reports through a pipe because its gtest state is not the parent's.
inline ChildOutcome run_with_private_mounts(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        close(fds[0]);
        std::string report;
        int status = 0;
        try {
            if (unshare(CLONE_NEWNS) != 0)
                throw NoMountHere(std::string("unshare(CLONE_NEWNS) failed: ") +
                                  std::strerror(errno));
            mount_or_skip(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
            report = body();
        } catch (const NoMountHere& e) {
            report = e.what();
            status = 77;
        } catch (const std::exception& e) {
            report = std::string("unexpected exception: ") + e.what();
            status = 1;
        }
        for (std::size_t done = 0; done < report.size();) {
            const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        _exit(status);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 77))
        throw std::runtime_error("the child failed: " + text);
    return {WEXITSTATUS(status) == 77, text};
}

// Writes `path` until the disk holding it has no byte left.
inline void fill_up(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    const std::string block(4096, 'x');
    for (std::size_t size = block.size(); size > 0;)
        if (::write(fd, block.data(), size) < 0) size /= 2;
    close(fd);
}

}  // namespace vesk::test
