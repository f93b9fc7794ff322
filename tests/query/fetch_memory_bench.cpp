// How much memory FetchQueryResult takes for each hostile answer: prints one line per answer
// with the peak resident size (VmHWM, KiB) of the calling process before and after the call,
// and the call's time in seconds. Each answer runs in a fresh process, so that one answer's
// peak does not hide the next one's, and the scripted service runs in a child process of its
// own, so that only the client is counted.
//
//   vesk_fetch_memory_bench          all answers, one table
//   vesk_fetch_memory_bench NAME     one answer (as the table runs each)

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "query/fetch.h"
#include "query/hostile_answers.h"
#include "support/scripted_server.h"

namespace {

using vesk::test::HostileAnswer;

long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// The answers this benchmark knows: the hostile ones, and a plain small one for the cost of
// any call.
std::vector<HostileAnswer> answers() {
    auto all = vesk::test::hostile_answers();
    all.insert(all.begin(), {"SmallAnswer",
                             {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
                             vesk::test::ScriptedServer::End::close,
                             "body: ok"});
    return all;
}

std::string shortened(std::string text) {
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return text.size() > 44 ? text.substr(0, 41) + "..." : text;
}

// Serves the answer `name` in a child process and fetches it here.
int run_one(const char* name) {
    int port_pipe[2];
    int stop_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(stop_pipe) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        close(port_pipe[0]);
        close(stop_pipe[1]);
        for (const auto& a : answers()) {
            if (std::strcmp(a.name, name) != 0) continue;
            vesk::test::ScriptedServer server(a.answer, a.end);
            const std::uint16_t port = server.port();
            if (write(port_pipe[1], &port, sizeof port) != sizeof port) _exit(1);
            char ignored;
            while (read(stop_pipe[0], &ignored, 1) > 0) {
            }
            _exit(0);
        }
        _exit(2);
    }
    close(port_pipe[1]);
    close(stop_pipe[0]);
    std::uint16_t port = 0;
    if (read(port_pipe[0], &port, sizeof port) != sizeof port) {
        std::fprintf(stderr, "no answer named %s\n", name);
        return 2;
    }

    const long before = peak_rss_kib();
    const auto start = std::chrono::steady_clock::now();
    // The body stays as the call returned it: a copy would count twice.
    std::string body;
    std::string error;
    try {
        body = FetchQueryResult("http://127.0.0.1:" + std::to_string(port) + "/api?nu=1",
                                vesk::TextEncoding::Gbk, vesk::test::hostile_limits());
    } catch (const std::runtime_error& e) {
        error = std::string("error: ") + e.what();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = peak_rss_kib();
    const std::size_t outcome_size = error.empty() ? 6 + body.size() : error.size();
    const std::string outcome_start =
        error.empty() ? "body: " + body.substr(0, 194) : error.substr(0, 200);
    body = {};
    close(stop_pipe[1]);
    waitpid(child, nullptr, 0);

    bool expected = false;
    for (const auto& a : answers()) {
        if (std::strcmp(a.name, name) == 0) {
            expected =
                a.outcome.size() == outcome_size && a.outcome.substr(0, 200) == outcome_start;
        }
    }
    std::printf("| %-32s | %-44s | %8ld | %8ld | %8ld | %6.2f |%s\n", name,
                shortened(outcome_start).c_str(), before, after, after - before, seconds,
                expected ? "" : " UNEXPECTED");
    return expected ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) return run_one(argv[1]);
    std::printf("| %-32s | %-44s | %8s | %8s | %8s | %6s |\n", "answer", "outcome", "HWM KiB",
                "after", "growth", "s");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(34, '-').c_str(), std::string(46, '-').c_str(),
                std::string(10, '-').c_str(), std::string(10, '-').c_str(),
                std::string(10, '-').c_str(), std::string(8, '-').c_str());
    std::fflush(stdout);
    int failures = 0;
    for (const auto& a : answers()) {
        const pid_t child = fork();
        if (child == 0) {
            execl("/proc/self/exe", argv[0], a.name, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
