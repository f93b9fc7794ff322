/*
 * Reads /proc afresh at each call and keeps nothing in between, so an answer can be out of date as
 * soon as it is given. web_processes finds the pids by parentage and name; the other two look up
 * one pid and report a process that is gone by their return value.
 */
#include "view/web_processes.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/digits.h"

namespace vesk {

std::vector<pid_t> web_processes() {
    std::multimap<pid_t, pid_t> children;
    std::map<pid_t, std::string> commands;
    std::error_code error;
    // With the error code, a /proc that cannot be opened gives an empty loop and so an empty
    // result.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (!is_all_digits(name)) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        // A process may end between the listing and this read; it is then skipped.
        if (!std::getline(stat, text)) continue;
        // The command name may hold blanks and parentheses; the fields after it do not.
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (!(rest >> state >> parent)) continue;
        const pid_t pid = std::stoi(name);
        children.emplace(parent, pid);
        commands[pid] = text.substr(open + 1, close - open - 1);
    }
    std::vector<pid_t> found;
    // The walk starts only after the whole listing, since a child may be listed before its parent.
    // This process itself is never in the result.
    std::vector<pid_t> todo{getpid()};
    while (!todo.empty()) {
        const pid_t parent = todo.back();
        todo.pop_back();
        for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
            todo.push_back(it->second);
            // The kernel keeps 15 characters of the name: "WebKitWebProces".
            if (commands[it->second].starts_with("WebKitWebProces")) found.push_back(it->second);
        }
    }
    return found;
}

long process_status_kb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The colon stops a field from matching a longer name; stol skips the blanks and stops before
    // the unit, so "VmRSS:  2048 kB" gives 2048.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    return -1;
}

ProcessActivity process_activity(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return {};
    const auto close = text.rfind(')');
    if (close == std::string::npos) return {};
    // After the name: the state (field 3), fields 4 to 13, then utime (14) and stime (15).
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    std::string field;
    if (!(rest >> state)) return {};
    // Ten fields are read and dropped, which leaves the stream at utime.
    for (int i = 4; i <= 13; ++i)
        if (!(rest >> field)) return {};
    long long user = 0, system = 0;
    if (!(rest >> user >> system)) return {};
    return {user + system, state};
}

}  // namespace vesk
