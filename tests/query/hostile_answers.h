#pragma once
// Answers of a hostile or broken service, each with the outcome FetchQueryResult must give for
// it: shared by the hostile-server tests and the memory benchmark, which runs each one alone.

#include <ostream>
#include <string>
#include <vector>

#include "query/fetch.h"
#include "support/scripted_server.h"

namespace vesk::test {

struct HostileAnswer {
    const char* name;  // a test name: letters and digits
    std::vector<ScriptedServer::Chunk> answer;
    ScriptedServer::End end;
    std::string outcome;  // "body: ..." or "error: ..."
};

/// Test output names an answer by its name alone.
inline void PrintTo(const HostileAnswer& answer, std::ostream* out) {
    *out << answer.name;
}

/// The real size limits; time limits short enough for a test but above the pauses below.
/// The trickles send a byte a second, which no idle limit ends; the total limit does.
inline FetchLimits hostile_limits() {
    using namespace std::chrono_literals;
    FetchLimits limits;
    limits.connect = 1000ms;
    limits.read_idle = 1500ms;
    limits.failure_wait = 1500ms;
    limits.answer_total = 3500ms;
    return limits;
}

inline std::vector<HostileAnswer> hostile_answers() {
    using namespace std::chrono_literals;
    using End = ScriptedServer::End;
    auto repeated = [](const std::string& text, std::size_t times) {
        std::string out;
        out.reserve(text.size() * times);
        for (std::size_t i = 0; i < times; ++i) out += text;
        return out;
    };
    const std::string block(64 * 1024, 'x');
    const std::string too_large = "error: Answer larger than 16 MiB.";
    const std::string too_long = "error: The service's answer took too long.";
    return {
        {"EndlessBodyUpToTheClose", {"HTTP/1.0 200 OK\r\n\r\n", block}, End::repeat, too_large},
        {"EndlessChunks",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "10000\r\n" + block + "\r\n"},
         End::repeat,
         too_large},
        {"EndlessBodyPastItsContentLength",
         {"HTTP/1.1 200 OK\r\nContent-Length: 16777216\r\n\r\n", block},
         End::repeat,
         "body: " + repeated(block, 256)},
        {"OneByteASecondInTheBody",
         {"HTTP/1.0 200 OK\r\n\r\n", {"x", 1000ms}},
         End::repeat,
         too_long},
        {"OneByteASecondInTheHeader",
         {"HTTP/1.1 200 OK\r\nX-Slow: ", {"x", 1000ms}},
         End::repeat,
         too_long},
        {"OneByteASecondInAFailureBody",
         {"HTTP/1.1 500 Internal Server Error\r\n\r\n", {"x", 1000ms}},
         End::repeat,
         too_long},
        {"HundredThousandHeaderLines",
         {"HTTP/1.1 200 OK\r\n" + repeated("X-Filler: 0123456789\r\n", 100000) +
          "Content-Length: 2\r\n\r\nok"},
         End::close,
         "error: Answer header larger than 1 MiB."},
        {"HundredThousandShortHeaderLines",
         {"HTTP/1.1 200 OK\r\n" + repeated("A: 1\r\n", 100000) + "Content-Length: 2\r\n\r\nok"},
         End::close,
         "body: ok"},
        {"HeaderLineOfOneMiB",
         {"HTTP/1.1 200 OK\r\nX-Big: " + std::string(1024 * 1024, 'x') +
          "\r\nContent-Length: 2\r\n\r\nok"},
         End::close,
         "error: Max line length exceeded."},
        {"ChunkSizeFfffffffffffffff",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n", block},
         End::repeat,
         too_large},
        {"ChunkSizeBeyondSixtyFourBits",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", block},
         End::repeat,
         "error: Invalid answer from the service (bad chunk)."},
        {"ChunkThatNeverEnds",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n" + block},
         End::stall,
         "error: Read Timeout"},
        {"ResetInTheMiddleOfTheBody",
         {"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + repeated(block, 4)},
         End::reset,
         "error: Socket Error # 10054\nConnection reset by peer."},
        {"ResetInTheMiddleOfAChunk",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n" + block},
         End::reset,
         "error: Socket Error # 10054\nConnection reset by peer."},
    };
}

}  // namespace vesk::test
