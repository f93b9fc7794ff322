// Queries through the runner as the window makes them: a worker thread per query, the
// outcome handed back through the main loop. The sanitizer run (scripts/sanitize.sh) checks
// this test for leaks: each query's thread, connection, answer and error must be freed.
#include "query/query_runner.h"

#include <glibmm/init.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "query/composition.h"
#include "support/main_loop.h"
#include "support/scripted_server.h"

namespace {

using namespace std::chrono_literals;
using vesk::test::ScriptedServer;

using vesk::test::run_until;

TEST(QueryRunner, HundredQueriesInARowEachHandBackTheirOwnOutcome) {
    Glib::init();
    const std::string body = "<p>parcel 268000123: delivered</p>";
    ScriptedServer answering(
        {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body});
    ScriptedServer failing({"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here."});
    ScriptedServer silent({}, ScriptedServer::End::stall);

    std::vector<std::string> outcomes;
    vesk::QueryRunner runner(
        [&](std::string answer) { outcomes.push_back(vesk::build_result_page(answer)); },
        [&](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::runtime_error& e) {
                outcomes.push_back(std::string("error: ") + e.what());
            }
        });

    const std::string page = vesk::build_result_page(body);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE("query " + std::to_string(i));
        // Every tenth press overtakes a query still waiting for its answer, as a second
        // press does.
        if (i % 10 == 9) {
            runner.start(silent.base_address() + "/api?nu=waiting");
            ASSERT_TRUE(silent.wait_for_requests(static_cast<std::size_t>(i / 10 + 1), 5s));
        }
        const bool answers = i % 2 == 0;
        runner.start((answers ? answering : failing).base_address() +
                     "/api?nu=" + std::to_string(i));
        ASSERT_TRUE(run_until([&] { return outcomes.size() == static_cast<std::size_t>(i + 1); }));
        EXPECT_EQ(outcomes.back(), answers ? page : "error: HTTP/1.1 404 Not Found");
        EXPECT_FALSE(runner.busy());
    }

    EXPECT_TRUE(answering.wait_for_ended(50, 5s));
    EXPECT_TRUE(failing.wait_for_ended(50, 5s));
    EXPECT_TRUE(silent.wait_for_ended(10, 5s)) << "an overtaken query kept its connection";
    ASSERT_EQ(answering.requests().size(), 50u);
    EXPECT_NE(answering.requests()[49].find("/api?nu=98 "), std::string::npos);
}

}  // namespace
