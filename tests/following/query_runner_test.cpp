// Queries through the runner as the window makes them: a worker thread per query, the
// outcome handed back through the main loop. The sanitizer run (scripts/sanitize.sh) checks
// this test for leaks: each query's thread, connection, answer and error must be freed.
#include "following/query_runner.h"

#include <glibmm/init.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "page/result_page.h"
#include "query/current_query.h"
#include "query/interfaces.h"
#include "support/main_loop.h"
#include "support/scripted_server.h"

namespace {

using namespace std::chrono_literals;
using vesk::test::ScriptedServer;

using vesk::test::run_until;

// The classic query of `address`, as a press of OK starts it.
vesk::QueryWork classic(const std::string& address) {
    return vesk::classic_query(address, vesk::TextEncoding::Gbk);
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
            runner.start(classic(silent.base_address() + "/api?nu=waiting"));
            ASSERT_TRUE(silent.wait_for_requests(static_cast<std::size_t>(i / 10 + 1), 5s));
        }
        const bool answers = i % 2 == 0;
        runner.start(classic((answers ? answering : failing).base_address() +
                             "/api?nu=" + std::to_string(i)));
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
    ScriptedServer classic_service({"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nclassic"});

    std::vector<vesk::QueryOutcome> outcomes;
    vesk::QueryRunner runner([&](vesk::QueryOutcome outcome) { outcomes.push_back(outcome); },
                             [](std::exception_ptr error) { std::rethrow_exception(error); });
    vesk::CurrentSettings account;
    account.Address = service.base_address();
    account.Customer = "C";
    account.Key = "K";
    const auto start_current = [&](const std::string& recognition_address) {
        account.RecognitionAddress = recognition_address;
        runner.start(
            [query = vesk::make_current_query(account, "", "773248605012")](
                const vesk::FetchLimits& limits, vesk::FetchCancel& cancel) -> vesk::QueryResult {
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
    runner.start(classic(classic_service.base_address() + "/api?nu=1"));
    EXPECT_TRUE(silent_recognition.wait_for_ended(1, 5s)) << "the recognition was not cancelled";
    ASSERT_TRUE(run_until([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes[1].page, vesk::build_result_page("classic"));
    run_until([] { return false; }, 200ms);  // room for a query the cancel failed to stop
    EXPECT_EQ(service.requests().size(), 1u);
}

// The pages the runner hands back, in order, and "error: " and the message of each failure.
struct Outcomes {
    std::vector<std::string> list;
    vesk::QueryRunner::AnswerHandler on_answer() {
        return [this](vesk::QueryOutcome outcome) { list.push_back(outcome.page); };
    }
    vesk::QueryRunner::FailureHandler on_failure() {
        return [this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::runtime_error& e) {
                list.push_back(std::string("error: ") + e.what());
            }
        };
    }
};

// Whether the runner's dispatcher has an outcome waiting for the main loop, which is not run.
bool outcome_waiting() {
    return Glib::MainContext::get_default()->pending();
}

bool wait_for_outcome_waiting() {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!outcome_waiting() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    return outcome_waiting();
}

// The first query's outcome is already on its way to the main loop when the second press
// comes; only the second one's is handed back.
TEST(QueryRunner, AnOutcomeOvertakenOnItsWayBackIsDropped) {
    Glib::init();
    ScriptedServer first({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst"});
    ScriptedServer second({"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond"});
    Outcomes outcomes;
    vesk::QueryRunner runner(outcomes.on_answer(), outcomes.on_failure());

    runner.start(classic(first.base_address() + "/api?nu=1"));
    ASSERT_TRUE(wait_for_outcome_waiting());
    runner.start(classic(second.base_address() + "/api?nu=2"));

    ASSERT_TRUE(run_until([&] { return !outcomes.list.empty() && !runner.busy(); }));
    vesk::test::run_for(200ms);  // room for anything else to come
    EXPECT_EQ(outcomes.list, std::vector<std::string>{vesk::build_result_page("second")});
}

// The first query ends after the second one although it was cancelled (it had its answer just
// as the second press came); the second one's outcome, already waiting, is the one handed back.
TEST(QueryRunner, AnOvertakenOutcomeThatComesAfterTheNewerOneIsDropped) {
    Glib::init();
    std::mutex mutex;
    std::condition_variable changed;
    bool first_running = false, first_may_end = false, first_ended = false, first_gone = false;
    // Goes with the first query's work, which its worker holds until it has handed in (or
    // dropped) the outcome and ends.
    struct Farewell {
        std::function<void()> say;
        ~Farewell() { say(); }
    };
    auto farewell = std::make_shared<Farewell>(Farewell{[&] {
        std::lock_guard lock(mutex);
        first_gone = true;
        changed.notify_all();
    }});
    vesk::QueryWork first = [&, farewell](const vesk::FetchLimits&, vesk::FetchCancel&) {
        std::unique_lock lock(mutex);
        first_running = true;
        changed.notify_all();
        changed.wait(lock, [&] { return first_may_end; });
        first_ended = true;
        changed.notify_all();
        // as if the cancel came too late to stop it
        return vesk::QueryResult{vesk::ClassicResult{"first"}};
    };
    const vesk::QueryWork second = [](const vesk::FetchLimits&, vesk::FetchCancel&) {
        return vesk::QueryResult{vesk::ClassicResult{"second"}};
    };
    Outcomes outcomes;
    vesk::QueryRunner runner(outcomes.on_answer(), outcomes.on_failure());

    farewell.reset();
    runner.start(std::move(first));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return first_running; }));
    }
    runner.start(second);
    ASSERT_TRUE(wait_for_outcome_waiting());
    {
        std::lock_guard lock(mutex);
        first_may_end = true;
    }
    changed.notify_all();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return first_ended && first_gone; }));
    }

    ASSERT_TRUE(run_until([&] { return !outcomes.list.empty(); }));
    vesk::test::run_for(200ms);
    EXPECT_EQ(outcomes.list, std::vector<std::string>{vesk::build_result_page("second")});
    EXPECT_FALSE(runner.busy());
}

}  // namespace
