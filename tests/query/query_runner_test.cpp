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
#include "query/current_query.h"
#include "support/scripted_server.h"

namespace {

using namespace std::chrono_literals;
using vesk::test::ScriptedServer;

// Runs the default main context until `done` holds; false after `limit`.
template <typename Done>
bool run_until(Done done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto context = Glib::MainContext::get_default();
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        context->iteration(false);
        if (!context->pending()) std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(QueryRunner, HundredQueriesInARowEachHandBackTheirOwnOutcome) {
    Glib::init();
    const std::string body = "<p>parcel 268000123: delivered</p>";
    ScriptedServer answering(
        {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body});
    ScriptedServer failing({"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here."});
    ScriptedServer silent({}, ScriptedServer::End::stall);

    std::vector<std::string> outcomes;
    vesk::QueryRunner runner(
        [&](vesk::QueryOutcome outcome) {
            EXPECT_EQ(outcome.summary, "") << "a classic answer has no summary";
            outcomes.push_back(outcome.page);
        },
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

std::string json_ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(QueryRunner, CurrentQueryIsOneJobWhoseBothRequestsTheNextPressCancels) {
    Glib::init();
    ScriptedServer recognition({json_ok(R"([{"comCode":"shentong","name":"申通快递"}])")});
    ScriptedServer silent_recognition({}, ScriptedServer::End::stall);
    ScriptedServer service(
        {json_ok(R"({"state":"3","data":[{"time":"2026-12-20 14:03:11","context":"已签收"}]})")});
    ScriptedServer classic({"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nclassic"});

    std::vector<vesk::QueryOutcome> outcomes;
    vesk::QueryRunner runner([&](vesk::QueryOutcome outcome) { outcomes.push_back(outcome); },
                             [](std::exception_ptr error) { std::rethrow_exception(error); });
    vesk::CurrentSettings account;
    account.Address = service.base_address();
    account.Customer = "C";
    account.Key = "K";
    const auto start_current = [&](const std::string& recognition_address) {
        account.RecognitionAddress = recognition_address;
        runner.start([query = vesk::make_current_query(account, "", "773248605012")](
                         const vesk::FetchLimits& limits, vesk::FetchCancel& cancel) {
            return vesk::run_current_query(query, limits, cancel);
        });
    };

    // Recognition and query, one outcome with its summary beside the page.
    start_current(recognition.base_address());
    ASSERT_TRUE(run_until([&] { return outcomes.size() == 1; }));
    EXPECT_EQ(outcomes[0].summary, "已签收 2026-12-20 14:03:11");
    EXPECT_EQ(service.requests().size(), 1u);

    // A press while the recognition still waits: its connection goes, and its query is never
    // sent; only the new press answers.
    start_current(silent_recognition.base_address());
    ASSERT_TRUE(silent_recognition.wait_for_requests(1, 5s));
    runner.start(classic.base_address() + "/api?nu=1");
    EXPECT_TRUE(silent_recognition.wait_for_ended(1, 5s)) << "the recognition was not cancelled";
    ASSERT_TRUE(run_until([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes[1].page, vesk::build_result_page("classic"));
    run_until([] { return false; }, 200ms);  // room for a query the cancel failed to stop
    EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
