// FetchQueryResult against services that send without end, trickle, or send answers made to
// exhaust memory: each ends with its message within the limits. The memory each one costs is
// measured by the benchmark vesk_fetch_memory_bench, not here.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "query/fetch.h"
#include "query/hostile_answers.h"
#include "support/scripted_server.h"

namespace {

using vesk::test::HostileAnswer;
using vesk::test::ScriptedServer;

class HostileServer : public testing::TestWithParam<HostileAnswer> {};

TEST_P(HostileServer, EndsWithItsMessage) {
    const HostileAnswer& c = GetParam();
    ScriptedServer server(c.answer, c.end);
    std::string outcome;
    try {
        outcome =
            "body: " + FetchQueryResult(server.base_address() + "/api?nu=1",
                                        vesk::TextEncoding::Gbk, vesk::test::hostile_limits());
    } catch (const std::runtime_error& e) {
        outcome = std::string("error: ") + e.what();
    }
    // Compared by parts: a body of 16 MiB is no message to print.
    EXPECT_EQ(outcome.size(), c.outcome.size());
    EXPECT_EQ(outcome.substr(0, 200), c.outcome.substr(0, 200));
    EXPECT_TRUE(outcome == c.outcome);
}

INSTANTIATE_TEST_SUITE_P(Answers, HostileServer, testing::ValuesIn(vesk::test::hostile_answers()),
                         [](const testing::TestParamInfo<HostileAnswer>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
