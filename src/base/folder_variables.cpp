/*
 * Repairs the process environment in place: values that stat shows to be unusable as folders are
 * removed or replaced. As setenv and unsetenv are not thread-safe, it must run while no other
 * thread reads the environment.
 */
#include "base/folder_variables.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace vesk {
namespace {

// Whether `path` is a folder or nothing yet: not a file, nor a path through one.
bool folder_or_nothing(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    // Other failures, such as ENOENT or EACCES, let the path pass; ENOTDIR means a parent in it is
    // a file.
    return errno != ENOTDIR;
}

}  // namespace

void keep_folder_variables_to_folders() {
    for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        if (const char* value = std::getenv(name); value && !folder_or_nothing(value))
            unsetenv(name);
    if (const char* dirs = std::getenv("XDG_DATA_DIRS")) {
        // The stream holds a copy, so setenv may replace the original. "/usr/share::/etc/passwd"
        // is kept as "/usr/share".
        std::istringstream list(dirs);
        std::string kept;
        for (std::string dir; std::getline(list, dir, ':');)
            if (!dir.empty() && folder_or_nothing(dir)) kept += (kept.empty() ? "" : ":") + dir;
        if (kept.empty())
            unsetenv("XDG_DATA_DIRS");
        else
            setenv("XDG_DATA_DIRS", kept.c_str(), 1);
    }
    if (const char* home = std::getenv("HOME"); home && !folder_or_nothing(home)) {
        const passwd* account = getpwuid(getuid());
        // Without a usable account folder HOME stays as it was.
        if (account && account->pw_dir && folder_or_nothing(account->pw_dir))
            setenv("HOME", account->pw_dir, 1);
    }
}

}  // namespace vesk
