#pragma once
// The processes below one, as /proc lists them, for the tests and the benchmark that start
// the real program: its web processes among them.

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vesk::test {

/// `root` and every process below it, `root` first.
inline std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        // The command name may hold blanks and parentheses; the fields after it do not.
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent) children.emplace(parent, std::stoi(name));
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it) tree.push_back(it->second);
    }
    return tree;
}

/// The command name of `pid` (its first 15 bytes), or "" when it has gone.
inline std::string process_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

/// Whether a web process of the web engine runs below `root`.
inline bool has_web_process(pid_t root) {
    const auto tree = process_tree(root);
    return std::any_of(tree.begin() + 1, tree.end(),
                       [](pid_t pid) { return process_name(pid).starts_with("WebKit"); });
}

}  // namespace vesk::test
