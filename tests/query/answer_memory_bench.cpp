// How much memory a current answer takes in vesk's own process, from its bytes to its page:
// prints one line per answer with its size, the growth of the peak resident size (VmHWM)
// while it is read and made into a page, and that growth as a multiple of the answer's size.
// Each answer runs in a fresh process, so that one answer's peak does not hide the next one's.
//
//   vesk_answer_memory_bench

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "page/result_page.h"
#include "query/current_answer.h"

namespace {

long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

constexpr std::size_t kCap = 16 * 1024 * 1024 - 1024;  // under the answer limit

std::string answer_with(const std::string& data) {
    return R"({"message":"ok","nu":"SF1402857369145","com":"shunfeng","status":"200",)"
           R"("state":"0","ischeck":"0","data":)" +
           data + "}";
}

std::string event(const std::string& context) {
    return R"({"time":"2026-12-20 09:15:02","ftime":"2026-12-20 09:15:02","context":")" + context +
           R"(","location":"上海市"})";
}

// Events until the answer is about `bytes` long.
std::string events(std::size_t bytes, const std::string& context) {
    std::string data = "[" + event(context);
    while (data.size() + event(context).size() + 200 < bytes) data += "," + event(context);
    return answer_with(data + "]");
}

struct Case {
    const char* name;
    std::function<std::string()> body;
};

const std::vector<Case> kCases = {
    {"six_events", [] { return events(1200, "【上海市】已签收，签收人：本人"); }},
    {"events_of_16mib", [] { return events(kCap, "【上海市】已到达 上海转运中心"); }},
    {"zeros_in_data_16mib",
     [] {
         std::string data = "[0";
         while (data.size() < kCap - 200) data += ",0";
         return answer_with(data + "]");
     }},
    {"quote_in_one_context_16mib",
     [] { return answer_with("[" + event(std::string(kCap - 300, '\'')) + "]"); }},
    {"amp_in_one_context_16mib",
     [] { return answer_with("[" + event(std::string(kCap - 300, '&')) + "]"); }},
    {"amp_in_4kib_contexts_16mib", [] { return events(kCap, std::string(4000, '&')); }},
    {"amp_in_number_16mib",
     [] {
         return R"({"message":"ok","status":"200","state":"0","nu":")" +
                std::string(kCap - 100, '&') + R"(","data":[]})";
     }},
};

int run_one(const Case& c) {
    std::string body = c.body();
    body.shrink_to_fit();
    // The peak so far was making the answer: start it afresh from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = peak_rss_kib();
    std::string outcome = "page";
    std::size_t page_bytes = 0;
    try {
        const auto answer = vesk::parse_tracking_answer(body);
        page_bytes =
            vesk::render_tracking_answer(answer, "SF1402857369145", {"顺丰速运", "shunfeng", false})
                .page.size();
    } catch (const std::exception& e) {
        outcome = std::string("refused: ") + e.what();
    }
    const long growth = peak_rss_kib() - before;
    std::printf("%-28s %9.2f MiB  +%9.2f MiB peak  %5.2fx  %s (%zu bytes)\n", c.name,
                body.size() / 1048576.0, growth / 1024.0, growth * 1024.0 / body.size(),
                outcome.c_str(), page_bytes);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main() {
    std::printf("%-28s %13s  %15s  %6s  %s\n", "answer", "size", "growth", "ratio", "outcome");
    for (const auto& c : kCases) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) _exit(run_one(c));
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status)) std::printf("%-28s ended by signal %d\n", c.name, WTERMSIG(status));
    }
}
