#include "view/compile_folder.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vesk {
namespace {

constexpr std::string_view kPrefix = "vesk-pane-";
constexpr std::size_t kRandomPart = 6;  // the XXXXXX of g_mkdtemp

bool private_folder_of_ours(const std::string& path) {
    // lstat looks at a link itself, so a symbolic link is refused even when it leads to the user's
    // own folder.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

/// The process id in a compile folder's name ("vesk-pane-PID-XXXXXX"), or 0 when the name is
/// not one.
pid_t process_of(std::string_view name) {
    if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
    name.remove_prefix(kPrefix.size());
    const auto dash = name.find('-');
    // For "vesk-pane-412-aB3xYz" the rest is 10 bytes with the dash at 3, and 10 - 3 - 1 gives the
    // 6 required.
    if (dash == std::string_view::npos || name.size() - dash - 1 != kRandomPart) return 0;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    if (error != std::errc() || end != name.data() + dash || pid <= 0) return 0;
    return pid;
}

bool process_gone(pid_t pid) {
    // Signal 0 only tests for the process. Failing with EPERM means it exists under another user,
    // so ESRCH alone counts as gone.
    return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string compile_folder_parent() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && runtime[0] == '/' && private_folder_of_ours(runtime))
        return runtime;
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    const std::string cache =
        (cache_home && cache_home[0] == '/' ? std::string(cache_home) : g_get_user_cache_dir()) +
        "/vesk";
    g_mkdir_with_parents(cache.c_str(), 0700);
    if (private_folder_of_ours(cache)) return cache;
    // Without a cache folder (one that cannot be made, or a path through a file) the
    // temporary folder serves: WebKit ends the program on a filter store without a folder.
    return g_get_tmp_dir();
}

void remove_stale_compile_folders(const std::string& parent) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
        const std::string path = entry.path().string();
        const pid_t pid = process_of(entry.path().filename().string());
        if (pid == 0 || pid == getpid() || !private_folder_of_ours(path) || !process_gone(pid))
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);  // never follows a link inside
    }
}

std::string make_compile_folder() {
    const std::string parent = compile_folder_parent();
    if (parent.empty()) return {};
    remove_stale_compile_folders(parent);
    std::string pattern =
        parent + "/" + std::string(kPrefix) + std::to_string(getpid()) + "-XXXXXX";
    // Replaces the X's in the pattern's own buffer, so the pattern is then the real path.
    if (!g_mkdtemp_full(pattern.data(), 0700)) return {};
    return pattern;
}

}  // namespace vesk
